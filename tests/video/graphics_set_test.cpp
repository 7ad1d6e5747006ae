#include <gtest/gtest.h>

#include "support/video_rig.h"
#include "video/graphics_set.h"

namespace {

uint8_t pixel_of(mv::graphics_set& set, uint32_t element, int x, int y) {
    const uint8_t* p = set.element(element);
    return p[y * set.row_stride + x];
}

}  // namespace

TEST(VideoGfx, CharacterAndPixelLayerDecodeWhatWasPacked) {
    video_rig rig;
    rig.start();
    for (uint32_t e : {0u, 5u, 255u})
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) pack_character_pixel(rig.charset.data(), e, x, y, test_pen(e, x, y, 15));
    for (uint32_t e : {0u, 1000u, 2047u})
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) pack_character_pixel(rig.pixel.data(), e, x, y, test_pen(e, x, y, 15));
    for (auto [set, elements] : {std::pair{rig.video.charset_set.get(), std::vector<uint32_t>{0, 5, 255}},
                                 std::pair{rig.video.pixel_set.get(), std::vector<uint32_t>{0, 1000, 2047}}})
        for (uint32_t e : elements)
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x)
                    ASSERT_EQ(pixel_of(*set, e, x, y), test_pen(e, x, y, 15)) << "element " << e << " at " << x << "," << y;
}

// Low planes alone (high planes zero) and high planes alone (low planes zero), for sprites and tiles.
TEST(VideoGfx, SixteenBySixteenLayoutsDecodeWhatWasPacked) {
    struct layout_case {
        const char* name;
        bool sprites;
        bool high;
    };
    const layout_case cases[] = {
        {"sprite low planes", true, false},
        {"sprite high planes", true, true},
        {"tile low planes", false, false},
        {"tile high planes", false, true},
    };
    for (const auto& c : cases) {
        video_rig rig;
        auto& rom = c.sprites ? (c.high ? rig.regions.sprite_high : rig.regions.sprite_low)
                              : (c.high ? rig.regions.tile_high : rig.regions.tile_low);
        const uint32_t n = c.sprites ? video_rig::sprite_elements : video_rig::tile_elements;
        for (uint32_t e = 0; e < n; ++e)
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 16; ++x) {
                    const uint8_t pen = test_pen(e, x, y, c.high ? 3 : 15);
                    if (!c.high) pack_low_planes(rom, e, x, y, pen);
                    else if (c.sprites) pack_sprite_high(rom, e, x, y, static_cast<uint8_t>(pen << 4));
                    else pack_tile_high(rom, e, x, y, static_cast<uint8_t>(pen << 4));
                }
        rig.start();
        auto& set = c.sprites ? *rig.video.sprite_set : *rig.video.tile_set;
        for (uint32_t e = 0; e < n; ++e)
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 16; ++x) {
                    const uint8_t want = c.high ? static_cast<uint8_t>(test_pen(e, x, y, 3) << 4) : test_pen(e, x, y, 15);
                    ASSERT_EQ(pixel_of(set, e, x, y), want) << c.name << " element " << e << " at " << x << "," << y;
                }
    }
}

// The merge keeps the low nibble of the low planes and bits 4-5 of the high planes.
TEST(VideoGfx, MergedPixelTakesLowNibbleAndHighBits) {
    video_rig rig;
    pack_all_tile_pens(rig);
    for (uint32_t e = 0; e < video_rig::sprite_elements; ++e)
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                const uint8_t pen = test_pen(e, x, y, 63);
                pack_low_planes(rig.regions.sprite_low, e, x, y, static_cast<uint8_t>(63 - pen));
                pack_sprite_high(rig.regions.sprite_high, e, x, y, static_cast<uint8_t>(63 - pen));
            }
    rig.start();
    for (uint32_t e = 0; e < video_rig::tile_elements; ++e)
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                ASSERT_EQ(pixel_of(*rig.video.tile_set, e, x, y), test_pen(e, x, y, 63)) << "tile " << e;
                ASSERT_EQ(pixel_of(*rig.video.sprite_set, e, x, y), 63 - test_pen(e, x, y, 63)) << "sprite " << e;
            }
    // The high sets are gone and the merged sets read their bytes in place.
    EXPECT_EQ(rig.video.sets[4], nullptr);
    EXPECT_EQ(rig.video.sets[5], nullptr);
    EXPECT_TRUE(rig.video.tile_set->raw);
    EXPECT_EQ(rig.video.tile_set->colour_granularity, 16);
    EXPECT_EQ(rig.video.sprite_set->colour_granularity, 16);
}

