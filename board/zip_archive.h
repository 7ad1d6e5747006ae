// Reading ZIP archives: the member directory, and members extracted whole into memory.
// Everything in an archive is untrusted; sizes come from the caller, never from the archive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

struct zip;  // the library's archive handle

// CRC-32 as ZIP and PNG use it (reflected polynomial 0xedb88320, starting value 0).
uint32_t crc32_of(const void* data, size_t size);

// True when stored, cut after its last "/" (else after its last "\\"), equals wanted ignoring
// ASCII letter case.
bool zip_name_matches(const char* stored, const char* wanted);

// The most members an archive may hold to be opened at all. A ROM set holds a few dozen; an
// archive of thousands is none, and reading the directory of a million would take seconds and
// hundreds of megabytes before any name could be looked up.
inline constexpr uint64_t most_zip_members = 4096;

// The longest directory an archive may have: a kilobyte an entry at the most members. A ROM set's
// entries are some fifty bytes and a short name; the library keeps every name, extra field and
// comment of the directory in memory.
inline constexpr uint64_t most_zip_directory_bytes = most_zip_members * 1024;

// The most bytes an archive may hold. It is read whole into memory before anything else looks at
// it; a ROM set is some 36 MB stored, and one merged with its siblings' files a few times that.
inline constexpr uint64_t most_zip_archive_bytes = uint64_t(256) << 20;

// The member count an archive's end record states (its ZIP64 record's when that says more),
// judged from the file's last bytes alone; -1 when no end record is found there, or the file is
// no archive that open() would read.
int64_t zip_stated_member_count(const char* path);

// Directory entries the archives have read since the program started (each entry read by a
// lookup's index or a stat), for the tests of what a check costs.
uint64_t zip_entries_read();

// Whole directories read since the program started: one when an archive's directory is walked
// before the library may see it, one when the library reads it as it opens, for the tests of
// what judging an archive costs.
uint64_t zip_directories_read();

// Bytes read from archive files since the program started: each open reads its file once.
uint64_t zip_file_bytes_read();

// Test seam: when set, called with the path after open() has read and judged the file, before the
// library opens what was read (a test changes the file there).
extern void (*zip_after_read)(const char* path);

struct zip_member {
    uint64_t size = 0;  // uncompressed size as the directory states it
    uint32_t crc = 0;   // CRC-32 as the directory states it
};

class zip_archive {
public:
    zip_archive() = default;
    ~zip_archive();
    zip_archive(const zip_archive&) = delete;
    zip_archive& operator=(const zip_archive&) = delete;

    // False when path is null or empty or the file is not a readable ZIP archive, with the reason
    // in refusal(). The file, a regular one of at most most_zip_archive_bytes, is read whole into
    // memory once; what follows looks at those bytes alone, so a file changed meanwhile changes
    // nothing here. Before the library sees them, the archive is judged from its last bytes: it
    // has exactly one end record, ending the file; the directory it states holds at most
    // most_zip_members members in at most most_zip_directory_bytes and ends where that record (or
    // its ZIP64 record) begins. Then the directory is walked once: exactly the members stated,
    // filling exactly its length. The library then opens the bytes judged (a buffer source), and
    // so reads one directory, of the size checked. The bytes are held until close().
    bool open(const char* path);
    void close();

    // Why the last open failed, as a phrase ("more than one end record"); empty after an open
    // that succeeded, and after one given no path.
    const std::string& refusal() const { return refusal_; }

    // The first member, in archive order, whose directory entry can be read and whose name
    // matches (zip_name_matches); -1 when there is none. The first lookup reads the directory
    // once into an index by base name; every lookup after is one look into it.
    int64_t find(const char* name) const;

    // The member's directory entry; false when it cannot be read.
    bool stat(int64_t index, zip_member& out) const;

    // The member's name as stored (raw bytes), or null.
    const char* name(int64_t index) const;

    // Extracts the member whole into out. At most size bytes are ever held: a member that
    // decompresses to any other length, or fails the library's own checks, gives false.
    bool read(int64_t index, uint64_t size, std::vector<uint8_t>& out) const;

private:
    ::zip* archive_ = nullptr;
    std::vector<uint8_t> bytes_;  // the file as read: what was judged, and all the library reads
    std::string refusal_;
    // Lower-case base name -> the first readable member of that name, built by the first find.
    mutable std::unordered_map<std::string, int64_t> by_name_;
    mutable bool indexed_ = false;
};
