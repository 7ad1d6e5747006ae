// Drives one content page pass by pass on a bare frontend state (no renderer) and records the
// rows it declares through the menu's row observer.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "fe_harness.h"
#include "frontend/frontend.h"
#include "frontend/frontend_state.h"

struct shown_row {
    std::string label;
    std::string value;  // empty when the row has none
    bool enabled;
    std::string help;
};

class page_driver {
public:
    // A bare state around game (the fake game when null) with default settings and bindings and
    // the page on top of Main. The output is tall enough that every row of these pages is visible.
    page_driver(MenuPage page, void (*draw)(), const GameDescriptor* game = nullptr);
    ~page_driver();

    // One pass without input; the rows it declared.
    std::vector<shown_row> rows();
    // The row with this label in a fresh pass; a "<missing ...>" row, which no test expects, when
    // there is none.
    shown_row row(const std::string& label);
    // Selects the row with this label, sets the input with `input`, and runs one pass (nothing
    // when there is no such row).
    void press(const std::string& label, const std::function<void(MenuInput&)>& input);
    void enter(const std::string& label) { press(label, [](MenuInput& in) { in.accept = 1; }); }
    void right(const std::string& label) { press(label, [](MenuInput& in) { in.right = 1; }); }
    void left(const std::string& label) { press(label, [](MenuInput& in) { in.left = 1; }); }
    void back();
    // Runs one pass with no input.
    void pass();

    MenuPage page;
    void (*draw)();
    temp_dir dir;  // settings.ini lives here

private:
    int index_of(const std::string& label);
};
