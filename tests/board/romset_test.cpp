#include "board/romset.h"
#include "board/zip_archive.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#include "refset_path.h"
#include "support/romset_archives.h"

namespace {

const char* const unchanged = "(unchanged)";

struct check_result {
    bool ok;
    std::string message;
};

check_result check(const std::filesystem::path& p, const rom_set_table& set = small_set()) {
    check_result r{false, unchanged};
    r.ok = check_rom_archive(p.c_str(), r.message, set);
    return r;
}

check_result load(const std::filesystem::path& p, rom_regions& regions, const rom_set_table& set = small_set()) {
    check_result r{false, unchanged};
    r.ok = load_rom_set(p.c_str(), regions, r.message, set);
    return r;
}

std::vector<archive_member> without(std::vector<archive_member> m, std::initializer_list<std::string> names) {
    std::erase_if(m, [&](const archive_member& a) {
        for (const std::string& n : names) if (a.name == n) return true;
        return false;
    });
    return m;
}

archive_member& member(std::vector<archive_member>& m, const std::string& name) {
    for (archive_member& a : m) if (a.name == name) return a;
    static archive_member none;
    ADD_FAILURE() << "no member " << name;
    return none;
}

}  // namespace

struct name_case { const char* stored; const char* wanted; bool match; };
static const name_case name_cases[] = {
    {"t00.rom", "t00.rom", true},
    {"T00.ROM", "t00.rom", true},
    {"roms/deep/T00.Rom", "t00.rom", true},
    {"roms\\deep\\t00.rom", "t00.rom", true},      // backslashes count only without a slash
    {"roms\\x/t00.rom", "t00.rom", true},          // the last slash wins
    {"roms/x\\t00.rom", "t00.rom", false},         // with a slash, backslashes are part of the name
    {"roms/", "t00.rom", false},
    {"t00.rom.bak", "t00.rom", false},
    {"t00.ro", "t00.rom", false},
    {"xt00.rom", "t00.rom", false},
    {"", "t00.rom", false},
};

TEST(RomSetNames, BaseNameIgnoringCase) {
    for (const auto& c : name_cases)
        EXPECT_EQ(zip_name_matches(c.stored, c.wanted), c.match) << c.stored;
}

TEST(RomSetCheck, AcceptsSubFoldersOtherCaseAndExtras) {
    romset_temp_dir dir;
    std::vector<archive_member> m = small_members();
    member(m, "t00.rom").name = "roms/vorthane/T00.ROM";
    member(m, "t03.rom").name = "Roms\\T03.Rom";
    member(m, "t26.rom").name = "a/b/c/t26.ROM";
    m.push_back({"readme.txt", {'h', 'i'}, false});
    m.push_back({"roms/extra.bin", std::vector<uint8_t>(40, 7), true});
    ASSERT_TRUE(write_zip(dir.file("set.zip"), m));

    const check_result r = check(dir.file("set.zip"));
    EXPECT_TRUE(r.ok) << r.message;
    EXPECT_EQ(r.message, unchanged);
    rom_regions regions;
    const check_result l = load(dir.file("set.zip"), regions);
    EXPECT_TRUE(l.ok) << l.message;
    EXPECT_EQ(l.message, unchanged);
}

TEST(RomSetCheck, FirstMatchingMemberWins) {
    romset_temp_dir dir;
    std::vector<archive_member> m = small_members();
    std::vector<archive_member> good_first = m;
    good_first.push_back({"other/T05.rom", std::vector<uint8_t>(3, 0), false});
    std::vector<archive_member> bad_first = m;
    bad_first.insert(bad_first.begin(), {"other/T05.rom", std::vector<uint8_t>(3, 0), false});
    ASSERT_TRUE(write_zip(dir.file("good.zip"), good_first));
    ASSERT_TRUE(write_zip(dir.file("bad.zip"), bad_first));

    EXPECT_TRUE(check(dir.file("good.zip")).ok);
    EXPECT_EQ(check(dir.file("bad.zip")).message, "Not the Corvane 'vorthane' set. Wrong size/CRC: t05.rom");
}

struct mismatch_case {
    const char* what;
    std::initializer_list<std::string> removed;
    std::initializer_list<std::string> bad_crc;   // same size, one byte changed
    std::initializer_list<std::string> bad_size;  // one byte longer
    const char* message;
};

TEST(RomSetCheck, ListsEveryMissingAndWrongMember) {
    const mismatch_case cases[] = {
        {"two missing, one wrong", {"t09.rom", "t05.rom"}, {"t12.rom"}, {},
         "Not the Corvane 'vorthane' set. Missing: t05.rom t09.rom Wrong size/CRC: t12.rom"},
        {"missing only", {"t26.rom"}, {}, {}, "Not the Corvane 'vorthane' set. Missing: t26.rom"},
        {"wrong only, in table order", {}, {"t20.rom"}, {"t01.rom"},
         "Not the Corvane 'vorthane' set. Wrong size/CRC: t01.rom t20.rom"},
        {"marker wrong: no sibling test", {}, {"t03.rom"}, {},
         "Not the Corvane 'vorthane' set. Wrong size/CRC: t03.rom"},
        {"marker missing, no sibling", {"t03.rom"}, {}, {}, "Not the Corvane 'vorthane' set. Missing: t03.rom"},
    };
    for (const auto& c : cases) {
        romset_temp_dir dir;
        std::vector<archive_member> m = without(small_members(), c.removed);
        for (const std::string& n : c.bad_crc) member(m, n).data[7] ^= 0x01;
        for (const std::string& n : c.bad_size) member(m, n).data.push_back(0);
        ASSERT_TRUE(write_zip(dir.file("set.zip"), m));
        const check_result r = check(dir.file("set.zip"));
        EXPECT_FALSE(r.ok) << c.what;
        EXPECT_EQ(r.message, c.message) << c.what;
        rom_regions regions;
        const check_result l = load(dir.file("set.zip"), regions);
        EXPECT_FALSE(l.ok) << c.what;
        EXPECT_EQ(l.message, c.message) << c.what;
    }
}

