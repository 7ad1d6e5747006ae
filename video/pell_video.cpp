/*
 * Sets up and keeps current the graphics behind a tile and sprite display: it lays out the element
 * sets, merges split ROM planes into one byte per pixel, builds the tilemaps and passes RAM writes
 * on to them. Control enters at start, which builds the sets, merges or reuses the ROM pixels, and
 * then calls video_start for the tilemaps, buffers and opacity table. After that the *_written
 * methods turn a RAM word number into the tile, element or colour it affects. The merged pixels
 * and their serial survive release, so a later start with the same ROM regions skips the decoding.
 */
#include "video/pell_video.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

using mv::graphics_layout;

// Size, count, planes and rows; each layout then places its planes and columns.
constexpr graphics_layout base_layout(uint16_t size, uint32_t count, uint16_t planes,
                                      uint32_t row_bits, uint32_t element_bits) {
    // The offsets not set here stay zero, and the layouts below count on that: a plane they leave
    // out reads at offset 0.
    graphics_layout l;
    l.width = l.height = size;
    l.count = count;
    l.plane_count = planes;
    for (uint32_t i = 0; i < size; ++i) l.y_offsets[i] = row_bits * i;
    l.element_bits = element_bits;
    return l;
}

// Rows of two 16-bit words; pixel n is bits 4n..4n+3 of the second word, then of the first.
constexpr graphics_layout character_layout(uint32_t count) {
    graphics_layout l = base_layout(8, count, 4, 32, 256);
    // Offsets count from the top bit of byte 0, so pixel 0 at 20 is the low nibble of byte 2,
    // which is bits 0-3 of the second little-endian word. Pixel 4 at 4 is the low nibble of byte
    // 0.
    const uint32_t xs[] = {20, 16, 28, 24, 4, 0, 12, 8};
    for (uint32_t i = 0; i < 4; ++i) l.plane_offsets[i] = i;
    for (int i = 0; i < 8; ++i) l.x_offsets[i] = xs[i];
    return l;
}

// Two 4-bit pixels per byte, the even pixel in the low nibble.
constexpr graphics_layout low_planes_layout() {
    // The count is a fraction of 1/1, so it follows the length of the ROM region. An element takes
    // 1024 bits, or 128 bytes.
    graphics_layout l = base_layout(16, mv::region_fraction(1, 1), 4, 64, 1024);
    for (uint32_t i = 0; i < 4; ++i) l.plane_offsets[i] = i;
    // Pixel 0 gets offset 4, the low nibble of byte 0; pixel 3 gets offset 8, the high nibble of
    // byte 1.
    for (uint32_t i = 0; i < 16; ++i) l.x_offsets[i] = 8u * (i / 2) + ((i & 1) ? 0 : 4);
    return l;
}

// Pen bits 5 and 4 from bit x of bytes 1 and 0 (pixels 0-7) or bytes 3 and 2 (pixels 8-15).
// The four remaining planes repeat bit 4 and are dropped by the merge.
constexpr graphics_layout tile_high_layout() {
    graphics_layout l = base_layout(16, mv::region_fraction(1, 1), 6, 32, 512);
    // Plane 0 gives pen bit 5, so it alone is moved on by a byte. Pixel 0 reads bit address 7 + 8
    // = 15, the lowest bit of byte 1, for pen bit 5, and address 7, the lowest bit of byte 0, for
    // pen bit 4.
    l.plane_offsets[0] = 8;
    for (uint32_t i = 0; i < 8; ++i) l.x_offsets[i] = 7u - i;
    for (uint32_t i = 8; i < 16; ++i) l.x_offsets[i] = 23u - (i - 8);
    return l;
}

// Four pixels per byte: pixel 4k + j takes bits 2j + 1 (pen bit 5) and 2j (pen bit 4) of byte k.
constexpr graphics_layout sprite_high_layout() {
    graphics_layout l = base_layout(16, mv::region_fraction(1, 1), 6, 32, 512);
    // Plane 1 gives pen bit 4 and sits one address after plane 0, which is one bit lower in the
    // byte. Pixel 5 has x offset 8 + 6 - 2 = 12, so it takes bits 3 and 2 of byte 1.
    l.plane_offsets[1] = 1;
    for (uint32_t i = 0; i < 16; ++i) l.x_offsets[i] = 8u * (i / 4) + 6 - 2u * (i % 4);
    return l;
}

