// Reading ZIP archives: the member directory, and members extracted whole into memory.
// Everything in an archive is untrusted; sizes come from the caller, never from the archive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct zip;  // the library's archive handle

// CRC-32 as ZIP and PNG use it (reflected polynomial 0xedb88320, starting value 0).
uint32_t crc32_of(const void* data, size_t size);

// True when stored, cut after its last "/" (else after its last "\\"), equals wanted ignoring
// ASCII letter case.
bool zip_name_matches(const char* stored, const char* wanted);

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

    // False when path is null or empty, or the file is not a readable ZIP archive.
    bool open(const char* path);
    void close();

    // The first member, in archive order, whose directory entry can be read and whose name
    // matches (zip_name_matches); -1 when there is none.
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
};
