#include "board/romset.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <vector>

#include "board/zip_archive.h"

namespace {

// Where each row's bytes go. Every region is seen as bytes in big-endian element order (byte 0 of
// the main program is the top byte of word 0). Byte k of a row lands at
//     offset + (k / width) * stride + k % width,
// so width 1, stride 4 is one byte lane of 32-bit words, width 2, stride 4 one 16-bit half of
// each long, and width == stride a plain copy.
struct row_layout {
    int region;
    uint32_t offset;
    uint32_t width;
    uint32_t stride;
};

constexpr row_layout layout[rom_set_row_count] = {
    {0, 0, 1, 4},        {0, 1, 1, 4},        {0, 2, 1, 4},        {0, 3, 1, 4},
    {1, 0, 1, 2},        {1, 1, 1, 2},        {1, 0x400000, 1, 2}, {1, 0x400001, 1, 2},
    {1, 0x800000, 1, 2}, {1, 0x800001, 1, 2}, {1, 0xc00000, 1, 2}, {1, 0xc00001, 1, 2},
    {2, 0, 1, 1},        {2, 0x200000, 1, 1}, {2, 0x400000, 1, 1}, {2, 0x600000, 1, 1},
    {3, 0, 2, 4},        {3, 2, 2, 4},        {3, 0x400000, 2, 4}, {3, 0x400002, 2, 4},
    {4, 0, 1, 1},        {4, 0x200000, 1, 1},
    // The sound program fills words 0x80000 onward: row 22 the high bytes, row 23 the low.
    {5, 0x100000, 1, 2}, {5, 0x100001, 1, 2},
    // One 8-bit sample per 16-bit word, in the high byte, at words 0x200000, 0x400000, 0x700000.
    {6, 0x400000, 1, 2}, {6, 0x800000, 1, 2}, {6, 0xe00000, 1, 2},
};

// Every row lays whole bytes side by side within a stride of at most an element's length.
constexpr bool layout_is_sane() {
    for (const row_layout& l : layout)
        if (l.width == 0 || l.width > l.stride || l.stride > 4) return false;
    return true;
}
static_assert(layout_is_sane());

constexpr int region_count = 7;
constexpr uint64_t region_elements[region_count] = {524288, 0xd00000, 0x680000, 0x600000,
                                                    0x300000, 0xc0000, 0x800000};
constexpr uint64_t region_element_bytes[region_count] = {4, 1, 1, 1, 1, 2, 2};

uint64_t region_bytes(int region) { return region_elements[region] * region_element_bytes[region]; }

// A table whose sizes would place bytes outside their region is refused before anything is read.
bool table_fits_regions(const rom_set_table& set) {
    for (int r = 0; r < rom_set_row_count; ++r) {
        const row_layout& l = layout[r];
        const uint64_t n = set.rows[r].size;
        if (n == 0) continue;
        const uint64_t last = l.offset + (n - 1) / l.width * l.stride + (n - 1) % l.width;
        if (last >= region_bytes(l.region)) return false;
    }
    return true;
}

// Region bytes are big-endian within each element; on the host an element's bytes lie in the
// other order, so region byte b is host byte b ^ (bytes - 1) of the element array.
template <typename T>
uint8_t* host_bytes(rom_vector<T>& region) {
    static_assert((sizeof(T) & (sizeof(T) - 1)) == 0, "elements are 1, 2 or 4 bytes");
    static_assert(std::endian::native == std::endian::little, "the byte order assumes a little-endian host");
    return reinterpret_cast<uint8_t*>(region.data());
}

// Row bytes from the `first` row of the interleave on, one at a time, ORed in or written.
template <bool Or>
void place_bytes(uint8_t* bytes, uint32_t flip, const row_layout& l, const std::vector<uint8_t>& data, size_t first) {
    const uint8_t* in = data.data();
    const size_t n = data.size();
    uint64_t row = l.offset + uint64_t(first) * l.stride;
    for (size_t k = first * l.width; k < n; k += l.width, row += l.stride) {
        const size_t run = std::min<size_t>(l.width, n - k);   // the last row may be cut short
        for (size_t j = 0; j < run; ++j) {
            if constexpr (Or) bytes[(row + j) ^ flip] |= in[k + j];
            else bytes[(row + j) ^ flip] = in[k + j];
        }
    }
}

// Width bytes of every Stride, from dst on: one lane of a byte interleave.
template <uint32_t Width, uint32_t Stride>
void put_lanes(uint8_t* dst, const uint8_t* in, size_t count) {
    for (size_t k = 0; k < count; ++k, dst += Stride, in += Width) std::memcpy(dst, in, Width);
}

// The row's bytes written over the zeros the region holds.
template <typename T>
void put_row(rom_vector<T>& region, const row_layout& l, const std::vector<uint8_t>& data) {
    constexpr uint32_t flip = sizeof(T) - 1;
    uint8_t* bytes = host_bytes(region);
    const uint8_t* in = data.data();
    const size_t n = data.size();
    size_t whole = n / l.width;   // rows of the interleave this one fills completely
    // A lane one byte wide keeps its place within each element when the stride is a whole
    // number of elements, so the byte swap moves the lane's start only.
    if (l.width == l.stride && flip == 0) {
        std::memcpy(bytes + l.offset, in, n);
        return;
    }
    if (l.width == 1 && l.stride == 2 && l.stride % sizeof(T) == 0) {
        put_lanes<1, 2>(bytes + (l.offset ^ flip), in, whole);
    } else if (l.width == 1 && l.stride == 4 && l.stride % sizeof(T) == 0) {
        put_lanes<1, 4>(bytes + (l.offset ^ flip), in, whole);
    } else if (l.width == 2 && l.stride == 4 && flip == 0) {
        put_lanes<2, 4>(bytes + l.offset, in, whole);
    } else {
        whole = 0;
    }
    place_bytes<false>(bytes, flip, l, data, whole);
}

// Whether two rows of the region share a byte: then each row is ORed in, the later over the earlier,
// as on a region cleared first; apart, each is simply written.
bool rows_share_bytes(const rom_set_table& set, int region) {
    struct span {
        uint64_t start, end;   // the strides the row touches, in region bytes
        uint64_t lanes;        // bit j: byte j of each stride
        uint32_t stride;
    } spans[rom_set_row_count];
    int count = 0;
    for (int r = 0; r < rom_set_row_count; ++r) {
        const row_layout& l = layout[r];
        const uint64_t n = set.rows[r].size;
        if (l.region != region || n == 0) continue;
        const uint64_t start = l.offset - l.offset % l.stride;
        const uint64_t strides = (n + l.width - 1) / l.width;
        spans[count++] = {start, start + strides * l.stride, ((uint64_t(1) << l.width) - 1) << (l.offset % l.stride),
                          l.stride};
    }
    for (int i = 0; i < count; ++i)
        for (int j = i + 1; j < count; ++j) {
            const span& a = spans[i];
            const span& b = spans[j];
            const bool meet = a.start < b.end && b.start < a.end;
            if (meet && (a.stride != b.stride || (a.lanes & b.lanes))) return true;
        }
    return false;
}

// Calls f with region number `region` as its typed vector.
template <typename F>
void with_region(rom_regions& regions, int region, F&& f) {
    switch (region) {
    case 0: f(regions.main_program); break;
    case 1: f(regions.sprite_low); break;
    case 2: f(regions.sprite_high); break;
    case 3: f(regions.tile_low); break;
    case 4: f(regions.tile_high); break;
    case 5: f(regions.sound_program); break;
    case 6: f(regions.samples); break;
    }
}

// A region built afresh reads as zeros (see rom_vector) without being written first.
template <typename T>
void start_region(rom_vector<T>& region, int index, const rom_set_table& set, bool& or_rows) {
    const size_t n = region_elements[index];
    if (rom_placement_fast) {
        ++rom_regions_placed_fast;
        rom_vector<T>(n).swap(region);
        or_rows = rows_share_bytes(set, index);
    } else {
        region.assign(n, 0);
        or_rows = true;
    }
}

// ORed in: the reference way (a region cleared whole, then each row ORed in), and rows that share
// bytes.
template <typename T>
void place(rom_vector<T>& region, const row_layout& l, const std::vector<uint8_t>& data, bool or_rows) {
    if (or_rows) place_bytes<true>(host_bytes(region), sizeof(T) - 1, l, data, 0);
    else put_row(region, l, data);
}

// Why the archive would not open, as a sentence after the refusal's own: " Too many members
// (5000, at most 4,096)."; empty when no reason is known.
std::string reason_sentence(const zip_archive& archive) {
    std::string reason = archive.refusal();
    if (reason.empty()) return reason;
    if (reason[0] >= 'a' && reason[0] <= 'z') reason[0] = static_cast<char>(reason[0] - 'a' + 'A');
    return " " + reason + ".";
}

}  // namespace