// Whether a set decodes by exactly this layout (its count aside, which follows the region).
bool has_layout(const mv::graphics_set& set, const graphics_layout& l) {
    // A raw set has no planes to match. Settling the sizes first also keeps the loops below within
    // the offsets that the layout fills in.
    if (set.raw || set.width != l.width || set.height != l.height || set.plane_count != l.plane_count ||
        set.element_bits != l.element_bits)
        return false;
    for (uint32_t p = 0; p < set.plane_count; ++p)
        if (set.plane_offsets[p] != l.plane_offsets[p]) return false;
    for (uint32_t x = 0; x < set.width; ++x)
        if (set.x_offsets[x] != l.x_offsets[x]) return false;
    for (uint32_t y = 0; y < set.height; ++y)
        if (set.y_offsets[y] != l.y_offsets[y]) return false;
    return true;
}

// The merge of this board's planes, row by row from the ROM bytes. A row of the low planes is
// eight bytes of two pixels each; a row of the upper planes is four bytes. Each table turns one
// byte into the pixels it gives, one byte a pixel, the leftmost lowest.
enum class upper_form { none, sprites, tiles };

// Lookup tables indexed by a ROM byte. Each entry holds pixels already in output order, so a row
// is built with shifts and ORs instead of bit by bit.
struct merge_tables {
    uint16_t low_pair[256];       // the byte's two 4-bit pixels
    uint32_t sprite_quad[256];    // four pixels' bits 5 and 4, from bit pairs 1-0, 3-2, 5-4, 7-6
    uint64_t tile_bits[256];      // bit i of the byte as byte i (0 or 1)
};

// Worked entries: low_pair[0xA3] is 0x0A03, pixel 3 then pixel 10; sprite_quad[0xE4] is
// 0x30201000, pens 0x00, 0x10, 0x20, 0x30 from left to right; tile_bits[0x81] has 1 in bytes 0 and
// 7.
constexpr merge_tables make_merge_tables() {
    merge_tables t{};
    for (uint32_t v = 0; v < 256; ++v) {
        t.low_pair[v] = static_cast<uint16_t>((v & 15) | (v >> 4) << 8);
        for (uint32_t j = 0; j < 4; ++j) t.sprite_quad[v] |= ((v >> (2 * j)) & 3u) << 4 << (8 * j);
        for (uint32_t i = 0; i < 8; ++i) t.tile_bits[v] |= uint64_t((v >> i) & 1) << (8 * i);
    }
    return t;
}
// Built at compile time, so the merge has no set-up step and no order of initialisation to
// respect.
constexpr merge_tables merge_table = make_merge_tables();

// The lowest byte of a word must land first in memory for the leftmost pixel to come first when
// merge_element copies the word out.
static_assert(std::endian::native == std::endian::little, "a row's pixels are built in a little-endian word");

// Turns four bytes into eight pixels of 0-15, one per byte of the result, leaving the upper nibble
// of each byte clear for the upper planes to be ORed in.
uint64_t low_pixels(const uint8_t* in) {
    const auto& t = merge_table.low_pair;
    return uint64_t(t[in[0]]) | uint64_t(t[in[1]]) << 16 | uint64_t(t[in[2]]) << 32 | uint64_t(t[in[3]]) << 48;
}

// Merges one 16 x 16 element: reads 128 bytes of low planes and 64 of upper planes and writes 256
// pixels. The caller checks that both sources hold that much, and any form other than sprites is
// taken as tiles.
void merge_element(upper_form form, const uint8_t* low, const uint8_t* high, uint8_t* out) {
    for (int y = 0; y < 16; ++y, low += 8, high += 4, out += 16) {
        uint64_t upper_left, upper_right;
        if (form == upper_form::sprites) {
            upper_left = uint64_t(merge_table.sprite_quad[high[0]]) | uint64_t(merge_table.sprite_quad[high[1]]) << 32;
            upper_right = uint64_t(merge_table.sprite_quad[high[2]]) | uint64_t(merge_table.sprite_quad[high[3]]) << 32;
        } else {
            // Each table byte is 0 or 1, so shifting the whole word by 5 or 4 makes it 0x20 or
            // 0x10 without spilling into the next pixel.
            upper_left = merge_table.tile_bits[high[1]] << 5 | merge_table.tile_bits[high[0]] << 4;
            upper_right = merge_table.tile_bits[high[3]] << 5 | merge_table.tile_bits[high[2]] << 4;
        }
        const uint64_t left = low_pixels(low) | upper_left, right = low_pixels(low + 4) | upper_right;
        std::memcpy(out, &left, 8);
        std::memcpy(out + 8, &right, 8);
    }
}

