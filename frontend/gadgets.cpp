/*
 * Turns a gadget index into a panel over the running picture, and edits its settings in two menu
 * pages. Indexes 0 and 1 are timing readings, 2 is the input display, and 3 upward are the game's
 * readouts; the same index picks the record in fe.settings.gadgets. For each enabled gadget,
 * draw_gadgets gets the text, sizes and anchors a rectangle, shifts it clear of the panels before
 * it, and only then paints it. The pages write straight into the records that draw_gadgets reads,
 * so a change needs no further step to show.
 */
#include "frontend/gadgets.h"

#include <climits>
#include <cstdio>

#include "frontend/draw.h"
#include "frontend/files.h"
#include "frontend/font.h"
#include "frontend/input.h"
#include "frontend/menu.h"
#include "frontend/menu_pages.h"
#include "frontend/page_rows.h"
#include "frontend/settings.h"

namespace {
const char* const fixed_names[3] = {"FPS", "Frame Time", "Input Display"};
// The position in this list is the anchor value kept in the settings, so the order must match the
// cases in place_gadget and the bottom anchors named in stack_gadget.
const char* const anchor_names[6] = {"Top left",   "Top right",  "Bottom left",
                                     "Bottom right", "Top centre", "Bottom centre"};
const char* const player_labels[4] = {"1P", "2P", "3P", "4P"};

int clamp_to_int(int64_t v) {
    return static_cast<int>(v < INT32_MIN ? INT32_MIN : (v > INT32_MAX ? INT32_MAX : v));
}
}  // namespace

int gadget_count() { return 3 + readout_count(); }

// A readout without a label and an index out of range both give an empty string, so callers get a
// usable pointer in every case.
const char* gadget_name(int index) {
    if (index >= 0 && index < 3) return fixed_names[index];
    if (index >= 3 && index < gadget_count()) {
        const char* label = fe.game->readouts[index - 3].label;
        return label ? label : "";
    }
    return "";
}

const char* anchor_name(int anchor) { return anchor_names[anchor < 0 ? 0 : anchor % 6]; }

// The factor is a percentage of the UI scale: Medium at u = 150 gives a text size of 24 * 150 /
// 100 = 36. Sizing, lamp layout and drawing each derive their measures from it again, so their
// formulas have to stay in step.
int gadget_size_factor(int size) { return size == 0 ? 18 : (size == 1 ? 24 : 34); }

// The buffer is emptied first, so a false return leaves an empty string unless the capacity is 0.
bool gadget_text(int index, char* out, size_t capacity) {
    if (capacity == 0) return false;
    out[0] = '\0';
    // Until a second of the present run has been measured there is no reading to show.
    if (index == 0) {
        if (fe.rate_reading)
            std::snprintf(out, capacity, "%.1f fps", fe.measured_fps);
        else
            copy_text(out, capacity, "-- fps");
        return true;
    }
    if (index == 1) {
        if (fe.rate_reading)
            std::snprintf(out, capacity, "%.2f ms", fe.game_frame_ms);
        else
            copy_text(out, capacity, "-- ms");
        return true;
    }
    // Index 2 ends here too, having no text; draw_gadgets therefore handles it before asking.
    if (index < 3 || index >= gadget_count()) return false;
    const ReadoutDef& r = fe.game->readouts[index - 3];
    if (!r.format) return false;
    char text[96] = "";
    if (!r.format(text, sizeof text)) return false;
    text[sizeof text - 1] = '\0';  // a callback that fills its buffer to the end still ends here
    copy_text(out, capacity, text);
    return true;
}

// Width and height in r must be set beforehand, as the right, bottom and centre anchors subtract
// them. With u = 100, w = 640, a width of 100 and anchor 1, the margin is 16 and x is 640 - 100 -
// 16 = 524. A positive offset moves right or down whatever the anchor, and grows with the UI
// scale.
void place_gadget(const GadgetConfig& g, int u, int w, int h, GadgetRect& r) {
    const int m = u * 16 / 100;
    const int anchor = g.anchor % 6;
    switch (anchor) {
    case 0: r.x = m; r.y = m; break;
    case 1: r.x = w - r.width - m; r.y = m; break;
    case 2: r.x = m; r.y = h - r.height - m; break;
    case 3: r.x = w - r.width - m; r.y = h - r.height - m; break;
    case 4: r.x = (w - r.width) / 2; r.y = m; break;
    case 5: r.x = (w - r.width) / 2; r.y = h - r.height - m; break;
    default: r.x = 0; r.y = 0; break;  // a negative anchor from a hand-edited settings file
    }
    // The offsets come from settings.ini unchecked, so the sums are made wide and kept in range.
    r.x = clamp_to_int(int64_t{r.x} + int64_t{g.offset_x} * u / 100);
    r.y = clamp_to_int(int64_t{r.y} + int64_t{g.offset_y} * u / 100);
}

