// Bindings, controllers, hotkeys and the input word: the keyboard through the fake clock's key
// array, controllers as SDL virtual joysticks.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fake_game.h"
#include "support/fe_harness.h"
#include "support/text_count.h"
#include "frontend/frontend_state.h"
#include "frontend/input.h"
#include "frontend/lifecycle.h"
#include "frontend/main_loop.h"
#include "frontend/menu.h"
#include "frontend/states.h"

// Attaches virtual game controllers named "Test Pad <number>"; returns their joystick indices.
static std::vector<int> attach_pads(int count, int first_number = 1) {
    // The dummy window never has focus, and without it SDL drops controller input.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    // Device indices, as SDL_JoystickDetachVirtual takes them. They are not positions in
    // fe.controllers, which pad() uses.
    std::vector<int> indices;
    for (int i = 0; i < count; i++) {
        SDL_VirtualJoystickDesc desc;
        // Clears the fields not set below, so SDL sees null callbacks instead of stack garbage.
        SDL_zero(desc);
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        // With as many axes and buttons as SDL's controller enums have, an enum value can be
        // passed directly as the raw axis or button number, as set_button and set_axis do.
        desc.naxes = SDL_CONTROLLER_AXIS_MAX;
        desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        // The descriptor holds only a pointer to the name, so the string must live until the
        // attach call has returned.
        const std::string name = "Test Pad " + std::to_string(first_number + i);
        desc.name = name.c_str();
        indices.push_back(SDL_JoystickAttachVirtualEx(&desc));
        // EXPECT and not ASSERT, since ASSERT can't be used in a function that returns a value.
        EXPECT_GE(indices.back(), 0) << SDL_GetError();
    }
    return indices;
}

// Takes a position in fe.controllers, so open_controllers must have run first, and again after any
// change of controllers.
static SDL_Joystick* pad(int i) { return SDL_GameControllerGetJoystick(fe.controllers[i]); }

// Every button up and every axis centred on the open controllers.
static void centre_pads() {
    // New values on a virtual joystick reach the controller state with the next update, so one
    // call after both loops is enough for all of them.
    for (int i = 0; i < fe.controller_count; i++) {
        for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX; b++) SDL_JoystickSetVirtualButton(pad(i), b, 0);
        for (int a = 0; a < SDL_CONTROLLER_AXIS_MAX; a++) SDL_JoystickSetVirtualAxis(pad(i), a, 0);
    }
    SDL_GameControllerUpdate();
}

// Updates at once, so code that polls the controller next sees the change. The button stays down
// until it is set to 0 or centre_pads runs.
static void set_button(int i, SDL_GameControllerButton b, int down) {
    SDL_JoystickSetVirtualButton(pad(i), b, static_cast<Uint8>(down));
    SDL_GameControllerUpdate();
}

// Takes the raw axis value, -32768 to 32767, and like set_button updates at once. For the Y axis
// negative is up.
static void set_axis(int i, SDL_GameControllerAxis a, int value) {
    SDL_JoystickSetVirtualAxis(pad(i), a, static_cast<Sint16>(value));
    SDL_GameControllerUpdate();
}