fast_path_switch rom_placement_fast;
uint64_t rom_regions_placed_fast = 0;

namespace {

// Opens the archive for a check or a load; false with the message when it is none.
bool open_archive(zip_archive& archive, const char* path, std::string& message) {
    if (archive.open(path)) return true;
    message = std::string("Cannot open \"") + (path != nullptr ? path : "") + "\" as a zip archive." +
              reason_sentence(archive);
    return false;
}

// Whether the open archive holds the set: every row's member, of the table's size and CRC-32.
bool holds_the_set(const zip_archive& archive, std::string& message, const rom_set_table& set) {
    std::string missing;
    std::string wrong;
    bool marker_present = true;
    for (int r = 0; r < rom_set_row_count; ++r) {
        const rom_set_row& row = set.rows[r];
        zip_member member;
        const int64_t index = archive.find(row.name);
        if (index < 0 || !archive.stat(index, member)) {
            missing += std::string(" ") + row.name;
            if (r == rom_marker_row) marker_present = false;
        } else if (member.size != row.size || member.crc != row.crc) {
            wrong += std::string(" ") + row.name;
        }
    }
    if (!marker_present) {
        for (const rom_sibling_row& sibling : set.siblings) {
            if (archive.find(sibling.marker) >= 0) {
                message = std::string("This looks like ") + sibling.title +
                          ", not Ironclash (World). Select the Corvane 'vorthane' set.";
                return false;
            }
        }
    }
    if (missing.empty() && wrong.empty()) return true;
    message = "Not the Corvane 'vorthane' set.";
    if (!missing.empty()) message += " Missing:" + missing;
    if (!wrong.empty()) message += " Wrong size/CRC:" + wrong;
    return false;
}

}  // namespace