GadgetRect text_gadget_rect(const GadgetConfig& g, const char* text, int u, int w, int h) {
    const int k = gadget_size_factor(g.size);
    const int s = k * u / 100;
    // The extra width and height are split evenly around the text by draw_gadgets. Small at u =
    // 100 adds 18 to the width and starts the text 9 in; it adds 9 to the height and starts 4
    // down.
    GadgetRect r{0, 0, measure_text(text, s) + s, line_height(s) + k * u / 200};
    place_gadget(g, u, w, h, r);
    return r;
}

GadgetRect input_display_rect(const GadgetConfig& g, int u, int w, int h) {
    const int k = gadget_size_factor(g.size);
    const int s = k * u / 100;
    const int pad = k * u / 300;
    // One row of height s per player, with a pad above, between and below. Small at u = 100 has s
    // = 18 and pad = 6, so two players need 252 by 2 * 24 + 6 = 54.
    GadgetRect r{0, 0, 14 * s, shown_player_count() * (s + pad) + pad};
    place_gadget(g, u, w, h, r);
    return r;
}

int input_display_lamps(const GadgetConfig& g, const GadgetRect& r, int u, int player, uint32_t word,
                        InputLamp (&lamps)[FE_MAX_LAMPS]) {
    const int k = gadget_size_factor(g.size);
    const int s = k * u / 100;
    const int pad = k * u / 300;
    const int row_y = r.y + pad + player * (s + pad);
    int n = 0;
    for (int i = 0; i < input_row_count() && n < FE_MAX_LAMPS; ++i) {
        const InputDef& d = fe.game->inputs[i];
        // Players count from 1 in the input table and from 0 here. As n advances only on a match,
        // another player's entries leave no hole in the row.
        if (d.player != player + 1) continue;
        // The first 2 * s of the row is kept for the player label. With r.x = 16, s = 18 and pad =
        // 6, lamps start at 52, 76, 100 and are 13 high.
        lamps[n] = InputLamp{r.x + 2 * s + n * (s + pad), row_y, s, 3 * s / 4, (word & d.mask) != 0};
        ++n;
    }
    return n;
}

static SDL_Rect as_sdl(const GadgetRect& r) { return SDL_Rect{r.x, r.y, r.width, r.height}; }

void stack_gadget(GadgetRect& r, int anchor, const GadgetRect* earlier, int count, int u) {
    const int a = anchor % 6;
    // Bottom panels move up, because moving down would push them off the output. A negative anchor
    // counts as a top one, matching its place at the top left corner.
    const bool upward = a == 2 || a == 3 || a == 5;
    SDL_Rect places[FE_GADGET_COUNT];
    const int n = count < FE_GADGET_COUNT ? count : FE_GADGET_COUNT;
    for (int i = 0; i < n; ++i) places[i] = as_sdl(earlier[i]);
    SDL_Rect moved = as_sdl(r);
    move_clear_of(moved, places, n, u * 8 / 100, upward);
    // Only the vertical position is taken back, so a stacked panel stays in its anchored column.
    r.y = moved.y;
}

// Expects the rectangle after stacking, since the lamps are laid out from its corner. The
// background goes first because labels and lamps are painted over it.
static void draw_input_display(SDL_Renderer* renderer, const GadgetConfig& g, int u, const GadgetRect& r) {
    const int k = gadget_size_factor(g.size);
    const int s = k * u / 100;
    const int pad = k * u / 300;
    fill_rounded_rect(renderer, r.x, r.y, r.width, r.height, k * u / 300, 0x080a0eaa);
    const uint32_t lit = accent_colour(fe.settings.accent);
    for (int p = 0; p < shown_player_count(); ++p) {
        const int row_y = r.y + pad + p * (s + pad);
        draw_text(renderer, player_labels[p], r.x + pad, row_y - k * u / 800, 3 * s / 4, 0xaab0beff, align_left);
        InputLamp lamps[FE_MAX_LAMPS];
        const int n = input_display_lamps(g, r, u, p, fe.input_word, lamps);
        for (int j = 0; j < n; ++j)
            fill_rounded_rect(renderer, lamps[j].x, lamps[j].y, lamps[j].width, lamps[j].height, k * u / 400,
                              lamps[j].lit ? lit : 0x323642ff);
    }
}

