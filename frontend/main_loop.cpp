#include "frontend/main_loop.h"

#include <cstdlib>

#include "frontend/audio.h"
#include "frontend/controls.h"
#include "frontend/file_actions.h"
#include "frontend/files.h"
#include "frontend/gadgets.h"
#include "frontend/frontend_state.h"
#include "frontend/input.h"
#include "frontend/lifecycle.h"
#include "frontend/menu.h"
#include "frontend/picture.h"
#include "frontend/rewind.h"
#include "frontend/settings.h"

static constexpr int max_steps_per_pass = 4;
// A held game (a menu, pause, no game) with nothing moving draws again at least this often, for
// whatever changes without telling: an event wakes it at once.
static constexpr double still_redraw_ms = 250;

static double frame_period_ms() { return 1000.0 / fe.game->frame_rate; }

static double counter_ms(uint64_t ticks) {
    return static_cast<double>(ticks) * 1000.0 / static_cast<double>(fe.perf_frequency ? fe.perf_frequency : 1);
}

bool presents_wait(double average_ms, int32_t timed, int refresh_hz) {
    if (timed < presents_to_judge) return true;
    const double period_ms = 1000.0 / (refresh_hz > 0 ? refresh_hz : 60);
    return average_ms >= period_ms / 4;
}

bool presents_pace() {
    if (!fe.settings.vsync || !fe.renderer) return false;
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(fe.renderer, &info) != 0 || !(info.flags & SDL_RENDERER_PRESENTVSYNC)) return false;
    return presents_wait(fe.present_average_ms, fe.presents_timed, fe_display_refresh_hz());
}

static void timed_present(SDL_Renderer* renderer, void*) {
    const uint64_t start = fe_now();
    fe_present(renderer);
    const double ms = counter_ms(fe_ticks_since(start));
    fe.present_average_ms = fe.presents_timed ? fe.present_average_ms + (ms - fe.present_average_ms) * 0.1 : ms;
    if (fe.presents_timed < presents_to_judge) fe.presents_timed++;
}

static bool binding_key_matches(const InputBinding& b, const SDL_Event& e) {
    if (e.type == SDL_KEYDOWN) {
        int32_t sc = e.key.keysym.scancode;
        return (b.key >= 0 && sc == b.key) || (b.alt_key >= 0 && sc == b.alt_key);
    }
    return e.type == SDL_CONTROLLERBUTTONDOWN && b.pad == e.cbutton.button;
}

static void step_slot(int delta) {
    if (delta < 0)
        fe.slot = fe.slot <= 1 ? 10 : fe.slot - 1;
    else
        fe.slot = fe.slot >= 10 ? 1 : fe.slot + 1;
    show_toast("Slot %d", fe.slot);
}

// True when a hotkey took the event.
static bool handle_hotkey(const SDL_Event& e) {
    if (e.type == SDL_KEYDOWN && e.key.repeat) return false;
    const InputBinding* hk = fe.hotkey_bindings;
    const InputBinding& menu = hk[static_cast<int>(Hotkey::menu)];
    bool menu_key = (e.type == SDL_KEYDOWN && (e.key.keysym.scancode == SDL_SCANCODE_ESCAPE ||
                                               (menu.key >= 0 && e.key.keysym.scancode == menu.key) ||
                                               (menu.alt_key >= 0 && e.key.keysym.scancode == menu.alt_key))) ||
                    (e.type == SDL_CONTROLLERBUTTONDOWN && menu.pad >= 0 && menu.pad < 100 &&
                     menu.pad == e.cbutton.button);
    const bool states = fe.features[static_cast<int>(Feature::save_states)] != 0;
    if (menu_key) {
        open_menu(MenuPage::Quick);
    } else if (binding_key_matches(hk[static_cast<int>(Hotkey::quick_save)], e)) {
        if (states) save_slot(fe.slot);
    } else if (binding_key_matches(hk[static_cast<int>(Hotkey::quick_load)], e)) {
        if (states) load_slot(fe.slot);
    } else if (binding_key_matches(hk[static_cast<int>(Hotkey::slot_prev)], e)) {
        step_slot(-1);
    } else if (binding_key_matches(hk[static_cast<int>(Hotkey::slot_next)], e)) {
        step_slot(+1);
    } else if (hotkey_event_matches(e, Hotkey::screenshot)) {
        take_screenshot();
    } else if (hotkey_event_matches(e, Hotkey::fullscreen)) {
        fe.settings.fullscreen = !fe.settings.fullscreen;
        apply_fullscreen();
        save_settings();
    } else if (hotkey_event_matches(e, Hotkey::pause)) {
        fe.paused = !fe.paused;
        release_inputs();
        clear_audio();
    } else if (hotkey_event_matches(e, Hotkey::toggle_fps)) {
        fe.settings.gadgets[0].enabled = !fe.settings.gadgets[0].enabled;
    } else if (hotkey_event_matches(e, Hotkey::reset)) {
        fe.menu_open = 1;
        fe.menu_stack[0] = MenuPage::Quick;
        fe.menu_depth = 1;
        show_confirm(ConfirmAction::RestartGame, 0, "Restart the game? Unsaved progress will be lost.");
    } else {
        return false;
    }
    return true;
}