TEST(FeInput, HotkeyTableAndDefaults) {
    // The rows must stand in the order of the Hotkey enum, because the loop below uses one index
    // for this table, hotkey_rows and the bindings.
    struct {
        Hotkey hotkey;
        const char* ini_key;
        const char* label;
        int32_t key, alt_key;
    } table[] = {
        {Hotkey::menu, "menu", "Quick Menu", 41, -1},
        {Hotkey::quick_save, "quick_save", "Quick Save", 62, -1},
        {Hotkey::quick_load, "quick_load", "Quick Load", 66, -1},
        {Hotkey::slot_prev, "slot_prev", "Previous Slot", 63, -1},
        {Hotkey::slot_next, "slot_next", "Next Slot", 64, -1},
        {Hotkey::screenshot, "screenshot", "Screenshot", 69, -1},
        {Hotkey::fullscreen, "fullscreen", "Toggle Fullscreen", 68, -1},
        {Hotkey::rewind, "rewind", "Rewind (hold)", 42, -1},
        {Hotkey::pause, "pause", "Pause", 72, 19},
        {Hotkey::toggle_fps, "toggle_fps", "Toggle FPS", 67, -1},
        {Hotkey::reset, "reset", "Reset Game", 60, -1},
    };
    fe_bare_state(fake_game_descriptor());
    set_default_hotkeys();
    // An ASSERT, because the loop reads table[h] up to FE_HOTKEY_COUNT and would run past the end
    // of a shorter table.
    ASSERT_EQ(sizeof table / sizeof table[0], static_cast<size_t>(FE_HOTKEY_COUNT));
    for (int h = 0; h < FE_HOTKEY_COUNT; h++) {
        const auto& row = table[h];
        EXPECT_EQ(static_cast<int>(row.hotkey), h);
        EXPECT_STREQ(hotkey_rows[h].ini_key, row.ini_key);
        EXPECT_STREQ(hotkey_rows[h].label, row.label);
        EXPECT_EQ(fe.hotkey_bindings[h].key, row.key) << row.label;
        EXPECT_EQ(fe.hotkey_bindings[h].alt_key, row.alt_key) << row.label;
        // By default no hotkey is on a controller button; -1 means unbound.
        EXPECT_EQ(fe.hotkey_bindings[h].pad, -1) << row.label;
    }
}

TEST(FeInput, HotkeyEventMatches) {
    // A binding is {key, alternate key, controller code}. The cases with code 0 make sure that an
    // unbound -1 is not taken for key or button 0, and that a binding to button 0 still works.
    struct {
        InputBinding binding;
        Uint32 type;
        int code;  // scancode or button
        int repeat;
        int32_t want;
    } cases[] = {
        {{62, -1, -1}, SDL_KEYDOWN, 62, 0, 1},
        {{62, -1, -1}, SDL_KEYDOWN, 62, 1, 0},   // a key repeat
        {{62, -1, -1}, SDL_KEYUP, 62, 0, 0},
        {{72, 19, -1}, SDL_KEYDOWN, 19, 0, 1},   // the alternate key
        {{-1, 19, -1}, SDL_KEYDOWN, 19, 0, 1},
        {{-1, -1, -1}, SDL_KEYDOWN, 0, 0, 0},
        {{62, -1, -1}, SDL_KEYDOWN, 63, 0, 0},
        {{-1, -1, 7}, SDL_CONTROLLERBUTTONDOWN, 7, 0, 1},
        {{-1, -1, 7}, SDL_CONTROLLERBUTTONUP, 7, 0, 0},
        {{-1, -1, 7}, SDL_CONTROLLERBUTTONDOWN, 8, 0, 0},
        {{-1, -1, 0}, SDL_CONTROLLERBUTTONDOWN, 0, 0, 1},
        {{-1, -1, -1}, SDL_CONTROLLERBUTTONDOWN, 0, 0, 0},
        {{-1, -1, 100}, SDL_CONTROLLERBUTTONDOWN, 100, 0, 0},  // a stick direction is no button
        {{7, -1, -1}, SDL_CONTROLLERBUTTONDOWN, 7, 0, 0},      // a key code is no button
        {{-1, -1, 7}, SDL_KEYDOWN, 7, 0, 0},
    };
    fe_bare_state(fake_game_descriptor());
    int i = 0;
    for (const auto& c : cases) {
        // Each case goes into the same hotkey's slot, replacing the one before.
        fe.hotkey_bindings[static_cast<int>(Hotkey::screenshot)] = c.binding;
        SDL_Event e{};
        e.type = c.type;
        // SDL_Event is a union, so only the member that belongs to the event type may be filled
        // in.
        if (c.type == SDL_KEYDOWN || c.type == SDL_KEYUP) {
            e.key.keysym.scancode = static_cast<SDL_Scancode>(c.code);
            e.key.repeat = static_cast<Uint8>(c.repeat);
        } else {
            e.cbutton.button = static_cast<Uint8>(c.code);
        }
        EXPECT_EQ(hotkey_event_matches(e, Hotkey::screenshot), c.want) << "case " << i;
        i++;
    }
}

