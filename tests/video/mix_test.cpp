// The blend levels, marks and operations of the line mixer, and the mixer's walk on small
// hand-built line groups. Expected values are worked out here from the level formulas.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/scene_rig.h"

namespace {

// Level of an alpha byte, 0 to 256. Adding 1 to a nonzero byte makes 255 give 256, and (c x 256)
// >> 8 returns c unchanged. 0 stays 0, so a zero byte adds nothing; 0x80 gives 129.
uint32_t lv(uint32_t x) { return x == 0 ? 0 : x + 1; }
// Level of the complement, equal to lv(255 - x): 0 gives 256, 0x7F gives 129, 254 gives 2. At 255
// the plain subtraction would leave 1, so that case is forced to 0.
uint32_t inv(uint32_t x) { return x == 255 ? 0 : 256 - x; }
// Level of two alpha bytes multiplied. A product under 255 counts as nothing, so mul(254, 1) is 0
// while mul(255, 1) is 2. With y = 255 it equals lv(x), and 255 by 255 reaches the full 256.
uint32_t mul(uint32_t x, uint32_t y) { return x * y < 255 ? 0 : x * y / 255 + 1; }

// The receiving group by pixel state: the level it adds with, -1 copy, -2 keep.
constexpr int group1_levels[16] = {-1, 0, 1, -2, 2, 3, 4, -2, 5, 6, 7, -2, -2, -2, -2, -2};

// A started video whose alpha bytes can be set directly, without going through a blend word. The
// mixer reads levels and marks derived from those bytes, so a test that changes the bytes has to
// derive both again.
struct mix_rig : video_rig {
    mix_rig() { start(); }
    pell_video& v() { return video; }
    // Takes a0 to a7 in order. The copy has no bound of its own, so the list must hold no more
    // bytes than alpha_bytes does. Levels and marks are both computed again here, which keeps a
    // later blend from using those of the previous bytes.
    void alpha(std::initializer_list<uint8_t> bytes) {
        std::copy(bytes.begin(), bytes.end(), video.alpha_bytes);
        video.compute_alpha_levels();
        video.compute_blend_marks();
    }
};

// Per byte: min(255, base + (c x level) >> 8), the alpha byte of base kept.
uint32_t add_scaled(uint32_t base, uint32_t c, uint32_t level) {
    // The top byte comes from base and is left out of the sum, so the alpha of c has no influence
    // on the result.
    uint32_t out = base & 0xFF000000u;
    // Red, green and blue saturate separately: a channel that would pass 255 stops there and does
    // not carry into its neighbour. With base 0x12, c 0xC0 and level 120 a channel becomes 18 + 90
    // = 108.
    for (int s : {0, 8, 16})
        out |= std::min<uint32_t>(255, ((base >> s) & 0xFF) + ((((c >> s) & 0xFF) * level) >> 8)) << s;
    return out;
}
// The colour part of base is dropped and its alpha byte kept, so this is what a first blend
// writes, where add_scaled is what a later one adds.
uint32_t scaled(uint32_t base, uint32_t c, uint32_t level) { return add_scaled(base & 0xFF000000u, c, level); }

}  // namespace

// Checks the ends of the level range on three table entries: L8 is lv(a0), L0 is inv(a0) and L9 is
// mul(a0, a3).
TEST(VideoMixLevels, EdgeValues) {
    mix_rig rig;
    struct level_case { uint8_t a0, a3; uint32_t l8, l0, l9; };
    const level_case cases[] = {
        {0x7F, 0xFF, 0x80, 0x81, mul(0x7F, 0xFF)},
        {0, 0xFF, 0, 256, 0},
        {255, 255, 256, 0, 256},   // mul(255, 255)
        {254, 1, 255, 2, 0},       // mul(254, 1): 254 < 255
    };
    for (const auto& c : cases) {
        // L8, L0 and L9 depend on a0 and a3 alone, so the other six bytes can stay 0.
        rig.alpha({c.a0, 0, 0, c.a3, 0, 0, 0, 0});
        EXPECT_EQ(rig.v().alpha_levels[8], c.l8) << "a0 " << int(c.a0);
        EXPECT_EQ(rig.v().alpha_levels[0], c.l0) << "a0 " << int(c.a0);
        EXPECT_EQ(rig.v().alpha_levels[9], c.l9) << "a0 " << int(c.a0) << " a3 " << int(c.a3);
    }
}

// Compares all twenty levels with the formulas over 200 sets of alpha bytes. The seed is fixed, so
// a failing round comes back with the same bytes on the next run.
TEST(VideoMixLevels, WholeTableAgainstTheFormulas) {
    mix_rig rig;
    uint32_t seed = 7;
    for (int round = 0; round < 200; ++round) {
        uint8_t a[8];
        for (auto& b : a) {
            // The low bits of such a generator repeat after few steps, hence the shift by 16
            // before use. Two values of r % 5 in five force the byte to 0 or 255, the ends where
            // lv, inv and mul have their special cases.
            seed = seed * 1103515245u + 12345u;
            const uint32_t r = seed >> 16;
            b = static_cast<uint8_t>(r % 5 == 0 ? 0 : r % 5 == 1 ? 255 : r);
        }
        rig.alpha({a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]});
        // L0 to L7 are what the receiving group adds with, in the order group1_levels indexes
        // them. After them come three levels for each pair: L8-L10 for A, L11-L13 for B, L14-L16
        // for C and L17-L19 for D, the first of the three used alone and the other two over a pair
        // already blended.
        const uint32_t want[20] = {
            inv(a[0]), inv(a[4]), lv(a[3]), mul(a[3], 255 - a[0]), mul(a[3], 255 - a[4]),
            lv(a[7]), mul(255 - a[0], a[7]), mul(255 - a[4], a[7]), lv(a[0]), mul(a[0], a[3]),
            mul(a[0], a[7]), lv(a[4]), mul(a[3], a[4]), mul(a[4], a[7]), lv(a[2]),
            mul(a[1], a[2]), mul(a[2], a[5]), lv(a[6]), mul(a[1], a[6]), mul(a[5], a[6])};
        for (int i = 0; i < 20; ++i) ASSERT_EQ(rig.v().alpha_levels[i], want[i]) << "L" << i << " round " << round;
    }
}

