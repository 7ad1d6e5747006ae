#include "frontend/menu.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "frontend/audio.h"
#include "frontend/draw.h"
#include "frontend/files.h"
#include "frontend/font.h"
#include "frontend/input.h"

void (*menu_row_observer)(const char* label, const char* value, bool enabled, const char* help) = nullptr;

namespace {

// The pages as registered, by id; a page nobody registered draws nothing.
MenuPageEntry page_table[FE_PAGE_COUNT];

const MenuPageEntry* entry_of(MenuPage page) {
    const int id = static_cast<int>(page);
    return id >= 0 && id < FE_PAGE_COUNT ? &page_table[id] : nullptr;
}

void page_entered(MenuPage page) {
    const MenuPageEntry* e = entry_of(page);
    if (e && e->entered) e->entered();
}

constexpr uint32_t colour_line = 0x282c38ff;

// The page that called begin_page last: its rows keep counting against it even when one of them
// pushes or pops a page in the middle of the pass.
MenuPage current_page = MenuPage::Main;

int page_index() { return static_cast<int>(current_page); }

uint32_t with_alpha(uint32_t rgba, int alpha) { return (rgba & 0xffffff00u) | uint32_t(alpha & 0xff); }

uint32_t accent() { return accent_colour(fe.settings.accent); }

void page_changed() {
    fe.page_opened_at = fe_now();
    fe.highlight_y = -1.0f;
}

bool inside(int x, int y, int left, int top, int w, int h) {
    return x >= left && x < left + w && y >= top && y < top + h;
}

}  // namespace

void register_page(MenuPage page, const MenuPageEntry& entry) {
    const int id = static_cast<int>(page);
    if (id >= 0 && id < FE_PAGE_COUNT) page_table[id] = entry;
}

int32_t ui_scale_for(int w, int h) {
    const int by_width = w * 100 / 1280;
    const int by_height = h * 100 / 760;
    const int u = by_width < by_height ? by_width : by_height;
    return u < 45 ? 45 : u;
}

double page_age_ms() {
    return static_cast<double>(fe_ticks_since(fe.page_opened_at)) * 1000.0 / static_cast<double>(fe_frequency());
}

void open_menu(MenuPage page) {
    fe.menu_open = 1;
    fe.menu_stack[0] = page;
    fe.menu_depth = 1;
    page_changed();
    page_entered(page);
    release_inputs();
    clear_audio();
    if (fe.audio_device) SDL_PauseAudioDevice(fe.audio_device, 1);
}

void close_menu() {
    fe.menu_open = 0;
    fe.menu_depth = 0;
    fe.inputs_blocked = 1;
    fe.menu_input = MenuInput{};
    fe.menu_input.mouse_x = fe.menu_input.mouse_y = -1;
    release_inputs();
    fe.pacing_accumulator_ms = 0;
    fe.last_step_counter = fe_now();
    if (fe.audio_device) SDL_PauseAudioDevice(fe.audio_device, 0);
}

void push_page(MenuPage page) {
    if (fe.menu_depth <= FE_MENU_DEPTH - 1) fe.menu_stack[fe.menu_depth++] = page;
    page_entered(page);
    page_changed();
}

void pop_page() {
    if (fe.menu_depth > 0) fe.menu_depth--;
    page_changed();
}

MenuPage top_page() { return fe.menu_depth > 0 ? fe.menu_stack[fe.menu_depth - 1] : MenuPage::Main; }

int32_t menu_cursor_row() { return fe.menu_cursor[page_index()]; }

// ---------------------------------------------------------------------------------------------
// The page protocol