constexpr pell_video_config default_config = {0, 0, 0};
constexpr pell_video_config ironclash_config = {10, 0, 2};

// Only this game's row is known; every other id falls back to the default record.
const pell_video_config* config_for(uint32_t id) {
    // start sets game_id to 10, so a normal start gets the first of these records.
    return id == 10 ? &ironclash_config : &default_config;
}

// 256 characters of 32 bytes make 0x2000 bytes; the pixel layer's 2048 elements of the same size
// make 0x10000.
constexpr uint32_t charset_bytes = 0x2000;
constexpr uint32_t pixel_layer_bytes = 0x10000;

}  // namespace

// Owned storage lives in containers and unique pointers, so emptying them is releasing them;
// clear then sets every remaining field to zero. The RAM pointers are left for start.
void pell_video::clear() {
    // The merged ROM pixels, their serial and the tile opacity table are left out of both release
    // and this method, because start may reuse them.
    release();
    visible_area = {};
    game_id = 0;
    std::fill(std::begin(playfield_pages), std::end(playfield_pages), nullptr);
    flip_screen = sprite_extra_planes = sprite_pen_mask = 0;
    sprite_delay = 0;
    sprite_groups_used = 0;
    std::fill(std::begin(alpha_bytes), std::end(alpha_bytes), 0);
    last_blend_word = 0;
    playfield_x_mask = 0;
    playfield_word_mask = playfield_row_shift = 0;
    std::fill(std::begin(alpha_levels), std::end(alpha_levels), 0);
    blend_result = 0;
    pixel_state = layer_pixel_flags = 0;
    std::fill(std::begin(blend_marks), std::end(blend_marks), 0);
    for (auto* a : {clip_a_left, clip_a_right, clip_b_left, clip_b_right, layer_palette_add})
        std::fill(a, a + 5, 0);
    std::fill(std::begin(layer_x), std::end(layer_x), 0);
    std::fill(std::begin(layer_x_step), std::end(layer_x_step), 0);
    drawn_scalars = {};
    config = nullptr;
    std::fill(std::begin(pixel_tile_upper), std::end(pixel_tile_upper), 0);
}

void pell_video::release() {
    // Tilemaps first: their callbacks and tile records refer to the sets.
    tilemaps.clear();
    // These are borrowed pointers into the tilemaps just destroyed. As null they make the
    // playfield and text write handlers do nothing until video_start runs again.
    std::fill(std::begin(playfield_maps), std::end(playfield_maps), nullptr);
    pixel_map = text_map = nullptr;
    charset_set.reset();
    pixel_set.reset();
    sprite_set.reset();
    tile_set.reset();
    set_slots.reset();
    sets = nullptr;
    sprite_buffer.reset();
    sprite_list.reset();
    sprite_list_end = nullptr;
    drawn_list.reset();
    live_list_copy.reset();
    drawn_count = 0;
    line_records.reset();
    line_controls.reset();
    tile_classes.reset();
    bitmap.release();
    priority_map.release();
    // Swapping with an empty vector gives the memory back, which clear() on the vector would not.
    // With size 0, palette_written then ignores every entry.
    std::vector<uint32_t>().swap(palette_cache);
}