// Four nibbles of the blend word feed two alpha bytes each: the top one a4 and a7, the next a0 and
// a3, then a5 and a6, and the lowest a1 and a2. The expected values follow min(255, (15 - n) x
// 32). In 0x8F9E the top nibble 8 gives 224, F gives 0, 9 gives 192 and E gives 32.
TEST(VideoMixLevels, AlphaBytesFromTheBlendWord) {
    mix_rig rig;
    struct word_case { uint16_t w; uint8_t a[8]; };
    const word_case cases[] = {
        {0x0F00, {0, 255, 255, 0, 255, 255, 255, 255}},
        {0xFFFF, {0, 0, 0, 0, 0, 0, 0, 0}},
        {0x8F9E, {0, 32, 32, 0, 224, 192, 192, 224}},
        {0x7000, {255, 255, 255, 255, 255, 255, 255, 255}},
    };
    for (const auto& c : cases) {
        rig.v().set_alpha_bytes(c.w);
        for (int i = 0; i < 8; ++i) EXPECT_EQ(rig.v().alpha_bytes[i], c.a[i]) << std::hex << c.w << " a" << i;
    }
}

// The start leaves the alpha bytes at 0x7F but the levels at 0, so a caller has to run
// compute_alpha_levels before blending. The second half checks the marks against four sets of
// alpha bytes.
TEST(VideoMixLevels, StartValuesAndMarks) {
    mix_rig rig;
    for (uint8_t a : rig.v().alpha_bytes) EXPECT_EQ(a, 0x7F);
    EXPECT_EQ(rig.v().last_blend_word, 0xFFFF);
    for (uint32_t l : rig.v().alpha_levels) EXPECT_EQ(l, 0u);   // not computed at start
    // The marks run: mark A, mark B, select A, select B, mark C, mark D, select C, select D.
    struct mark_case { uint8_t a[8]; uint8_t marks[8]; };
    const mark_case cases[] = {
        // Selects B and D default to category 1, A and C to category 0.
        {{0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F}, {0x10, 0x20, 0, 1, 0x40, 0x80, 0, 1}},
        {{0, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0}, {0x10, 0x20, 0xFF, 0xFF, 0, 0, 0, 1}},
        {{0xFF, 0, 0, 0xFF, 0xFF, 0, 0, 0xFF}, {0, 0, 0, 1, 0x40, 0x80, 0xFF, 0xFF}},
        {{0x10, 0x20, 0, 0xFF, 0x30, 0x40, 0, 0xFF}, {0x10, 0x20, 0, 1, 0x40, 0x80, 0xFF, 0xFF}},
    };
    // In these cases a mark is 0 when its byte is 0: a1 for A, a5 for B, a3 for C, a7 for D. A
    // select turns to 0xFF, which matches no category, when its pair is hidden. Pair A is hidden
    // with a0 = 0 and a1 = 0xFF, B with a4 and a5, C with a2 and a3, D with a6 and a7 in the same
    // way.
    for (const auto& c : cases) {
        rig.alpha({c.a[0], c.a[1], c.a[2], c.a[3], c.a[4], c.a[5], c.a[6], c.a[7]});
        for (int i = 0; i < 8; ++i) EXPECT_EQ(rig.v().blend_marks[i], c.marks[i]) << "byte " << i;
    }
}

// Every entry of the table on one colour pair: what it leaves and whether it finishes.
TEST(VideoMixBlendOps, TableEntries) {
    mix_rig rig;
    // a1, a3, a5 and a7 are all nonzero, so the four marks are set and no set or add below
    // finishes the pixel.
    rig.alpha({0x60, 0x90, 0x30, 0xC0, 0xA0, 0x50, 0x70, 0xE0});
    const uint32_t* L = rig.v().alpha_levels;
    // The alpha bytes differ on purpose of the check: a copy leaves 0xFF from c, while the other
    // operations must leave 0x44 from base.
    const uint32_t base = 0x44123456, c = 0xFFC08040;
    enum kind { copy, receive, keep, pass, set, add };
    struct entry { int group, state; kind k; int level; uint8_t mark; };
    std::vector<entry> table;
    for (int s = 0; s < 16; ++s) table.push_back({0, s, copy, 0, 0});
    for (int s = 0; s < 16; ++s)
        table.push_back({1, s, s == 0 ? copy : group1_levels[s] == -2 ? keep : receive, group1_levels[s], 0});
    // Groups 2-5: set at state 0, add under the other pairs' marks, pass elsewhere.
    struct pair_row { int group; uint8_t mark; int states[3]; int levels[3]; };
    // A state is the high nibble of pixel_state, so mark 0x10 (A) is state bit 0, 0x20 (B) bit 1,
    // 0x40 (C) bit 2 and 0x80 (D) bit 3. Pairs A and B blend alone or over C or D (states 4 and
    // 8); pairs C and D alone or over A or B (states 1 and 2).
    const pair_row pairs[] = {{2, 0x10, {0, 4, 8}, {8, 9, 10}}, {3, 0x40, {0, 1, 2}, {14, 15, 16}},
                              {4, 0x20, {0, 4, 8}, {11, 12, 13}}, {5, 0x80, {0, 1, 2}, {17, 18, 19}}};
    for (const auto& p : pairs)
        for (int s = 0; s < 16; ++s) {
            // A state missing from the row's three gives the end pointer and becomes a pass entry.
            // Otherwise the position found picks the level: group 3 at state 2 is the third, so
            // L16.
            const int* hit = std::find(p.states, p.states + 3, s);
            if (hit == p.states + 3) table.push_back({p.group, s, pass, 0, 0});
            else table.push_back({p.group, s, s == 0 ? set : add, p.levels[hit - p.states], p.mark});
        }
    for (const auto& e : table) {
        // An operation may change both the result and the state, so both are put back before every
        // entry.
        rig.v().blend_result = base;
        rig.v().pixel_state = static_cast<uint8_t>(e.state << 4);
        // Picks the member function from the table by group and state and calls it on the same
        // object. Its return value says whether the pixel is finished, so that nothing further
        // back has to be looked at.
        const bool done = (rig.v().*rig.v().blend_ops[e.group][e.state])(c);
        uint32_t want = base;
        bool want_done = true;
        uint8_t want_state = static_cast<uint8_t>(e.state << 4);
        switch (e.k) {
        case copy: want = c; break;
        // For group 1 at state 5 the level is L3 = mul(0xC0, 0x9F) = 120, which turns base
        // 0x44123456 into 0x446C7074.
        case receive: want = add_scaled(base, c, L[e.level]); break;
        case keep: break;
        // The layer adds nothing in this state and the pixel stays open for what lies behind it.
        case pass: want_done = false; break;
        case set: want = scaled(base, c, L[e.level]); break;
        case add: want = add_scaled(base, c, L[e.level]); break;
        }
        // Set and add record their pair in the state, which decides the level the next layer back
        // uses. The receiving group leaves the state as it found it.
        if (e.k == set || e.k == add) {
            want_done = false;   // every mark is set by these alpha bytes
            want_state |= e.mark;
        }
        EXPECT_EQ(rig.v().blend_result, want) << "group " << e.group << " state " << e.state;
        EXPECT_EQ(done, want_done) << "group " << e.group << " state " << e.state;
        EXPECT_EQ(rig.v().pixel_state, want_state) << "group " << e.group << " state " << e.state;
    }
}