void begin_page(const char* title, const char* subtitle) {
    SDL_Renderer* r = fe.renderer;
    const int u = fe.ui_scale;
    const int w = fe.output_width, h = fe.output_height;
    const int l = u * 40 / 100, g = u * 36 / 100;
    current_page = top_page();
    double fade = page_age_ms() / 160.0;
    if (fade < 1.0) fe_redraw_within(0);
    if (fade > 1.0) fade = 1.0;
    const int alpha = static_cast<int>(fade * 255);

    const char* game_title = fe.game && fe.game->title ? fe.game->title : "";
    const int game_title_w = draw_text(r, game_title, l, g, u * 22 / 100, with_alpha(0x969cacff, alpha), align_left);
    const int title_w = draw_text(r, title ? title : "", l, g + u * 30 / 100, u * 44 / 100,
                                  with_alpha(0xf4f6faff, alpha), align_left);
    fe.header_right = l + (game_title_w > title_w ? game_title_w : title_w);
    fill_rect(r, l, g + u * 86 / 100, u * 64 / 100, u / 25, with_alpha(accent(), alpha));
    if (subtitle && subtitle[0]) {
        // A subtitle may be a long folder (the ROM browser's): it ends at the window's margin.
        const int x = l + u * 80 / 100;
        char shown[FE_PATH_MAX];
        fit_text(subtitle, u * 18 / 100, w - l - x, is_absolute_path(subtitle), shown, sizeof shown);
        draw_text(r, shown, x, g + u * 78 / 100, u * 18 / 100, with_alpha(0x969cacff, alpha), align_left);
    }

    fe.row_x = l;
    const int f = u * 520 / 100 > w * 46 / 100 ? u * 520 / 100 : w * 46 / 100;
    fe.row_width = (f < w - l ? f : w - l) - l;
    fe.row_pitch = u * 48 / 100;
    fe.list_top = g + u * 110 / 100;
    fe.list_bottom = h - u * 70 / 100;
    fe.visible_rows = fe.row_pitch > 0 ? (fe.list_bottom - fe.list_top) / fe.row_pitch : 0;
    if (fe.visible_rows < 4) fe.visible_rows = 3;
    fe.rows_drawn = 0;
    fe.help_text[0] = 0;
}

void fit_row_texts(const char* label, const char* value, bool choice, int width, int u, char* label_out,
                   char* value_out, size_t cap) {
    const int label_size = u * 24 / 100, value_size = u * 22 / 100, gap = u * 24 / 100;
    if (!label) label = "";
    if (cap) value_out[0] = 0;
    const int label_w = measure_text(label, label_size);
    if (!value) {
        fit_text(label, label_size, width, false, label_out, cap);
        return;
    }
    const int marks = choice ? measure_text("<    >", value_size) : 0;
    const int value_w = measure_text(value, value_size) + marks;
    int label_max = label_w, value_max = value_w;
    if (label_w + gap + value_w > width) {
        // The wider text gives way; the narrower one stays whole while it needs at most half.
        const int half = (width - gap) / 2;
        if (value_w <= half) {
            label_max = width - gap - value_w;
        } else if (label_w <= half) {
            value_max = width - gap - label_w;
        } else {
            label_max = half;
            value_max = width - gap - half;
        }
    }
    fit_text(label, label_size, label_max, false, label_out, cap);
    char inner[FE_PATH_MAX];
    fit_text(value, value_size, value_max - marks, is_absolute_path(value), inner, sizeof inner);
    if (choice)
        std::snprintf(value_out, cap, "<  %s  >", inner);
    else
        copy_text(value_out, cap, inner);
}

bool menu_row(const char* label, const char* value, bool enabled, int* change, const char* help) {
    const int page = page_index();
    const int index = fe.rows_drawn++;
    const int scroll = fe.menu_scroll[page];
    if (change) *change = 0;
    if (menu_row_observer) menu_row_observer(label, value, enabled, help);
    if (index < scroll || index >= scroll + fe.visible_rows) return false;

    SDL_Renderer* r = fe.renderer;
    const int u = fe.ui_scale;
    const MenuInput& in = fe.menu_input;
    const int y = fe.list_top + (index - scroll) * fe.row_pitch;
    const int hr = fe.row_pitch - u * 6 / 100;
    const bool hovered = inside(in.mouse_x, in.mouse_y, fe.row_x, y, fe.row_width, hr);
    if (hovered && in.mouse_moved) fe.menu_cursor[page] = index;
    const bool selected = fe.menu_cursor[page] == index;

    if (selected) {
        float hy = fe.highlight_y < 0 ? static_cast<float>(y) : fe.highlight_y;
        hy = hy + (static_cast<float>(y) - hy) * 0.35f;
        fe.highlight_y = hy;
        const int top = static_cast<int>(hy + 0.5f);
        if (top != y) fe_redraw_within(0);  // still gliding towards the row
        const uint32_t a = accent();
        const uint32_t back = ((a >> 24) / 5 + 20) << 24 | (((a >> 16) & 0xff) / 5 + 22) << 16 |
                              (((a >> 8) & 0xff) / 5 + 30) << 8 | 0xeb;
        fill_rounded_rect(r, fe.row_x - u * 12 / 100, top, fe.row_width + u * 12 / 100, hr, u * 8 / 100, back);
        fill_rect(r, fe.row_x - u * 12 / 100, top + u * 8 / 100, u / 25, hr - u * 16 / 100, a);
        if (help) copy_text(fe.help_text, sizeof fe.help_text, help);
    }

    const int text_y = y + (hr - line_height(u * 24 / 100)) / 2;
    const int label_x = fe.row_x + u * 8 / 100;
    const int right = fe.row_x + fe.row_width - u * 16 / 100;
    char label_shown[FE_PATH_MAX], value_shown[FE_PATH_MAX];
    fit_row_texts(label, value, enabled && selected && change, right - label_x, u, label_shown, value_shown,
                  sizeof value_shown);
    const uint32_t label_colour = !enabled ? 0x606470ff : selected ? 0xffffffff : 0xced2dcff;
    draw_text(r, label_shown, label_x, text_y, u * 24 / 100, label_colour, align_left);
    if (value) {
        const uint32_t value_colour = enabled && selected ? accent() : enabled ? 0xa0a6b6ff : 0x606470ff;
        draw_text(r, value_shown, right, text_y, u * 22 / 100, value_colour, align_right);
    }

    if (!enabled || !selected) return false;
    if (change) {
        if (in.left) *change = -1;
        if (in.right) *change = +1;
    }
    return in.accept || (in.click && hovered);
}