TEST(FeInput, OnlyScancodesInRangeCount) {
    fe_bare_state(fake_game_descriptor());
    // Every key is down, so a result of 0 can come only from the range check and not from a key
    // that happens to be up.
    static uint8_t keys[512];
    for (auto& k : keys) k = 1;
    // key_count is the first index out of range: with 300 keys, 299 counts and 300 doesn't,
    // although the array behind it is longer. Negative codes other than -1 count as unbound too.
    struct {
        InputBinding binding;
        int key_count;
        int32_t want;
    } cases[] = {
        {{0, -1, -1}, 512, 1},      {{511, -1, -1}, 512, 1},   {{512, -1, -1}, 512, 0},
        {{-1, 511, -1}, 512, 1},    {{-1, 512, -1}, 512, 0},   {{-1, -1, -1}, 512, 0},
        {{-2, -600, -1}, 512, 0},   {{300, -1, -1}, 300, 0},   {{299, -1, -1}, 300, 1},
        {{-1, -1, 4}, 512, 0},      // a button with no controller open
    };
    int i = 0;
    for (const auto& c : cases) EXPECT_EQ(binding_held(c.binding, 0, keys, c.key_count), c.want) << "case " << i++;
}

TEST(FeInput, DeadZoneThreshold) {
    fe_session s({});
    attach_pads(1);
    open_controllers();
    // Stops here if nothing was opened, because set_axis reaches the pad through
    // fe.controllers[0].
    ASSERT_EQ(fe.controller_count, 1);
    // A stick code is 100 + 2 x axis, plus 1 for the positive direction, so 103 is axis 1 pushed
    // down. The value must be greater than the threshold, and the threshold drops its fraction: 5
    // x 32767 / 100 = 1638.35 becomes 1638, so 1638 fails and 1639 counts.
    struct {
        int32_t deadzone;
        int32_t code;
        SDL_GameControllerAxis axis;
        int value;
        int32_t want;
    } cases[] = {
        // deadzone 30: 30 x 32767 / 100 = 9830
        {30, 101, SDL_CONTROLLER_AXIS_LEFTX, 9830, 0},
        {30, 101, SDL_CONTROLLER_AXIS_LEFTX, 9831, 1},
        {30, 100, SDL_CONTROLLER_AXIS_LEFTX, -9830, 0},
        {30, 100, SDL_CONTROLLER_AXIS_LEFTX, -9831, 1},
        {30, 100, SDL_CONTROLLER_AXIS_LEFTX, 20000, 0},
        {30, 101, SDL_CONTROLLER_AXIS_LEFTX, -20000, 0},
        {30, 103, SDL_CONTROLLER_AXIS_LEFTY, 9831, 1},
        {30, 103, SDL_CONTROLLER_AXIS_LEFTX, 32767, 0},
        // deadzone 5: 1638; deadzone 90: 29490
        {5, 101, SDL_CONTROLLER_AXIS_LEFTX, 1638, 0},
        {5, 101, SDL_CONTROLLER_AXIS_LEFTX, 1639, 1},
        {90, 101, SDL_CONTROLLER_AXIS_LEFTX, 29490, 0},
        {90, 101, SDL_CONTROLLER_AXIS_LEFTX, 29491, 1},
        // the left trigger, axis 4, pulled: 100 + 2 x 4 + 1
        {30, 109, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767, 1},
        // no axis 6 and no button 21 on any controller
        {30, 113, SDL_CONTROLLER_AXIS_LEFTX, 32767, 0},
        {30, 21, SDL_CONTROLLER_AXIS_LEFTX, 32767, 0},
    };
    // With no key down, the answer can come only from the controller.
    static const uint8_t no_keys[512] = {};
    int i = 0;
    for (const auto& c : cases) {
        // Axis values persist between cases, so without this a stick pushed earlier could answer
        // for a later case.
        centre_pads();
        fe.settings.deadzone = c.deadzone;
        set_axis(0, c.axis, c.value);
        const InputBinding b{-1, -1, c.code};
        // Player 0 stands for a shared row, which listens to every controller, and player 1 for a
        // row tied to one. With a single pad both must agree.
        for (int32_t player : {0, 1})
            EXPECT_EQ(binding_held(b, player, no_keys, 512), c.want) << "case " << i << " player " << player;
        i++;
    }
}

