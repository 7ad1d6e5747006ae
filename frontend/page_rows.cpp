/*
 * Turns menu input into setting changes and wraps menu_row into the kinds of row the pages draw.
 * choice_row yields a signed change, which change_setting applies to fe.settings through the
 * member pointer held in the setting's row. save_and_pop_on_back then saves the settings before it
 * leaves the page.
 */
#include "frontend/page_rows.h"

#include "frontend/frontend_state.h"
#include "frontend/menu.h"
#include "frontend/settings.h"

int32_t step_clamped(int32_t value, int32_t change, int32_t step, int32_t lo, int32_t hi) {
    const int64_t v = int64_t{value} + int64_t{change} * step;
    return static_cast<int32_t>(v < lo ? lo : (v > hi ? hi : v));
}

int32_t step_wrapped(int32_t value, int32_t change, int32_t count) {
    if (count <= 0) return 0;
    // A C++ remainder keeps the dividend's sign, so a step back from 0 with count 5 gives -1 and
    // becomes 4.
    const int64_t v = (int64_t{value} + change) % count;
    return static_cast<int32_t>(v < 0 ? v + count : v);
}

void change_setting(SettingName setting, int32_t change) {
    const SettingRow& row = setting.row;
    int32_t& value = fe.settings.*row.member.number;
    if (change == 0) return;
    switch (row.kind) {
    case SettingKind::toggle:
        value = !value;
        break;
    case SettingKind::listed:
        // Wrapping works on the offset from lo: with lo 1, a count of 3 and step 1, going up from
        // 3 takes offset 2 to 0 and stores 1.
        value = row.lo + step_wrapped(static_cast<int32_t>(int64_t{value} - row.lo), change * row.step, row.count());
        break;
    case SettingKind::stepped:
        value = step_clamped(value, change, row.step, row.lo, row.hi);
        break;
    case SettingKind::text:
        break;
    }
}

const char* on_off(int32_t flag) { return flag ? "On" : "Off"; }

int32_t choice_row(const char* label, const char* value, bool enabled, const char* help) {
    int change = 0;
    const bool activated = menu_row(label, value, enabled, &change, help);
    return activated ? 1 : change;
}

bool action_row(const char* label, bool enabled, const char* help) {
    return menu_row(label, nullptr, enabled, nullptr, help);
}

void display_row(const char* label, const char* value, const char* help) {
    menu_row(label, value, false, nullptr, help);
}

bool next_row_selected() { return menu_cursor_row() == fe.rows_drawn; }

void save_and_pop_on_back() {
    if (!fe.menu_input.back) return;
    save_settings();
    pop_page();
}