bool check_rom_archive(const char* path, std::string& message, const rom_set_table& set) {
    zip_archive archive;
    return open_archive(archive, path, message) && holds_the_set(archive, message, set);
}

bool load_rom_set(const char* path, rom_regions& regions, std::string& message, const rom_set_table& set) {
    // One read of the file, checked and then extracted: the archive checked is the one loaded.
    zip_archive archive;
    if (!open_archive(archive, path, message) || !holds_the_set(archive, message, set)) return false;
    if (!table_fits_regions(set)) {
        message = "The ROM set table does not fit the ROM regions.";
        return false;
    }
    regions.serial = 0;   // whatever was derived from the old contents no longer holds
    std::vector<uint8_t> data;
    int filled = -1;
    bool or_rows = false;
    for (int r = 0; r < rom_set_row_count; ++r) {
        const rom_set_row& row = set.rows[r];
        const row_layout& l = layout[r];
        if (l.region != filled) {
            with_region(regions, l.region, [&](auto& v) { start_region(v, l.region, set, or_rows); });
            filled = l.region;
        }
        // The directory entry matched the table above; the library checks the data against that
        // entry's CRC-32 as the read reaches the member's end.
        const int64_t index = archive.find(row.name);
        if (index < 0 || !archive.read(index, row.size, data) || data.size() != row.size) {
            message = std::string(row.name) + ": read error or CRC mismatch.";
            return false;
        }
        with_region(regions, l.region, [&](auto& v) { place(v, l, data, or_rows); });
    }
    archive.close();
    static uint64_t loads = 0;
    regions.serial = ++loads;
    return true;
}