// Coin and up rows of both players, a shared row and a row of a fifth player, all on controllers.
static const InputDef two_player_inputs[] = {
    {"coin1", "Coin 1", 1, 0x01, -1, -1, SDL_CONTROLLER_BUTTON_BACK, 0},
    {"coin2", "Coin 2", 2, 0x02, -1, -1, SDL_CONTROLLER_BUTTON_BACK, 0},
    {"service", "Service", 0, 0x04, -1, -1, SDL_CONTROLLER_BUTTON_BACK, 0},
    {"p1_up", "P1 Up", 1, 0x08, -1, -1, SDL_CONTROLLER_BUTTON_DPAD_UP, 0},
    {"p2_up", "P2 Up", 2, 0x10, -1, -1, SDL_CONTROLLER_BUTTON_DPAD_UP, 0},
    {"p5_button", "P5 Button", 5, 0x20, -1, -1, SDL_CONTROLLER_BUTTON_BACK, 0},
};

// The fake game's descriptor with only the input table swapped. It is static, so the pointer
// handed to the session stays valid after the call.
static const GameDescriptor* two_player_game() {
    static GameDescriptor g = [] {
        GameDescriptor d = *fake_game_descriptor();
        d.inputs = two_player_inputs;
        d.input_count = sizeof two_player_inputs / sizeof two_player_inputs[0];
        return d;
    }();
    return &g;
}

TEST(FeInput, PlayerRowsFollowTheirControllerSharedRowsAnyController) {
    fe_session s({"--no-menu"}, false, two_player_game());
    attach_pads(3);
    open_controllers();
    // The cases press buttons on controllers 0 to 2, so all three must be open.
    ASSERT_EQ(fe.controller_count, 3);
    enum press { back, dpad_up, stick_up, stick_almost_up };
    // In the first case Back on controller 0 gives Coin 1 (0x01) and the shared Service row
    // (0x04), together 0x05. With the players swapped the same press gives Coin 2 instead: 0x02 +
    // 0x04 = 0x06. Bit 0x20, the fifth player's row on that same button, is in no expected word.
    struct {
        int controller;
        press what;
        int32_t p1, p2;  // player_controller of players 1 and 2
        uint32_t want;
    } cases[] = {
        {0, back, 0, 1, 0x05},
        {1, back, 0, 1, 0x06},
        {2, back, 0, 1, 0x04},  // nobody's controller: only the shared row
        {0, back, 2, 0, 0x06},  // players swapped to controllers 2 and 0
        {2, back, 2, 0, 0x05},
        {1, back, 0, -1, 0x06},  // -1: player 2 takes controller index 1
        {1, back, 0, 7, 0x04},   // beyond the open controllers
        {1, dpad_up, 0, 1, 0x10},
        {0, stick_up, 0, 1, 0x08},  // the left stick counts as the D-pad on player rows
        {0, stick_almost_up, 0, 1, 0x00},
        {2, stick_up, 0, 1, 0x00},
    };
    int i = 0;
    for (const auto& c : cases) {
        centre_pads();
        fe.settings.player_controller[0] = c.p1;
        fe.settings.player_controller[1] = c.p2;
        switch (c.what) {
        case back: set_button(c.controller, SDL_CONTROLLER_BUTTON_BACK, 1); break;
        case dpad_up: set_button(c.controller, SDL_CONTROLLER_BUTTON_DPAD_UP, 1); break;
        // One step past the threshold, 30 x 32767 / 100 = 9830; the next case stops exactly on it
        // and must not count.
        case stick_up: set_axis(c.controller, SDL_CONTROLLER_AXIS_LEFTY, -9831); break;
        case stick_almost_up: set_axis(c.controller, SDL_CONTROLLER_AXIS_LEFTY, -9830); break;
        }
        // A block would keep the bits of held rows out of the word until everything is released,
        // and here the press is already down when the word is built.
        fe.inputs_blocked = 0;
        EXPECT_EQ(build_input_word(), c.want) << "case " << i;
        i++;
    }
}

