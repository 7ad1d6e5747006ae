// A powered-on board without a ROM archive: empty regions except a sound program whose reset
// vectors are known, so power-on has something to copy.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#include "board/board_machine.h"

inline constexpr uint64_t frame_attoseconds = 16'957'775'139'901'646;
inline constexpr uint64_t scanline_attoseconds = 66'241'309'140'240;
inline constexpr uint64_t pixel_attoseconds = 159'233'916'202;

inline std::unique_ptr<board_machine> powered_board() {
    auto m = std::make_unique<board_machine>();
    m->roms.sound_program.assign(0xc0000, 0);
    m->roms.sound_program[0x80000] = 0x0001;   // stack pointer 0x0001fffe
    m->roms.sound_program[0x80001] = 0xfffe;
    m->roms.sound_program[0x80002] = 0x0000;   // program counter 0x00000400
    m->roms.sound_program[0x80003] = 0x0400;
    m->power_on();
    return m;
}

// Bank base n from the ES5505's state image, which ends with the 32 bank bases (u32 each).
inline uint32_t es5505_bank_base(const board_machine& m, int n) {
    state_writer w;
    m.es5505.save_state(w);
    uint32_t v;
    std::memcpy(&v, w.bytes.data() + w.bytes.size() - 128 + 4 * n, 4);
    return v;
}

// What the video's write hooks leave behind: a palette write refreshes the entry's cached colour,
// a character or pixel-layer write marks its graphics element dirty, a text or playfield write
// marks its tile dirty. Clearing those marks first makes each hook call visible.
enum video_hook : int { hook_playfield, hook_text, hook_charset, hook_pixel, hook_palette };

inline void clear_video_marks(board_machine& m) {
    pell_video& v = m.video;
    for (mv::graphics_set* set : {v.charset_set.get(), v.pixel_set.get()})
        if (set) std::fill(set->dirty.begin(), set->dirty.end(), uint8_t{0});
    for (auto& map : v.tilemaps) std::fill(map->tile_flags.begin(), map->tile_flags.end(), uint8_t{0});
    std::fill(v.palette_cache.begin(), v.palette_cache.end(), 0u);
}

// -1 when the video keeps no mark for that word (or entry), else 1 if marked, 0 if not.
inline int video_mark(const board_machine& m, int hook, uint32_t index) {
    const pell_video& v = m.video;
    auto tile_mark = [](const mv::tilemap_t* map, uint32_t memory_index) {
        if (!map || memory_index >= map->memory_to_logical.size()) return -1;
        const uint32_t logical = map->memory_to_logical[memory_index];
        if (logical >= map->tile_flags.size()) return -1;
        return map->tile_flags[logical] == 0xff ? 1 : 0;
    };
    auto set_mark = [](const mv::graphics_set* set, uint32_t element) {
        if (!set || element >= set->dirty.size()) return -1;
        return set->dirty[element] ? 1 : 0;
    };
    switch (hook) {
    case hook_palette:
        if (index >= v.palette_cache.size()) return -1;
        return v.palette_cache[index] == (m.palette_ram[index] | 0xff000000u) ? 1 : 0;
    case hook_charset: return set_mark(v.charset_set.get(), index / 16);
    case hook_pixel: return set_mark(v.pixel_set.get(), index / 16);
    case hook_text: return tile_mark(v.text_map, index);
    case hook_playfield: {
        if (index >= 0x4000) return -1;
        const bool wide = v.config && v.config->wide_playfields;
        const uint32_t page = wide ? index / 0x1000 : index / 0x800;
        const uint32_t tile = wide ? (index / 2) & 0x7ff : (index / 2) & 0x3ff;
        return tile_mark(page < 8 ? v.playfield_maps[page] : nullptr, tile);
    }
    default: return -1;
    }
}

// True when any mark clear_video_marks removes is set again.
inline bool any_video_mark(const board_machine& m) {
    const pell_video& v = m.video;
    for (const mv::graphics_set* set : {v.charset_set.get(), v.pixel_set.get()})
        if (set && std::find(set->dirty.begin(), set->dirty.end(), 1) != set->dirty.end()) return true;
    for (const auto& map : v.tilemaps)
        if (std::find(map->tile_flags.begin(), map->tile_flags.end(), 0xff) != map->tile_flags.end()) return true;
    return std::find_if(v.palette_cache.begin(), v.palette_cache.end(), [](uint32_t c) { return c != 0; }) !=
           v.palette_cache.end();
}