void pell_video::start(const pell_video_rams& rams, const rom_regions& regions) {
    text_ram = rams.text;
    sprite_ram = rams.sprite;
    charset_ram = rams.charset;
    line_ram = rams.line;
    playfield_ram = rams.playfield;
    pixel_ram = rams.pixel;
    control_0 = rams.control_0;
    control_1 = rams.control_1;
    palette_ram = rams.palette;

    // Every colour begins as opaque black; palette RAM is not read here, so the real colours
    // arrive through palette_written or rebuild_after_load.
    palette_cache.assign(palette_entries, 0xFF000000u);
    bitmap.allocate(frame_width, frame_height, frame_width);
    // The edges are inclusive: 365 - 46 + 1 = 320 columns and 254 - 31 + 1 = 224 rows.
    visible_area = {46, 365, 31, 254};

    // Slots 4 to 7 stay null. The tilemaps are handed this array, so it has to be filled before
    // video_start creates them.
    set_slots = std::make_unique<mv::graphics_set*[]>(8);
    sets = set_slots.get();

    // The two RAM sets are built without a source but with their final length, since set_source in
    // video_start swaps the pointer and keeps the length.
    charset_set = std::make_unique<mv::graphics_set>(character_layout(256), nullptr, charset_bytes, 64, 0);
    pixel_set = std::make_unique<mv::graphics_set>(character_layout(2048), nullptr, pixel_layer_bytes, 64, 0);
    sprite_set = std::make_unique<mv::graphics_set>(low_planes_layout(), regions.sprite_low.data(),
                                                    regions.sprite_low.size(), 256, 4096);
    tile_set = std::make_unique<mv::graphics_set>(low_planes_layout(), regions.tile_low.data(),
                                                  regions.tile_low.size(), 512, 0);
    sets[0] = charset_set.get();
    sets[1] = pixel_set.get();
    sets[2] = sprite_set.get();
    sets[3] = tile_set.get();
    game_id = 10;

    // Serial 0 means the regions cannot be recognised, so they are decoded each time. An equal
    // nonzero serial must stand for the same bytes and sizes, because the kept buffers are not
    // measured again.
    const bool decoded = regions.serial != 0 && regions.serial == decoded_serial && merged_tiles && merged_sprites;
    if (!decoded) {
        // Cleared before the buffers are replaced and set again at the very end, so a start cut
        // short by an exception cannot leave a serial that vouches for half-built pixels.
        decoded_serial = 0;
        const mv::graphics_set sprite_high(sprite_high_layout(), regions.sprite_high.data(),
                                           regions.sprite_high.size(), 256, 4096);
        const mv::graphics_set tile_high(tile_high_layout(), regions.tile_high.data(), regions.tile_high.size(),
                                         512, 0);
        // The merge has to come before adopt_merged, which turns the low set into a raw one that
        // no longer reads the ROM planes.
        merge_planes(*sprite_set, sprite_high, merged_sprites);
        merge_planes(*tile_set, tile_high, merged_tiles);
    }
    // Needed even when the pixels are reused, because the sets above are new and still point at
    // the low-plane ROM.
    adopt_merged(*sprite_set, merged_sprites.get());
    adopt_merged(*tile_set, merged_tiles.get());
    video_start(!decoded);
    decoded_serial = regions.serial;
}

// When this tests false, merge_planes sends every element through the decoders; the table route
// gives the same pens.
fast_path_switch merge_known_layouts;
// Running total over both merges and over repeated starts; nothing here sets it back to zero.
uint64_t elements_merged_from_rom_bytes = 0;