// Whether a first blend finishes depends on its mark alone. With a1 = 0 nothing behind would
// contribute, so the pixel is done and the state stays 0.
TEST(VideoMixBlendOps, SetFinishesOnlyWithoutItsMark) {
    mix_rig rig;
    rig.alpha({0x80, 0, 0, 0, 0, 0, 0, 0});   // a1 = 0: mark A is 0
    rig.v().pixel_state = 0;
    EXPECT_TRUE(rig.v().blend_source_a(0xFF808080));
    EXPECT_EQ(rig.v().pixel_state, 0);
    // The smallest nonzero a1 is enough to set mark A. The state is still 0 from the call above,
    // so this is again a first blend.
    rig.alpha({0x80, 1, 0, 0, 0, 0, 0, 0});
    EXPECT_FALSE(rig.v().blend_source_a(0xFF808080));
    EXPECT_EQ(rig.v().pixel_state, 0x10);
}

// Word 0xFFFF makes all alpha bytes 0. L8 is then 0, which gives black even from a white source,
// and mark A is 0, which ends the pixel there.
TEST(VideoMixBlendOps, BlendWordAllOnesGivesBlackAndFinishes) {
    mix_rig rig;
    rig.v().set_alpha_bytes(0xFFFF);
    rig.v().compute_alpha_levels();
    rig.v().compute_blend_marks();
    rig.v().blend_result = 0xFF00FF00;
    rig.v().pixel_state = 0;
    EXPECT_TRUE(rig.v().blend_source_a(0xFFFFFFFF));
    // The alpha byte is masked off, so this test checks the colour alone.
    EXPECT_EQ(rig.v().blend_result & 0xFFFFFF, 0u);
}

// Groups 6 and 7 choose a pair by the category of the pixel: 6 between A and B, 7 between C and D.
// The category is compared with the selects, and a pixel that matches neither passes with result
// and state untouched.
TEST(VideoMixBlendOps, ByCategory) {
    mix_rig rig;
    const uint32_t c = 0xFF406080;
    struct cat_case { uint8_t a[8]; int group; uint8_t category; int level; bool passes; };
    const cat_case cases[] = {
        // Default selects: category 0 takes pair A (C), category 1 pair B (D).
        {{0x80, 0x40, 0x20, 0x90, 0x60, 0x30, 0x50, 0xA0}, 6, 0, 8, false},
        {{0x80, 0x40, 0x20, 0x90, 0x60, 0x30, 0x50, 0xA0}, 6, 1, 11, false},
        {{0x80, 0x40, 0x20, 0x90, 0x60, 0x30, 0x50, 0xA0}, 7, 0, 14, false},
        {{0x80, 0x40, 0x20, 0x90, 0x60, 0x30, 0x50, 0xA0}, 7, 1, 17, false},
        // Both pairs hidden: both categories pass.
        {{0, 0xFF, 0x20, 0x90, 0, 0xFF, 0x50, 0xA0}, 6, 0, 0, true},
        {{0, 0xFF, 0x20, 0x90, 0, 0xFF, 0x50, 0xA0}, 6, 1, 0, true},
        // Pair B hidden only: category 1 no longer matches select B, nor select A (0).
        {{0x80, 0x40, 0x20, 0x90, 0, 0xFF, 0x50, 0xA0}, 6, 1, 0, true},
    };
    for (const auto& k : cases) {
        rig.alpha({k.a[0], k.a[1], k.a[2], k.a[3], k.a[4], k.a[5], k.a[6], k.a[7]});
        rig.v().blend_result = 0xFF000000;
        rig.v().pixel_state = 0;
        // 0x10 marks the pixel as shown, as in the hand-filled rows further down, and the low bits
        // carry its category.
        rig.v().layer_pixel_flags = static_cast<uint8_t>(0x10 | k.category);
        const bool done = (rig.v().*rig.v().blend_ops[k.group][0])(c);
        // Neither outcome finishes the pixel: a pass returns false, and where a pair blends its
        // mark is nonzero with these alpha bytes.
        EXPECT_FALSE(done) << "group " << k.group << " category " << int(k.category);
        if (k.passes) {
            EXPECT_EQ(rig.v().blend_result, 0xFF000000u) << "group " << k.group << " category " << int(k.category);
            EXPECT_EQ(rig.v().pixel_state, 0);
        } else {
            EXPECT_EQ(rig.v().blend_result, scaled(0xFF000000u, c, rig.v().alpha_levels[k.level]))
                << "group " << k.group << " category " << int(k.category);
        }
    }
}

// Sprites and the background use the receiving levels of group 1 and part ways at state 0, where
// nothing was blended in front: the sprite operation leaves the result alone, the background
// replaces it whole.
TEST(VideoMixBlendOps, SpriteReceiveAndBackground) {
    mix_rig rig;
    rig.alpha({0x30, 0x80, 0x50, 0x60, 0x70, 0x90, 0xA0, 0xB0});
    const uint32_t* L = rig.v().alpha_levels;
    const uint32_t base = 0xFF102030, c = 0xFFF0E0D0;
    const int* levels = group1_levels;
    for (int s = 0; s < 16; ++s) {
        // The state is read from the high nibble; the 2 below it must make no difference to the
        // level chosen.
        rig.v().pixel_state = static_cast<uint8_t>(s << 4 | 2);
        rig.v().blend_result = base;
        rig.v().blend_sprite_receive(c);
        // State 0 is tested first because its table value is -1, which must not reach L as an
        // index; the same holds for -2.
        const uint32_t want = s == 0 || levels[s] == -2 ? base : add_scaled(base, c, L[levels[s]]);
        EXPECT_EQ(rig.v().blend_result, want) << "sprite, state " << s;
        rig.v().blend_result = base;
        rig.v().blend_background(c);
        const uint32_t want_bg = s == 0 ? c : levels[s] == -2 ? base : add_scaled(base, c, L[levels[s]]);
        EXPECT_EQ(rig.v().blend_result, want_bg) << "background, state " << s;
    }
}