static void handle_menu_event(const SDL_Event& e) {
    MenuInput& in = fe.menu_input;
    switch (e.type) {
    case SDL_KEYDOWN: {
        const bool first = !e.key.repeat;
        switch (e.key.keysym.scancode) {
        case SDL_SCANCODE_RETURN:
        case SDL_SCANCODE_SPACE:
        case SDL_SCANCODE_KP_ENTER: if (first) in.accept = 1; break;
        case SDL_SCANCODE_ESCAPE:
        case SDL_SCANCODE_BACKSPACE: if (first) in.back = 1; break;
        case SDL_SCANCODE_TAB: if (first) in.action = 1; break;
        case SDL_SCANCODE_DELETE: if (first) in.action = 2; break;
        case SDL_SCANCODE_PAGEUP: in.page_up = 1; break;
        case SDL_SCANCODE_PAGEDOWN: in.page_down = 1; break;
        case SDL_SCANCODE_UP: in.up = 1; break;
        case SDL_SCANCODE_DOWN: in.down = 1; break;
        case SDL_SCANCODE_LEFT: in.left = 1; break;
        case SDL_SCANCODE_RIGHT: in.right = 1; break;
        default: break;
        }
        break;
    }
    case SDL_CONTROLLERBUTTONDOWN:
        switch (e.cbutton.button) {
        case SDL_CONTROLLER_BUTTON_A: in.accept = 1; break;
        case SDL_CONTROLLER_BUTTON_B: in.back = 1; break;
        case SDL_CONTROLLER_BUTTON_X: in.action = 2; break;
        case SDL_CONTROLLER_BUTTON_Y: in.action = 1; break;
        case SDL_CONTROLLER_BUTTON_LEFTSHOULDER: in.page_up = 1; break;
        case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER: in.page_down = 1; break;
        case SDL_CONTROLLER_BUTTON_DPAD_UP: in.up = 1; break;
        case SDL_CONTROLLER_BUTTON_DPAD_DOWN: in.down = 1; break;
        case SDL_CONTROLLER_BUTTON_DPAD_LEFT: in.left = 1; break;
        case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: in.right = 1; break;
        default: break;
        }
        break;
    case SDL_MOUSEMOTION:
        if (in.mouse_x >= 0 && (in.mouse_x != e.motion.x || in.mouse_y != e.motion.y)) in.mouse_moved = 1;
        in.mouse_x = e.motion.x;
        in.mouse_y = e.motion.y;
        break;
    case SDL_MOUSEBUTTONDOWN:
        in.mouse_x = e.button.x;
        in.mouse_y = e.button.y;
        if (e.button.button == SDL_BUTTON_RIGHT) in.back = 1;
        if (e.button.button == SDL_BUTTON_LEFT) in.click = 1;
        break;
    case SDL_MOUSEWHEEL: in.wheel += e.wheel.y; break;
    default: break;
    }
}