void draw_gadgets(SDL_Renderer* renderer, int w, int h, TakenPlaces& taken) {
    const int u = fe.ui_scale;
    GadgetRect drawn[FE_GADGET_COUNT];
    int drawn_count = 0;
    for (int i = 0; i < gadget_count() && i < FE_GADGET_COUNT; ++i) {
        const GadgetConfig& g = fe.settings.gadgets[i];
        if (!g.enabled) continue;
        char text[96] = "";
        // A gadget with nothing to show is skipped before it is placed, so it leaves no gap in the
        // stack.
        if (i != 2 && !gadget_text(i, text, sizeof text)) continue;
        GadgetRect r = i == 2 ? input_display_rect(g, u, w, h) : text_gadget_rect(g, text, u, w, h);
        stack_gadget(r, g.anchor, drawn, drawn_count, u);
        // Recorded after stacking, so later gadgets avoid where this one really ended up. Lower
        // indexes keep their anchored place and higher ones give way.
        drawn[drawn_count++] = r;
        taken.add(as_sdl(r));
        if (i == 2) {
            draw_input_display(renderer, g, u, r);
            continue;
        }
        const int k = gadget_size_factor(g.size);
        fill_rounded_rect(renderer, r.x, r.y, r.width, r.height, k * u / 300, 0x080a0eaa);
        draw_text(renderer, text, r.x + k * u / 200, r.y + k * u / 400, k * u / 100, 0xf0f2f6ff, align_left);
    }
}

// ---- pages ----

void page_gadgets() {
    char value[64];
    begin_page("Gadgets", "Enter: position and size");
    for (int i = 0; i < gadget_count(); ++i) {
        GadgetConfig& g = fe.settings.gadgets[i];
        format_text(value, sizeof value, "%s%s%s", g.enabled ? "On" : "Off", g.enabled ? "  -  " : "",
                    g.enabled ? anchor_name(g.anchor) : "");
        const char* help = i == 2 ? "Shows the inputs sent to the board each frame."
                           : i >= 3 ? "Read from the game's verified RAM layout."
                                    : nullptr;
        int change = 0;
        // Accepting the row opens the editor, while a left or right change only toggles the
        // gadget. The index is stored before the push because the editor page reads it to find its
        // record.
        if (menu_row(gadget_name(i), value, true, &change, help)) {
            fe.gadget_editor_index = i;
            push_page(MenuPage::GadgetEditor);
        } else if (change) {
            g.enabled = !g.enabled;
        }
    }
    end_page();
    save_and_pop_on_back();
}

void page_gadget_editor() {
    static const char* const size_names[3] = {"Small", "Medium", "Large"};
    // An index outside this game's gadgets falls back to the first one, so the record and name
    // below always belong to an existing gadget.
    const int index = fe.gadget_editor_index >= 0 && fe.gadget_editor_index < gadget_count() ? fe.gadget_editor_index : 0;
    GadgetConfig& g = fe.settings.gadgets[index];
    char value[32];
    begin_page(gadget_name(index), "");
    if (choice_row("Enabled", on_off(g.enabled), true, nullptr)) g.enabled = !g.enabled;
    if (int32_t c = choice_row("Position", anchor_name(g.anchor), true, nullptr)) g.anchor = step_wrapped(g.anchor, c, 6);
    // A size from the settings file outside 0 to 2 shows as "?", although gadget_size_factor draws
    // it at the Large factor.
    if (int32_t c = choice_row("Size", g.size >= 0 && g.size < 3 ? size_names[g.size] : "?", true, nullptr))
        g.size = step_wrapped(g.size, c, 3);
    format_text(value, sizeof value, "%+d", g.offset_x);
    // The limits here bind only changes made on this page; place_gadget still has to cope with any
    // stored value.
    if (int32_t c = choice_row("Offset X", value, true, "Fine horizontal adjustment in UI pixels."))
        g.offset_x = step_clamped(g.offset_x, c, 8, -400, 400);
    format_text(value, sizeof value, "%+d", g.offset_y);
    if (int32_t c = choice_row("Offset Y", value, true, nullptr)) g.offset_y = step_clamped(g.offset_y, c, 8, -300, 300);
    end_page();
    save_and_pop_on_back();
}