struct sibling_case {
    std::initializer_list<std::string> markers;
    bool drop_own_marker;
    const char* message;  // null: the set passes
};

TEST(RomSetCheck, SiblingMarkerNamesTheSibling) {
    const sibling_case cases[] = {
        {{"sib_a.rom"}, true,
         "This looks like Ironclash (Japan, vorthanej), not Ironclash (World). Select the Corvane 'vorthane' set."},
        {{"SETS/Sib_B.ROM"}, true,
         "This looks like Highmarch (tarvish), not Ironclash (World). Select the Corvane 'vorthane' set."},
        {{"sib_c.rom"}, true,
         "This looks like Sel-Vo-Ra (selvora), not Ironclash (World). Select the Corvane 'vorthane' set."},
        {{"sib_c.rom", "sib_b.rom"}, true,  // table order, not archive order
         "This looks like Highmarch (tarvish), not Ironclash (World). Select the Corvane 'vorthane' set."},
        {{"sib_b.rom"}, false, nullptr},  // our own marker present: the sibling's is just an extra
    };
    for (const auto& c : cases) {
        romset_temp_dir dir;
        std::vector<archive_member> m = c.drop_own_marker ? without(small_members(), {"t03.rom"}) : small_members();
        for (const std::string& n : c.markers) m.push_back({n, {1, 2, 3}, false});
        ASSERT_TRUE(write_zip(dir.file("set.zip"), m));
        const check_result r = check(dir.file("set.zip"));
        if (c.message == nullptr) {
            EXPECT_TRUE(r.ok) << r.message;
        } else {
            EXPECT_FALSE(r.ok);
            EXPECT_EQ(r.message, c.message);
        }
    }
}

TEST(RomSetCheck, UnopenablePathsSayCannotOpen) {
    romset_temp_dir dir;
    ASSERT_TRUE(write_file(dir.file("text.zip"), std::vector<uint8_t>(300, 'x')));
    ASSERT_TRUE(write_file(dir.file("empty.zip"), {}));
    const std::string text = dir.file("text.zip").string();
    const std::string empty = dir.file("empty.zip").string();
    const std::string absent = dir.file("absent.zip").string();
    const std::string folder = dir.file("").string();
    const struct {
        const char* path;
        std::string message;
    } cases[] = {
        {text.c_str(), "Cannot open \"" + text + "\" as a zip archive. No end record."},
        {empty.c_str(), "Cannot open \"" + empty + "\" as a zip archive. No end record."},
        {absent.c_str(), "Cannot open \"" + absent + "\" as a zip archive. No such file."},
        {folder.c_str(), "Cannot open \"" + folder + "\" as a zip archive. A folder, not a file."},
        {"", "Cannot open \"\" as a zip archive."},
        {nullptr, "Cannot open \"\" as a zip archive."},
    };
    for (const auto& c : cases) {
        std::string message = unchanged;
        EXPECT_FALSE(check_rom_archive(c.path, message, small_set()));
        EXPECT_EQ(message, c.message);
        rom_regions regions;
        message = unchanged;
        EXPECT_FALSE(load_rom_set(c.path, regions, message, small_set()));
        EXPECT_EQ(message, c.message);
    }
}

TEST(RomSetCheck, EmptyArchiveListsEveryMember) {
    romset_temp_dir dir;
    ASSERT_TRUE(write_file(dir.file("none.zip"), raw_zip({})));
    std::string want = "Not the Corvane 'vorthane' set. Missing:";
    for (int r = 0; r < rom_set_row_count; ++r) want += std::string(" ") + small_set().rows[r].name;
    EXPECT_EQ(check(dir.file("none.zip")).message, want);
}

TEST(RomSetLoad, CorruptDataPassesCheckAndFailsLoad) {
    const struct {
        std::initializer_list<std::string> corrupt;
        const char* first;  // the load stops at the first in table order
    } cases[] = {
        {{"t00.rom"}, "t00.rom"},
        {{"t07.rom"}, "t07.rom"},
        {{"t26.rom"}, "t26.rom"},
        {{"t26.rom", "t13.rom"}, "t13.rom"},
    };
    for (const auto& c : cases) {
        romset_temp_dir dir;
        std::vector<archive_member> m = small_members();
        for (const std::string& n : c.corrupt) member(m, n).stored = true;
        ASSERT_TRUE(write_zip(dir.file("set.zip"), m));
        std::vector<uint8_t> bytes = read_file(dir.file("set.zip"));
        for (const std::string& n : c.corrupt) {
            const int64_t at = stored_data_offset(bytes, n);
            ASSERT_GE(at, 0) << n;
            bytes[static_cast<size_t>(at) + 5] ^= 0x40;
        }
        ASSERT_TRUE(write_file(dir.file("set.zip"), bytes));

        const check_result r = check(dir.file("set.zip"));
        EXPECT_TRUE(r.ok) << c.first << ": " << r.message;
        rom_regions regions;
        const check_result l = load(dir.file("set.zip"), regions);
        EXPECT_FALSE(l.ok) << c.first;
        EXPECT_EQ(l.message, std::string(c.first) + ": read error or CRC mismatch.");
    }
}

