// The cabinet DIP switches: which setting the banks select, stepping a switch, the defaults.
#pragma once

#include <cstdint>

#include "frontend/frontend.h"

// A switch's settings that can be used: setting_count kept within 0-20.
int dip_setting_count(const DipSwitchDef& dip);
// The index of the setting the banks select: the last whose value matches, 0 when none does,
// -1 for a switch without settings.
int dip_current_setting(const DipSwitchDef& dip, const uint16_t* banks);
// Steps the switch by change settings (wrapping); a switch without settings or with a bank
// outside the table is left alone.
void dip_step(const DipSwitchDef& dip, uint16_t* banks, int change);
// Every switch back to its default bits.
void dip_restore_defaults(uint16_t* banks);