TEST(FeInput, AtMostEightControllersInOpeningOrder) {
    fe_session s({"--no-menu"});
    // One more than can be opened, so the last one must be left out.
    const std::vector<int> indices = attach_pads(9);
    s.pass();  // nine hot-plug events, each reopening them all
    // An ASSERT, since controllers[7] is read next.
    ASSERT_EQ(fe.controller_count, 8);
    EXPECT_STREQ(SDL_GameControllerName(fe.controllers[0]), "Test Pad 1");
    EXPECT_STREQ(SDL_GameControllerName(fe.controllers[7]), "Test Pad 8");
    const std::string log = read_text(fe.log_path);
    // More than zero and not exactly one, because each reopening can log the line again. The line
    // break in the search text keeps a longer name from matching.
    EXPECT_GT(count_in(log, "] controller 8: Test Pad 8\n"), 0);
    EXPECT_EQ(count_in(log, "] controller 9:"), 0);
    EXPECT_EQ(count_in(log, "Test Pad 9"), 0);

    // With the first one gone the ninth moves up into the eighth place.
    ASSERT_EQ(SDL_JoystickDetachVirtual(indices[0]), 0);
    // The pass handles the removal event and reopens what is left, so every controller moves down
    // one place.
    s.pass();
    ASSERT_EQ(fe.controller_count, 8);
    EXPECT_STREQ(SDL_GameControllerName(fe.controllers[0]), "Test Pad 2");
    EXPECT_STREQ(SDL_GameControllerName(fe.controllers[7]), "Test Pad 9");
    EXPECT_GT(count_in(read_text(fe.log_path), "] controller 8: Test Pad 9\n"), 0);
}

TEST(FeInput, HotPlugReleasesInputsWithAToast) {
    fe_session s({"--no-menu"});
    // A frame with nothing held ends any block on the inputs, so the keys pressed next count at
    // once.
    run_game_step();
    fake_clock::keys[SDL_SCANCODE_LCTRL] = 1;  // P1 Button 1
    fake_clock::keys[SDL_SCANCODE_5] = 1;      // Coin 1, a pulse row
    run_game_step();
    // Button 1 is 0x02 and the coin row 0x08. The coin pulse is now running, so the hot-plug has
    // something to cancel.
    ASSERT_EQ(fe.input_word, 0x000au);
    struct {
        bool attach;
        const char* toast;
    } steps[] = {{true, "Controller connected"}, {false, "Controller disconnected"}};
    int index = -1;
    for (const auto& st : steps) {
        if (st.attach)
            index = attach_pads(1)[0];
        else
            ASSERT_EQ(SDL_JoystickDetachVirtual(index), 0);
        // Taken before the pass, to show below that the game is told about the release exactly
        // once.
        const int calls = fake_probe.set_inputs_calls;
        s.pass();
        EXPECT_STREQ(fe.toast_text, st.toast);
        EXPECT_EQ(fe.controller_count, st.attach ? 1 : 0);
        EXPECT_EQ(fe.input_word, 0u) << st.toast;
        // Row 3 is the coin row; its pulse is dropped, not left to run out.
        EXPECT_EQ(fe.pulse_frames_left[3], 0) << st.toast;
        // Marks all five rows as already held. A pulse row starts only on a change from up to
        // down, so the coin key, down all along, can't start a second pulse.
        for (int j = 0; j < 5; j++) EXPECT_EQ(fe.input_was_held[j], 1) << st.toast << " row " << j;
        EXPECT_EQ(fake_probe.set_inputs_calls, calls + 1) << st.toast;
        EXPECT_EQ(fake_probe.last_inputs, 0u) << st.toast;
        // The held coin key needs a release before its next pulse; a plain row counts while held.
        run_game_step();
        // Button 1 comes back by itself, but bit 0x08 stays out because the coin key was not let
        // go.
        EXPECT_EQ(fake_probe.last_inputs, 0x0002u) << st.toast;
    }
}

// The fake's coin row: key 5 (scancode 34), bit 0x08, pulses of 5 frames.
TEST(FeInput, ACoinPressIsExactlyOnePulse) {
    fe_session s({"--no-menu"});
    // Holding for 60 frames gives 5 frames with the bit and no more. A tap of 2 frames still gives
    // 5: 2 while held and 3 after the release. In the last two stretches the key stays down for 6
    // frames, and the sixth has no bit.
    struct {
        int held;
        int frames;
        int want_frames_with_bit;  // counted from the first frame of the stretch
    } stretches[] = {{0, 3, 0}, {1, 60, 5}, {0, 1, 0}, {1, 2, 2}, {0, 10, 3}, {1, 5, 5}, {1, 1, 0}};
    int n = 0;
    for (const auto& st : stretches) {
        // Set once per stretch, so two stretches in a row with the same value are one unbroken
        // hold.
        fake_clock::keys[SDL_SCANCODE_5] = static_cast<uint8_t>(st.held);
        for (int f = 0; f < st.frames; f++) {
            run_game_step();
            const bool want = f < st.want_frames_with_bit;
            EXPECT_EQ((fake_probe.last_inputs & 0x08) != 0, want) << "stretch " << n << " frame " << f;
            EXPECT_EQ(fake_probe.last_inputs & ~0x08u, 0u);
        }
        n++;
    }
}

