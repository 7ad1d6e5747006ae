// The ROM set this runtime accepts, and the marker files of the sets it recognises and refuses.
//
// These are the names and CRC-32s of the reference set that tools/refset builds from our own
// test programs and patterns. A real set has its own names and CRC-32s; they go here, in this one
// file, and nowhere else (the reference set builder reads this file too).
#include "board/romset.h"

const rom_set_table vorthane_rom_set = {
    {
        // name                  size      CRC-32
        {"vth_p0.ic18",       0x080000, 0xdfb1af7d},  // main program, byte lane 0 (most significant)
        {"vth_p1.ic19",       0x080000, 0xcdec35cc},
        {"vth_p2.ic20",       0x080000, 0x1cc7fcc2},
        {"vth_p3.ic21",       0x080000, 0x751ac78a},  // byte lane 3; this set's marker
        {"vth_slo0.ic4",      0x200000, 0x4032eda8},  // sprite low planes
        {"vth_slo1.ic5",      0x200000, 0xd7f22df1},
        {"vth_slo2.ic6",      0x200000, 0x0ff4eb46},
        {"vth_slo3.ic7",      0x200000, 0x43fd2ff8},
        {"vth_slo4.ic8",      0x200000, 0xfddd7f05},
        {"vth_slo5.ic9",      0x200000, 0x76a3ac89},
        {"vth_slo6.ic10",     0x080000, 0x04b2e432},
        {"vth_slo7.ic11",     0x080000, 0x65459b15},
        {"vth_shi0.ic12",     0x200000, 0xc7524357},  // sprite high plane
        {"vth_shi1.ic13",     0x200000, 0xdd7570ab},
        {"vth_shi2.ic14",     0x200000, 0x4668898c},
        {"vth_shi3.ic15",     0x080000, 0xe507d29a},
        {"vth_tlo0.ic24",     0x200000, 0xf9d06546},  // tile low planes
        {"vth_tlo1.ic25",     0x200000, 0xd27a6134},
        {"vth_tlo2.ic26",     0x100000, 0x59dc95df},
        {"vth_tlo3.ic27",     0x100000, 0xdc820739},
        {"vth_thi0.ic28",     0x200000, 0x6a870600},  // tile high plane
        {"vth_thi1.ic29",     0x100000, 0x883c3585},
        {"vth_snd_hi.ic38",   0x040000, 0xb14cb7e1},  // sound program, high bytes
        {"vth_snd_lo.ic39",   0x040000, 0x7beb5b92},  // sound program, low bytes
        {"vth_smp0.ic40",     0x200000, 0x6f8257a4},  // ES5505 samples
        {"vth_smp1.ic41",     0x200000, 0x99a40187},
        {"vth_smp2.ic42",     0x100000, 0xc3591bfa},
    },
    {
        // marker               title
        {"vthj_p3.ic21",      "Ironclash (Japan, vorthanej)"},
        {"trv_p3.ic21",       "Highmarch (tarvish)"},
        {"slv_p3.ic21",       "Sel-Vo-Ra (selvora)"},
    },
};