// The keys the menus act on themselves: in a menu they keep their own meaning whatever hotkey
// they are bound to.
static bool menu_uses_key(int32_t sc) {
    switch (sc) {
    case SDL_SCANCODE_RETURN: case SDL_SCANCODE_SPACE: case SDL_SCANCODE_KP_ENTER: case SDL_SCANCODE_ESCAPE:
    case SDL_SCANCODE_BACKSPACE: case SDL_SCANCODE_TAB: case SDL_SCANCODE_DELETE: case SDL_SCANCODE_PAGEUP:
    case SDL_SCANCODE_PAGEDOWN: case SDL_SCANCODE_UP: case SDL_SCANCODE_DOWN: case SDL_SCANCODE_LEFT:
    case SDL_SCANCODE_RIGHT: return true;
    default: return false;
    }
}

// The Toggle Fullscreen hotkey's key (F11 by default) pressed in a menu, held or not: it toggles
// there as Alt+Return does, unless the menus use that key themselves.
static bool fullscreen_key_in_menu(const SDL_Event& e) {
    return e.type == SDL_KEYDOWN && !menu_uses_key(e.key.keysym.scancode) &&
           binding_key_matches(fe.hotkey_bindings[static_cast<int>(Hotkey::fullscreen)], e);
}

void handle_event(const SDL_Event& e) {
    const bool alt_enter = is_alt_enter(e);
    bool menu_fullscreen = false;
    if (e.type == SDL_QUIT) {
        if (fe.game_running) leave_game(fe.settings.autosave_exit);
        fe.quit_requested = 1;
    } else if (e.type == SDL_CONTROLLERDEVICEADDED || e.type == SDL_CONTROLLERDEVICEREMOVED) {
        open_controllers();
        release_inputs();
        show_toast(e.type == SDL_CONTROLLERDEVICEADDED ? "Controller connected" : "Controller disconnected");
    } else if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
        release_inputs();
        if (fe.game_running && !fe.menu_open && fe.settings.pause_on_focus_loss) open_menu(MenuPage::Quick);
    } else if (e.type == SDL_DROPFILE) {
        if (!fe.menu_open)
            open_menu(MenuPage::RomSelection);
        else
            push_page(MenuPage::RomSelection);
        if (e.drop.file) choose_rom(e.drop.file);
        SDL_free(e.drop.file);
    } else if (fe.menu_open && top_page() == MenuPage::Capture) {
        capture_event(e);
    } else if (alt_enter) {
        // Full screen, below, and nothing else: not a menu row chosen, not a hotkey.
    } else if (fe.menu_open && fullscreen_key_in_menu(e)) {
        menu_fullscreen = true;
    } else if (fe.menu_open) {
        handle_menu_event(e);
    } else if (e.type == SDL_KEYDOWN || e.type == SDL_CONTROLLERBUTTONDOWN) {
        if (handle_hotkey(e) && e.type == SDL_KEYDOWN) take_key(e.key.keysym.scancode);
    }
    // A held chord repeats as the keyboard does: the press toggles, its repeats nothing at all.
    if ((alt_enter || menu_fullscreen) && !e.key.repeat) {
        fe.settings.fullscreen = !fe.settings.fullscreen;
        apply_fullscreen();
        take_key(e.key.keysym.scancode);
    }
}

static void stick_navigation() {
    int direction = 0;
    for (int i = 0; i < fe.controller_count && !direction; i++) {
        SDL_GameController* c = fe.controllers[i];
        if (!c) continue;
        int x = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTX);
        int y = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTY);
        if (y < -20000) direction = 1;
        else if (y > 20000) direction = 2;
        else if (x < -20000) direction = 3;
        else if (x > 20000) direction = 4;
    }
    if (!direction) {
        fe.stick_direction = 0;
        return;
    }
    uint64_t now = fe_now();
    if (direction != fe.stick_direction || now >= fe.stick_repeat_at) {
        MenuInput& in = fe.menu_input;
        int32_t* flags[4] = {&in.up, &in.down, &in.left, &in.right};
        *flags[direction - 1] = 1;
        uint64_t ms = direction != fe.stick_direction ? 350 : 110;
        fe.stick_repeat_at = now + ((ms * fe.perf_frequency) >> 3) / 125;
        fe.stick_direction = direction;
    }
}

