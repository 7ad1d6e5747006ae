/*
 * Owns the memory that the video works on and lends it out by pointer. A test packs pens into the
 * ROM regions, calls start(), then uses the write methods, which store a word and tell the video
 * about it. The vectors must not be resized after start(), since the video was given their
 * addresses.
 */
#include "support/video_rig.h"

video_rig::video_rig()
    : text(0x1000), sprite(0x8000), charset(0x1000), line(0x8000), playfield(0x6000), pixel(0x8000),
      palette(8192) {
    // An element is 16 rows of 8 bytes in the low planes and of 4 bytes in the high ones; zeros
    // make every unpacked element pen 0.
    regions.sprite_low.assign(sprite_elements * 128, 0);
    regions.sprite_high.assign(sprite_elements * 64, 0);
    regions.tile_low.assign(tile_elements * 128, 0);
    regions.tile_high.assign(tile_elements * 64, 0);
    video.clear();
}

void video_rig::start() {
    pell_video_rams rams;
    rams.text = text.data();
    rams.sprite = sprite.data();
    rams.charset = charset.data();
    rams.line = line.data();
    rams.playfield = playfield.data();
    rams.pixel = pixel.data();
    rams.control_0 = control_0;
    rams.control_1 = control_1;
    rams.palette = palette.data();
    // Releasing and clearing first lets start() be called again on the same rig.
    video.release();
    video.clear();
    video.start(rams, regions);
}

void video_rig::write_playfield(uint32_t word, uint16_t value) {
    // Only the store is bounds-checked; the hook still gets an outside address. The other write
    // methods index unchecked, so their argument must lie within the RAM.
    if (word < playfield.size()) playfield[word] = value;
    video.playfield_ram_written(word);
}
void video_rig::write_text(uint32_t word, uint16_t value) {
    text[word] = value;
    video.text_ram_written(word);
}
void video_rig::write_charset(uint32_t word, uint16_t value) {
    charset[word] = value;
    video.charset_ram_written(word);
}
void video_rig::write_pixel(uint32_t word, uint16_t value) {
    pixel[word] = value;
    video.pixel_ram_written(word);
}
void video_rig::write_palette(uint32_t entry, uint32_t value) {
    palette[entry] = value;
    video.palette_written(entry);
}

void pack_character_pixel(uint16_t* words, uint32_t element, int x, int y, uint8_t pen) {
    uint16_t* row = words + element * 16 + y * 2;
    uint32_t both = (uint32_t{row[0]} << 16) | row[1];
    // Only this pixel's nibble is replaced. Pixel 5 is bits 20-23 of the pair, which are bits 4-7
    // of the first word.
    both &= ~(0xFu << (4 * x));
    both |= uint32_t{pen & 0xFu} << (4 * x);
    row[0] = static_cast<uint16_t>(both >> 16);
    row[1] = static_cast<uint16_t>(both);
}

void pack_low_planes(rom_vector<uint8_t>& rom, uint32_t element, int x, int y, uint8_t pen) {
    // Element 1, pixel (5, 2) is byte 128 + 16 + 2 = 146, high nibble.
    uint8_t& b = rom[element * 128 + y * 8 + x / 2];
    const int shift = (x & 1) ? 4 : 0;
    b = static_cast<uint8_t>((b & ~(0xF << shift)) | ((pen & 0xF) << shift));
}

static void set_bit(uint8_t& b, int bit, bool on) {
    b = static_cast<uint8_t>(on ? (b | (1 << bit)) : (b & ~(1 << bit)));
}

void pack_tile_high(rom_vector<uint8_t>& rom, uint32_t element, int x, int y, uint8_t pen) {
    uint8_t* row = &rom[element * 64 + y * 4];
    // Pixel 10 uses bit 2 of bytes 3 and 2 of its row.
    const int pair = x < 8 ? 0 : 2;
    set_bit(row[pair + 1], x & 7, pen & 0x20);
    set_bit(row[pair], x & 7, pen & 0x10);
}

void pack_sprite_high(rom_vector<uint8_t>& rom, uint32_t element, int x, int y, uint8_t pen) {
    uint8_t& b = rom[element * 64 + y * 4 + x / 4];
    // Pixel 6 is byte 1 with j = 2, so bits 5 and 4.
    const int j = x % 4;
    set_bit(b, 2 * j + 1, pen & 0x20);
    set_bit(b, 2 * j, pen & 0x10);
}

void pack_all_tile_pens(video_rig& rig) {
    for (uint32_t e = 0; e < video_rig::tile_elements; ++e)
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                // The pen is split by bits: element 7 at (1, 1) gives 57, or 0x39, stored as 9 in
                // the low planes and 0x30 in the high.
                const uint8_t pen = test_pen(e, x, y, 63);
                pack_low_planes(rig.regions.tile_low, e, x, y, pen & 0x0F);
                pack_tile_high(rig.regions.tile_high, e, x, y, pen & 0x30);
            }
}

mv::graphics_layout raw_test_layout(uint16_t width, uint16_t height, uint32_t count) {
    mv::graphics_layout l;
    l.width = width;
    l.height = height;
    l.count = count;
    l.plane_count = 8;
    // The marker stands in the first plane offset, and the first y offset holds the row length in
    // bits: 128 for a width of 16.
    l.plane_offsets[0] = mv::raw_layout_marker;
    l.y_offsets[0] = width * 8u;
    l.element_bits = width * height * 8u;
    return l;
}