// Every seam of the seven layouts, with rows of 16 bytes. Region byte b of row r means small_byte.
TEST(RomSetLoad, RegionsInterleaveAtEverySeam) {
    romset_temp_dir dir;
    ASSERT_TRUE(write_zip(dir.file("set.zip"), small_members()));
    rom_regions g;
    // Leftovers of another size and content must not survive.
    g.main_program.assign(3, 0xdeadbeef);
    g.sprite_low.assign(0xe00000, 0x55);
    g.sprite_high.assign(5, 0x55);
    g.tile_low.assign(0x600000, 0x55);
    g.tile_high.assign(1, 0x55);
    g.sound_program.assign(0xc0000, 0x5555);
    g.samples.assign(0x900000, 0x5555);
    const check_result l = load(dir.file("set.zip"), g);
    ASSERT_TRUE(l.ok) << l.message;
    EXPECT_EQ(l.message, unchanged);

    ASSERT_EQ(g.main_program.size(), 524288u);
    ASSERT_EQ(g.sprite_low.size(), 0xd00000u);
    ASSERT_EQ(g.sprite_high.size(), 0x680000u);
    ASSERT_EQ(g.tile_low.size(), 0x600000u);
    ASSERT_EQ(g.tile_high.size(), 0x300000u);
    ASSERT_EQ(g.sound_program.size(), 0xc0000u);
    ASSERT_EQ(g.samples.size(), 0x800000u);

    auto b = [](int row, uint32_t i) { return static_cast<uint32_t>(small_byte(row, i)); };

    // Region 0: row 0 is the most significant byte.
    for (uint32_t k : {0u, 1u, 15u}) {
        EXPECT_EQ(g.main_program[k], b(0, k) << 24 | b(1, k) << 16 | b(2, k) << 8 | b(3, k)) << "word " << k;
    }
    EXPECT_EQ(g.main_program[16], 0u);
    EXPECT_EQ(g.main_program[524287], 0u);

    // Region 1: byte pairs at 0, 0x400000, 0x800000, 0xc00000.
    const uint32_t pair_base[4] = {0, 0x400000, 0x800000, 0xc00000};
    for (int p = 0; p < 4; ++p) {
        const uint32_t o = pair_base[p];
        const int a = 4 + 2 * p;
        EXPECT_EQ(g.sprite_low[o + 0], b(a, 0)) << "pair " << p;
        EXPECT_EQ(g.sprite_low[o + 1], b(a + 1, 0)) << "pair " << p;
        EXPECT_EQ(g.sprite_low[o + 2], b(a, 1)) << "pair " << p;
        EXPECT_EQ(g.sprite_low[o + 31], b(a + 1, 15)) << "pair " << p;
        EXPECT_EQ(g.sprite_low[o + 32], 0) << "pair " << p;
        if (o > 0) {
            EXPECT_EQ(g.sprite_low[o - 1], 0) << "pair " << p;
        }
    }
    EXPECT_EQ(g.sprite_low[0xcfffff], 0);

    // Region 2: whole copies at 0, 0x200000, 0x400000, 0x600000.
    for (int r = 12; r <= 15; ++r) {
        const uint32_t o = 0x200000u * static_cast<uint32_t>(r - 12);
        EXPECT_EQ(g.sprite_high[o], b(r, 0)) << "row " << r;
        EXPECT_EQ(g.sprite_high[o + 15], b(r, 15)) << "row " << r;
        EXPECT_EQ(g.sprite_high[o + 16], 0) << "row " << r;
    }

    // Region 3: 16-bit pairs at 0 and 0x400000.
    for (int p = 0; p < 2; ++p) {
        const uint32_t o = 0x400000u * static_cast<uint32_t>(p);
        const int a = 16 + 2 * p;
        const uint32_t want[8] = {b(a, 0), b(a, 1), b(a + 1, 0), b(a + 1, 1), b(a, 2), b(a, 3), b(a + 1, 2), b(a + 1, 3)};
        for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(g.tile_low[o + i], want[i]) << "pair " << p << " byte " << i;
        EXPECT_EQ(g.tile_low[o + 28], b(a, 14)) << "pair " << p;
        EXPECT_EQ(g.tile_low[o + 31], b(a + 1, 15)) << "pair " << p;
        EXPECT_EQ(g.tile_low[o + 32], 0) << "pair " << p;
    }
    EXPECT_EQ(g.tile_low[0x5fffff], 0);

    // Region 4: whole copies at 0 and 0x200000.
    EXPECT_EQ(g.tile_high[0], b(20, 0));
    EXPECT_EQ(g.tile_high[16], 0);
    EXPECT_EQ(g.tile_high[0x200000], b(21, 0));
    EXPECT_EQ(g.tile_high[0x20000f], b(21, 15));
    EXPECT_EQ(g.tile_high[0x2fffff], 0);

    // Region 5: the upper half, row 22 high.
    EXPECT_EQ(g.sound_program[0], 0);
    EXPECT_EQ(g.sound_program[0x7ffff], 0);
    EXPECT_EQ(g.sound_program[0x80000], b(22, 0) << 8 | b(23, 0));
    EXPECT_EQ(g.sound_program[0x8000f], b(22, 15) << 8 | b(23, 15));
    EXPECT_EQ(g.sound_program[0x80010], 0);

    // Region 6: one sample per word in bits 8-15, zeros between the three rows.
    const struct { int row; uint32_t word; } samples[] = {{24, 0x200000}, {25, 0x400000}, {26, 0x700000}};
    for (const auto& s : samples) {
        EXPECT_EQ(g.samples[s.word - 1], 0) << "row " << s.row;
        EXPECT_EQ(g.samples[s.word], b(s.row, 0) << 8) << "row " << s.row;
        EXPECT_EQ(g.samples[s.word + 15], b(s.row, 15) << 8) << "row " << s.row;
        EXPECT_EQ(g.samples[s.word + 16], 0) << "row " << s.row;
    }
    EXPECT_EQ(g.samples[0], 0);
    EXPECT_EQ(g.samples[0x7fffff], 0);
}