static void start_rate_window(uint64_t at) {
    fe.rate_window_start = at;
    fe.rate_window_frames = 0;
    fe.rate_window_presents = 0;
}

// A window of a second of running game gives the rates and starts the next.
static void close_rate_window(uint64_t now) {
    const double window_ms = counter_ms(now - fe.rate_window_start);
    if (window_ms < 1000.0) return;
    fe.measured_fps = fe.rate_window_frames * 1000.0 / window_ms;
    fe.measured_present_fps = fe.rate_window_presents * 1000.0 / window_ms;
    fe.rate_reading = 1;
    start_rate_window(now);
}

// With --frames N the game stops at frame N exactly, even part-way through a pass that would
// catch up several frames, so the last picture (and a --screenshot) is frame N's.
static bool frame_limit_reached() { return fe.frame_limit && fe.frame_counter >= fe.frame_limit; }

static void step_game(double elapsed_ms) {
    const double period = frame_period_ms();
    int key_count = 0;
    const uint8_t* keys = fe_keyboard_state(&key_count);
    fe.rewind.rewinding = fe.rewind.entries
                              ? binding_held(fe.hotkey_bindings[static_cast<int>(Hotkey::rewind)], 0, keys, key_count)
                              : 0;
    if (fe.rewind.rewinding) {
        // A movie holds one unbroken run of frames: stepping back ends it.
        if (rewind_step()) stop_movies_for_rewind();
        return;
    }
    int steps = 0;
    int hz = fe.settings.pacing == 1 && presents_pace() ? fe_display_refresh_hz() : 0;
    if (hz >= 59 && hz <= 61) {
        if (!frame_limit_reached()) {
            run_game_step();
            steps = 1;
        }
    } else {
        // Game time runs a little faster or slower than the clock while the audio queue is away
        // from its latency target, so the device's clock, not the host's, sets the pace.
        double acc = fe.pacing_accumulator_ms + elapsed_ms * fe_audio_pace();
        fe.pacing_accumulator_ms = acc < max_steps_per_pass * period ? acc : max_steps_per_pass * period;
        while (fe.pacing_accumulator_ms >= period && steps < max_steps_per_pass && !frame_limit_reached()) {
            run_game_step();
            fe.pacing_accumulator_ms -= period;
            steps++;
            if (!fe.game_running) break;
        }
    }
    // A pass without a new frame shows the picture already uploaded.
    if (fe.game_running && steps > 0) {
        fetch_picture();
        upload_picture();
    }
}

static void note_frame_limit() {
    if (!fe.frame_limit) return;
    if (frame_limit_reached()) {
        fe.quit_requested = 1;
        return;
    }
    if (fe.game_running || fe.quit_requested) return;
    // An automated run that cannot run a game ends instead of waiting forever.
    if (++fe.passes_without_game >= fe.frame_limit) {
        log_printf("--frames %llu: no game ran: %s", static_cast<unsigned long long>(fe.frame_limit),
                   fe.rom_loaded ? "the game was not started" : (fe.rom_error[0] ? fe.rom_error : "no ROM loaded"));
        fe.exit_status = 1;
        fe.quit_requested = 1;
    }
}

// The picture stays behind these pages; every other page hides it.
static bool picture_under_menu() {
    switch (top_page()) {
    case MenuPage::Quick:
    case MenuPage::Save:
    case MenuPage::Load:
    case MenuPage::Confirm:
    case MenuPage::Message: return true;
    default: return false;
    }
}

static FrameLayers frame_layers() {
    FrameLayers layers;
    layers.game_running = fe.game_running != 0;
    layers.menu_open = fe.menu_open != 0;
    layers.picture_under_menu = picture_under_menu();
    layers.paused = fe.paused != 0;
    layers.rewinding = fe.rewind.rewinding != 0;
    layers.movie_label = fe.movie_label;
    layers.ui_scale = fe.ui_scale;
    layers.draw_gadgets = [](SDL_Renderer* renderer, int w, int h, TakenPlaces& taken, void*) {
        draw_gadgets(renderer, w, h, taken);
    };
    layers.draw_menu = [](SDL_Renderer*, int, int, void*) { draw_menu(); };
    layers.draw_toast = [](SDL_Renderer* renderer, int w, int h, const TakenPlaces& taken, bool over_menu, void*) {
        draw_toast(renderer, w, h, taken, over_menu);
    };
    layers.present = timed_present;
    return layers;
}

