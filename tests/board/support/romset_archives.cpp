/*
 * Makes the inputs of the ROM set tests: a small table of rows with checksums, archives written
 * through libzip, and ZIP images assembled field by field. Row contents come from one byte
 * formula, and both the table's checksums and the archive members are computed from it, so an
 * archive of unaltered members agrees with the table. For a damaged archive a test alters a
 * raw_entry and passes it to raw_zip, which writes the fields as given and checks nothing.
 */
#include "support/romset_archives.h"

#include <stdlib.h>
#include <zip.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <fstream>

namespace {

const char* const small_names[rom_set_row_count] = {
    "t00.rom", "t01.rom", "t02.rom", "t03.rom", "t04.rom", "t05.rom", "t06.rom", "t07.rom", "t08.rom",
    "t09.rom", "t10.rom", "t11.rom", "t12.rom", "t13.rom", "t14.rom", "t15.rom", "t16.rom", "t17.rom",
    "t18.rom", "t19.rom", "t20.rom", "t21.rom", "t22.rom", "t23.rom", "t24.rom", "t25.rom", "t26.rom",
};

// The CRC is taken from the bytes small_row generates, so a change to small_byte carries through
// to the table with no constant to update.
rom_set_table build_small_set() {
    rom_set_table t{};
    for (int r = 0; r < rom_set_row_count; ++r) {
        const std::vector<uint8_t> d = small_row(r);
        t.rows[r] = {small_names[r], small_row_size, static_cast<uint32_t>(crc32(0L, d.data(), d.size()))};
    }
    t.siblings[0] = {"sib_a.rom", "Ironclash (Japan, vorthanej)"};
    t.siblings[1] = {"sib_b.rom", "Highmarch (tarvish)"};
    t.siblings[2] = {"sib_c.rom", "Sel-Vo-Ra (selvora)"};
    return t;
}

// Appends the low 16 bits, low byte first, as ZIP fields are laid out. put32 builds on it, so
// 0x04034b50 comes out as 50 4b 03 04, the letters PK and then 3 and 4.
void put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(v & 0xff);
    out.push_back((v >> 8) & 0xff);
}

void put32(std::vector<uint8_t>& out, uint32_t v) {
    put16(out, v & 0xffff);
    put16(out, v >> 16);
}

}  // namespace

// Distinct nonzero values per row, so a byte in the wrong place or a missing zero shows.
uint8_t small_byte(int row, uint32_t i) { return static_cast<uint8_t>(0x80 ^ (row * 9 + i * 16 + 1)); }

std::vector<uint8_t> small_row(int row) {
    std::vector<uint8_t> d(small_row_size);
    for (uint32_t i = 0; i < small_row_size; ++i) d[i] = small_byte(row, i);
    return d;
}

const rom_set_table& small_set() {
    static const rom_set_table t = build_small_set();
    return t;
}

std::vector<archive_member> small_members() {
    std::vector<archive_member> m;
    for (int r = 0; r < rom_set_row_count; ++r) m.push_back({small_names[r], small_row(r), false});
    return m;
}

bool write_zip(const std::filesystem::path& path, const std::vector<archive_member>& members) {
    int error = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (z == nullptr) return false;
    for (const archive_member& m : members) {
        // The last argument 0 leaves the buffer with the caller: libzip reads it when the archive
        // is closed, so the members must stay alive and unchanged until then.
        zip_source_t* src = zip_source_buffer(z, m.data.data(), m.data.size(), 0);
        if (src == nullptr) break;
        const zip_int64_t index = zip_file_add(z, m.name.c_str(), src, ZIP_FL_ENC_RAW);
        if (index < 0) {
            // libzip takes over the source only when the add succeeds, so a failed add has to free
            // it here; zip_discard then drops the archive without writing it.
            zip_source_free(src);
            zip_discard(z);
            return false;
        }
        zip_set_file_compression(z, static_cast<zip_uint64_t>(index), m.stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0);
    }
    return zip_close(z) == 0;
}

