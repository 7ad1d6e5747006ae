#include "board/zip_archive.h"

#include <zip.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <algorithm>
#include <new>

uint32_t crc32_of(const void* data, size_t size) {
    // zlib takes the length as uInt; feed it in pieces so any size_t works.
    const auto* p = static_cast<const Bytef*>(data);
    uLong crc = crc32(0L, Z_NULL, 0);
    while (size > 0) {
        const uInt n = size > 0x40000000u ? 0x40000000u : static_cast<uInt>(size);
        crc = crc32(crc, p, n);
        p += n;
        size -= n;
    }
    return static_cast<uint32_t>(crc);
}

static uint64_t entries_read = 0;

uint64_t zip_entries_read() { return entries_read; }

namespace {

uint32_t le16(const uint8_t* p) { return p[0] | p[1] << 8; }
uint32_t le32(const uint8_t* p) { return le16(p) | le16(p + 2) << 16; }
uint64_t le64(const uint8_t* p) { return le32(p) | uint64_t(le32(p + 4)) << 32; }

// Reads length bytes at offset; false when the file does not hold them.
bool read_at(std::FILE* f, uint64_t offset, uint8_t* out, size_t length) {
    return offset <= uint64_t(INT64_MAX) && fseeko(f, static_cast<off_t>(offset), SEEK_SET) == 0 &&
           std::fread(out, 1, length, f) == length;
}

}  // namespace

int64_t zip_stated_member_count(const char* path) {
    if (path == nullptr || path[0] == '\0') return -1;
    std::FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return -1;
    // The end record (22 bytes and a comment of up to 65,535) stands in the file's last bytes:
    // the last one whose comment the file holds, as a reader finds it scanning back.
    int64_t count = -1;
    std::vector<uint8_t> tail(22 + 65535);
    if (fseeko(f, 0, SEEK_END) == 0) {
        const off_t end = ftello(f);
        const uint64_t size = end > 0 ? static_cast<uint64_t>(end) : 0;
        const size_t n = size < tail.size() ? static_cast<size_t>(size) : tail.size();
        if (n >= 22 && read_at(f, size - n, tail.data(), n)) {
            for (size_t at = n - 22 + 1; at-- > 0;) {
                const uint8_t* e = tail.data() + at;
                if (le32(e) != 0x06054b50 || at + 22 + le16(e + 20) > n) continue;
                count = std::max(le16(e + 8), le16(e + 10));
                // The ZIP64 locator just before it names the ZIP64 end record and its count.
                uint8_t locator[20], record[56];
                const uint64_t record_at = size - n + at;
                if (record_at >= 20 && read_at(f, record_at - 20, locator, 20) && le32(locator) == 0x07064b50 &&
                    read_at(f, le64(locator + 8), record, 56) && le32(record) == 0x06064b50) {
                    const uint64_t wide = std::max(le64(record + 24), le64(record + 32));
                    count = wide > uint64_t(INT64_MAX) ? INT64_MAX : std::max<int64_t>(count, int64_t(wide));
                }
                break;
            }
        }
    }
    std::fclose(f);
    return count;
}

zip_archive::~zip_archive() { close(); }

bool zip_archive::open(const char* path) {
    close();
    if (path == nullptr || path[0] == '\0') return false;
    // The library reads the whole directory as it opens: an archive that says it holds far more
    // members than any ROM set is refused before that.
    if (zip_stated_member_count(path) > int64_t(most_zip_members)) return false;
    // The library opens a zero-length file as an empty archive; a ZIP file holds at least its
    // 22-byte end record, so anything shorter is not one.
    zip_source_t* src = zip_source_file_create(path, 0, -1, nullptr);
    if (src == nullptr) return false;
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_source_stat(src, &st) != 0 || (st.valid & ZIP_STAT_SIZE) == 0 || st.size < 22) {
        zip_source_free(src);
        return false;
    }
    zip_error_t error;
    zip_error_init(&error);
    archive_ = zip_open_from_source(src, ZIP_RDONLY, &error);
    zip_error_fini(&error);
    if (archive_ == nullptr) {
        zip_source_free(src);  // still ours when the open failed
        return false;
    }
    if (zip_get_num_entries(archive_, 0) > zip_int64_t(most_zip_members)) {
        close();
        return false;
    }
    return true;
}