void main_loop_pass() {
    fe.menu_input = MenuInput{};
    int mx = -1, my = -1;
    SDL_GetMouseState(&mx, &my);
    fe.menu_input.mouse_x = mx;
    fe.menu_input.mouse_y = my;

    SDL_Event e;
    bool had_events = false;
    while (SDL_PollEvent(&e)) {
        handle_event(e);
        had_events = true;
    }

    if (fe.menu_open) stick_navigation();

    int combo = menu_combo_held();
    if (combo && !fe.menu_combo_was_held && fe.game_running && !fe.menu_open) open_menu(MenuPage::Quick);
    fe.menu_combo_was_held = combo;

    uint64_t now = fe_now();
    const uint64_t stepped_until = fe.last_step_counter;
    double elapsed_ms = counter_ms(now - stepped_until);
    fe.last_step_counter = now;

    // However the game was entered and whichever page changed the setting, the hotkey finds a
    // ring exactly when rewind is on.
    follow_rewind_setting();
    if (fe.game_running && !fe.menu_open && !fe.paused) {
        // The time this pass steps for counts from where the last pass left the pacing.
        if (fe.rate_window_held) {
            start_rate_window(stepped_until);
            fe.rate_window_held = 0;
        }
        step_game(elapsed_ms);
        close_rate_window(fe_now());
    } else {
        fe.rate_window_held = 1;
        fe.rate_reading = 0;
    }

    const uint64_t pass_start = fe_now();
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(fe.renderer, &w, &h);
    fe.output_width = w;
    fe.output_height = h;
    fe.ui_scale = ui_scale_for(w, h);

    // The picture's settings as the pass begins: a page drawn in it may change them.
    const PictureSettings picture_settings = fe.settings;
    // A page acts on its input after drawing its rows, so what an event changed shows in the
    // next pass.
    fe.redraw_within_ms = had_events ? 0 : still_redraw_ms;
    compose_frame(fe.picture, fe.renderer, picture_settings, frame_layers());  // presents
    fe.rate_window_presents++;

    const uint64_t after = fe_now();
    fe.profile_present_sum_ms += counter_ms(after - pass_start);
    if (fe.profile_prev_pass_start) fe.profile_loop_sum_ms += counter_ms(pass_start - fe.profile_prev_pass_start);
    fe.profile_prev_pass_start = pass_start;
    if (++fe.profile_pass_count == 120) {
        if (std::getenv("FE_PROFILE"))
            log_printf("profile: loop %.2f ms, present %.2f ms, game frame %.2f ms, fps %.1f",
                       fe.profile_loop_sum_ms / 120, fe.profile_present_sum_ms / 120, fe.game_frame_ms,
                       fe.measured_fps);
        fe.profile_loop_sum_ms = fe.profile_present_sum_ms = 0;
        fe.profile_pass_count = 0;
    }

    const bool held = fe.menu_open || !fe.game_running || fe.paused;
    if (held) {
        fe_delay(8);
        // Nothing moves until an event or the time the drawing asked for: the same frame is not
        // drawn again. With --frames, whose count is of passes, the menu keeps its pace.
        if (fe.menu_open && fe.stick_direction) {
            const uint64_t now = fe_now();  // a held stick repeats by the clock, with no event
            fe_redraw_within(fe.stick_repeat_at > now ? counter_ms(fe.stick_repeat_at - now) : 0);
        }
        const double within = fe.redraw_within_ms - 8;
        if (!fe.frame_limit && within >= 1) fe_wait_event(static_cast<uint32_t>(within));
    } else if (!presents_pace()) {
        double d = frame_period_ms() - fe.pacing_accumulator_ms - 1.0;
        if (d > 1) fe_delay(static_cast<uint32_t>(d));
    }

    note_frame_limit();
}

void run_main_loop() {
    while (!fe.quit_requested) main_loop_pass();
}