int preview_left(int x) {
    const int u = fe.ui_scale;
    // The scroll bar's right edge, then a gap that also holds a preview's frame.
    const int clear = fe.row_x + fe.row_width + u * 11 / 100 + u * 16 / 100;
    return x > clear ? x : clear;
}

void end_page() {
    SDL_Renderer* r = fe.renderer;
    const int u = fe.ui_scale;
    const int w = fe.output_width, h = fe.output_height;
    const MenuInput& in = fe.menu_input;
    const int page = page_index();
    fe.row_count = fe.rows_drawn;
    const int n = fe.row_count;
    if (n > 0) {
        int c = fe.menu_cursor[page];
        c -= in.wheel;
        if (in.up) c -= 1;
        if (in.down) c += 1;
        if (in.page_up) c -= fe.visible_rows;
        if (in.page_down) c += fe.visible_rows;
        if (c < 0) c = in.up && !in.page_up ? n - 1 : 0;
        if (c >= n) c = in.down && !in.page_down ? 0 : n - 1;
        int s = fe.menu_scroll[page];
        if (c < s) s = c;
        if (c >= s + fe.visible_rows) s = c - fe.visible_rows + 1;
        if (s > n - fe.visible_rows) s = n - fe.visible_rows > 0 ? n - fe.visible_rows : 0;
        fe.menu_cursor[page] = c;
        fe.menu_scroll[page] = s;
        if (fe.visible_rows < n) {
            const int d = fe.list_bottom - fe.list_top;
            const int x = fe.row_x + fe.row_width + u * 8 / 100;
            fill_rect(r, x, fe.list_top, u * 3 / 100, d, colour_line);
            fill_rect(r, x, fe.list_top + s * d / n, u * 3 / 100, fe.visible_rows * d / n, accent());
        }
    }
    fill_rect(r, 0, h - u * 52 / 100 - u / 10, w, 1, colour_line);
    // The key legend steps aside while the help text needs its place; the help text itself
    // ends at the window's margin.
    const char* legend = "Enter/A  Select     Esc/B  Back     Left/Right  Change";
    const int margin = u * 40 / 100, footer_y = h - u * 52 / 100;
    int help_right = margin;
    if (fe.help_text[0]) {
        char shown[sizeof fe.help_text];
        help_right += fit_text(fe.help_text, u * 19 / 100, w - 2 * margin, is_absolute_path(fe.help_text), shown,
                               sizeof shown);
        draw_text(r, shown, margin, footer_y, u * 19 / 100, 0xaab0beff, align_left);
    }
    if (help_right + u * 24 / 100 <= w - margin - measure_text(legend, u * 18 / 100))
        draw_text(r, legend, w - margin, footer_y, u * 18 / 100, 0x6e7482ff, align_right);
}

// ---------------------------------------------------------------------------------------------
// Toasts and the message box

// The toast shows now, or waits in the queue while the program starts.
static void raise_toast(const char* text, int32_t name_at) {
    if (fe.toasts_held) {
        if (fe.toast_queue_count < int32_t(std::size(fe.toast_queue))) {
            auto& q = fe.toast_queue[fe.toast_queue_count++];
            copy_text(q.text, sizeof q.text, text);
            q.name_at = name_at;
        }
        return;
    }
    copy_text(fe.toast_text, sizeof fe.toast_text, text);
    fe.toast_name_at = name_at;
    fe.toast_whole = 0;
    fe.toast_until = fe_now() + 2 * fe_frequency();
}