TEST(FeInput, AfterTheMenuClosesNothingReachesTheGameUntilAllIsReleased) {
    fe_session s({"--no-menu"});
    // An empty frame first, so a block seen later comes from closing the menu.
    run_game_step();
    open_menu(MenuPage::Quick);
    fake_clock::keys[SDL_SCANCODE_1] = 1;  // P1 Start, still held as the menu closes
    // Closing the menu starts the block under test, while the Start key is still down.
    close_menu();
    // Set by hand to give the block a pulse to let through: it shows in the first three frames and
    // is gone in the fourth.
    fe.pulse_frames_left[3] = 3;  // a coin pulse counting
    // In frames 0 to 4 some bound key is down, so the block stays and held keys add nothing. Frame
    // 5 has none down, which ends the block. From then on keys count again: Start alone is 0x04,
    // and with Button 1 and a new coin press 0x04 + 0x02 + 0x08 = 0x0e.
    struct {
        int start, button, coin;
        uint32_t want;
        int blocked_after;
    } frames[] = {
        {1, 0, 0, 0x08, 1}, {1, 1, 0, 0x08, 1}, {1, 1, 1, 0x08, 1},  // the pulse runs out through the block
        {0, 1, 1, 0x00, 1}, {0, 1, 0, 0x00, 1},                      // one bound control is enough to hold it
        {0, 0, 0, 0x00, 0},                                          // all released: the block ends
        {1, 0, 0, 0x04, 0}, {1, 1, 1, 0x0e, 0}, {1, 1, 1, 0x0e, 0},
    };
    int i = 0;
    for (const auto& f : frames) {
        fake_clock::keys[SDL_SCANCODE_1] = static_cast<uint8_t>(f.start);
        fake_clock::keys[SDL_SCANCODE_LCTRL] = static_cast<uint8_t>(f.button);
        fake_clock::keys[SDL_SCANCODE_5] = static_cast<uint8_t>(f.coin);
        run_game_step();
        EXPECT_EQ(fake_probe.last_inputs, f.want) << "frame " << i;
        EXPECT_EQ(fe.inputs_blocked, f.blocked_after) << "frame " << i;
        i++;
    }
}

TEST(FeInput, MenuCombinations) {
    fe_session s({});
    EXPECT_EQ(menu_combo_held(), 0) << "no controller";
    // Two pads, because a combination counts on any open controller and not just the first.
    attach_pads(2);
    open_controllers();
    using B = SDL_GameControllerButton;
    // 0 is Back + Start, 1 is Guide, 2 is the right stick's button and 3 both stick buttons. Half
    // of a pair is not enough, and a setting outside 0 to 3 matches nothing, whatever is held.
    struct {
        int32_t combo;
        int controller;
        std::vector<B> down;
        int32_t want;
    } cases[] = {
        {0, 0, {SDL_CONTROLLER_BUTTON_BACK, SDL_CONTROLLER_BUTTON_START}, 1},
        {0, 1, {SDL_CONTROLLER_BUTTON_BACK, SDL_CONTROLLER_BUTTON_START}, 1},
        {0, 0, {SDL_CONTROLLER_BUTTON_BACK}, 0},
        {0, 0, {SDL_CONTROLLER_BUTTON_START}, 0},
        {1, 1, {SDL_CONTROLLER_BUTTON_GUIDE}, 1},
        {1, 1, {SDL_CONTROLLER_BUTTON_BACK, SDL_CONTROLLER_BUTTON_START}, 0},
        {2, 0, {SDL_CONTROLLER_BUTTON_RIGHTSTICK}, 1},
        {2, 0, {SDL_CONTROLLER_BUTTON_LEFTSTICK}, 0},
        {3, 1, {SDL_CONTROLLER_BUTTON_LEFTSTICK, SDL_CONTROLLER_BUTTON_RIGHTSTICK}, 1},
        {3, 1, {SDL_CONTROLLER_BUTTON_RIGHTSTICK}, 0},
        {4, 0, {SDL_CONTROLLER_BUTTON_GUIDE, SDL_CONTROLLER_BUTTON_BACK, SDL_CONTROLLER_BUTTON_START}, 0},
        {-1, 0, {SDL_CONTROLLER_BUTTON_GUIDE, SDL_CONTROLLER_BUTTON_BACK, SDL_CONTROLLER_BUTTON_START}, 0},
    };
    int i = 0;
    for (const auto& c : cases) {
        // Releases the buttons of the case before, which would otherwise complete a pair that
        // should be only half down.
        centre_pads();
        fe.settings.menu_combo = c.combo;
        // Buttons pressed in earlier turns stay down, so after the loop the whole list is held
        // together.
        for (B b : c.down) set_button(c.controller, b, 1);
        EXPECT_EQ(menu_combo_held(), c.want) << "case " << i++;
    }
}