// The mixer on one line with hand-filled layer records.
namespace {

// One line of mixer input without video RAM or tilemaps: five layer records whose row pointers
// lead into the arrays of the fixture itself. Those pointers tie the fixture to its place, so it
// must not be copied or moved once built.
struct line_fixture : mix_rig {
    static constexpr int32_t line_no = 100;
    layer_line_record* rec[5];
    // Sprite groups by depth, one bit a group: masks[n] holds the groups shown just in front of
    // slot n, and masks[5] those behind all five layers.
    uint8_t masks[6] = {};
    uint16_t pixels[5][512];
    uint8_t flags[5][512];
    // The lines of a group, ended by -1.
    int32_t list[2] = {line_no, -1};

    line_fixture() {
        for (uint32_t i = 0; i < palette.size(); ++i) write_palette(i, scene_rig::palette_colour(i));
        for (int s = 0; s < 5; ++s) {
            rec[s] = &video.line_records[s];
            for (int x = 0; x < 512; ++x) {
                // Slot s uses palette indices 256 (s + 1) to 256 (s + 1) + 199, so no two slots
                // share an index. Within a row the indices repeat every 200 pixels, not at the 512
                // where the row wraps.
                pixels[s][x] = static_cast<uint16_t>(256 * (s + 1) + x % 200);
                flags[s][x] = 0x10;
            }
            layer(s, 0x10000, 0);
        }
        // Fills the decoded line tables, the sprite windows among them. A test that wants other
        // windows writes them after this point, as another decode would replace them.
        video.decode_line_controls();
        // A grey that the tests do not expect anywhere, so a column the mixer fails to write shows
        // up.
        std::fill(video.bitmap.pixels.begin(), video.bitmap.pixels.end(), 0xFF999999u);
    }
    // Points the record of slot s at its full 512-pixel row with no window and no palette offset.
    // step is 16.16 fixed point, 0x10000 being one source pixel a column. The flags start at the
    // same offset as the pixels, since the two are read side by side.
    void layer(int s, uint32_t step, uint32_t start) {
        layer_line_record& r = *rec[s];
        r.src_wrap[line_no] = pixels[s];
        r.src_end[line_no] = pixels[s] + 512;
        r.src[line_no] = pixels[s] + start;
        r.flags_wrap[line_no] = flags[s];
        r.flags[line_no] = flags[s] + start;
        r.x_frac[line_no] = 0;
        r.x_step[line_no] = step;
        r.inside[line_no] = no_window;
        r.excluded[line_no] = no_exclusion;
        r.palette_add[line_no] = 0;
    }
    // Mixes 320 columns of the line from first_slot back to slot 4; first_slot 5 leaves sprites
    // and background alone. Source sprites and output share video.bitmap, so a second call finds
    // the pixels the first one wrote.
    void mix(uint32_t first_slot) { video.mix_lines(video.bitmap, 320, list, rec, masks, 0, first_slot); }
    // Column 0 of the mix is at x = 46 in the bitmap. The alpha byte is dropped, so comparisons
    // here cover colour only.
    uint32_t out(int x) const { return video.bitmap.at(46 + x, line_no) & 0xFFFFFF; }
    // Expected colour of source pixel x of slot s. It leaves out any palette offset, so it holds
    // for records with palette_add 0.
    uint32_t colour(int s, uint32_t x) const { return scene_rig::palette_colour(pixels[s][x % 512]); }
};

}  // namespace

// Slot 3 blends through pair A at lv(0x80) = 129, and slot 4 receives at inv(0x80) = 128. White
// over white stays white: 255 x 129 >> 8 is 128, 255 x 128 >> 8 is 127, and they add up to 255. a1
// must be nonzero, or mark A would be 0 and slot 4 would not be reached.
TEST(VideoMixLines, PairAOverAnOpaqueLayer) {
    line_fixture f;
    f.alpha({0x80, 0x40, 0, 0, 0, 0, 0, 0});
    f.v().layer_blend_group[3] = 2;
    f.v().layer_blend_group[4] = 1;
    f.flags[3][7] = 0x00;   // a transparent front pixel shows the back layer alone
    f.mix(3);
    for (int x = 0; x < 320; ++x) {
        const uint32_t front = f.colour(3, static_cast<uint32_t>(x)), back = f.colour(4, static_cast<uint32_t>(x));
        // Column 7 has no front pixel, so slot 4 meets state 0 there and is copied in full instead
        // of scaled by 128.
        const uint32_t want = x == 7 ? back : add_scaled(scaled(0, front, 129), back, 128) & 0xFFFFFF;
        ASSERT_EQ(f.out(x), want) << "column " << x;
    }
}

TEST(VideoMixLines, AllLayersOffLeavesSpritesAndBackground) {
    line_fixture f;
    f.alpha({0x80, 0x40, 0, 0, 0, 0, 0, 0});
    // A sprite of group 2 drawn at columns 10-19; its group sits behind every layer.
    for (int x = 10; x < 20; ++x) {
        // A sprite pixel lies in the bitmap the mixer writes to, and the priority map beside it
        // says which groups it belongs to. A group bit in the map counts at the depth whose mask
        // holds the same bit.
        f.v().bitmap.at(46 + x, line_fixture::line_no) = 0xFFABCDEF;
        f.v().priority_map.at(46 + x, line_fixture::line_no) = 2;
    }
    f.masks[5] = 2;
    // Without a blend group the sprite replaces the pixel whole, so its own colour is what comes
    // out.
    std::fill(std::begin(f.v().sprite_blend_group), std::end(f.v().sprite_blend_group), pell_video::no_blend_group);
    f.mix(5);
    for (int x = 0; x < 320; ++x)
        ASSERT_EQ(f.out(x), x >= 10 && x < 20 ? 0xABCDEFu : scene_rig::palette_colour(0)) << "column " << x;
}

