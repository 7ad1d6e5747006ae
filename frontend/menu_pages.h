// The content pages, one function each; draw_menu calls the top page's function once per pass
// (and the page beneath a dialog, with its input cleared).
#pragma once

#include <SDL.h>

// Registers every page with the menu (pages.cpp): start-up does this before the menu first opens.
void register_menu_pages();

// menu_pages.cpp: start, pause, save and load.
void page_main();
void page_quick();
void page_slots(bool save);  // MenuPage::Save (true) and MenuPage::Load (false)
void page_about();
// Where the Main page's preview and the Save and Load pages' slot preview go in the current
// page's layout (the frame lies u * 6 / 100 around the box); empty (width 0) when not shown.
SDL_Rect main_preview_box();
SDL_Rect slot_preview_box();

// The settings pages, the ROM browser and the gadget editor.
void page_display();
void page_audio();
void page_controls();
void page_player_controllers();
void page_hotkeys();
void page_gameplay();
void page_gadgets();
void page_extras();
void page_rom_selection();
void page_gadget_editor();