TEST(FeInput, AHeldCombinationKeepsOnlyCountingPulses) {
    fe_session s({"--no-menu"});
    attach_pads(1);
    open_controllers();
    run_game_step();
    // Starts from unblocked inputs; under a block the first coin press would not start a pulse.
    ASSERT_EQ(fe.inputs_blocked, 0);
    // frame by frame: {combination (Back + Start on the controller), coin key, Button 1 key, word}
    struct {
        // The pulse of 5 frames uses one before the combination and four during it, so the sixth
        // frame is empty although both keys are down. In the last frame the coin key starts a new
        // pulse without having been released, unlike after a hot-plug: 0x08 + 0x02 = 0x0a.
        int combo, coin, button;
        uint32_t want;
    } frames[] = {
        {0, 1, 0, 0x08},                                   // a coin pulse starts: 4 frames left
        {1, 1, 1, 0x08}, {1, 1, 1, 0x08}, {1, 1, 1, 0x08}, {1, 1, 1, 0x08},
        {1, 1, 1, 0x00},
        {0, 1, 1, 0x0a},  // let go of the combination: the held keys count again as new presses
    };
    int i = 0;
    for (const auto& f : frames) {
        // Both buttons go down and up before the frame runs, so no frame sees half of the
        // combination.
        set_button(0, SDL_CONTROLLER_BUTTON_BACK, f.combo);
        set_button(0, SDL_CONTROLLER_BUTTON_START, f.combo);
        fake_clock::keys[SDL_SCANCODE_5] = static_cast<uint8_t>(f.coin);
        fake_clock::keys[SDL_SCANCODE_LCTRL] = static_cast<uint8_t>(f.button);
        run_game_step();
        EXPECT_EQ(fake_probe.last_inputs, f.want) << "frame " << i++;
    }
}

// Whether each event hotkey acted, read from what it changes; the state starts from a known
// point before every press.
static bool hotkey_acted(Hotkey h) {
    const std::string toast = fe.toast_text;
    switch (h) {
    // The depth tells it apart from reset, which opens the menu too but with the confirm page on
    // top, at depth 2.
    case Hotkey::menu: return fe.menu_open && fe.menu_depth == 1 && fe.menu_stack[0] == MenuPage::Quick;
    case Hotkey::quick_save: return toast == "Saved to slot 5";
    // Loading shows this only while slot 5 has no file, so the file has to be deleted before each
    // press.
    case Hotkey::quick_load: return toast == "Slot 5 is empty";
    case Hotkey::slot_prev: return fe.slot == 4;
    case Hotkey::slot_next: return fe.slot == 6;
    // rfind from position 0 tests whether the toast begins with the word; what follows is not
    // checked.
    case Hotkey::screenshot: return toast.rfind("Screenshot", 0) == 0;
    case Hotkey::fullscreen: return fe.settings.fullscreen == 1;
    case Hotkey::rewind: return false;
    case Hotkey::pause: return fe.paused == 1;
    case Hotkey::toggle_fps: return fe.settings.gadgets[0].enabled == 1;
    // Reset only asks first: it counts as acted when the confirm page is waiting to restart the
    // game.
    case Hotkey::reset:
        return fe.menu_open && fe.menu_depth == 2 && top_page() == MenuPage::Confirm &&
               fe.confirm_action == ConfirmAction::RestartGame;
    }
    return false;
}