// Step 0x6000 is 0.375 of a pixel. From position 500 the fraction runs 0x6000, 0xC000, 0x12000, so
// columns 0-2 show pixel 500 and column 3 shows 501. The line covers 120 source pixels and so
// wraps past 512 to the start of the row.
TEST(VideoMixLines, ZoomedSourceAdvancesAtMostOnePixelAColumnAndWraps) {
    line_fixture f;
    f.v().layer_blend_group[4] = 0;
    f.layer(4, 0x6000, 500);
    f.mix(4);
    uint32_t pos = 500, frac = 0;
    for (int x = 0; x < 320; ++x) {
        ASSERT_EQ(f.out(x), f.colour(4, pos)) << "column " << x;
        frac += 0x6000;
        // One carry is enough, as both the fraction and the step stay below 0x10000 and their sum
        // below 0x20000.
        if (frac >= 0x10000) {
            frac &= 0xFFFF;
            pos = (pos + 1) % 512;
        }
    }
}

// Windows are half open: 20 to 200 shows columns 20 to 199, and the excluded part hides 50 to 59.
// Both slots are in group 0, so the frontmost visible pixel is copied and ends the column.
TEST(VideoMixLines, WindowsAndSpriteWindow) {
    line_fixture f;
    f.v().layer_blend_group[3] = 0;
    f.v().layer_blend_group[4] = 0;
    f.rec[3]->inside[line_fixture::line_no] = pack_window(20, 200);
    f.rec[3]->excluded[line_fixture::line_no] = pack_window(50, 60);
    // A sprite of group 1 over every column, in front of slot 3, shown only inside 100-300.
    for (int x = 0; x < 320; ++x) {
        f.v().bitmap.at(46 + x, line_fixture::line_no) = 0xFF00AA00;
        f.v().priority_map.at(46 + x, line_fixture::line_no) = 1;
    }
    f.masks[3] = 1;
    std::fill(std::begin(f.v().sprite_blend_group), std::end(f.v().sprite_blend_group), pell_video::no_blend_group);
    f.v().line_controls->sprite_inside[line_fixture::line_no] = pack_window(100, 300);
    f.mix(3);
    for (int x = 0; x < 320; ++x) {
        // Front to back: the sprite inside its window, then slot 3 inside its own and outside the
        // excluded part, then slot 4. In columns 200-299 the sprite therefore covers slot 4, as
        // slot 3 has ended.
        uint32_t want;
        if (x >= 100 && x < 300) want = 0x00AA00;
        else if (x >= 20 && x < 200 && !(x >= 50 && x < 60)) want = f.colour(3, static_cast<uint32_t>(x));
        else want = f.colour(4, static_cast<uint32_t>(x));
        ASSERT_EQ(f.out(x), want) << "column " << x;
    }
}

// The mixer walks a line layer by layer where it can and column by column where it must; both
// walks must give the same frame, to the alpha byte, and leave the same working values. Each
// variant renders two frames (the first starts from the cleared composing colour) both ways.
TEST(VideoMixLines, LayerWalkMatchesColumnWalk) {
    using namespace line_area;
    struct variant {
        const char* name;
        bool blending, flip, zoom, windows, categories;
    };
    const variant variants[] = {
        {"opaque", false, false, false, false, false},
        {"blending", true, false, false, false, false},
        {"blending, flipped", true, true, false, false, false},
        {"blending, zoomed", true, false, true, false, false},
        {"blending, windows", true, false, false, true, false},
        {"blending by category", true, false, false, false, true},
        {"everything", true, true, true, true, true},
    };
    for (const variant& v : variants) {
        scene_rig rigs[2];
        for (scene_rig& rig : rigs) {
            rig.busy_scene(v.blending);
            rig.video.flip_screen = v.flip ? 1 : 0;
            if (v.zoom)
                for (uint32_t b : {0u, 2u})
                    rig.put_lines(zoom + 0x200 * b, enable_zoom, b, 0, 255, [](uint32_t u) {
                        return static_cast<uint16_t>(((u / 40) * 0x28) << 8 | 0x80);
                    });
            if (v.windows) {
                rig.put_lines(planes, enable_planes, 0, 0, 255, [](uint32_t u) {
                    return static_cast<uint16_t>((150 + u % 50 + 48) << 8 | (30 + u % 40 + 47));
                });
                // The right edge varies by u % 8 alone because 200 + 7 + 48 = 255 is the largest
                // value its byte can hold.
                rig.put_lines(planes + 0x200, enable_planes, 1, 0, 255, [](uint32_t u) {
                    return static_cast<uint16_t>((200 + u % 8 + 48) << 8 | (180 + u % 16 + 47));
                });
                rig.show_playfield(0, 0x6113);   // pair A, inside plane 0
                rig.show_playfield(3, 0x2201);   // outside plane 1
                rig.put_lines(0x7400, enable_layer4, 2, 60, 140, [](uint32_t u) {
                    return static_cast<uint16_t>(u % 2 ? 0x0011 : 0x0032);
                });
            }
            // Every third tile has its attribute word rewritten with its usual colour, and bit 9
            // alternates between them: clear for tile 0, set for tile 3, clear for tile 6.
            if (v.categories)
                // Both categories in playfields 1 and 3: their pairs choose by pixel category.
                for (uint32_t k : {0u, 2u})
                    for (uint32_t m = 0; m < 1024; m += 3)
                        rig.write_playfield(k * 0x800 + 2 * m,
                                            static_cast<uint16_t>(scene_rig::tile_colour(k, m % 32, m / 32) | (((m / 3) & 1) << 9)));
        }
        // Only the second rig is switched to the column walk; both have the same scene.
        rigs[1].video.layer_walk = false;
        for (int frame = 0; frame < 2; ++frame) {
            rigs[0].render();
            rigs[1].render();
            const pell_video& a = rigs[0].video;
            const pell_video& b = rigs[1].video;
            ASSERT_EQ(a.bitmap.pixels.size(), b.bitmap.pixels.size());
            size_t bad = 0, first = 0;
            // Counts every difference but keeps the index of the first, which the message turns
            // into a position: index 41646 is column 46 of row 100 in the 416-wide bitmap.
            for (size_t i = 0; i < a.bitmap.pixels.size(); ++i)
                if (a.bitmap.pixels[i] != b.bitmap.pixels[i] && bad++ == 0) first = i;
            EXPECT_EQ(bad, 0u) << v.name << ", frame " << frame << ": first at " << first % 416 << ", "
                               << first / 416 << ": " << std::hex << a.bitmap.pixels[first] << " against "
                               << b.bitmap.pixels[first];
            // These values outlive the frame and feed the next one, so walks that agreed on the
            // picture but not here could still drift apart a frame later.
            EXPECT_EQ(a.blend_result, b.blend_result) << v.name << ", frame " << frame;
            EXPECT_EQ(a.pixel_state, b.pixel_state) << v.name << ", frame " << frame;
            EXPECT_EQ(a.layer_pixel_flags, b.layer_pixel_flags) << v.name << ", frame " << frame;
            for (int s = 0; s < 5; ++s) {
                EXPECT_EQ(a.layer_x[s], b.layer_x[s]) << v.name << ", slot " << s;
                // The two rigs own separate rows, so the pointers themselves differ; what must
                // agree is the offset from the start of the row.
                EXPECT_EQ(a.layer_src[s] - a.layer_src_wrap[s], b.layer_src[s] - b.layer_src_wrap[s]) << v.name << ", slot " << s;
            }
        }
    }
}

