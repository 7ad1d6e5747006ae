// Archives for the ROM set tests: a small set table of our own, ZIP files written with libzip,
// and hand-made ZIP bytes whose fields can lie.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "board/romset.h"

// 27 rows of 16 bytes named "t00.rom".."t26.rom", siblings "sib_a.rom", "sib_b.rom", "sib_c.rom"
// with the real titles. small_byte is the content of row r at byte i.
constexpr uint32_t small_row_size = 16;
uint8_t small_byte(int row, uint32_t i);
std::vector<uint8_t> small_row(int row);
const rom_set_table& small_set();

struct archive_member {
    std::string name;
    std::vector<uint8_t> data;
    bool stored = false;  // STORED instead of DEFLATE
};

// Every row of small_set() under its own name, in table order.
std::vector<archive_member> small_members();

// Writes a ZIP file with libzip; false on any failure.
bool write_zip(const std::filesystem::path& path, const std::vector<archive_member>& members);

std::vector<uint8_t> read_file(const std::filesystem::path& path);
bool write_file(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);

// Offset of a STORED member's data within ZIP bytes, found through its local header; -1 if none.
int64_t stored_data_offset(const std::vector<uint8_t>& zip, const std::string& name);

// One hand-made entry. Every field the directory states can be set to something untrue.
struct raw_entry {
    std::string name;
    std::vector<uint8_t> payload;  // the bytes stored after the local header
    uint16_t method = 0;           // 0 stored, 8 deflate (payload already compressed)
    uint32_t crc = 0;
    uint32_t compressed_size = 0;
    uint32_t size = 0;
    int64_t local_offset = -1;     // -1: where the local header really is
};
raw_entry honest_stored(const std::string& name, const std::vector<uint8_t>& data);
std::vector<uint8_t> raw_deflate(const std::vector<uint8_t>& data);

// Local headers, payloads, the central directory and its end record; entry_count -1 tells the
// truth, cd_offset -1 likewise.
std::vector<uint8_t> raw_zip(const std::vector<raw_entry>& entries, int entry_count = -1, int64_t cd_offset = -1);

// A fresh folder under the system's temporary folder, removed with everything in it.
class romset_temp_dir {
public:
    romset_temp_dir();
    ~romset_temp_dir();
    std::filesystem::path file(const std::string& name) const { return path_ / name; }
private:
    std::filesystem::path path_;
};
