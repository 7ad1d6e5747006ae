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

// The lines into shown, each ended by a line feed but the last, as many as cap holds; the last
// with "..." at its end when cut is set (cut to most pixels). Returns the lines kept, and the
// widest one's width in *width.
static int32_t lines_into(const char* text, const TextLine* lines, int32_t count, int size, int most, bool cut,
                          char* shown, size_t cap, int* width) {
    size_t used = 0;
    int32_t kept = 0;
    *width = 0;
    shown[0] = 0;
    for (int32_t i = 0; i < count; i++) {
        char line[sizeof fe.toast_text + 4];
        const size_t n = std::min(size_t(lines[i].length), sizeof fe.toast_text - 1);
        std::memcpy(line, text + lines[i].start, n);
        line[n] = 0;
        char fitted[sizeof line];
        if (cut && i == count - 1) {
            std::memcpy(line + n, "...", 4);
            fit_text(line, size, most, false, fitted, sizeof fitted);
        } else {
            std::memcpy(fitted, line, n + 1);
        }
        const size_t len = std::strlen(fitted);
        if (used + len + 2 > cap) break;
        if (i > 0) shown[used++] = '\n';
        std::memcpy(shown + used, fitted, len + 1);
        used += len;
        *width = std::max(*width, measure_text(fitted, size));
        kept++;
    }
    return kept;
}

// head followed by "..." and the last `keep` bytes of name (from a character's first byte) into
// out, which holds sizeof fe.toast_text bytes.
static void join_name_end(const char* head, size_t head_n, const char* name, size_t name_n, size_t keep, char* out) {
    size_t from = name_n - std::min(keep, name_n);
    while (from < name_n && (static_cast<unsigned char>(name[from]) & 0xc0) == 0x80) from++;
    const size_t cap = sizeof fe.toast_text;
    size_t used = std::min(head_n, cap - 4);
    std::memcpy(out, head, used);
    std::memcpy(out + used, "...", 3);
    used += 3;
    const size_t tail = std::min(name_n - from, cap - 1 - used);
    std::memcpy(out + used, name + from, tail);
    out[used + tail] = 0;
}