void pell_video::merge_planes(const mv::graphics_set& low, const mv::graphics_set& high,
                              std::unique_ptr<uint8_t[]>& merged) {
    // The low set decides the size and number of merged elements. The high set only adds pen bits
    // 5 and 4 where it has pixels.
    const uint32_t w = low.width, h = low.height, n = low.count;
    const size_t element_bytes = static_cast<size_t>(w) * h;
    const size_t total = element_bytes * n;
    // Every byte is written below.
    merged = std::make_unique_for_overwrite<uint8_t[]>(total);
    std::vector<uint8_t> low_pixels(low.element_stride), high_pixels(high.element_stride);
    const uint32_t hw = std::min<uint32_t>(w, high.width), hh = std::min<uint32_t>(h, high.height);
    // The usual case, both sets decoding to rows of the same width with nothing between them,
    // combines whole elements at once.
    const bool same_shape = hw == w && hh == h && low.row_stride == w && high.row_stride == w;
    // This board's own layouts take the rows straight from the ROM bytes, for every element both
    // sets hold whole; any other element or layout goes through the decoders.
    upper_form form = upper_form::none;
    if (merge_known_layouts && low.source && high.source && has_layout(low, low_planes_layout())) {
        if (has_layout(high, sprite_high_layout())) form = upper_form::sprites;
        if (has_layout(high, tile_high_layout())) form = upper_form::tiles;
    }
    const size_t low_bytes = low.element_bits / 8, high_bytes = high.element_bits / 8;
    uint32_t from_rom_bytes = 0;
    for (uint32_t i = 0; i < n; ++i) {
        uint8_t* out = merged.get() + element_bytes * i;
        // The table route reads ROM directly, so both sources must hold the whole element: element
        // 3 needs 4 x 128 = 512 low bytes and 4 x 64 = 256 high bytes. The products are 64-bit so
        // that a large region cannot wrap them.
        if (form != upper_form::none && i < high.count && (i + 1) * uint64_t(low_bytes) <= low.source_length &&
            (i + 1) * uint64_t(high_bytes) <= high.source_length) {
            merge_element(form, low.source + i * low_bytes, high.source + i * high_bytes, out);
            ++from_rom_bytes;
            continue;
        }
        low.decode_into(i, low_pixels.data());
        // Low elements past the end of the high set keep their lower four bits and get zero above,
        // so their pens stay within 0-15.
        const bool has_high = i < high.count;
        if (has_high) high.decode_into(i, high_pixels.data());
        if (has_high && same_shape && element_bytes % 8 == 0) {
            for (size_t k = 0; k < element_bytes; k += 8) {
                uint64_t lo, hi;
                std::memcpy(&lo, &low_pixels[k], 8);
                std::memcpy(&hi, &high_pixels[k], 8);
                // Eight pixels at once: the first mask keeps pen bits 0-3, the second keeps bits
                // 4-5 and drops the repeated planes. A low pixel of 0x0A and a high pixel of 0x2F
                // give 0x2A.
                const uint64_t both = (lo & 0x0F0F0F0F0F0F0F0Full) | (hi & 0x3030303030303030ull);
                std::memcpy(out + k, &both, 8);
            }
            continue;
        }
        for (uint32_t y = 0; y < h; ++y) {
            const uint8_t* lo = low_pixels.data() + static_cast<size_t>(y) * low.row_stride;
            const uint8_t* hi = high_pixels.data() + static_cast<size_t>(y) * high.row_stride;
            // Pixel by pixel for shapes that differ: anything outside the high element's width or
            // height gets zero upper bits.
            const bool row_has_high = has_high && y < hh;
            for (uint32_t x = 0; x < w; ++x) {
                const uint8_t upper = (row_has_high && x < hw) ? (hi[x] & 0x30) : 0;
                out[y * w + x] = static_cast<uint8_t>((lo[x] & 0x0F) | upper);
            }
        }
    }
    elements_merged_from_rom_bytes += from_rom_bytes;
}

// The low set reads the merged pixels in place, one byte a pixel.
void pell_video::adopt_merged(mv::graphics_set& low, const uint8_t* merged) {
    // Taken before the call because set_raw_layout replaces the set's layout. Strides are in bits,
    // so a 16 x 16 element has rows of 128 and elements of 2048. The merged buffer must outlive
    // the set's use of it.
    const uint32_t w = low.width, h = low.height, n = low.count;
    const size_t element_bytes = static_cast<size_t>(w) * h;
    low.set_raw_layout(merged, element_bytes * n, static_cast<uint16_t>(w), static_cast<uint16_t>(h), n, w * 8,
                       static_cast<uint32_t>(element_bytes * 8));
}

mv::tilemap_t* pell_video::create_tilemap(mv::tile_callback_fn callback, bool column_major,
                                          uint16_t tile_width, uint16_t tile_height,
                                          uint32_t cols, uint32_t rows) {
    // The vector owns each tilemap through a pointer, so the address returned stays good as more
    // are added and until release empties the vector.
    tilemaps.push_back(std::make_unique<mv::tilemap_t>(sets, std::move(callback), column_major,
                                                       tile_width, tile_height, cols, rows));
    return tilemaps.back().get();
}

