#include "frontend/menu.h"

#include <cstdarg>
#include <cstdio>

#include "frontend/audio.h"
#include "frontend/draw.h"
#include "frontend/files.h"
#include "frontend/font.h"
#include "frontend/input.h"
#include "frontend/lifecycle.h"
#include "frontend/states.h"

static void page_changed() {
    fe.page_opened_at = fe_now();
    fe.highlight_y = -1.0f;
}

void open_menu(MenuPage page) {
    fe.menu_open = 1;
    fe.menu_stack[0] = page;
    fe.menu_depth = 1;
    page_changed();
    if (page == MenuPage::Save || page == MenuPage::Load) fe.slots_dirty = 1;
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
    page_changed();
}

void pop_page() {
    if (fe.menu_depth > 0) fe.menu_depth--;
    page_changed();
}

MenuPage top_page() { return fe.menu_depth > 0 ? fe.menu_stack[fe.menu_depth - 1] : MenuPage::Main; }

void show_toast(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(fe.toast_text, sizeof fe.toast_text, format, ap);
    va_end(ap);
    fe.toast_until = fe_now() + 2 * fe_frequency();
    log_printf("%s", fe.toast_text);
}

void draw_toast(SDL_Renderer* renderer, int w, int h) {
    if (!fe.toast_text[0] || fe_now() > fe.toast_until) return;
    const int u = fe.ui_scale;
    const int s = u * 22 / 100;
    const int bw = u * 40 / 100 + measure_text(fe.toast_text, s);
    const int bh = u * 18 / 100 + line_height(s);
    const int left = (w - bw) / 2;
    const int top = h - u * 40 / 100 - bh;
    fill_rounded_rect(renderer, left, top, bw, bh, u / 10, 0x10121ae6);
    const int strip = u * 3 / 100;
    fill_rect(renderer, left, top + bh - strip, bw, strip, accent_colour(fe.settings.accent));
    draw_text(renderer, fe.toast_text, w / 2, top + u * 8 / 100, s, 0xf0f2f6ff, align_centre);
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

// Until the menu pages exist: Back leaves a page, and Accept on the main menu starts the game,
// on a confirmation runs its action, and elsewhere leaves the page.
void draw_menu() {
    if (fe.menu_depth == 0) {
        fe.menu_stack[0] = MenuPage::Main;
        fe.menu_depth = 1;
    }
    const MenuInput& in = fe.menu_input;
    MenuPage page = top_page();
    if (in.accept) {
        if (page == MenuPage::Main) {
            if (fe.rom_loaded) {
                start_game();
                close_menu();
            }
        } else if (page == MenuPage::Confirm) {
            pop_page();
            run_confirm_action();
        } else {
            pop_page();
        }
    } else if (in.back && page != MenuPage::Main) {
        pop_page();
    }
    if (fe.menu_open && fe.menu_depth == 0) {
        if (fe.game_running)
            close_menu();
        else
            push_page(MenuPage::Main);
    }
}