TEST(VideoGfx, ElementCountsComeFromRegionLengths) {
    video_rig rig;
    rig.regions.sprite_low.assign(0xD00000, 0);
    rig.regions.sprite_high.assign(0x680000, 0);
    rig.regions.tile_low.assign(0x600000, 0);
    rig.regions.tile_high.assign(0x300000, 0);
    rig.start();
    EXPECT_EQ(rig.video.sprite_set->count, 106496u);
    EXPECT_EQ(rig.video.tile_set->count, 49152u);
    EXPECT_EQ(rig.video.charset_set->count, 256u);
    EXPECT_EQ(rig.video.pixel_set->count, 2048u);
    EXPECT_EQ(rig.video.tile_opaque[0].size(), 49152u);
}

TEST(VideoGfx, CharacterWriteMarksOnlyItsElement) {
    video_rig rig;
    rig.start();
    auto& set = *rig.video.charset_set;
    for (uint32_t e = 0; e < set.count; ++e) set.element(e);   // decode everything once
    for (uint32_t word = 5 * 16; word < 6 * 16; ++word) {
        const uint64_t serial = set.serial;
        rig.write_charset(word, 0x1234);
        EXPECT_EQ(set.serial, serial + 1) << "word " << word;
        for (uint32_t e = 0; e < set.count; ++e) ASSERT_EQ(set.dirty[e], e == 5 ? 1 : 0) << "word " << word;
    }
    // The next read decodes from the RAM as it is now: both words of each row hold 0x1234.
    EXPECT_EQ(pixel_of(set, 5, 0, 3), 4);    // W1 bits 0-3
    EXPECT_EQ(pixel_of(set, 5, 3, 3), 1);    // W1 bits 12-15
    EXPECT_EQ(pixel_of(set, 5, 4, 3), 4);    // W0 bits 0-3
    EXPECT_EQ(set.dirty[5], 0);
}

TEST(VideoGfx, WritesBeyondTheLastElementAreIgnored) {
    video_rig rig;
    rig.start();
    const uint64_t serial = rig.video.pixel_set->serial;
    rig.video.pixel_ram_written(0x8000);          // element 2048
    rig.video.charset_ram_written(0x1000);        // element 256
    EXPECT_EQ(rig.video.pixel_set->serial, serial);
    EXPECT_EQ(rig.video.charset_set->serial, 1u);
}

TEST(VideoGfx, SetSourceRepointsRawSetsAndDirtiesDecodedOnes) {
    uint8_t a[4] = {1, 2, 3, 4}, b[4] = {5, 6, 7, 8};
    mv::graphics_set raw(raw_test_layout(2, 1, 2), a, sizeof a, 1, 0);
    EXPECT_EQ(raw.colour_granularity, 256);
    uint32_t c = 1;
    EXPECT_EQ(raw.element(c)[0], 3);
    raw.set_source(b);
    c = 1;
    EXPECT_EQ(raw.element(c)[0], 7);
    EXPECT_EQ(raw.serial, 1u);

    // One plane, 4 x 1 pixels, rows not on byte boundaries: bit offsets read MSB first.
    mv::graphics_layout bits;
    bits.width = 4;
    bits.height = 2;
    bits.count = mv::region_fraction(1, 1);
    bits.plane_count = 1;
    for (int i = 0; i < 4; ++i) bits.x_offsets[i] = i;
    bits.y_offsets[1] = 4;
    bits.element_bits = 8;
    uint8_t src[2] = {0xA5, 0x0F};
    mv::graphics_set decoded(bits, src, sizeof src, 1, 0);
    EXPECT_EQ(decoded.count, 2u);
    c = 0;
    const uint8_t* p = decoded.element(c);
    const uint8_t want0[8] = {1, 0, 1, 0, 0, 1, 0, 1};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(p[i], want0[i]) << "pixel " << i;
    uint8_t other[2] = {0xFF, 0x00};
    decoded.set_source(other);
    EXPECT_EQ(decoded.dirty[0], 1);
    EXPECT_EQ(decoded.dirty[1], 1);
    c = 1;
    p = decoded.element(c);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(p[i], 0) << "pixel " << i;
}

