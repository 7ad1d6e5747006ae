/*
 * Checks a video object's power-on state, its RAM write hooks and its saved state, working through
 * a rig that owns the RAM arrays. The tests call start() on the rig first, then write RAM through
 * it or feed a byte image to load_state, and compare public fields or a fresh save with the
 * expected values. The images are built by hand at fixed byte offsets, so a change to the order or
 * size of the saved fields has to be matched in the offset table. Loads that must fail are judged
 * by saving before and after and requiring identical bytes.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "support/video_rig.h"

namespace {

// Byte offsets of the video's saved state, worked out from its field list.
constexpr size_t at_flip_screen = 0, at_extra_planes = 1, at_pen_mask = 2, at_groups_used = 3;
// The offsets are packed without alignment: twenty 4-byte levels start at 14 and end at 94, and
// five 2-byte palette values fill 188 to 197, right up to the sprite buffer.
constexpr size_t at_alpha_bytes = 4, at_last_blend_word = 12, at_alpha_levels = 14;
constexpr size_t at_layer_palette_add = 188, at_sprite_buffer = 198;
constexpr size_t at_sprite_list = at_sprite_buffer + 0x10000;
constexpr size_t at_sprite_count = at_sprite_list + 1024 * 24;
constexpr size_t state_size = at_sprite_count + 4;

// Holds values only; its own memory layout never reaches the image, because poke_entry places each
// field separately.
struct entry_bytes {
    uint32_t code;
    uint8_t colour, flip_x, flip_y;
    int32_t x, y;
    uint16_t width, height;
    uint8_t priority;
};

// The type of v decides how many bytes are written, so callers passing plain int literals name the
// type: poke<uint16_t> stores 2 bytes where a deduced int would overwrite its neighbours. memcpy
// is needed because offsets such as 14 are not aligned for a uint32_t. The caller must keep at +
// sizeof v within s.
template <typename T>
void poke(std::vector<uint8_t>& s, size_t at, T v) {
    std::memcpy(&s[at], &v, sizeof v);
}

// An entry takes 24 bytes, of which byte 7 and bytes 21 to 23 are not written here and keep the
// zeros of the image. Entry 2, for example, starts 48 bytes into the list.
void poke_entry(std::vector<uint8_t>& s, uint32_t index, const entry_bytes& e) {
    const size_t at = at_sprite_list + index * 24;
    poke(s, at, e.code);
    s[at + 4] = e.colour;
    s[at + 5] = e.flip_x;
    s[at + 6] = e.flip_y;
    poke(s, at + 8, e.x);
    poke(s, at + 12, e.y);
    poke(s, at + 16, e.width);
    poke(s, at + 18, e.height);
    s[at + 20] = e.priority;
}

// A state a running game could have left: three sprites, flip screen, some blend values.
std::vector<uint8_t> sample_state() {
    std::vector<uint8_t> s(state_size, 0);
    s[at_flip_screen] = 1;
    s[at_extra_planes] = 2;
    s[at_pen_mask] = 0x2F;
    s[at_groups_used] = 0x05;
    for (int i = 0; i < 8; ++i) s[at_alpha_bytes + i] = static_cast<uint8_t>(0x10 * i + 1);
    poke<uint16_t>(s, at_last_blend_word, 0x1234);
    for (int i = 0; i < 20; ++i) poke<uint32_t>(s, at_alpha_levels + 4 * i, static_cast<uint32_t>(i * 12));
    // Eight bytes in is element 4 of the 2-byte values, the last one before the sprite buffer.
    poke<uint16_t>(s, at_layer_palette_add + 8, 0x1FF0);
    // Since 13 is odd, the pattern runs through all 256 byte values before repeating, so data
    // restored a few bytes out of place would not compare equal.
    for (size_t i = 0; i < 0x10000; ++i) s[at_sprite_buffer + i] = static_cast<uint8_t>(i * 13 + 1);
    // With a visible area of x 46 to 365 and y 31 to 254, entry 0 straddles the left edge (40 to
    // 55), entry 1 lies wholly left of it (-15 to -8) and entry 2 starts on the bottom right
    // pixel.
    poke_entry(s, 0, {0x1ABCD, 0xC5, 1, 0, 40, 31, 16, 16, 3});
    poke_entry(s, 1, {2, 0x05, 0, 1, -15, 240, 8, 1, 0});
    poke_entry(s, 2, {3, 0x40, 0, 0, 365, 254, 1, 16, 1});
    poke<uint32_t>(s, at_sprite_count, 3);
    return s;
}

std::vector<uint8_t> saved(const pell_video& v) {
    state_writer w;
    v.save_state(w);
    return w.bytes;
}

}  // namespace

TEST(VideoObject, PowerOnState) {
    video_rig rig;
    rig.start();
    auto& v = rig.video;
    ASSERT_EQ(v.palette_cache.size(), 8192u);
    for (uint32_t c : v.palette_cache) ASSERT_EQ(c, 0xFF000000u);
    EXPECT_EQ(v.bitmap.width, 416);
    EXPECT_EQ(v.bitmap.height, 256);
    EXPECT_EQ(v.bitmap.pitch, 416);
    for (uint32_t p : v.bitmap.pixels) ASSERT_EQ(p, 0u);
    // Both ends are inclusive, giving 365 - 46 + 1 = 320 by 254 - 31 + 1 = 224 pixels.
    EXPECT_EQ(v.visible_area.min_x, 46);
    EXPECT_EQ(v.visible_area.max_x, 365);
    EXPECT_EQ(v.visible_area.min_y, 31);
    EXPECT_EQ(v.visible_area.max_y, 254);
    EXPECT_EQ(v.sprite_delay, 2u);
    EXPECT_EQ(v.playfield_x_mask, 0x1FF);
    ASSERT_EQ(v.tilemaps.size(), 10u);
    // playfield_maps holds plain pointers to the same objects that tilemaps holds, and the order
    // matters: 0 to 7 playfields, 8 text, 9 pixel layer. Each page spans 0x800 words.
    for (int n = 0; n < 8; ++n) {
        EXPECT_EQ(v.tilemaps[n].get(), v.playfield_maps[n]);
        EXPECT_EQ(v.playfield_pages[n], rig.playfield.data() + 0x800 * n);
    }
    EXPECT_EQ(v.tilemaps[8].get(), v.text_map);
    EXPECT_EQ(v.tilemaps[9].get(), v.pixel_map);
    EXPECT_EQ(v.text_map->width, 512);
    EXPECT_EQ(v.pixel_map->height, 256);
    EXPECT_EQ(v.last_blend_word, 0xFFFF);
    EXPECT_EQ(v.alpha_bytes[0], 0x7F);
}

TEST(VideoObject, StartZeroesSpriteRamAndTheBuffer) {
    video_rig rig;
    // Filling before start() ensures that the zeros found afterwards were put there by start().
    std::fill(rig.sprite.begin(), rig.sprite.end(), uint16_t{0xBEEF});
    rig.start();
    for (uint16_t w : rig.sprite) ASSERT_EQ(w, 0);
    EXPECT_EQ(rig.video.sprite_list_end, rig.video.sprite_list.get());
}

TEST(VideoObject, PaletteWriteCachesOpaqueColour) {
    video_rig rig;
    rig.start();
    rig.write_palette(5, 0x00123456);
    // The top byte of the written word is replaced, not kept: 0xAB becomes 0xFF.
    rig.write_palette(8191, 0xAB654321);
    EXPECT_EQ(rig.video.palette_cache[5], 0xFF123456u);
    EXPECT_EQ(rig.video.palette_cache[8191], 0xFF654321u);
    EXPECT_EQ(rig.video.palette_cache[4], 0xFF000000u);
    rig.video.palette_written(8192);   // out of range: ignored
}

namespace {

// Which tiles of each map are waiting to be drawn, as (map, memory index) pairs.
std::vector<std::pair<int, uint32_t>> dirty_tiles(pell_video& v) {
    std::vector<std::pair<int, uint32_t>> out;
    for (int n = 0; n < static_cast<int>(v.tilemaps.size()); ++n) {
        auto& map = *v.tilemaps[n];
        for (uint32_t m = 0; m < map.memory_to_logical.size(); ++m)
            if (map.tile_flags[map.memory_to_logical[m]] == 0xFF) out.push_back({n, m});
    }
    return out;
}

void refresh_all(pell_video& v) {
    for (auto& map : v.tilemaps) map->refresh();
}

}  // namespace

TEST(VideoObject, RamHooksInvalidateTheTilesTheyAffect) {
    struct hook_case {
        const char* name;
        bool text;
        uint32_t word;
        std::vector<std::pair<int, uint32_t>> want;   // map 0-7 playfields, 8 text, 9 pixel layer
    };
    // A playfield tile takes two words, so 0x7FE and 0x7FF both give tile 0x3FF. A text word also
    // marks a pixel layer tile, at (word % 64) * 32 + (word / 64) % 32 in these cases: 0x845 is 33
    // * 64 + 5, and 33 wraps to 1, giving 5 * 32 + 1.
    const hook_case cases[] = {
        {"last tile of page 0, first word", false, 0x7FE, {{0, 0x3FF}}},
        {"last tile of page 0, second word", false, 0x7FF, {{0, 0x3FF}}},
        {"first word of page 1", false, 0x800, {{1, 0}}},
        {"page 7", false, 0x3FFF, {{7, 0x3FF}}},
        {"beyond the playfields", false, 0x4000, {}},
        {"text word 0x0C5", true, 0x0C5, {{8, 0xC5}, {9, 5 * 32 + 3}}},
        {"text word 0x845", true, 0x845, {{8, 0x845}, {9, 5 * 32 + 1}}},
        {"past text RAM", true, 0x1000, {}},
    };
    for (const auto& c : cases) {
        video_rig rig;
        rig.start();
        refresh_all(rig.video);
        // Nothing may be pending here, or the tiles found after the write could not be credited to
        // it.
        ASSERT_TRUE(dirty_tiles(rig.video).empty());
        // Beyond the RAM only the hook is called: the board never stores there.
        if (c.text) c.word < 0x1000 ? rig.write_text(c.word, 1) : rig.video.text_ram_written(c.word);
        else rig.write_playfield(c.word, 1);
        const auto got = dirty_tiles(rig.video);
        EXPECT_EQ(got, c.want) << c.name;
    }
}

TEST(VideoObject, WordHooksOfOneTileRedrawItOncePerWord) {
    video_rig rig;
    rig.start();
    auto& map = *rig.video.playfield_maps[0];
    std::vector<uint32_t> drawn;
    // A copy of the original callback, so the replacement can record the index and still have the
    // tile filled in without calling itself.
    auto inner = map.tile_callback;
    map.tile_callback = [&](mv::tilemap_t& m, mv::tile_data& t, uint32_t i) { drawn.push_back(i); inner(m, t, i); };
    map.refresh();
    drawn.clear();
    rig.write_playfield(0x7FE, 0x0001);
    // Refreshing between the two writes uses up the first invalidation, so the second draw can
    // only come from the second word's own hook.
    map.refresh();
    rig.write_playfield(0x7FF, 0x0005);
    map.refresh();
    EXPECT_EQ(drawn, (std::vector<uint32_t>{0x3FF, 0x3FF}));
}

TEST(VideoObject, StateHasItsFixedSize) {
    video_rig rig;
    rig.start();
    // 198 + 65536 + 1024 * 24 + 4 = 90314: the sprite list is saved at full capacity, whatever the
    // number of sprites in use.
    EXPECT_EQ(saved(rig.video).size(), 90314u);
    pell_video never_started;
    never_started.clear();
    EXPECT_EQ(saved(never_started).size(), 90314u);
}

TEST(VideoObject, StateRoundTrip) {
    video_rig rig;
    rig.start();
    const auto state = sample_state();
    state_reader r(state.data(), state.size());
    ASSERT_TRUE(rig.video.load_state(r));
    EXPECT_FALSE(r.failed);
    EXPECT_EQ(r.position, state.size());
    // Compares the whole image, including unused sprite entries and the bytes sample_state leaves
    // at zero, so those must be saved as zeros too.
    EXPECT_EQ(saved(rig.video), state);
    auto& v = rig.video;
    EXPECT_EQ(v.flip_screen, 1);
    EXPECT_EQ(v.sprite_pen_mask, 0x2F);
    // The image stores a count of 3, which loading turns back into an end pointer.
    EXPECT_EQ(v.sprite_list_end - v.sprite_list.get(), 3);
    EXPECT_EQ(v.sprite_list[0].code, 0x1ABCDu);
    EXPECT_EQ(v.sprite_list[1].x, -15);
    EXPECT_EQ(v.sprite_list[2].height, 16);
    EXPECT_EQ(v.layer_palette_add[4], 0x1FF0);
}

TEST(VideoObject, LoadRebuildsWhatDerivesFromTheRams) {
    video_rig rig;
    rig.start();
    auto& v = rig.video;
    // Goes through the tiles and characters beforehand so that the dirty marks checked below test
    // the load and not just the state after start().
    refresh_all(v);
    for (uint32_t e = 0; e < v.charset_set->count; ++e) v.charset_set->element(e);
    // The board restores its RAMs first, without hooks.
    rig.palette[7] = 0x00ABCDEF;
    const auto state = sample_state();
    state_reader r(state.data(), state.size());
    ASSERT_TRUE(v.load_state(r));
    EXPECT_EQ(v.palette_cache[7], 0xFFABCDEFu);
    EXPECT_EQ(v.palette_cache[6], 0xFF000000u);
    for (uint8_t d : v.charset_set->dirty) ASSERT_EQ(d, 1);
    for (uint8_t d : v.pixel_set->dirty) ASSERT_EQ(d, 1);
    for (auto& map : v.tilemaps) {
        EXPECT_EQ(map->all_dirty, 1);
        EXPECT_EQ(map->all_clean, 0);
    }
}

TEST(VideoObject, TruncatedStateFailsAndChangesNothing) {
    video_rig rig;
    rig.start();
    const auto before = saved(rig.video);
    auto state = sample_state();
    // The cuts fall before the first byte, among the single-byte fields, inside the sprite buffer
    // and one byte short of the end. The last shows that nothing may be stored until the final
    // count has been read.
    for (size_t keep : {size_t{0}, size_t{3}, at_sprite_buffer + 100, state_size - 1}) {
        state_reader r(state.data(), keep);
        char message[128] = {};
        EXPECT_FALSE(rig.video.load_state(r, message, sizeof message)) << "kept " << keep;
        EXPECT_TRUE(r.failed) << "kept " << keep;
        EXPECT_STRNE(message, "") << "kept " << keep;
        EXPECT_EQ(saved(rig.video), before) << "kept " << keep;
    }
}

TEST(VideoObject, BadValuesAreRefused) {
    struct bad_case {
        const char* name;
        // A plain function pointer is enough because none of the lambdas captures anything.
        void (*spoil)(std::vector<uint8_t>&);
    };
    // Each case spoils one field of an otherwise loadable image. Offsets of 24 and 48 into the
    // list reach entries 1 and 2, so checking only the first entry would not pass. The far x of
    // 0x7FFFFFF0 plus entry 0's width of 16 would overflow a signed 32-bit sum. Pen mask 0x3F adds
    // just bit 4 to the accepted 0x2F.
    const bad_case cases[] = {
        {"sprite count 1025", [](std::vector<uint8_t>& s) { poke<uint32_t>(s, at_sprite_count, 1025); }},
        {"sprite count 0xFFFFFFFF", [](std::vector<uint8_t>& s) { poke<uint32_t>(s, at_sprite_count, 0xFFFFFFFF); }},
        {"width 0", [](std::vector<uint8_t>& s) { poke<uint16_t>(s, at_sprite_list + 24 + 16, 0); }},
        {"width 17", [](std::vector<uint8_t>& s) { poke<uint16_t>(s, at_sprite_list + 24 + 16, 17); }},
        {"height 0", [](std::vector<uint8_t>& s) { poke<uint16_t>(s, at_sprite_list + 48 + 18, 0); }},
        {"priority 8", [](std::vector<uint8_t>& s) { s[at_sprite_list + 20] = 8; }},
        {"priority 4: the mixer knows four sprite groups", [](std::vector<uint8_t>& s) { s[at_sprite_list + 20] = 4; }},
        {"flip x 2", [](std::vector<uint8_t>& s) { s[at_sprite_list + 5] = 2; }},
        {"x far off", [](std::vector<uint8_t>& s) { poke<int32_t>(s, at_sprite_list + 8, 0x7FFFFFF0); }},
        {"flip screen 2", [](std::vector<uint8_t>& s) { s[at_flip_screen] = 2; }},
        {"extra planes 4", [](std::vector<uint8_t>& s) { s[at_extra_planes] = 4; }},
        {"pen mask wider than the planes", [](std::vector<uint8_t>& s) { s[at_pen_mask] = 0x3F; }},
        {"blend level 257", [](std::vector<uint8_t>& s) { poke<uint32_t>(s, at_alpha_levels + 4 * 19, 257); }},
    };
    for (const auto& c : cases) {
        video_rig rig;
        rig.start();
        const auto before = saved(rig.video);
        auto state = sample_state();
        c.spoil(state);
        state_reader r(state.data(), state.size());
        char message[128] = {};
        EXPECT_FALSE(rig.video.load_state(r, message, sizeof message)) << c.name;
        EXPECT_TRUE(r.failed) << c.name;
        EXPECT_STRNE(message, "") << c.name;
        EXPECT_EQ(saved(rig.video), before) << c.name;
    }
    // Entries past the count are not in use and are not judged.
    video_rig rig;
    rig.start();
    auto state = sample_state();
    // Entry 3 is the first one beyond the count of 3; the same field in entry 1 is already refused
    // at 17.
    poke<uint16_t>(state, at_sprite_list + 3 * 24 + 16, 99);
    state_reader r(state.data(), state.size());
    EXPECT_TRUE(rig.video.load_state(r));
}
