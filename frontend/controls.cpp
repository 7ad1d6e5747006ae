#include "frontend/controls.h"

#include <SDL.h>

#include <cstdio>

#include "frontend/files.h"
#include "frontend/menu.h"

void key_name(int32_t key, char* out, size_t capacity) {
    if (key < 0) {
        copy_text(out, capacity, "-");
        return;
    }
    const char* name = key < SDL_NUM_SCANCODES ? SDL_GetScancodeName(static_cast<SDL_Scancode>(key)) : nullptr;
    copy_text(out, capacity, name && name[0] ? name : "?");
}

// Stand-in until the menu framework's controller-code names land.
static void pad_code_name(int32_t code, char* out) {
    static const char* const buttons[21] = {"A", "B", "X", "Y", "Back", "Guide", "Start", "L3", "R3", "LB", "RB",
                                            "D-Up", "D-Down", "D-Left", "D-Right", "Misc", "Paddle1", "Paddle2",
                                            "Paddle3", "Paddle4", "Touchpad"};
    if (code < 0) {
        copy_text(out, 48, "-");
    } else if (code <= 20) {
        copy_text(out, 48, buttons[code]);
    } else if (code <= 99) {
        format_text(out, 48, "Button %d", code);
    } else {
        const char* axis = SDL_GameControllerGetStringForAxis(static_cast<SDL_GameControllerAxis>((code - 100) / 2));
        format_text(out, 48, "%s%s", axis ? axis : "axis", code % 2 ? "+" : "-");
    }
}

void binding_text(const InputBinding& binding, char* out, size_t capacity) {
    char key[64], alt[64], pad[48];
    key_name(binding.key, key, sizeof key);
    key_name(binding.alt_key, alt, sizeof alt);
    pad_code_name(binding.pad, pad);
    format_text(out, capacity, "%s / %s   |   %s", key, alt, pad);
}

static void start_capture(int32_t row, int32_t hotkeys, int32_t column) {
    fe.capture_row = row;
    fe.capture_hotkeys = hotkeys;
    fe.capture_column = column;
    fe.capture_started_at = fe_now();
    push_page(MenuPage::Capture);
}

void binding_row_input(InputBinding& binding, int32_t row, int32_t hotkeys, bool activated, bool selected) {
    const MenuInput& in = fe.menu_input;
    if (activated) {
        start_capture(row, hotkeys, 0);
    } else if (selected) {
        if (in.right)
            start_capture(row, hotkeys, 1);
        else if (in.action == 1)
            start_capture(row, hotkeys, 2);
        else if (in.action == 2)
            binding = InputBinding{-1, -1, -1};
    }
}

int player_controller_rows() {
    const int32_t p = fe.game->player_count;
    return p < 1 ? 2 : (p > 4 ? 4 : p);
}

void player_controller_text(int32_t assignment, char* out, size_t capacity) {
    if (assignment == -1) {
        copy_text(out, capacity, "Automatic");
    } else if (assignment >= 0 && assignment < fe.controller_count && assignment < FE_MAX_CONTROLLERS) {
        const char* name = fe.controllers[assignment] ? SDL_GameControllerName(fe.controllers[assignment]) : nullptr;
        format_text(out, capacity, "%d: %s", assignment + 1, name ? name : "");
    } else {
        format_text(out, capacity, "Controller %d (not connected)", assignment + 1);
    }
}

int dip_setting_count(const DipSwitchDef& dip) {
    return dip.setting_count < 0 ? 0 : (dip.setting_count > 20 ? 20 : dip.setting_count);
}

static bool dip_bank_usable(const DipSwitchDef& dip) { return dip.bank >= 0 && dip.bank < FE_MAX_DIP_BANKS; }

int dip_current_setting(const DipSwitchDef& dip, const uint16_t* banks) {
    const int n = dip_setting_count(dip);
    if (n == 0) return -1;
    const uint16_t bits = dip_bank_usable(dip) ? static_cast<uint16_t>(banks[dip.bank] & dip.mask) : 0;
    int current = 0;
    for (int i = 0; i < n; ++i)
        if (dip.settings[i].value == bits) current = i;
    return current;
}

void dip_step(const DipSwitchDef& dip, uint16_t* banks, int change) {
    const int n = dip_setting_count(dip);
    if (n == 0 || !dip_bank_usable(dip)) return;
    const int selected = (n + (dip_current_setting(dip, banks) + change) % n) % n;
    uint16_t& bank = banks[dip.bank];
    bank = static_cast<uint16_t>((bank & ~dip.mask) | dip.settings[selected].value);
}

void dip_restore_defaults(uint16_t* banks) {
    for (int64_t i = 0; fe.game->dip_switches && i < fe.game->dip_switch_count; ++i) {
        const DipSwitchDef& dip = fe.game->dip_switches[i];
        if (!dip_bank_usable(dip)) continue;
        banks[dip.bank] = static_cast<uint16_t>((banks[dip.bank] & ~dip.mask) | (dip.default_value & dip.mask));
    }
}