TEST(FeInput, HotkeyPrecedence) {
    fe_session s({"--no-menu"});
    // Two hotkeys on one key (F2, free by default) or one button: the earlier rule acts alone.
    // -1 for `want`: nothing acts.
    struct {
        // `want` is the hotkey's place in the enum, the same number the loop over h uses:
        // quick_save is 1, pause 8, toggle_fps 9. In each pair of two different hotkeys it is the
        // first that must win.
        Hotkey first, second;
        bool second_on_alt_key;
        bool button;
        int want;
    } cases[] = {
        {Hotkey::menu, Hotkey::quick_save, false, false, 0},
        {Hotkey::quick_save, Hotkey::quick_load, true, false, 1},
        {Hotkey::quick_load, Hotkey::slot_prev, false, false, 2},
        {Hotkey::slot_prev, Hotkey::slot_next, true, false, 3},
        {Hotkey::slot_next, Hotkey::screenshot, false, false, 4},
        {Hotkey::screenshot, Hotkey::fullscreen, true, false, 5},
        {Hotkey::fullscreen, Hotkey::pause, false, false, 6},
        {Hotkey::pause, Hotkey::toggle_fps, true, false, 8},
        {Hotkey::toggle_fps, Hotkey::reset, false, false, 9},
        {Hotkey::menu, Hotkey::reset, false, true, 0},
        {Hotkey::quick_save, Hotkey::screenshot, false, true, 1},
        {Hotkey::slot_next, Hotkey::pause, false, true, 4},
        {Hotkey::pause, Hotkey::reset, false, true, 8},
        {Hotkey::rewind, Hotkey::rewind, false, false, -1},  // polled, never an event hotkey
    };
    int i = 0;
    for (const auto& c : cases) {
        // Undoes what the last case may have changed. hotkey_acted judges by these values: from
        // slot 5, 4 means previous and 6 means next, and a leftover toast or open menu would look
        // like a hotkey that acted.
        close_menu();
        fe.slot = 5;
        fe.toast_text[0] = 0;
        fe.paused = 0;
        fe.settings.fullscreen = 0;
        fe.settings.gadgets[0].enabled = 0;
        char slot5[FE_PATH_MAX];
        state_path(5, slot5, sizeof slot5);
        // A quick save in an earlier case leaves a file here. The result is ignored, since having
        // no file to delete is fine.
        std::remove(slot5);
        // Also clears the shared key or button of the case before, so that just the two hotkeys of
        // this case meet on it.
        set_default_hotkeys();
        // References into the live bindings, so the changes below take effect at once. In the
        // rewind case both name the same binding.
        InputBinding& a = fe.hotkey_bindings[static_cast<int>(c.first)];
        InputBinding& b = fe.hotkey_bindings[static_cast<int>(c.second)];
        SDL_Event e{};
        if (c.button) {
            a.pad = b.pad = SDL_CONTROLLER_BUTTON_X;
            e.type = SDL_CONTROLLERBUTTONDOWN;
            e.cbutton.button = SDL_CONTROLLER_BUTTON_X;
        } else {
            a.key = SDL_SCANCODE_F2;
            (c.second_on_alt_key ? b.alt_key : b.key) = SDL_SCANCODE_F2;
            e.type = SDL_KEYDOWN;
            e.key.keysym.scancode = SDL_SCANCODE_F2;
        }
        // Goes straight to the handler and not through SDL's queue, so the effects can be read
        // right after the call.
        handle_event(e);
        // Looks at every hotkey and not just the pair, so a second one acting fails the case as
        // well. With a `want` of -1 no h is equal, so none may act.
        for (int h = 0; h < FE_HOTKEY_COUNT; h++)
            EXPECT_EQ(hotkey_acted(static_cast<Hotkey>(h)), h == c.want) << "case " << i << ": " << hotkey_rows[h].label;
        i++;
    }
}
