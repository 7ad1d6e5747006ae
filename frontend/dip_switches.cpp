/*
 * Reads and changes DIP switches packed into 16-bit banks, where each switch owns the bits of its
 * mask. Stepping first finds the current setting from the bits, then writes the neighbour's value
 * back, leaving the bank's other bits alone.
 */
#include "frontend/dip_switches.h"

#include "frontend/frontend_state.h"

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
    // The added n keeps a backward step from going negative: with 4 settings, 0 and a change of -1
    // give (4 + -1) % 4 = 3.
    const int selected = (n + (dip_current_setting(dip, banks) + change) % n) % n;
    uint16_t& bank = banks[dip.bank];
    bank = static_cast<uint16_t>((bank & ~dip.mask) | dip.settings[selected].value);
}

void dip_restore_defaults(uint16_t* banks) {
    for (int64_t i = 0; fe.game->dip_switches && i < fe.game->dip_switch_count; ++i) {
        const DipSwitchDef& dip = fe.game->dip_switches[i];
        if (!dip_bank_usable(dip)) continue;
        // Masking the default keeps it from touching other switches in the same bank.
        banks[dip.bank] = static_cast<uint16_t>((banks[dip.bank] & ~dip.mask) | (dip.default_value & dip.mask));
    }
}