// A layer without a usable row shows nothing (and nothing of it is read); a row whose length is
// no power of two wraps at its end. Both walks of the mixer, worked out column by column here.
TEST(VideoMixLines, RowlessAndOddLengthRows) {
    for (bool by_pixel : {false, true}) {
        line_fixture rowless;
        rowless.v().layer_walk = !by_pixel;
        layer_line_record& r = *rowless.rec[3];
        // A row that ends where it starts has no pixels. The flag pointers are null as well, so
        // reading a flag of this layer would crash the test instead of passing unseen.
        r.src_end[line_fixture::line_no] = r.src_wrap[line_fixture::line_no];
        r.flags_wrap[line_fixture::line_no] = r.flags[line_fixture::line_no] = nullptr;
        rowless.mix(3);
        for (int x = 0; x < 320; ++x)
            ASSERT_EQ(rowless.out(x), rowless.colour(4, static_cast<uint32_t>(x))) << "rowless, column " << x << ", by pixel " << by_pixel;

        line_fixture odd;
        odd.v().layer_walk = !by_pixel;
        // Starting at 250 in a row of 300, columns 0-49 show pixels 250-299 and column 50 shows
        // pixel 0. The shorter end has to be set after layer(), which puts it at 512.
        odd.layer(3, 0x10000, 250);
        odd.rec[3]->src_end[line_fixture::line_no] = odd.pixels[3] + 300;
        // Flags below 0x10 make every fifth pixel transparent, so the flags have to wrap at 300
        // together with the pixels for the back layer to show in the right columns.
        for (int x = 0; x < 300; x += 5) odd.flags[3][x] = 0x0F;
        odd.mix(3);
        for (int x = 0; x < 320; ++x) {
            const uint32_t at = (250u + static_cast<uint32_t>(x)) % 300;
            const uint32_t want = at % 5 == 0 ? odd.colour(4, static_cast<uint32_t>(x)) : odd.colour(3, at);
            ASSERT_EQ(odd.out(x), want) << "odd length, column " << x << ", by pixel " << by_pixel;
        }
    }
}

// The chunk walk against the layer walk and the column walk: the same frames, to the alpha
// byte, and the same saved state after each.
namespace {

enum class walk { chunks, layers, columns };

// Chunks and layers differ in chunk_mix alone, as layer_walk is on for both; columns turns both
// off.
void choose_walk(pell_video& v, walk how) {
    v.chunk_mix = how == walk::chunks;
    v.layer_walk = how != walk::columns;
}

// Everything save_state writes, as bytes, so a comparison covers all saved values without naming
// them.
std::vector<uint8_t> saved_state(const pell_video& v) {
    state_writer w;
    v.save_state(w);
    return w.bytes;
}

// Index of the first pixel that differs, or -1.
int64_t first_difference(const mv::bitmap<uint32_t>& a, const mv::bitmap<uint32_t>& b) {
    // The two bitmaps are expected to have the same size: -1 says that all of a was matched, not
    // that b ends there too.
    const auto m = std::mismatch(a.pixels.begin(), a.pixels.end(), b.pixels.begin(), b.pixels.end());
    return m.first == a.pixels.end() ? -1 : m.first - a.pixels.begin();
}

struct busy_variant {
    const char* name;
    bool blending, flip, zoom, windows, categories;
    uint16_t sprite_blend, sprite_priority;   // 0: the busy frame's own
};

// Applies the variant on top of busy_scene, which comes first so that the variant's line words and
// tiles are the ones left standing.
void vary_busy_scene(scene_rig& rig, const busy_variant& v) {
    using namespace line_area;
    rig.busy_scene(v.blending);
    rig.video.flip_screen = v.flip ? 1 : 0;
    if (v.zoom)
        // X zoom on playfields 1 and 3 in bands of 40 lines, from none to 0x28 steps less.
        for (uint32_t b : {0u, 2u})
            rig.put_lines(zoom + 0x200 * b, enable_zoom, b, 0, 255,
                          [](uint32_t u) { return static_cast<uint16_t>(((u / 40) * 0x28) << 8 | 0x80); });
    if (v.windows) {
        // The same windows as in the test above with the edge offsets added in: 198 is 150 + 48
        // and 77 is 30 + 47.
        rig.put_lines(planes, enable_planes, 0, 0, 255,
                      [](uint32_t u) { return static_cast<uint16_t>((198 + u % 50) << 8 | (77 + u % 40)); });
        rig.put_lines(planes + 0x200, enable_planes, 1, 0, 255,
                      [](uint32_t u) { return static_cast<uint16_t>((248 + u % 8) << 8 | (227 + u % 16)); });
        rig.show_playfield(0, 0x6113);   // pair A, inside plane 0
        rig.show_playfield(3, 0x2201);   // outside plane 1
        // The sprites inside plane 0 on odd lines, outside planes 0 and 1 on even ones.
        rig.put_lines(0x7400, enable_layer4, 2, 60, 140, [](uint32_t u) { return static_cast<uint16_t>(u % 2 ? 0x0011 : 0x0032); });
    }
    if (v.categories)
        for (uint32_t k : {0u, 2u})
            for (uint32_t m = 0; m < 1024; m += 3)
                rig.write_playfield(k * 0x800 + 2 * m,
                                    static_cast<uint16_t>(scene_rig::tile_colour(k, m % 32, m / 32) | (((m / 3) & 1) << 9)));
    if (v.sprite_blend) rig.put_lines(sprite_blend, enable_sprite_blend, 0, v.sprite_blend);
    if (v.sprite_priority) rig.put_lines(sprite_priority, enable_layer4, 3, v.sprite_priority);
}

}  // namespace

