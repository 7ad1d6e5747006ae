/*
 * Turns keys and controller state into the word a game frame is fed, and answers whether a hotkey
 * or the menu combo was pressed. build_input_word hides the keys taken by shortcuts, asks
 * binding_held about each row of the descriptor and merges the masks of the rows that are on. Held
 * flags, pulse counters, taken keys and the block flag live in fe and carry over between calls, so
 * it must run once a game frame.
 */
#include "frontend/input.h"

#include "frontend/files.h"

int input_row_count() {
    // A missing table counts as empty, and clamping in 64 bits keeps a huge count from wrapping in
    // the cast.
    const int64_t n = fe.game->inputs ? fe.game->input_count : 0;
    return static_cast<int>(n < 0 ? 0 : (n > FE_MAX_INPUTS ? FE_MAX_INPUTS : n));
}

int readout_count() {
    const int64_t n = fe.game->readouts ? fe.game->readout_count : 0;
    return static_cast<int>(n < 0 ? 0 : (n > FE_MAX_READOUTS ? FE_MAX_READOUTS : n));
}

int shown_player_count() {
    const int32_t p = fe.game->player_count;
    return p < 1 ? 2 : (p > 4 ? 4 : p);
}

void set_default_input_bindings() {
    for (int i = 0; i < input_row_count(); i++) {
        const InputDef& d = fe.game->inputs[i];
        fe.input_bindings[i] = InputBinding{d.default_key, d.default_alt_key, d.default_pad};
    }
}

void set_default_hotkeys() {
    for (int h = 0; h < FE_HOTKEY_COUNT; h++) fe.hotkey_bindings[h] = hotkey_rows[h].default_binding;
}

void close_controllers() {
    for (int i = 0; i < fe.controller_count; i++)
        if (fe.controllers[i]) SDL_GameControllerClose(fe.controllers[i]);
    for (auto& c : fe.controllers) c = nullptr;
    fe.controller_count = 0;
}

void open_controllers() {
    close_controllers();
    // j runs over SDL's devices and controller_count over those opened, so the handles are packed:
    // with a plain joystick at device 0, the controller at device 1 gets slot 0.
    for (int j = 0; j < SDL_NumJoysticks() && fe.controller_count < FE_MAX_CONTROLLERS; j++) {
        if (!SDL_IsGameController(j)) continue;
        SDL_GameController* c = SDL_GameControllerOpen(j);
        if (!c) continue;
        fe.controllers[fe.controller_count++] = c;
        const char* name = SDL_GameControllerName(c);
        log_printf("controller %d: %s", fe.controller_count, name ? name : "");
    }
}

static bool key_down(int32_t code, const uint8_t* keys, int key_count) {
    return code >= 0 && code <= 511 && code < key_count && keys[code];
}

static bool pad_held(SDL_GameController* c, int32_t pad, int32_t threshold) {
    // Below 100 pad is a button; from 100 on there are two codes an axis, even for the negative
    // side and odd for the positive. 103 gives axis (103 - 100) / 2 = 1 and v > threshold, 102 the
    // same axis and v < -threshold. binding_held has turned negative codes away.
    if (pad < 100) return pad < SDL_CONTROLLER_BUTTON_MAX && SDL_GameControllerGetButton(c, static_cast<SDL_GameControllerButton>(pad));
    int32_t axis = (pad - 100) / 2;
    if (axis >= SDL_CONTROLLER_AXIS_MAX) return false;
    int32_t v = SDL_GameControllerGetAxis(c, static_cast<SDL_GameControllerAxis>(axis));
    return (pad & 1) ? v > threshold : v < -threshold;
}

int32_t binding_held(const InputBinding& b, int32_t player, const uint8_t* keys, int key_count) {
    if (key_down(b.key, keys, key_count) || key_down(b.alt_key, keys, key_count)) return 1;
    if (b.pad < 0) return 0;
    // The dead zone is a percentage of full axis travel: 25 gives 25 * 32767 / 100 = 8191.
    int32_t t = fe.settings.deadzone * 32767 / 100;
    if (player == 0) {
        for (int i = 0; i < fe.controller_count; i++)
            if (fe.controllers[i] && pad_held(fe.controllers[i], b.pad, t)) return 1;
        return 0;
    }
    if (player < 1 || player > 4) return 0;
    int32_t index = fe.settings.player_controller[player - 1];
    // A negative setting means the controller of the player's own number: player 2 gets index 1.
    if (index < 0) index = player - 1;
    if (index >= fe.controller_count || !fe.controllers[index]) return 0;
    SDL_GameController* c = fe.controllers[index];
    if (pad_held(c, b.pad, t)) return 1;
    // The left stick stands in for the D-pad here; rows of player 0 have returned above without
    // it.
    int32_t x = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTX);
    int32_t y = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTY);
    switch (b.pad) {
    case SDL_CONTROLLER_BUTTON_DPAD_UP: return y < -t;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN: return y > t;
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT: return x < -t;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: return x > t;
    default: return 0;
    }
}