void pell_video::video_start(bool decode_tiles) {
    std::fill(std::begin(alpha_bytes), std::end(alpha_bytes), 0x7F);
    last_blend_word = 0xFFFF;
    const uint8_t marks[8] = {0x10, 0x20, 0x00, 0x01, 0x40, 0x80, 0x00, 0x01};
    std::copy(std::begin(marks), std::end(marks), blend_marks);
    init_blend_ops();

    config = config_for(game_id);

    using member_callback = void (pell_video::*)(mv::tilemap_t&, mv::tile_data&, uint32_t);
    static constexpr member_callback playfield_callbacks[8] = {
        &pell_video::playfield_tile_info_1, &pell_video::playfield_tile_info_2,
        &pell_video::playfield_tile_info_3, &pell_video::playfield_tile_info_4,
        &pell_video::playfield_tile_info_5, &pell_video::playfield_tile_info_6,
        &pell_video::playfield_tile_info_7, &pell_video::playfield_tile_info_8};
    // The callbacks capture this, so the object must stay at the same address for as long as its
    // tilemaps exist.
    auto bind = [this](member_callback fn) {
        return [this, fn](mv::tilemap_t& map, mv::tile_data& tile, uint32_t m) { (this->*fn)(map, tile, m); };
    };
    const bool wide = config->wide_playfields != 0;
    // Both shapes cover the same 0x4000 words at two words a tile: 4 maps of 64 x 32 tiles take
    // 0x1000 words each, 8 maps of 32 x 32 take 0x800 each. playfield_ram_written divides by the
    // same sizes and must change with these.
    const uint32_t map_count = wide ? 4 : 8;
    const uint32_t page_words = wide ? 0x1000 : 0x800;
    for (uint32_t n = 0; n < map_count; ++n) {
        playfield_maps[n] = create_tilemap(bind(playfield_callbacks[n]), false, 16, 16, wide ? 64 : 32, 32);
        playfield_pages[n] = playfield_ram ? playfield_ram + n * page_words : nullptr;
        playfield_maps[n]->make_pen_transparent(0);
    }
    // These follow from the map width. A wide map is 64 x 16 = 1024 pixels across, hence 0x3FF,
    // and a row is 64 x 2 = 128 words, hence mask 0x7F and shift 7. A narrow map halves each.
    playfield_x_mask = wide ? 0x3FF : 0x1FF;
    playfield_word_mask = wide ? 0x7F : 0x3F;
    playfield_row_shift = wide ? 7 : 6;

    sprite_buffer = std::make_unique<uint16_t[]>(sprite_ram_words);
    sprite_list = std::make_unique<sprite_list_entry[]>(sprite_list_capacity);
    // The end pointer equal to the start means an empty list.
    sprite_list_end = sprite_list.get();
    drawn_list = std::make_unique<sprite_list_entry[]>(sprite_list_capacity);
    live_list_copy = std::make_unique<sprite_list_entry[]>(sprite_list_capacity);
    drawn_scalars = {};
    drawn_count = 0;

    text_map = create_tilemap(bind(&pell_video::text_tile_info), false, 8, 8, 64, 64);
    // This map is numbered down its columns, unlike the text map; text_ram_written relies on that
    // when it works out which tile to redraw.
    pixel_map = create_tilemap(bind(&pell_video::pixel_tile_info), true, 8, 8, 64, 32);

    line_records = std::make_unique<layer_line_record[]>(5);
    line_controls = std::make_unique<line_control_tables>();
    tile_classes = std::make_unique<uint8_t[]>(9 * 32 * 128);

    priority_map.allocate(frame_width, frame_height, frame_width);
    // When the merged pixels are reused the table from the earlier start still fits them, so it is
    // neither resized nor cleared.
    if (decode_tiles)
        for (auto& t : tile_opaque) t.assign(tile_set ? tile_set->count : 0, 0);

    text_map->make_pen_transparent(0);
    pixel_map->make_pen_transparent(0);

    // Fixed at 16 although a merged pen can reach 63.
    sprite_set->colour_granularity = 16;
    tile_set->colour_granularity = 16;

    flip_screen = 0;
    std::memset(sprite_buffer.get(), 0, sprite_ram_bytes);
    // This wipes the live sprite RAM too, so sprite contents have to be loaded after start.
    if (sprite_ram) std::memset(sprite_ram, 0, sprite_ram_bytes);

    // Gives the RAM sets the source they were built without; every element goes dirty, so the
    // first use decodes current RAM.
    charset_set->set_source(reinterpret_cast<const uint8_t*>(charset_ram));
    pixel_set->set_source(reinterpret_cast<const uint8_t*>(pixel_ram));

    sprite_delay = static_cast<uint32_t>(config->sprite_delay);

    // Comes last because it needs the merged pixels in tile_set and the table sized above.
    if (decode_tiles) fill_tile_opaque();
}