void zip_archive::close() {
    if (archive_ != nullptr) {
        zip_discard(archive_);  // read-only: nothing to write back
        archive_ = nullptr;
    }
    by_name_.clear();
    indexed_ = false;
}

static char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

static const char* base_name(const char* name) {
    const char* slash = nullptr;
    const char* backslash = nullptr;
    for (const char* p = name; *p != '\0'; ++p) {
        if (*p == '/') slash = p;
        if (*p == '\\') backslash = p;
    }
    if (slash != nullptr) return slash + 1;
    if (backslash != nullptr) return backslash + 1;
    return name;
}

bool zip_name_matches(const char* stored, const char* wanted) {
    if (stored == nullptr || wanted == nullptr) return false;
    const char* a = base_name(stored);
    const char* b = wanted;
    for (; *a != '\0' && *b != '\0'; ++a, ++b)
        if (ascii_lower(*a) != ascii_lower(*b)) return false;
    return *a == *b;
}

static std::string lower_case(const char* text) {
    std::string out(text);
    for (char& c : out) c = ascii_lower(c);
    return out;
}

int64_t zip_archive::find(const char* name) const {
    if (archive_ == nullptr || name == nullptr) return -1;
    if (!indexed_) {
        indexed_ = true;
        const zip_int64_t count = zip_get_num_entries(archive_, 0);
        try {
            by_name_.reserve(count > 0 ? static_cast<size_t>(count) : 0);
            for (zip_int64_t i = 0; i < count; ++i) {
                zip_stat_t st;
                zip_stat_init(&st);
                ++entries_read;
                if (zip_stat_index(archive_, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW, &st) != 0) continue;
                const zip_uint64_t needed = ZIP_STAT_NAME | ZIP_STAT_SIZE | ZIP_STAT_CRC;
                if ((st.valid & needed) != needed) continue;  // an entry that cannot be read counts as absent
                by_name_.emplace(lower_case(base_name(st.name)), i);   // the first of a name stays
            }
        } catch (const std::bad_alloc&) {
            by_name_.clear();
            return -1;
        }
    }
    // A wanted name is compared whole with a base name; no base name holds a "/".
    const auto at = by_name_.find(lower_case(name));
    return at == by_name_.end() ? -1 : at->second;
}

bool zip_archive::stat(int64_t index, zip_member& out) const {
    if (archive_ == nullptr || index < 0) return false;
    zip_stat_t st;
    zip_stat_init(&st);
    ++entries_read;
    if (zip_stat_index(archive_, static_cast<zip_uint64_t>(index), ZIP_FL_ENC_RAW, &st) != 0) return false;
    if ((st.valid & (ZIP_STAT_SIZE | ZIP_STAT_CRC)) != (ZIP_STAT_SIZE | ZIP_STAT_CRC)) return false;
    out.size = st.size;
    out.crc = st.crc;
    return true;
}

const char* zip_archive::name(int64_t index) const {
    if (archive_ == nullptr || index < 0) return nullptr;
    return zip_get_name(archive_, static_cast<zip_uint64_t>(index), ZIP_FL_ENC_RAW);
}

bool zip_archive::read(int64_t index, uint64_t size, std::vector<uint8_t>& out) const {
    if (archive_ == nullptr || index < 0) return false;
    try {
        out.resize(size);   // every byte is read below, or the read fails
    } catch (const std::bad_alloc&) {
        out.clear();
        return false;
    }
    zip_file_t* f = zip_fopen_index(archive_, static_cast<zip_uint64_t>(index), 0);
    if (f == nullptr) return false;
    bool ok = true;
    uint64_t got = 0;
    while (ok && got < size) {
        const zip_int64_t n = zip_fread(f, out.data() + got, size - got);
        if (n <= 0) ok = false;  // an error, or the member ended early
        else got += static_cast<uint64_t>(n);
    }
    if (ok) {
        // The member must end here. Reading on also lets the library check its stored CRC-32.
        uint8_t extra;
        if (zip_fread(f, &extra, 1) != 0) ok = false;
    }
    if (zip_fclose(f) != 0) ok = false;
    return ok;
}