// The toast wrapped onto lines of at most `most` pixels, no more than most_lines of them, into
// shown: whole where it fits; otherwise a file's name or path it ends with (from name_at) gives
// way from its left, the head whole, "..." and as much of the name's end as the lines hold; and
// where even that needs more lines, the lines past the last are left out and it ends in "...".
// Returns the lines, the widest one's width in *width. Worked out again only when the toast or
// the room changes: a path gives way in a few wraps of the whole text.
static int32_t toast_lines(const char* text, int32_t name_at, int size, int most, int32_t most_lines, char* shown,
                           size_t cap, int* width) {
    static struct {
        char text[sizeof fe.toast_text];
        int32_t name_at, size, most, most_lines;
        char shown[sizeof fe.toast_shown];
        int32_t count;
        int width;
        bool valid;
    } last;
    if (last.valid && last.name_at == name_at && last.size == size && last.most == most &&
        last.most_lines == most_lines && std::strcmp(last.text, text) == 0) {
        copy_text(shown, cap, last.shown);
        *width = last.width;
        return last.count;
    }
    constexpr int32_t line_cap = 64;
    TextLine lines[line_cap];
    int32_t count = wrap_message(text, most, size, lines, line_cap);
    const auto fits = [&](int32_t c) { return c <= most_lines && c < line_cap; };
    int32_t kept = 0;
    const size_t n = std::strlen(text);
    char joined[sizeof fe.toast_text];
    bool done = fits(count);
    if (done) kept = lines_into(text, lines, count, size, most, false, shown, cap, width);
    if (!done && name_at > 0 && size_t(name_at) < n) {
        const char* name = text + name_at;
        const size_t head_n = size_t(name_at), name_n = n - head_n;
        join_name_end(text, head_n, name, name_n, 0, joined);
        if (fits(wrap_message(joined, most, size, lines, line_cap))) {
            // The most of the name's end that the lines hold: more bytes never take fewer lines.
            size_t lo = 0, hi = name_n - 1;
            while (lo < hi) {
                const size_t mid = (lo + hi + 1) / 2;
                join_name_end(text, head_n, name, name_n, mid, joined);
                if (fits(wrap_message(joined, most, size, lines, line_cap)))
                    lo = mid;
                else
                    hi = mid - 1;
            }
            join_name_end(text, head_n, name, name_n, lo, joined);
            count = wrap_message(joined, most, size, lines, line_cap);
            kept = lines_into(joined, lines, count, size, most, false, shown, cap, width);
            done = true;
        }
    }
    if (!done) {
        count = wrap_message(text, most, size, lines, line_cap);
        kept = lines_into(text, lines, std::min(count, most_lines), size, most, true, shown, cap, width);
    }
    copy_text(last.text, sizeof last.text, text);
    last.name_at = name_at;
    last.size = size;
    last.most = most;
    last.most_lines = most_lines;
    copy_text(last.shown, sizeof last.shown, shown);
    last.count = kept;
    last.width = *width;
    last.valid = true;
    return kept;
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
    // The box stays inside the window: over the game its bottom stands u * 40 / 100 above the
    // window's, over a menu its top u * 36 / 100 below the window's, with u * 8 / 100 kept at the
    // other edge; the lines it has room for follow.
    const int line_h = line_height(s);
    const int room = h - (over_menu ? u * 36 / 100 : u * 40 / 100) - u * 8 / 100 - u * 18 / 100;
    const int32_t most_lines = std::max(1, room / std::max(1, line_h));
    // A toast too wide for one line goes on more: a name it ends with gives way instead, unless the
    // toast is shown whole; shown whole, the name gives way only where the lines would not fit.
    int32_t count = 1;
    int text_w = 0;
    char shown[sizeof fe.toast_shown];
    const bool naming = fe.toast_name_at > 0 && !fe.toast_whole;
    if (measure_text(fe.toast_text, s) > most && !naming)
        count = toast_lines(fe.toast_text, fe.toast_name_at, s, most, most_lines, shown, sizeof shown, &text_w);
    else
        text_w = fit_toast(s, most, shown, sizeof shown);
    copy_text(fe.toast_shown, sizeof fe.toast_shown, shown);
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
        // Lifted above the panels only as far as the window lets it: the toast is read first.
        box.y = std::clamp(box.y, 0, std::max(0, h - u * 40 / 100 - bh));
    }
    fe.toast_box = box;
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
    // 9u by 3.8u, but never past the window: in the smallest windows u stops at its floor, and
    // 9u would be wider than the window.
    const int edge = u * 20 / 100;
    const int bw = std::max(0, std::min(9 * u, w - 2 * edge)), bh = std::max(0, std::min(u * 380 / 100, h - 2 * edge));
    const int bx = (w - bw) / 2, by = (h - bh) / 2;
    fe.message_box = SDL_Rect{bx, by, bw, bh};
    fill_rounded_rect(r, bx, by, bw, bh, u * 16 / 100, 0x181b26fc);
    fill_rect(r, bx, by, bw, u / 25, 0xec7858ff);
    draw_text(r, fe.message_title, bx + u * 36 / 100, by + u * 28 / 100, u * 30 / 100, 0xf4f6faff, align_left);

    // The lines the box holds; where the text needs more, the last one shown ends in "...".
    const int most = bw - u * 72 / 100;
    TextLine lines[64];
    const int32_t n = wrap_message(fe.message_text, most, u / 5, lines, 64);
    const int bottom = by + bh - u * 80 / 100;
    int y = by + u * 84 / 100;
    for (int32_t i = 0; i < n && y < bottom; i++) {
        if (lines[i].length == 0) {
            y += u * 14 / 100;
            continue;
        }
        char line[204];
        std::memcpy(line, fe.message_text + lines[i].start, size_t(lines[i].length));
        line[lines[i].length] = 0;
        char shown[sizeof line];
        copy_text(shown, sizeof shown, line);
        if (i + 1 < n && y + u * 28 / 100 >= bottom) {
            std::memcpy(line + lines[i].length, "...", 4);
            fit_text(line, u / 5, most, false, shown, sizeof shown);
        }
        draw_text(r, shown, bx + u * 36 / 100, y, u / 5, 0xd2d6deff, align_left);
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