// One pass per element covers all four pen masks: pens are at most 6 bits after the merge,
// so a 64-entry table gives each pen's verdict under every mask, one byte per mask.
void pell_video::fill_tile_opaque() {
    // Byte k answers for mask k * 16 + 15: 1 if the pen is drawn, 2 if it is transparent. Pen 0x10
    // is transparent under masks 0x0F and 0x2F but drawn under 0x1F and 0x3F, giving 0x01020102.
    uint32_t verdicts[64];
    for (uint32_t p = 0; p < 64; ++p) {
        verdicts[p] = 0;
        for (uint32_t k = 0; k < 4; ++k)
            verdicts[p] |= ((p & (k * 16 + 15)) ? 1u : 2u) << (8 * k);
    }
    const uint32_t n = tile_set->count;
    const uint32_t pixels_per_element = static_cast<uint32_t>(tile_set->width) * tile_set->height;
    for (uint32_t e = 0; e < n; ++e) {
        // element() writes the reduced number back through its argument, so it gets a copy and the
        // loop counter stays intact.
        uint32_t c = e;
        const uint8_t* px = tile_set->element(c);
        uint32_t acc = 0;
        for (uint32_t y = 0; y < tile_set->height; ++y) {
            const uint8_t* row = px + static_cast<size_t>(y) * tile_set->row_stride;
            for (uint32_t x = 0; x < tile_set->width; ++x) acc |= verdicts[row[x] & 63];
        }
        if (pixels_per_element == 0) acc = 0;
        // ORing the verdicts leaves 1 for a tile with every pixel drawn, 2 for a wholly
        // transparent one and 3 for a mixture.
        for (uint32_t k = 0; k < 4; ++k) tile_opaque[k][e] = static_cast<uint8_t>(acc >> (8 * k));
    }
}



void pell_video::playfield_ram_written(uint32_t word) {
    if (word >= 0x4000) return;
    const bool wide = config && config->wide_playfields != 0;
    const uint32_t page = wide ? word / 0x1000 : word / 0x800;
    // Either word of a tile's pair gives the same tile. In the narrow shape word 0x1803 is page 3,
    // tile 0xC01 & 0x3FF = 1; in the wide shape it is page 1, tile 0x401.
    const uint32_t tile = wide ? (word / 2) & 0x7FF : (word / 2) & 0x3FF;
    if (page < 8 && playfield_maps[page]) playfield_maps[page]->invalidate_tile(tile);
}

void pell_video::text_ram_written(uint32_t word) {
    // One null test covers both maps, since video_start creates them together and release clears
    // them together.
    if (word >= 0x1000 || !text_map) return;
    text_map->invalidate_tile(word);
    // Both halves of text RAM lead to the same pixel-layer tile. Word 0x841 folds to 0x41, column
    // 1 and row 1, so tile 1 * 32 + 1 = 33 is redrawn there, while the text map redraws tile 0x841
    // itself.
    const uint32_t i = word >= 0x800 ? word - 0x800 : word;
    pixel_map->invalidate_tile((i & 63) * 32 + ((i / 64) & 63));
}

void pell_video::charset_ram_written(uint32_t word) {
    // An element is 32 bytes, or 16 words. Marking it raises the set's serial, so no tilemap has
    // to be invalidated from here.
    if (charset_set) charset_set->mark_written(word / 16);
}

void pell_video::pixel_ram_written(uint32_t word) {
    // Same element size as the charset, so word 0x25 falls in element 2; mark_written ignores
    // numbers past the end.
    if (pixel_set) pixel_set->mark_written(word / 16);
}

void pell_video::palette_written(uint32_t entry) {
    // The new colour is read back from palette RAM, so this must be called after the RAM has been
    // changed.
    if (entry >= palette_cache.size() || !palette_ram) return;
    palette_cache[entry] = palette_ram[entry] | 0xFF000000u;
}

void pell_video::rebuild_after_load() {
    // For RAM replaced as a whole, without the write handlers. The sprite and tile sets are left
    // alone because their pixels come from ROM.
    for (auto* set : {charset_set.get(), pixel_set.get()})
        if (set) std::fill(set->dirty.begin(), set->dirty.end(), uint8_t{1});
    if (palette_ram)
        for (uint32_t i = 0; i < palette_cache.size(); ++i) palette_cache[i] = palette_ram[i] | 0xFF000000u;
    // The dirty flags above were set without raising a serial, so the tilemaps are told outright
    // to redraw everything.
    for (auto& map : tilemaps) map->redraw_all();
}