// The next queued toast, shown whole; false when none waits.
static bool next_queued_toast() {
    if (fe.toasts_held || fe.toast_queue_count <= 0) return false;
    const auto& q = fe.toast_queue[0];
    copy_text(fe.toast_text, sizeof fe.toast_text, q.text);
    fe.toast_name_at = q.name_at;
    fe.toast_whole = 1;
    fe.toast_until = fe_now() + toast_queued_seconds * fe_frequency();
    fe.toast_queue_count--;
    std::memmove(&fe.toast_queue[0], &fe.toast_queue[1], sizeof fe.toast_queue[0] * size_t(fe.toast_queue_count));
    return true;
}

void hold_toasts() { fe.toasts_held = 1; }

void release_toasts() {
    fe.toasts_held = 0;
    next_queued_toast();
}

void show_toast(const char* format, ...) {
    char text[sizeof fe.toast_text];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    log_printf("%s", text);
    raise_toast(text, -1);
}

void show_toast_naming(const char* head, const char* name) {
    char text[sizeof fe.toast_text];
    const int32_t name_at = join_naming(text, sizeof text, head, name);
    log_printf("%s%s", head, name);
    raise_toast(text, name_at);
}

// The toast's text in at most `most` pixels: whole when it fits; otherwise a name it ends with
// gives way from its left while the text before it fits whole, and anything else is cut at the end.
static int fit_toast(int size, int most, char* out, size_t cap) {
    const char* text = fe.toast_text;
    const int name_at = fe.toast_name_at;
    if (measure_text(text, size) <= most || name_at <= 0 || size_t(name_at) >= std::strlen(text))
        return fit_text(text, size, most, false, out, cap);
    char head[sizeof fe.toast_text];
    std::memcpy(head, text, size_t(name_at));
    head[name_at] = 0;
    const int head_w = measure_text(head, size);
    char name[sizeof fe.toast_text];
    // One pixel spare: the two parts' widths are each rounded.
    if (fit_text(text + name_at, size, most - head_w - 1, true, name, sizeof name) <= 0)
        return fit_text(text, size, most, false, out, cap);
    const size_t head_n = size_t(name_at), name_n = std::strlen(name);
    if (head_n + name_n >= cap) return fit_text(text, size, most, false, out, cap);
    std::memcpy(out, head, head_n);
    std::memcpy(out + head_n, name, name_n + 1);
    return measure_text(out, size);
}

void draw_toast(SDL_Renderer* renderer, int w, int h, const TakenPlaces& taken, bool over_menu) {
    uint64_t now = fe_now();
    if ((!fe.toast_text[0] || now > fe.toast_until) && next_queued_toast()) now = fe_now();
    if (!fe.toast_text[0] || now > fe.toast_until) return;
    fe_redraw_within(static_cast<double>(fe.toast_until - now) * 1000.0 / static_cast<double>(fe_frequency()) + 1);
    const int u = fe.ui_scale;
    const int s = u * 22 / 100;
    const int margin = u * 40 / 100, padding = u * 40 / 100;
    int most = w - u * 80 / 100 - padding;
    if (over_menu) {
        // Beside the header the text has the room right of the titles; where that is too little
        // for a short message, it stands across the top.
        most = w - margin - (fe.header_right + u * 24 / 100) - padding;
        if (most < u * 300 / 100) most = w - 2 * margin - padding;
    }
    // A toast too wide for one line goes on more: a name it ends with gives way instead, unless the
    // toast is shown whole.
    TextLine lines[24];
    int32_t count = 1;
    int text_w = 0;
    char shown[sizeof fe.toast_shown];
    const bool naming = fe.toast_name_at > 0 && !fe.toast_whole;
    if (measure_text(fe.toast_text, s) > most && !naming) {
        count = wrap_message(fe.toast_text, most, s, lines, int32_t(std::size(lines)));
        size_t used = 0;
        for (int32_t i = 0; i < count; i++) {
            const TextLine& l = lines[i];
            if (used + size_t(l.length) + 2 > sizeof shown) break;
            if (i > 0) shown[used++] = '\n';
            std::memcpy(shown + used, fe.toast_text + l.start, size_t(l.length));
            used += size_t(l.length);
            shown[used] = 0;
            text_w = std::max(text_w, measure_text(shown + used - l.length, s));
        }
        shown[used] = 0;
    } else {
        text_w = fit_toast(s, most, shown, sizeof shown);
    }
    copy_text(fe.toast_shown, sizeof fe.toast_shown, shown);
    const int line_h = line_height(s);
    const int bw = padding + text_w;
    const int bh = u * 18 / 100 + line_h * count;
    SDL_Rect box{(w - bw) / 2, h - u * 40 / 100 - bh, bw, bh};
    int text_x = w / 2;
    if (over_menu) {
        box.x = w - margin - bw;
        box.y = u * 36 / 100;
        text_x = box.x + bw / 2;
    } else {
        move_clear_of(box, taken.rects, taken.count, u * 8 / 100, true);
    }
    fill_rounded_rect(renderer, box.x, box.y, bw, bh, u / 10, 0x10121ae6);
    const int strip = u * 3 / 100;
    fill_rect(renderer, box.x, box.y + bh - strip, bw, strip, accent());
    const char* line = shown;
    for (int32_t i = 0; i < count; i++) {
        const char* end = std::strchr(line, '\n');
        char one[sizeof shown];
        const size_t n = end ? size_t(end - line) : std::strlen(line);
        std::memcpy(one, line, n);
        one[n] = 0;
        draw_text(renderer, one, text_x, box.y + u * 8 / 100 + i * line_h, s, 0xf0f2f6ff, align_centre);
        if (!end) break;
        line = end + 1;
    }
}