int32_t menu_combo_held() {
    for (int i = 0; i < fe.controller_count; i++) {
        SDL_GameController* c = fe.controllers[i];
        if (!c) continue;
        auto down = [c](SDL_GameControllerButton b) { return SDL_GameControllerGetButton(c, b) != 0; };
        switch (fe.settings.menu_combo) {
        case 0: if (down(SDL_CONTROLLER_BUTTON_BACK) && down(SDL_CONTROLLER_BUTTON_START)) return 1; break;
        case 1: if (down(SDL_CONTROLLER_BUTTON_GUIDE)) return 1; break;
        case 2: if (down(SDL_CONTROLLER_BUTTON_RIGHTSTICK)) return 1; break;
        case 3: if (down(SDL_CONTROLLER_BUTTON_LEFTSTICK) && down(SDL_CONTROLLER_BUTTON_RIGHTSTICK)) return 1; break;
        default: return 0;
        }
    }
    return 0;
}

int32_t hotkey_event_matches(const SDL_Event& e, Hotkey hotkey) {
    const InputBinding& b = fe.hotkey_bindings[static_cast<int>(hotkey)];
    // Codes from 100 on are axes, which send no button event, so they match no hotkey here.
    if (e.type == SDL_CONTROLLERBUTTONDOWN) return b.pad >= 0 && b.pad <= 99 && b.pad == e.cbutton.button;
    if (e.type == SDL_KEYDOWN && !e.key.repeat) {
        int32_t sc = e.key.keysym.scancode;
        return (b.key >= 0 && sc == b.key) || (b.alt_key >= 0 && sc == b.alt_key);
    }
    return 0;
}

void clear_input_state() {
    fe.input_word = 0;
    for (auto& p : fe.pulse_frames_left) p = 0;
}

void mark_inputs_held() {
    for (auto& h : fe.input_was_held) h = 1;
}

void release_inputs() {
    clear_input_state();
    mark_inputs_held();
    if (fe.rom_loaded) fe.game->set_inputs(0);
}

bool is_alt_enter(const SDL_Event& e) {
    if (e.type != SDL_KEYDOWN || !(e.key.keysym.mod & KMOD_ALT)) return false;
    return e.key.keysym.scancode == SDL_SCANCODE_RETURN || e.key.keysym.scancode == SDL_SCANCODE_KP_ENTER;
}

void take_key(int32_t scancode) {
    if (scancode < 0 || scancode >= 512 || fe.keys_taken[scancode]) return;
    fe.keys_taken[scancode] = 1;
    fe.keys_taken_count++;
}

// The keyboard as the game's rows see it: a taken key is up until the keyboard shows it up, when
// it is given back.
static const uint8_t* keys_for_game(const uint8_t* keys, int* key_count, uint8_t (&masked)[512]) {
    if (!fe.keys_taken_count) return keys;
    const int n = *key_count < 512 ? (*key_count > 0 ? *key_count : 0) : 512;
    for (int k = 0; k < 512; k++) {
        // Given back before the mask below is written, so the key's next press counts. A key past
        // n is taken as up.
        if (fe.keys_taken[k] && (k >= n || !keys[k])) {
            fe.keys_taken[k] = 0;
            fe.keys_taken_count--;
        }
        masked[k] = k < n && keys[k] && !fe.keys_taken[k];
    }
    *key_count = 512;
    return masked;
}

uint32_t build_input_word() {
    int key_count = 0;
    uint8_t masked[512];
    const uint8_t* keys = keys_for_game(fe_keyboard_state(&key_count), &key_count, masked);
    bool combo = menu_combo_held() != 0;
    uint32_t word = 0;
    int rows = input_row_count();
    for (int j = 0; j < rows; j++) {
        const InputDef& d = fe.game->inputs[j];
        bool h = binding_held(fe.input_bindings[j], d.player, keys, key_count) != 0;
        // The menu combo silences every row, the block only the held ones. A pulse already under
        // way still counts down at the foot of the loop.
        if (combo || (fe.inputs_blocked && h)) {
            fe.input_was_held[j] = 0;
        } else if (d.pulse_frames <= 0) {
            if (h) word |= d.mask;
            fe.input_was_held[j] = h;
            continue;
        } else {
            // Only a fresh press starts a pulse. With pulse_frames 3 the bit is set in this frame
            // and the next two; holding on adds nothing until the row is released and pressed
            // again.
            if (h && !fe.input_was_held[j]) fe.pulse_frames_left[j] = d.pulse_frames;
            fe.input_was_held[j] = h;
        }
        if (d.pulse_frames > 0 && fe.pulse_frames_left[j] > 0) {
            word |= d.mask;
            fe.pulse_frames_left[j]--;
        }
    }
    // The block ends in the first frame that finds no row held. The same masked keys are used, so
    // a taken key does not prolong it.
    if (fe.inputs_blocked) {
        bool any = false;
        for (int j = 0; j < rows && !any; j++)
            any = binding_held(fe.input_bindings[j], fe.game->inputs[j].player, keys, key_count) != 0;
        if (!any) fe.inputs_blocked = 0;
    }
    return word;
}