TEST(RomSetLoad, TableThatOverflowsItsRegionIsRefused) {
    romset_temp_dir dir;
    rom_set_table big = small_set();
    std::vector<archive_member> m = small_members();
    // Row 15 sits at 0x600000 in a 0x680000-byte region: 0x80001 bytes do not fit.
    member(m, "t15.rom").data.assign(0x80001, 0x11);
    big.rows[15].size = 0x80001;
    big.rows[15].crc = crc32_of(member(m, "t15.rom").data.data(), 0x80001);
    ASSERT_TRUE(write_zip(dir.file("set.zip"), m));
    EXPECT_TRUE(check(dir.file("set.zip"), big).ok);
    rom_regions regions;
    const check_result l = load(dir.file("set.zip"), regions, big);
    EXPECT_FALSE(l.ok);
    EXPECT_EQ(l.message, "The ROM set table does not fit the ROM regions.");
}

// Archives that lie about themselves: each is refused with a message and nothing breaks.
TEST(RomSetHostile, LyingArchivesAreRefused) {
    romset_temp_dir dir;
    const std::vector<uint8_t> row0 = small_row(0);
    std::vector<raw_entry> honest;
    for (int r = 0; r < rom_set_row_count; ++r) honest.push_back(honest_stored(small_set().rows[r].name, small_row(r)));
    const std::vector<uint8_t> good = raw_zip(honest);

    // One member whose directory claims 4 GB, and one that claims it through the ZIP64 marker
    // without the ZIP64 record.
    std::vector<raw_entry> huge = honest;
    huge[0].size = 0xfffffff0;
    std::vector<raw_entry> huge64 = honest;
    huge64[0].size = 0xffffffff;
    // One member whose directory entry points past the end of the file.
    std::vector<raw_entry> past_end = honest;
    past_end[0].local_offset = 0x7fff0000;
    // One member whose deflate stream holds 1 MB while the directory claims 16 bytes.
    std::vector<raw_entry> bomb = honest;
    {
        std::vector<uint8_t> big(1 << 20, 0);
        std::copy(row0.begin(), row0.end(), big.begin());
        bomb[0].payload = raw_deflate(big);
        bomb[0].method = 8;
        bomb[0].compressed_size = static_cast<uint32_t>(bomb[0].payload.size());
    }
    // One member whose compressed size runs past the end of the file.
    std::vector<raw_entry> long_payload = honest;
    long_payload[26].compressed_size = 0x7fffffff;
    long_payload[26].method = 8;

    const std::string path = dir.file("bad.zip").string();
    const std::string cannot_open = "Cannot open \"" + path + "\" as a zip archive.";
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        std::string message;
    } cases[] = {
        {"truncated to half", std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(good.size() / 2)),
         cannot_open + " No end record."},
        {"end record cut short", std::vector<uint8_t>(good.begin(), good.end() - 5), cannot_open + " No end record."},
        {"directory past the end", raw_zip(honest, -1, 0x7fffff00),
         cannot_open + " Directory runs past the end of the file."},
        {"more entries than the directory holds", raw_zip(honest, 0xffff),
         cannot_open + " Too many members (65535, at most 4,096)."},
        {"a member claiming 4 GB", raw_zip(huge), "Not the Corvane 'vorthane' set. Wrong size/CRC: t00.rom"},
        {"a ZIP64 size without its record", raw_zip(huge64), cannot_open + " Directory cannot be read."},
        {"a local header past the end", raw_zip(past_end), "t00.rom: read error or CRC mismatch."},
        {"a member that inflates past its size", raw_zip(bomb), "t00.rom: read error or CRC mismatch."},
        {"a compressed size past the end", raw_zip(long_payload), "t26.rom: read error or CRC mismatch."},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(write_file(path, c.bytes));
        rom_regions regions;
        const check_result l = load(path, regions);
        EXPECT_FALSE(l.ok) << c.what;
        EXPECT_EQ(l.message, c.message) << c.what;
    }

    // The honest archive itself loads, so the failures above are the lies'.
    ASSERT_TRUE(write_file(dir.file("good.zip"), good));
    rom_regions regions;
    EXPECT_TRUE(load(dir.file("good.zip"), regions).ok);
}

namespace {

// The set's rows, stored and honest, after `extra` members of other names: a lookup that walks
// the directory passes every extra member for each row.
std::vector<raw_entry> extras_then_set(int extra) {
    std::vector<raw_entry> entries;
    for (int i = 0; i < extra; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "pad/%05d.bin", i);
        entries.push_back(honest_stored(name, {uint8_t(i)}));
    }
    for (int r = 0; r < rom_set_row_count; ++r)
        entries.push_back(honest_stored(small_set().rows[r].name, small_row(r)));
    return entries;
}