TEST(VideoMixLines, ChunkWalkMatchesTheOtherWalksOnBusyFrames) {
    const busy_variant variants[] = {
        {"opaque", false, false, false, false, false, 0, 0},
        {"blending", true, false, false, false, false, 0, 0},
        {"blending, flipped", true, true, false, false, false, 0, 0},
        {"blending, zoomed", true, false, true, false, false, 0, 0},
        {"blending, windows", true, false, false, true, false, 0, 0},
        {"blending by category", true, false, false, false, true, 0, 0},
        // Groups 0 and 1 share a slot, 2 and 3 another; they blend through D, A and A.
        {"sprites sharing slots, through D and A", true, false, false, false, false, 0x0016, 0x3311},
        {"everything", true, true, true, true, true, 0x0016, 0x3311},
    };
    // Index 0 is the reference: the layer and column walks are each compared with the chunk walk,
    // so a fault in it shows as two failures.
    const walk walks[3] = {walk::chunks, walk::layers, walk::columns};
    const char* const walk_names[3] = {"chunks", "layers", "columns"};
    for (const busy_variant& v : variants) {
        scene_rig rigs[3];
        for (int i = 0; i < 3; ++i) {
            vary_busy_scene(rigs[i], v);
            choose_walk(rigs[i].video, walks[i]);
        }
        // The first frame starts from the cleared composing colour, whose alpha byte is 0.
        for (int frame = 0; frame < 3; ++frame) {
            for (scene_rig& rig : rigs) rig.render();
            for (int i = 1; i < 3; ++i) {
                const int64_t at = first_difference(rigs[0].video.bitmap, rigs[i].video.bitmap);
                EXPECT_EQ(at, -1) << v.name << ", frame " << frame << ", against " << walk_names[i] << ": column "
                                  << at % 416 << ", row " << at / 416;
                EXPECT_TRUE(saved_state(rigs[0].video) == saved_state(rigs[i].video))
                    << v.name << ", frame " << frame << ", against " << walk_names[i];
            }
        }
        // The lower bound applies where the wide paths are available; elsewhere the frame
        // comparisons are still made. 400 is more than the 256 lines of one frame, so the count
        // has to build up over the three.
        if (pell_video::wide_paths_ready()) {
            EXPECT_GT(rigs[0].video.chunk_mixed_lines, 400u) << v.name;
        }
        // Keeps the comparison meaningful: if another rig had used the chunk walk, equal frames
        // would prove nothing.
        EXPECT_EQ(rigs[1].video.chunk_mixed_lines, 0u) << v.name;
        EXPECT_EQ(rigs[2].video.chunk_mixed_lines, 0u) << v.name;
    }
}

// Line groups one after another whose blend levels change, come back and change again: each
// group's chunk walk blends with its own levels, as the layer walk does.
TEST(VideoMixLines, ChunkWalkFollowsTheBlendLevelsOfEachGroup) {
    // Pair A's front level: three levels that come back, then more than the mixer keeps at once.
    const uint8_t order[] = {0x80, 0x20, 0x80, 0xC0, 0x20, 0xC0, 0xC0, 0x80,
                             0x10, 0x30, 0x50, 0x70, 0x90, 0x80, 0x10, 0x90};
    line_fixture rigs[2];
    choose_walk(rigs[0].v(), walk::chunks);
    choose_walk(rigs[1].v(), walk::layers);
    for (line_fixture& f : rigs) {
        f.v().layer_blend_group[3] = 2;   // pair A over an opaque layer
        f.v().layer_blend_group[4] = 1;
        std::fill(std::begin(f.v().sprite_blend_group), std::end(f.v().sprite_blend_group), pell_video::no_blend_group);
    }
    for (size_t step = 0; step < std::size(order); ++step) {
        const uint64_t before = rigs[0].v().chunk_mixed_lines;
        for (line_fixture& f : rigs) {
            // Changes a0 and with it L8 and L0. A walk still using the levels of an earlier group
            // would miss the expected colours below.
            f.alpha({order[step], 0x40, 0, 0, 0, 0, 0, 0});
            // The composing colour carries over from one group to the next, so it is set to the
            // same opaque black on both rigs.
            f.v().blend_result = 0xFF000000u;
            f.mix(3);
        }
        // Compared with the count before this step, so every group on its own must have gone
        // through the chunk walk at least once.
        if (pell_video::wide_paths_ready()) {
            EXPECT_GT(rigs[0].v().chunk_mixed_lines, before) << "group " << step;
        }
        for (const line_fixture& f : rigs)
            for (int x = 0; x < 320; ++x) {
                const uint32_t front = f.colour(3, static_cast<uint32_t>(x)), back = f.colour(4, static_cast<uint32_t>(x));
                // For 0x20 the front is scaled by 33 and the back by 224. The expected colour
                // comes from the formulas, so two walks that agree on a wrong value still fail.
                const uint32_t want = add_scaled(scaled(0, front, lv(order[step])), back, inv(order[step])) & 0xFFFFFF;
                ASSERT_EQ(f.out(x), want) << "group " << step << ", column " << x << ", chunk walk " << (&f == &rigs[0]);
            }
    }
}