std::vector<uint8_t> read_file(const std::filesystem::path& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

bool write_file(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(f);
}

int64_t stored_data_offset(const std::vector<uint8_t>& zip, const std::string& name) {
    // The loop bound keeps the fixed 30 header bytes and the name inside the buffer, and lengths
    // are compared before names so that memcmp stays within it. A header at 0 with a 7-letter name
    // and no extra field gives 37.
    for (size_t p = 0; p + 30 + name.size() <= zip.size(); ++p) {
        if (zip[p] != 'P' || zip[p + 1] != 'K' || zip[p + 2] != 3 || zip[p + 3] != 4) continue;
        const size_t name_len = zip[p + 26] | zip[p + 27] << 8;
        const size_t extra_len = zip[p + 28] | zip[p + 29] << 8;
        if (name_len != name.size() || std::memcmp(&zip[p + 30], name.data(), name_len) != 0) continue;
        return static_cast<int64_t>(p + 30 + name_len + extra_len);
    }
    return -1;
}

raw_entry honest_stored(const std::string& name, const std::vector<uint8_t>& data) {
    raw_entry e;
    e.name = name;
    e.payload = data;
    e.crc = static_cast<uint32_t>(crc32(0L, data.data(), data.size()));
    e.compressed_size = static_cast<uint32_t>(data.size());
    e.size = static_cast<uint32_t>(data.size());
    return e;
}

std::vector<uint8_t> raw_deflate(const std::vector<uint8_t>& data) {
    z_stream s{};
    deflateInit2(&s, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);  // raw deflate, as ZIP stores it
    // deflateBound gives enough room for one Z_FINISH call to consume the whole input; the buffer
    // is cut to the true length afterwards.
    std::vector<uint8_t> out(deflateBound(&s, data.size()));
    s.next_in = const_cast<Bytef*>(data.data());
    s.avail_in = static_cast<uInt>(data.size());
    s.next_out = out.data();
    s.avail_out = static_cast<uInt>(out.size());
    deflate(&s, Z_FINISH);
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

std::vector<uint8_t> raw_zip(const std::vector<raw_entry>& entries, int entry_count, int64_t cd_offset) {
    std::vector<uint8_t> out;
    std::vector<uint32_t> offsets;
    for (const raw_entry& e : entries) {
        // Taken before the header is appended, so it is the header's own position, which the
        // directory entry needs later.
        offsets.push_back(static_cast<uint32_t>(out.size()));
        put32(out, 0x04034b50);
        put16(out, 20);  // version needed
        put16(out, 0);   // flags
        put16(out, e.method);
        put16(out, 0);   // time
        put16(out, 0x21); // date: 1980-01-01
        put32(out, e.crc);
        put32(out, e.compressed_size);
        put32(out, e.size);
        put16(out, static_cast<uint32_t>(e.name.size()));
        put16(out, 0);
        out.insert(out.end(), e.name.begin(), e.name.end());
        out.insert(out.end(), e.payload.begin(), e.payload.end());
    }
    const uint32_t cd_start = static_cast<uint32_t>(out.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        const raw_entry& e = entries[i];
        put32(out, 0x02014b50);
        put16(out, 20);  // made by
        put16(out, 20);  // needed
        put16(out, 0);
        put16(out, e.method);
        put16(out, 0);
        put16(out, 0x21);
        put32(out, e.crc);
        put32(out, e.compressed_size);
        put32(out, e.size);
        put16(out, static_cast<uint32_t>(e.name.size()));
        put16(out, 0);  // extra
        put16(out, 0);  // comment
        put16(out, 0);  // disk
        put16(out, 0);  // internal attributes
        put32(out, 0);  // external attributes
        put32(out, e.local_offset >= 0 ? static_cast<uint32_t>(e.local_offset) : offsets[i]);
        out.insert(out.end(), e.name.begin(), e.name.end());
    }
    const uint32_t cd_size = static_cast<uint32_t>(out.size()) - cd_start;
    // 0 counts as a stated number, so an archive can claim to be empty while holding entries. The
    // number goes into both count fields.
    const uint32_t count = entry_count >= 0 ? static_cast<uint32_t>(entry_count) : static_cast<uint32_t>(entries.size());
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, count);
    put16(out, count);
    put32(out, cd_size);
    put32(out, cd_offset >= 0 ? static_cast<uint32_t>(cd_offset) : cd_start);
    put16(out, 0);
    return out;
}

romset_temp_dir::romset_temp_dir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "romset-XXXXXX").string();
    // mkdtemp fills in the X letters in place. On failure path_ stays empty, which the destructor
    // takes as nothing to remove.
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
}

romset_temp_dir::~romset_temp_dir() {
    std::error_code ec;
    // The error_code form reports a failed removal without throwing, which a destructor must not
    // do.
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}