// A count given as a fraction of the region, and codes past the end wrap.
TEST(VideoGfx, FractionCountsAndWrappedCodes) {
    std::vector<uint8_t> rom(128 * 10, 0);
    mv::graphics_layout half;
    half.width = 1;
    half.height = 1;
    half.count = mv::region_fraction(1, 2);
    half.plane_count = 1;
    half.element_bits = 1024;
    mv::graphics_set set(half, rom.data(), rom.size(), 1, 0);
    EXPECT_EQ(set.count, 5u);
    uint32_t c = 12;
    set.element(c);
    EXPECT_EQ(c, 2u);
}

namespace {

// Merged pixels of both sets after a start, with the merge taking the ROM bytes directly or not.
std::vector<uint8_t> merged_pixels(video_rig& rig, bool from_rom_bytes) {
    merge_known_layouts = from_rom_bytes;
    rig.start();
    merge_known_layouts = true;
    std::vector<uint8_t> all;
    for (const mv::graphics_set* set : {rig.video.sprite_set.get(), rig.video.tile_set.get()})
        all.insert(all.end(), set->pixels, set->pixels + size_t(set->count) * set->element_stride);
    return all;
}

}  // namespace

// Every byte value in every place of a row, upper planes that end before the lower ones, and
// lower planes whose last element is cut short: merging from the ROM bytes gives the pixels the
// decoders give. The elements taken from the ROM bytes are those both regions hold whole (a
// lower element is 128 bytes, an upper one 64), counted over both sets.
TEST(VideoGfx, MergingFromTheRomBytesGivesTheDecodersPixels) {
    const struct {
        const char* what;
        size_t sprite_low, sprite_high, tile_low, tile_high;
        uint64_t from_rom_bytes;
    } cases[] = {
        {"whole elements", 300 * 128, 300 * 64, 300 * 128, 300 * 64, 300 + 300},
        {"fewer upper elements", 300 * 128, 200 * 64 + 17, 300 * 128, 100 * 64, 200 + 100},
        {"a lower element cut short", 300 * 128 + 77, 301 * 64, 300 * 128 + 1, 301 * 64, 300 + 300},
    };
    for (const auto& c : cases) {
        video_rig rig;
        uint32_t x = 12345;
        auto fill = [&](rom_vector<uint8_t>& rom, size_t size) {
            rom.assign(size, 0);
            for (auto& b : rom) {
                x = x * 1664525u + 1013904223u;
                b = static_cast<uint8_t>(x >> 24);
            }
        };
        fill(rig.regions.sprite_low, c.sprite_low);
        fill(rig.regions.sprite_high, c.sprite_high);
        fill(rig.regions.tile_low, c.tile_low);
        fill(rig.regions.tile_high, c.tile_high);
        const uint64_t before = elements_merged_from_rom_bytes;
        const std::vector<uint8_t> decoded = merged_pixels(rig, false);
        EXPECT_EQ(elements_merged_from_rom_bytes, before) << c.what << ": switched off";
        const std::vector<uint8_t> direct = merged_pixels(rig, true);
        EXPECT_EQ(elements_merged_from_rom_bytes - before, c.from_rom_bytes) << c.what;
        ASSERT_EQ(direct.size(), decoded.size()) << c.what;
        EXPECT_TRUE(direct == decoded) << c.what;
    }
}