// Lines made at random from a seed: layers in every blend group, zoomed and unzoomed, rows that
// wrap at any length or are missing, windows, palette offsets, sprite groups alone and sharing a
// slot, blending or not, bitmap pixels of any alpha byte, the composing colour with alpha 0 or
// 0xFF, marks in the priority map, and widths that end within a chunk. Two lines a group.
TEST(VideoMixLines, ChunkWalkMatchesTheOtherWalksOnRandomLines) {
    constexpr int32_t lines[2] = {line_fixture::line_no, line_fixture::line_no + 1};
    line_fixture rigs[3];
    const walk walks[3] = {walk::chunks, walk::layers, walk::columns};
    for (int i = 0; i < 3; ++i) {
        choose_walk(rigs[i].v(), walks[i]);
        for (int s = 0; s < 5; ++s) {
            // Both lines read the slot's arrays.
            rigs[i].rec[s]->src_wrap[lines[1]] = rigs[i].pixels[s];
            rigs[i].rec[s]->flags_wrap[lines[1]] = rigs[i].flags[s];
        }
    }
    int chunk_cases = 0;
    constexpr int cases = 400;
    for (int c = 0; c < cases; ++c) {
        int32_t columns = 320;
        uint32_t first_slot = 0;
        const uint64_t before = rigs[0].v().chunk_mixed_lines;
        for (line_fixture& f : rigs) {
            // All three rigs draw from the same seed and so get the same lines, provided each
            // makes its draws in the same order and number. The + 1 keeps the seed from being 0, a
            // value the shifts and xors below would never leave.
            uint32_t seed = 0x9E3779B9u * static_cast<uint32_t>(c + 1);
            auto next = [&seed] {
                seed ^= seed << 13;
                seed ^= seed >> 17;
                seed ^= seed << 5;
                return seed;
            };
            auto chance = [&next](uint32_t in) { return next() % in == 0; };
            pell_video& v = f.v();
            uint8_t a[8];
            // About a third of the bytes are 0, a third 255 and a third anything, so hidden pairs
            // and missing marks turn up often.
            for (uint8_t& b : a) b = static_cast<uint8_t>(chance(3) ? 0 : chance(2) ? 255 : next());
            f.alpha({a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]});
            // 0 to 5, where 5 mixes no layer at all.
            first_slot = next() % 6;
            for (uint8_t& g : v.layer_blend_group) g = static_cast<uint8_t>(next() % 8);
            std::fill(std::begin(v.sprite_blend_group), std::end(v.sprite_blend_group), pell_video::no_blend_group);
            const uint8_t rows[4] = {pell_video::no_blend_group, 2, 3, 5};
            // Set for pixels of one sprite group alone; pixels in several groups at once keep
            // no_blend_group.
            for (uint32_t sg : {1u, 2u, 4u, 8u}) v.sprite_blend_group[sg] = rows[next() % 4];
            std::fill(std::begin(f.masks), std::end(f.masks), uint8_t{0});
            // Each group lands in at most one mask, and one time in four in none, so its pixels
            // are then not shown. Several groups may land in the same mask and share a slot.
            for (uint32_t g = 0; g < 4; ++g)
                if (!chance(4)) f.masks[next() % 6] |= static_cast<uint8_t>(1u << g);
            for (int s = 0; s < 5; ++s) {
                // Runs of pixels of one kind, as tiles make them: transparent, or shown in
                // either category, or flags below 0x10.
                const uint8_t kinds[6] = {0x00, 0x0F, 0x10, 0x11, 0x30, 0x21};
                for (int x = 0; x < 512;) {
                    const uint8_t kind = kinds[next() % 6];
                    for (int n = 1 + static_cast<int>(next() % 16); n > 0 && x < 512; --n, ++x) {
                        f.flags[s][x] = kind;
                        f.pixels[s][x] = static_cast<uint16_t>(next());
                    }
                }
                for (int32_t line : lines) {
                    layer_line_record& r = *f.rec[s];
                    // 200 to 511 pixels in one case of four, otherwise the whole 512.
                    const uint32_t length = chance(4) ? 200 + next() % 312 : 512;
                    const uint32_t start = next() % 512;   // past the row's end: no usable row
                    r.src_wrap[line] = f.pixels[s];
                    r.flags_wrap[line] = f.flags[s];
                    r.src_end[line] = chance(20) ? f.pixels[s] : f.pixels[s] + length;
                    r.src[line] = f.pixels[s] + start;
                    r.flags[line] = f.flags[s] + start;
                    r.x_frac[line] = next() & 0xFFFF;
                    // 0x4000 to 0x10000, both ends included: from a quarter of a pixel a column to
                    // a whole one and no further.
                    r.x_step[line] = chance(3) ? 0x4000 + next() % 0xC001 : 0x10000;
                    // The edges are drawn independently from 0 to 329, so a window may be empty,
                    // have its right edge before its left, or reach past the last column.
                    r.inside[line] = chance(3) ? pack_window(static_cast<int32_t>(next() % 330), static_cast<int32_t>(next() % 330)) : no_window;
                    r.excluded[line] = chance(3) ? pack_window(static_cast<int32_t>(next() % 330), static_cast<int32_t>(next() % 330)) : no_exclusion;
                    r.palette_add[line] = static_cast<uint16_t>((next() % 512) * 16);
                }
            }
            for (int32_t line : lines) {
                v.line_controls->sprite_inside[line] = chance(3) ? pack_window(static_cast<int32_t>(next() % 330), static_cast<int32_t>(next() % 330)) : no_window;
                v.line_controls->sprite_excluded[line] = chance(3) ? pack_window(static_cast<int32_t>(next() % 330), static_cast<int32_t>(next() % 330)) : no_exclusion;
                for (int x = 0; x < 416;) {
                    // Half of the runs have no sprite; the others take any combination of the four
                    // group bits, none included.
                    const uint8_t groups = static_cast<uint8_t>(chance(2) ? 0 : next() % 16);
                    for (int n = 1 + static_cast<int>(next() % 12); n > 0 && x < 416; --n, ++x) {
                        v.priority_map.at(x, line) = groups;
                        v.bitmap.at(x, line) = chance(8) ? next() : next() | 0xFF000000u;
                    }
                }
                if (chance(10)) v.priority_map.at(46 + static_cast<int32_t>(next() % 320), line) |= 0x20;   // a blend mark
            }
            // Start values of the working state are random too, so a walk that relied on them
            // being cleared would differ from the others.
            v.blend_result = chance(6) ? next() & 0xFFFFFF : next() | 0xFF000000u;
            v.pixel_state = static_cast<uint8_t>(next());
            v.layer_pixel_flags = static_cast<uint8_t>(next());
            // A quarter of the cases end anywhere from 1 to 320 columns, which leaves part of a
            // chunk at the end of the line.
            columns = chance(4) ? 1 + static_cast<int32_t>(next() % 320) : 320;
        }
        const int32_t list[3] = {lines[0], lines[1], -1};
        for (line_fixture& f : rigs) f.v().mix_lines(f.v().bitmap, columns, list, f.rec, f.masks, 0, first_slot);
        // Counts a case when at least one of its lines took the chunk walk, for the check after
        // the loop.
        if (rigs[0].v().chunk_mixed_lines > before) ++chunk_cases;
        for (int i = 1; i < 3; ++i) {
            // The whole bitmap is compared, so a walk that writes outside the requested columns or
            // lines is caught as well.
            const int64_t at = first_difference(rigs[0].v().bitmap, rigs[i].v().bitmap);
            ASSERT_EQ(at, -1) << "case " << c << ", against walk " << i << ": column " << at % 416 << ", row " << at / 416;
            ASSERT_TRUE(saved_state(rigs[0].v()) == saved_state(rigs[i].v())) << "case " << c << ", against walk " << i;
        }
    }
    if (pell_video::wide_paths_ready()) {
        // Guards against a test that passes because the chunk walk was hardly used: more than half
        // of the 400 cases must have gone through it.
        EXPECT_GT(chunk_cases, cases / 2);
    }
}