void append_le(std::vector<uint8_t>& out, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// The archive with a ZIP64 end record and its locator before the end record, the record
// stating `count` members and the end record 0xffff, as a writer of that many does.
std::vector<uint8_t> with_zip64_count(std::vector<uint8_t> zip, uint64_t count) {
    std::vector<uint8_t> end(zip.end() - 22, zip.end());
    zip.resize(zip.size() - 22);
    const uint64_t cd_size = end[12] | end[13] << 8 | end[14] << 16 | uint32_t(end[15]) << 24;
    const uint64_t cd_offset = end[16] | end[17] << 8 | end[18] << 16 | uint32_t(end[19]) << 24;
    const uint64_t record_at = zip.size();
    append_le(zip, 0x06064b50, 4);
    append_le(zip, 44, 8);   // the record's size after this field
    append_le(zip, 45, 2);
    append_le(zip, 45, 2);
    append_le(zip, 0, 4);
    append_le(zip, 0, 4);
    append_le(zip, count, 8);
    append_le(zip, count, 8);
    append_le(zip, cd_size, 8);
    append_le(zip, cd_offset, 8);
    append_le(zip, 0x07064b50, 4);
    append_le(zip, 0, 4);
    append_le(zip, record_at, 8);
    append_le(zip, 1, 4);
    end[8] = end[9] = end[10] = end[11] = 0xff;
    zip.insert(zip.end(), end.begin(), end.end());
    return zip;
}

}  // namespace

// A check reads the archive's directory once, however many members stand before the set's: each
// of its lookups is one look into the names read, and each member it judges one more entry.
TEST(RomSetCheck, EachNameIsLookedUpInOneReadOfTheDirectory) {
    romset_temp_dir dir;
    for (const int extra : {0, 1000, int(most_zip_members) - rom_set_row_count}) {
        const uint64_t members = uint64_t(extra) + rom_set_row_count;
        const std::filesystem::path path = dir.file("set-" + std::to_string(extra) + ".zip");
        ASSERT_TRUE(write_file(path, raw_zip(extras_then_set(extra))));
        uint64_t before = zip_entries_read();
        EXPECT_TRUE(check(path).ok) << extra;
        EXPECT_LE(zip_entries_read() - before, members + rom_set_row_count) << extra << " extra members";
        // The load checks the archive it opened and extracts from it: the directory read once, each
        // row's entry once for the check and once for the extraction.
        rom_regions regions;
        before = zip_entries_read();
        EXPECT_TRUE(load(path, regions).ok) << extra;
        EXPECT_LE(zip_entries_read() - before, members + 2 * rom_set_row_count) << extra << " extra members";
        // Without the marker the sibling markers are looked up too, in the same index.
        std::vector<raw_entry> no_marker = extras_then_set(extra);
        no_marker.erase(no_marker.begin() + extra + rom_marker_row);
        ASSERT_TRUE(write_file(path, raw_zip(no_marker)));
        before = zip_entries_read();
        EXPECT_FALSE(check(path).ok) << extra;
        EXPECT_LE(zip_entries_read() - before, members + rom_set_row_count) << extra << " extra members, no marker";
    }
}

// An archive whose end record states more members than most_zip_members is refused as no
// archive before a directory entry is read, whether it holds them or only says so; one at the
// limit is read.
TEST(RomSetHostile, FarMoreMembersThanAnySetAreRefusedUnread) {
    romset_temp_dir dir;
    const std::string path = dir.file("many.zip").string();
    const std::string cannot_open = "Cannot open \"" + path + "\" as a zip archive.";
    const std::vector<uint8_t> at_limit = raw_zip(extras_then_set(int(most_zip_members) - rom_set_row_count));
    const std::vector<uint8_t> small = raw_zip(extras_then_set(0));
    struct count_case {
        const char* what;
        std::vector<uint8_t> bytes;
        int64_t stated;
        const char* reason;  // null: the archive is read
    };
    const count_case cases[] = {
        {"the set alone", small, rom_set_row_count, nullptr},
        {"the limit", at_limit, int64_t(most_zip_members), nullptr},
        {"one member over", raw_zip(extras_then_set(int(most_zip_members) + 1 - rom_set_row_count)),
         int64_t(most_zip_members) + 1, " Too many members (4097, at most 4,096)."},
        {"an end record saying 65,535", raw_zip(extras_then_set(0), 0xffff), 0xffff,
         " Too many members (65535, at most 4,096)."},
        {"a ZIP64 record saying a million", with_zip64_count(small, 1000000), 1000000,
         " Too many members (1000000, at most 4,096)."},
        {"a ZIP64 record saying 2^63 and more", with_zip64_count(small, ~uint64_t(0)), INT64_MAX,
         " Too many members (18446744073709551615, at most 4,096)."},
    };
    for (const count_case& c : cases) {
        ASSERT_TRUE(write_file(path, c.bytes)) << c.what;
        EXPECT_EQ(zip_stated_member_count(path.c_str()), c.stated) << c.what;
        const uint64_t before = zip_entries_read();
        const uint64_t directories_before = zip_directories_read();
        const check_result r = check(path);
        EXPECT_EQ(r.ok, c.reason == nullptr) << c.what;
        if (c.reason != nullptr) {
            EXPECT_EQ(r.message, cannot_open + c.reason) << c.what;
            EXPECT_EQ(zip_entries_read(), before) << c.what;
            EXPECT_EQ(zip_directories_read(), directories_before) << c.what;
        }
    }
    // The end record is found behind a comment, and not at all in what is no archive.
    std::vector<uint8_t> commented = small;
    const std::string comment = "made by hand";
    commented[commented.size() - 2] = uint8_t(comment.size());
    commented.insert(commented.end(), comment.begin(), comment.end());
    ASSERT_TRUE(write_file(path, commented));
    EXPECT_EQ(zip_stated_member_count(path.c_str()), rom_set_row_count);
    EXPECT_TRUE(check(path).ok);
    ASSERT_TRUE(write_file(path, std::vector<uint8_t>(100, 'x')));
    EXPECT_EQ(zip_stated_member_count(path.c_str()), -1);
    EXPECT_EQ(zip_stated_member_count(dir.file("absent.zip").c_str()), -1);
}

