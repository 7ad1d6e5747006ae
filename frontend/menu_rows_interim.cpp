// Interim page protocol without drawing, until the menu framework lands; removed then.
#include "frontend/menu.h"

#include "frontend/files.h"

static int interim_page() {
    const int page = fe.menu_depth > 0 ? static_cast<int>(fe.menu_stack[fe.menu_depth - 1]) : 0;
    return page >= 0 && page < FE_PAGE_COUNT ? page : 0;
}

void begin_page(const char*, const char*) {
    fe.visible_rows = 12;
    fe.rows_drawn = 0;
    fe.help_text[0] = 0;
}

// Rows past the scroll window still take an index, so the count covers the whole page. The
// selected row sets the help text before the enabled test, so a disabled row still explains itself
// but reports no change or accept.
bool menu_row(const char*, const char*, bool enabled, int32_t* change, const char* help) {
    const int page = interim_page();
    const int index = fe.rows_drawn++;
    if (change) *change = 0;
    const int scroll = fe.menu_scroll[page];
    if (index < scroll || index >= scroll + fe.visible_rows) return false;
    if (fe.menu_cursor[page] != index) return false;
    if (help) copy_text(fe.help_text, sizeof fe.help_text, help);
    if (!enabled) return false;
    if (change) *change = fe.menu_input.left ? -1 : (fe.menu_input.right ? 1 : 0);
    return fe.menu_input.accept != 0;
}

void end_page() {
    fe.row_count = fe.rows_drawn;
    if (fe.row_count == 0) return;
    const int page = interim_page();
    // The cursor moves after the rows have read it, so a move shows on the next pass. It wraps:
    // with 5 rows, up from 0 gives -1, then 4.
    int c = fe.menu_cursor[page] - fe.menu_input.up + fe.menu_input.down;
    if (c < 0) c = fe.row_count - 1;
    if (c >= fe.row_count) c = 0;
    fe.menu_cursor[page] = c;
    int& s = fe.menu_scroll[page];
    if (c < s) s = c;
    // Scrolls just far enough: with 12 visible rows and scroll 0, cursor 12 gives scroll 1.
    if (c >= s + fe.visible_rows) s = c - fe.visible_rows + 1;
}