void show_message_box(const char* title, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(fe.message_text, sizeof fe.message_text, format, ap);
    va_end(ap);
    copy_text(fe.message_title, sizeof fe.message_title, title);
    log_printf("%s: %s", fe.message_title, fe.message_text);
    if (!fe.menu_open)
        open_menu(MenuPage::Message);
    else
        push_page(MenuPage::Message);
}

void show_outcome(const Outcome& out) {
    if (out.kind == Outcome::toast && out.name_at > 0 && size_t(out.name_at) < sizeof out.text) {
        char head[sizeof out.text];
        std::memcpy(head, out.text, size_t(out.name_at));
        head[out.name_at] = 0;
        show_toast_naming(head, out.text + out.name_at);
    } else if (out.kind == Outcome::toast)
        show_toast("%s", out.text);
    else if (out.kind == Outcome::message)
        show_message_box(out.title, "%s", out.text);
}

static bool breaks_before(char c) { return c == ' ' || c == '/' || c == '\\'; }

int32_t wrap_message(const char* text, int max_width, int size, TextLine* out, int32_t cap) {
    constexpr int longest = 199;
    const int32_t total = static_cast<int32_t>(std::strlen(text));
    int32_t count = 0;
    int32_t p = 0;
    char line[longest + 1];
    while (p < total && count < cap) {
        int32_t len = 0;
        while (p + len < total && text[p + len] != '\n' && len < longest) len++;
        std::memcpy(line, text + p, size_t(len));
        line[len] = 0;
        while (len > 1 && measure_text(line, size) > max_width) {
            // Drop a byte, then break before the nearest space or slash at or before it.
            len--;
            int32_t j = len;
            while (j > 0 && !breaks_before(text[p + j])) j--;
            if (j > 0) len = j;
            line[len] = 0;
        }
        out[count++] = TextLine{p, len};
        p += len;
        if (p < total && (text[p] == ' ' || text[p] == '\n')) p++;
    }
    return count;
}

// ---------------------------------------------------------------------------------------------
// Dialogs

void darken_window(uint32_t colour) { fill_rect(fe.renderer, 0, 0, fe.output_width, fe.output_height, colour); }