namespace {

// Writes width little-endian bytes of v over bytes[at...].
void put_le(std::vector<uint8_t>& bytes, size_t at, uint64_t v, int width) {
    for (int i = 0; i < width; ++i) bytes[at + size_t(i)] = uint8_t(v >> (8 * i));
}

uint64_t get_le(const std::vector<uint8_t>& bytes, size_t at, int width) {
    uint64_t v = 0;
    for (int i = width; i-- > 0;) v = v << 8 | bytes[at + size_t(i)];
    return v;
}

// An end record with no comment.
std::vector<uint8_t> end_record(uint32_t total, uint32_t size, uint32_t offset) {
    std::vector<uint8_t> e;
    append_le(e, 0x06054b50, 4);
    append_le(e, 0, 2);
    append_le(e, 0, 2);
    append_le(e, total, 2);
    append_le(e, total, 2);
    append_le(e, size, 4);
    append_le(e, offset, 4);
    append_le(e, 0, 2);
    return e;
}

template <typename F>
std::vector<uint8_t> changed(std::vector<uint8_t> bytes, F&& change) {
    change(bytes);
    return bytes;
}

std::vector<uint8_t> joined(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace

// Every archive is judged from the end of the file before any directory is read whole: one end
// record, ending the file, stating a directory that fits the file, the member limit and the space
// before that record (or its ZIP64 record). What the end cannot show, a directory holding other
// than the members it states, is found by one walk of it. Each refusal names its reason after the
// refusal's own sentence, and no archive costs more than that walk and the library's one read.
TEST(RomSetHostile, ArchivesAreJudgedFromTheirEndBeforeAnyDirectoryIsRead) {
    romset_temp_dir dir;
    const std::vector<uint8_t> good = raw_zip(extras_then_set(0));
    const size_t n = good.size();
    const std::vector<uint8_t> end(good.end() - 22, good.end());
    const std::vector<uint8_t> body(good.begin(), good.end() - 22);  // members and directory
    const uint32_t cd_size = uint32_t(get_le(good, n - 10, 4));
    const uint32_t cd_offset = uint32_t(get_le(good, n - 6, 4));
    const uint32_t members = rom_set_row_count;
    // A true ZIP64 form of it: the record is 56 bytes before the 20-byte locator.
    const std::vector<uint8_t> zip64 = with_zip64_count(good, members);
    const size_t z = zip64.size();
    const size_t zip64_record = z - 22 - 20 - 56;
    const size_t locator = z - 22 - 20;

    // 4,096 empty members, then 2,978 end records each stating them: the archive that held the
    // program for two minutes, one directory read per end record.
    std::vector<raw_entry> empties;
    for (int i = 0; i < int(most_zip_members); ++i) {
        char name[8];
        std::snprintf(name, sizeof name, "m%05d", i);
        empties.push_back(honest_stored(name, {}));
    }
    std::vector<uint8_t> end_records = raw_zip(empties);
    const std::vector<uint8_t> one_end(end_records.end() - 22, end_records.end());
    for (int i = 1; i < 2978; ++i) end_records.insert(end_records.end(), one_end.begin(), one_end.end());

    // The directory stated by a ZIP64 record of a million members, the end record after it, and
    // then a small trailing end record stating the true directory.
    const std::vector<uint8_t> million_behind_trailing =
        joined(with_zip64_count(good, 1000000), end_record(members, cd_size, cd_offset));
    // The same directory after its members, then the 22 bytes of an end record as a member's data.
    std::vector<raw_entry> with_signature = extras_then_set(0);
    with_signature.push_back(honest_stored("pad.bin", end_record(0, 0, 0)));
    // A directory, then bytes, then the end record stating that directory truly.
    const std::vector<uint8_t> gap =
        joined(joined(body, std::vector<uint8_t>(100, 0)), end_record(members, cd_size, cd_offset));
    // 4 MB and a byte of zeros stated as the directory of the set.
    const uint32_t too_long = uint32_t(most_zip_directory_bytes) + 1;
    const std::vector<uint8_t> long_directory =
        joined(std::vector<uint8_t>(too_long, 0), end_record(members, too_long, 0));

    struct hostile_case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* reason;      // null: the archive is read
        uint64_t directories;    // whole directories read judging it
    };
    const hostile_case cases[] = {
        // several end records
        {"two end records back to back", joined(good, end), "More than one end record.", 0},
        {"4,096 members and 2,978 end records", end_records, "More than one end record.", 0},
        {"a ZIP64 directory of a million behind a small trailing end record", million_behind_trailing,
         "More than one end record.", 0},
        {"an end record as the last member's data", raw_zip(with_signature), "More than one end record.", 0},
        {"bytes after the end record", joined(good, {'j', 'u', 'n', 'k'}),
         "End record comment does not end at the end of the file.", 0},
        {"a comment longer than the file holds", changed(good, [&](auto& b) { put_le(b, n - 2, 100, 2); }),
         "End record comment does not end at the end of the file.", 0},
        // the directory against the file
        {"a directory past the file's end", changed(good, [&](auto& b) { put_le(b, n - 10, cd_size + 1000, 4); }),
         "Directory runs past the end of the file.", 0},
        {"a directory into the end record", changed(good, [&](auto& b) { put_le(b, n - 10, cd_size + 10, 4); }),
         "Directory runs into the end record.", 0},
        {"a directory behind bytes before the end record", gap, "Directory does not end where the end record begins.",
         0},
        {"a directory too short for its members",
         changed(good, [&](auto& b) { put_le(b, n - 10, 100, 4), put_le(b, n - 6, n - 22 - 100, 4); }),
         "Directory too short for its 27 members.", 0},
        {"a directory longer than any set's", long_directory, "Directory too long (4194305 bytes, at most 4,194,304).",
         0},
        {"an end record on a second disk", changed(good, [&](auto& b) { put_le(b, n - 18, 1, 2); }),
         "Spread over more than one disk.", 0},
        // counts over the limit
        {"an end record stating 4,097 members over a directory of 27",
         changed(good, [&](auto& b) { put_le(b, n - 14, 4097, 2), put_le(b, n - 12, 4097, 2); }),
         "Too many members (4097, at most 4,096).", 0},
        {"a ZIP64 record stating a million", with_zip64_count(good, 1000000),
         "Too many members (1000000, at most 4,096).", 0},
        // lying ZIP64 records
        {"a ZIP64 locator pointing past the file",
         changed(zip64, [&](auto& b) { put_le(b, locator + 8, 0x7fffffff, 8); }),
         "No ZIP64 end record where its locator points.", 0},
        {"a ZIP64 record shorter than the space before its locator",
         changed(zip64, [&](auto& b) { b.insert(b.begin() + long(locator), 8, 0); }),
         "ZIP64 end record does not end at its locator.", 0},
        {"a ZIP64 record stating other members than the end record",
         changed(zip64, [&](auto& b) { put_le(b, z - 22 + 8, members, 2), put_le(b, z - 22 + 10, members, 2),
                                       put_le(b, zip64_record + 24, 3, 8), put_le(b, zip64_record + 32, 3, 8); }),
         "ZIP64 end record and end record disagree.", 0},
        {"a ZIP64 record stating a directory past the file's end",
         changed(zip64, [&](auto& b) { put_le(b, z - 22 + 12, 0xffffffff, 4),
                                       put_le(b, zip64_record + 40, uint64_t(1) << 40, 8); }),
         "Directory runs past the end of the file.", 0},
        // what only the directory shows: one walk of it
        {"an end record stating fewer members than the directory holds",
         changed(good, [&](auto& b) { put_le(b, n - 14, 20, 2), put_le(b, n - 12, 20, 2); }),
         "Directory holds more than the 20 members its end record states.", 1},
        {"a damaged directory entry",
         changed(good, [&](auto& b) {
             size_t at = cd_offset;
             for (int i = 0; i < 3; ++i) at += 46 + get_le(b, at + 28, 2);
             b[at] = 'X';
         }),
         "Directory entry 3 damaged.", 1},
        // archives that are read: the walk and the library's one read
        {"the set", good, nullptr, 2},
        {"the set with a comment", changed(joined(good, {'h', 'i'}), [&](auto& b) { put_le(b, n - 2, 2, 2); }),
         nullptr, 2},
        {"the set in ZIP64 form", zip64, nullptr, 2},
        {"the most members", raw_zip(extras_then_set(int(most_zip_members) - rom_set_row_count)), nullptr, 2},
    };
    const std::string path = dir.file("hostile.zip").string();
    for (const hostile_case& c : cases) {
        ASSERT_TRUE(write_file(path, c.bytes)) << c.what;
        const uint64_t entries = zip_entries_read();
        const uint64_t directories = zip_directories_read();
        zip_archive archive;
        EXPECT_EQ(archive.open(path.c_str()), c.reason == nullptr) << c.what << ": " << archive.refusal();
        archive.close();
        EXPECT_EQ(zip_directories_read() - directories, c.directories) << c.what;
        EXPECT_EQ(zip_entries_read(), entries) << c.what;
        const check_result r = check(path);
        if (c.reason != nullptr) {
            EXPECT_FALSE(r.ok) << c.what;
            EXPECT_EQ(r.message, "Cannot open \"" + path + "\" as a zip archive. " + c.reason) << c.what;
        } else {
            EXPECT_TRUE(r.ok) << c.what << ": " << r.message;
        }
    }
}

// The table's sizes are those of the region table; names are unique and no marker is a member.
TEST(RomSetTable, ProductionTableFollowsTheRegionLayout) {
    const uint32_t sizes[rom_set_row_count] = {
        524288,  524288,  524288,  524288,  2097152, 2097152, 2097152, 2097152, 2097152,
        2097152, 524288,  524288,  2097152, 2097152, 2097152, 524288,  2097152, 2097152,
        1048576, 1048576, 2097152, 1048576, 262144,  262144,  2097152, 2097152, 1048576,
    };
    std::set<std::string> names;
    for (int r = 0; r < rom_set_row_count; ++r) {
        EXPECT_EQ(vorthane_rom_set.rows[r].size, sizes[r]) << "row " << r;
        names.insert(vorthane_rom_set.rows[r].name);
    }
    EXPECT_EQ(names.size(), 27u);
    const char* const titles[rom_sibling_count] = {"Ironclash (Japan, vorthanej)", "Highmarch (tarvish)",
                                                   "Sel-Vo-Ra (selvora)"};
    for (int s = 0; s < rom_sibling_count; ++s) {
        EXPECT_EQ(std::string(vorthane_rom_set.siblings[s].title), titles[s]);
        EXPECT_EQ(names.count(vorthane_rom_set.siblings[s].marker), 0u) << vorthane_rom_set.siblings[s].marker;
    }
}

// The reference set built from our own programs passes with the production table, and its two
// programs sit where the CPUs look for their reset vectors.
TEST(RomSetReference, PassesCheckAndLoad) {
    std::string message = unchanged;
    ASSERT_TRUE(check_rom_archive(IC_REFSET_ZIP, message, vorthane_rom_set)) << message;
    rom_regions g;
    ASSERT_TRUE(load_rom_set(IC_REFSET_ZIP, g, message, vorthane_rom_set)) << message;
    EXPECT_EQ(message, unchanged);
    EXPECT_EQ(g.main_program.size(), 524288u);
    EXPECT_EQ(g.samples.size(), 0x800000u);
    // Main CPU: stack at the top of work RAM, entry just after the 1 KB vector table.
    EXPECT_EQ(g.main_program[0], 0x00420000u);
    EXPECT_EQ(g.main_program[1], 0x00000400u);
    // Sound CPU: stack at the top of sound RAM, entry at 0xc00008 in its program window.
    const uint16_t sound_vectors[4] = {0x0001, 0x0000, 0x00c0, 0x0008};
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(g.sound_program[0x80000 + i], sound_vectors[i]) << i;
    EXPECT_EQ(g.sound_program[0x7ffff], 0u);
}

namespace {

// Loads with the placement that writes rows into zeroed storage and with the one that clears each
// region and ORs every row in, into regions holding leftovers of other sizes; every region must
// come out the same.
void expect_both_placements_agree(const char* path, const rom_set_table& set, const std::string& what) {
    rom_regions fast, slow;
    fast.sprite_low.assign(0xe00000, 0x55);   // leftovers that must not survive either way
    fast.samples.assign(0x100, 0x5555);
    slow.tile_high.assign(7, 0x55);
    std::string message;
    rom_placement_fast = false;
    const bool slow_ok = load_rom_set(path, slow, message, set);
    rom_placement_fast = true;
    ASSERT_TRUE(slow_ok) << what << ": " << message;
    ASSERT_TRUE(load_rom_set(path, fast, message, set)) << what << ": " << message;
    EXPECT_TRUE(fast.main_program == slow.main_program) << what;
    EXPECT_TRUE(fast.sprite_low == slow.sprite_low) << what;
    EXPECT_TRUE(fast.sprite_high == slow.sprite_high) << what;
    EXPECT_TRUE(fast.tile_low == slow.tile_low) << what;
    EXPECT_TRUE(fast.tile_high == slow.tile_high) << what;
    EXPECT_TRUE(fast.sound_program == slow.sound_program) << what;
    EXPECT_TRUE(fast.samples == slow.samples) << what;
}

}  // namespace

// Rows shorter than their place (the rest of the region stays zero), rows cut short inside an
// interleave, and rows whose bytes run into the next row's (ORed there, as on a cleared region):
// each region is the same whichever way the rows are placed.
TEST(RomSetLoad, WritingIntoZeroedRegionsGivesTheRegionsOfClearingAndOring) {
    struct row_change {
        int row;
        uint32_t size;
        uint8_t fill;   // every byte; 0: the small set's bytes with the low bit set
    };
    struct resize_case {
        const char* what;
        std::vector<row_change> rows;
    };
    // Where a row runs into a later one, their bytes differ in every bit, so writing the later
    // over the earlier (0xf0) and ORing them (0xff) give different regions.
    const resize_case cases[] = {
        {"rows of 16 bytes", {}},
        {"odd lengths in every interleave",
         {{0, 17, 0}, {3, 15, 0}, {5, 9, 0}, {10, 3, 0}, {16, 7, 0}, {19, 5, 0}, {22, 1, 0}, {24, 13, 0}, {26, 11, 0}}},
        {"a byte row running into the next", {{12, 0x200003, 0x0f}, {13, 16, 0xf0}}},
        {"a byte-lane row running into the next pair", {{4, 0x200001, 0x0f}, {6, 16, 0xf0}}},
        {"a 16-bit-lane row running into the next pair", {{17, 0x200003, 0x0f}, {19, 16, 0xf0}}},
    };
    for (const auto& c : cases) {
        romset_temp_dir dir;
        rom_set_table set = small_set();
        std::vector<archive_member> m = small_members();
        for (const row_change& change : c.rows) {
            std::vector<uint8_t>& data = m[static_cast<size_t>(change.row)].data;
            data.resize(change.size);
            for (uint32_t i = 0; i < change.size; ++i)
                data[i] = change.fill ? change.fill : static_cast<uint8_t>(small_byte(change.row, i) | 0x01);
            set.rows[change.row].size = change.size;
            set.rows[change.row].crc = crc32_of(data.data(), data.size());
        }
        ASSERT_TRUE(write_zip(dir.file("set.zip"), m)) << c.what;
        expect_both_placements_agree(dir.file("set.zip").c_str(), set, c.what);
    }
    expect_both_placements_agree(IC_REFSET_ZIP, vorthane_rom_set, "the reference set");
}
