/*
 * Runs a menu page's draw function directly, without a main loop or window. The constructor
 * installs the fake clock, builds a bare state and hooks record_row into the menu; after that each
 * operation sets fe.menu_input, calls draw once and clears the input again. The recording pointer
 * decides whether a pass is captured. The hook, the clock and fe are global, so only one driver
 * can be in use at a time.
 */
#include "page_driver.h"

#include <cstdio>
#include <cstdlib>

#include "fake_game.h"
#include "fe_harness.h"
#include "frontend/input.h"
#include "frontend/menu.h"
#include "frontend/settings.h"

namespace {
// Set only while rows() draws, as it points at that call's local vector; passes made by press,
// back and pass are not recorded.
std::vector<shown_row>* recording = nullptr;

void record_row(const char* label, const char* value, bool enabled, const char* help) {
    if (recording) recording->push_back({label ? label : "", value ? value : "", enabled, help ? help : ""});
}

void clear_input() {
    fe.menu_input = MenuInput{};
    // -1 lies outside the page, so no row counts as under the mouse; a zeroed position would be
    // its top left corner.
    fe.menu_input.mouse_x = fe.menu_input.mouse_y = -1;
}
}  // namespace

page_driver::page_driver(MenuPage p, void (*d)(), const GameDescriptor* game) : page(p), draw(d) {
    fake_clock::install();
    fe_bare_state(game ? game : fake_game_descriptor());
    unsetenv("SteamDeck");
    unsetenv("STEAM_DECK");
    std::snprintf(fe.settings_path, sizeof fe.settings_path, "%s", dir.file("settings.ini").c_str());
    restore_all_defaults();
    fe.ui_scale = 100;
    fe.output_width = 1280;
    fe.output_height = 3000;
    fe.menu_open = 1;
    fe.menu_stack[0] = MenuPage::Main;
    fe.menu_stack[1] = p;
    fe.menu_depth = 2;
    clear_input();
    menu_row_observer = record_row;
}

page_driver::~page_driver() {
    menu_row_observer = nullptr;
    recording = nullptr;
    fake_clock::remove();
    fe.ini.clear();
}

std::vector<shown_row> page_driver::rows() {
    std::vector<shown_row> out;
    recording = &out;
    clear_input();
    draw();
    recording = nullptr;
    return out;
}

shown_row page_driver::row(const std::string& label) {
    for (const shown_row& r : rows())
        if (r.label == label) return r;
    std::fprintf(stderr, "page_driver: no row %s\n", label.c_str());
    return {"<missing " + label + ">", "<missing>", false, ""};
}

int page_driver::index_of(const std::string& label) {
    const std::vector<shown_row> all = rows();
    // With duplicate labels the first one wins, as in row().
    for (size_t i = 0; i < all.size(); ++i)
        if (all[i].label == label) return static_cast<int>(i);
    std::fprintf(stderr, "page_driver: no row %s\n", label.c_str());
    return -1;
}

void page_driver::press(const std::string& label, const std::function<void(MenuInput&)>& input) {
    const int i = index_of(label);
    if (i < 0) return;
    // The cursor counts rows in the order the page declares them, so the index from the recording
    // pass selects the row. That takes two draws: one to find it and one with the input.
    fe.menu_cursor[static_cast<int>(page)] = i;
    fe.menu_scroll[static_cast<int>(page)] = 0;
    clear_input();
    input(fe.menu_input);
    draw();
    clear_input();
}

void page_driver::back() {
    clear_input();
    fe.menu_input.back = 1;
    draw();
    clear_input();
}

void page_driver::pass() {
    clear_input();
    draw();
}