bool confirm_dialog() {
    SDL_Renderer* r = fe.renderer;
    const int u = fe.ui_scale;
    const int w = fe.output_width, h = fe.output_height;
    const MenuInput& in = fe.menu_input;
    int32_t& sel = fe.menu_cursor[static_cast<int>(MenuPage::Confirm)];
    darken_window(0x000000a0);
    const int bw = u * 760 / 100, bh = u * 250 / 100;
    const int bx = (w - bw) / 2, by = (h - bh) / 2;
    fill_rounded_rect(r, bx, by, bw, bh, u * 16 / 100, 0x181b26fc);
    fill_rect(r, bx, by, bw, u / 25, accent());
    draw_text(r, fe.confirm_text, w / 2, by + u * 56 / 100, u * 22 / 100, 0xe8eaf0ff, align_centre);

    if (in.up || in.left) sel = 0;
    if (in.down || in.right) sel = 1;
    const int btn_w = 2 * u, btn_h = u * 56 / 100;
    const int btn_y = by + bh - u * 36 / 100 - btn_h;
    const int btn_x[2] = {w / 2 - u / 5 - 2 * u, w / 2 + u / 5};
    int chosen = -1;
    for (int b = 0; b < 2; b++) {
        const bool hovered = inside(in.mouse_x, in.mouse_y, btn_x[b], btn_y, btn_w, btn_h);
        if (hovered && in.mouse_moved) sel = b;
        if (hovered && in.click) chosen = b;
    }
    if (chosen < 0 && in.accept) chosen = sel;
    for (int b = 0; b < 2; b++) {
        const bool on = sel == b;
        fill_rounded_rect(r, btn_x[b], btn_y, btn_w, btn_h, u / 10, on ? accent() : 0x2c303eff);
        const int text_y = btn_y + (btn_h - line_height(u * 24 / 100)) / 2;
        draw_text(r, b == 0 ? "Yes" : "No", btn_x[b] + btn_w / 2, text_y, u * 24 / 100, on ? 0x0a0c10ff : 0xdce0e8ff,
                  align_centre);
    }
    if (chosen < 0 && !in.back) return false;
    pop_page();
    return chosen == 0;
}

void page_message() {
    SDL_Renderer* r = fe.renderer;
    const int u = fe.ui_scale;
    const int w = fe.output_width, h = fe.output_height;
    const MenuInput& in = fe.menu_input;
    darken_window(0x000000aa);
    const int bw = 9 * u, bh = u * 380 / 100;
    const int bx = (w - bw) / 2, by = (h - bh) / 2;
    fill_rounded_rect(r, bx, by, bw, bh, u * 16 / 100, 0x181b26fc);
    fill_rect(r, bx, by, bw, u / 25, 0xec7858ff);
    draw_text(r, fe.message_title, bx + u * 36 / 100, by + u * 28 / 100, u * 30 / 100, 0xf4f6faff, align_left);

    TextLine lines[64];
    const int32_t n = wrap_message(fe.message_text, 9 * u - u * 72 / 100, u / 5, lines, 64);
    int y = by + u * 84 / 100;
    for (int32_t i = 0; i < n && y < by + bh - u * 80 / 100; i++) {
        if (lines[i].length == 0) {
            y += u * 14 / 100;
            continue;
        }
        char line[200];
        std::memcpy(line, fe.message_text + lines[i].start, size_t(lines[i].length));
        line[lines[i].length] = 0;
        draw_text(r, line, bx + u * 36 / 100, y, u / 5, 0xd2d6deff, align_left);
        y += u * 28 / 100;
    }
    draw_text(r, "Press Enter / A to continue", bx + bw - u * 36 / 100, by + bh - u * 52 / 100, u * 18 / 100,
              0x8c92a0ff, align_right);
    if (in.accept || in.back || in.click) pop_page();
}

// ---------------------------------------------------------------------------------------------
// The stack

static void draw_page(MenuPage page) {
    const MenuPageEntry* e = entry_of(page);
    if (e && e->draw) e->draw();
}

static bool is_dialog(MenuPage page) {
    const MenuPageEntry* e = entry_of(page);
    return e && e->dialog;
}

static bool drawn_beneath_dialog(MenuPage page) {
    const MenuPageEntry* e = entry_of(page);
    return e && e->under_dialog;
}

void draw_menu() {
    fe.header_right = 0;
    if (fe.menu_depth == 0) {
        draw_page(MenuPage::Main);
    } else {
        const MenuPage top = top_page();
        if (is_dialog(top) && fe.menu_depth > 1) {
            const MenuInput saved = fe.menu_input;
            fe.menu_input = MenuInput{};
            fe.menu_input.mouse_x = fe.menu_input.mouse_y = -1;
            fe.menu_depth--;
            const MenuPage beneath = top_page();
            if (drawn_beneath_dialog(beneath)) draw_page(beneath);
            fe.menu_depth++;
            fe.menu_stack[fe.menu_depth - 1] = top;
            fe.menu_input = saved;
        }
        draw_page(top);
    }
    if (fe.menu_open && fe.menu_depth == 0) {
        if (fe.game_running)
            close_menu();
        else
            push_page(MenuPage::Main);
    }
}
