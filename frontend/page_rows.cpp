#include "frontend/page_rows.h"

#include "frontend/files.h"
#include "frontend/menu.h"

DeclaredRows declared_rows;

int32_t step_clamped(int32_t value, int32_t change, int32_t step, int32_t lo, int32_t hi) {
    const int64_t v = int64_t{value} + int64_t{change} * step;
    return static_cast<int32_t>(v < lo ? lo : (v > hi ? hi : v));
}

int32_t step_wrapped(int32_t value, int32_t change, int32_t count) {
    if (count <= 0) return 0;
    const int64_t v = (int64_t{value} + change) % count;
    return static_cast<int32_t>(v < 0 ? v + count : v);
}

const char* on_off(int32_t flag) { return flag ? "On" : "Off"; }

void page_begin(const char* title, const char* subtitle) {
    declared_rows.count = 0;
    begin_page(title, subtitle);
}

bool page_row(const char* label, const char* value, bool enabled, int32_t* change, const char* help) {
    if (declared_rows.count < FE_DECLARED_ROWS) {
        DeclaredRow& r = declared_rows.rows[declared_rows.count++];
        copy_text(r.label, sizeof r.label, label);
        copy_text(r.value, sizeof r.value, value ? value : "");
        r.enabled = enabled;
    }
    return menu_row(label, value, enabled, change, help);
}

int32_t choice_row(const char* label, const char* value, bool enabled, const char* help) {
    int32_t change = 0;
    const bool activated = page_row(label, value, enabled, &change, help);
    return activated ? 1 : change;
}

bool action_row(const char* label, bool enabled, const char* help) {
    return page_row(label, nullptr, enabled, nullptr, help);
}

void display_row(const char* label, const char* value, const char* help) {
    page_row(label, value, false, nullptr, help);
}

bool next_row_selected() {
    const int page = fe.menu_depth > 0 ? static_cast<int>(fe.menu_stack[fe.menu_depth - 1]) : 0;
    return page >= 0 && page < FE_PAGE_COUNT && fe.menu_cursor[page] == fe.rows_drawn;
}
