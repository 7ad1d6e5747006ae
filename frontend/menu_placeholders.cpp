// Minimal settings pages, the ROM browser and the gadget editor until their real pages land:
// a header, the footer, and Back.
#include "frontend/menu.h"
#include "frontend/menu_pages.h"

static void placeholder(const char* title) {
    begin_page(title, "");
    end_page();
    if (fe.menu_input.back) pop_page();
}

void page_display() { placeholder("Display"); }
void page_audio() { placeholder("Audio"); }
void page_controls() { placeholder("Controls"); }
void page_player_controllers() { placeholder("Player Controllers"); }
void page_hotkeys() { placeholder("Hotkeys"); }
void page_gameplay() { placeholder("Gameplay"); }
void page_gadgets() { placeholder("Gadgets"); }
void page_extras() { placeholder("Extras"); }
void page_rom_selection() { placeholder("ROM Selection"); }
void page_gadget_editor() { placeholder("Gadget"); }
