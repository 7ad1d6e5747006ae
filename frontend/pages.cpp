// The menu's pages by id: the function that draws each and how the stack treats it.
#include "frontend/menu_pages.h"

#include "frontend/controls.h"
#include "frontend/frontend_state.h"
#include "frontend/lifecycle.h"
#include "frontend/menu.h"

namespace {

// "Yes" runs what the question asked (after the dialog has popped itself).
void page_confirm() {
    if (confirm_dialog()) run_confirm_action();
}

void page_save() { page_slots(true); }
void page_load() { page_slots(false); }

// The slot list is read again whenever the Save or Load page is entered.
void mark_slots_dirty() { fe.slots_dirty = 1; }

struct page_row {
    MenuPage page;
    MenuPageEntry entry;
};

const page_row pages[FE_PAGE_COUNT] = {
    {MenuPage::Main, {page_main, false, true, nullptr}},
    {MenuPage::Quick, {page_quick, false, true, nullptr}},
    {MenuPage::Display, {page_display, false, true, nullptr}},
    {MenuPage::Audio, {page_audio, false, true, nullptr}},
    {MenuPage::Controls, {page_controls, false, true, nullptr}},
    {MenuPage::PlayerControllers, {page_player_controllers, false, false, nullptr}},
    {MenuPage::Hotkeys, {page_hotkeys, false, true, nullptr}},
    {MenuPage::Gameplay, {page_gameplay, false, true, nullptr}},
    {MenuPage::Gadgets, {page_gadgets, false, false, nullptr}},
    {MenuPage::Extras, {page_extras, false, true, nullptr}},
    {MenuPage::About, {page_about, false, false, nullptr}},
    {MenuPage::Save, {page_save, false, true, mark_slots_dirty}},
    {MenuPage::Load, {page_load, false, true, mark_slots_dirty}},
    {MenuPage::RomSelection, {page_rom_selection, false, true, nullptr}},
    {MenuPage::Confirm, {page_confirm, true, false, nullptr}},
    {MenuPage::Message, {page_message, true, false, nullptr}},
    {MenuPage::Capture, {page_capture, true, false, nullptr}},
    {MenuPage::GadgetEditor, {page_gadget_editor, false, false, nullptr}},
};

}  // namespace

void register_menu_pages() {
    for (const page_row& p : pages) register_page(p.page, p.entry);
}
