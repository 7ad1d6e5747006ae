#include "board/zip_archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>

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
static uint64_t directories_read = 0;
static uint64_t file_bytes_read = 0;

uint64_t zip_entries_read() { return entries_read; }
uint64_t zip_directories_read() { return directories_read; }
uint64_t zip_file_bytes_read() { return file_bytes_read; }

namespace {

uint32_t le16(const uint8_t* p) { return p[0] | p[1] << 8; }
uint32_t le32(const uint8_t* p) { return le16(p) | le16(p + 2) << 16; }
uint64_t le64(const uint8_t* p) { return le32(p) | uint64_t(le32(p + 4)) << 32; }

// The archive as it was read: every check below looks at these bytes, and the library opens them.
struct held_bytes {
    const uint8_t* data;
    uint64_t size;
    // Where length bytes at offset stand; null when the bytes read do not hold them.
    const uint8_t* at(uint64_t offset, uint64_t length) const {
        return offset <= size && length <= size - offset ? data + offset : nullptr;
    }
};

constexpr uint32_t end_signature = 0x06054b50;
constexpr uint32_t zip64_end_signature = 0x06064b50;
constexpr uint32_t zip64_locator_signature = 0x07064b50;
constexpr uint32_t entry_signature = 0x02014b50;
constexpr uint64_t end_length = 22;
constexpr uint64_t locator_length = 20;
constexpr uint64_t zip64_end_length = 56;
constexpr uint64_t entry_length = 46;  // before the entry's name, extra field and comment

// An end record is looked for among the file's last bytes: the record, the longest comment it
// can have, and a ZIP64 locator before that. The library reads a whole directory for every end
// record signature it meets there, so the archive must hold exactly one.
constexpr uint64_t tail_length = end_length + 65535 + locator_length;

// Where the directory stands, as the end of the file states it.
struct directory_place {
    uint64_t members = 0;
    uint64_t offset = 0;
    uint64_t size = 0;
    uint64_t ends_at = 0;  // where the record after it begins: the ZIP64 end record, else the end record
};

// Judges the archive from its last bytes (and the ZIP64 end record its locator names): false,
// with the reason, unless one end record ends the file and the directory it states fits the
// file, the limits and the space before that record. stated, when given, receives the member
// count the last end record states (its ZIP64 record's when that says more), or -1.
bool judge_end(const held_bytes& file, directory_place& out, std::string& why, int64_t* stated) {
    if (stated != nullptr) *stated = -1;
    const uint64_t file_size = file.size;
    if (file_size < end_length) {
        why = "no end record";
        return false;
    }
    const uint64_t n = std::min(file_size, tail_length);
    const uint64_t tail_at = file_size - n;
    const uint8_t* tail = file.at(tail_at, n);
    // The last signature with a whole record's room after it is the end record.
    int64_t found = -1;
    for (int64_t at = int64_t(n - end_length); at >= 0 && found < 0; --at)
        if (le32(&tail[size_t(at)]) == end_signature) found = at;
    if (found < 0) {
        why = "no end record";
        return false;
    }
    const size_t last = size_t(found);
    const uint8_t* e = &tail[last];
    const uint64_t record_at = tail_at + last;
    const uint32_t disk = le16(e + 4), directory_disk = le16(e + 6);
    const uint32_t on_disk = le16(e + 8), total = le16(e + 10);
    const uint32_t size32 = le32(e + 12), offset32 = le32(e + 16);
    // The ZIP64 locator stands just before the end record; the tail holds it whenever the file does.
    const uint8_t* locator = last >= locator_length ? e - locator_length : nullptr;
    const bool zip64 = locator != nullptr && le32(locator) == zip64_locator_signature;
    const uint64_t locator_at = record_at - locator_length;
    const uint64_t zip64_at = zip64 ? le64(locator + 8) : 0;
    const uint8_t* r = zip64 && zip64_at <= locator_at && locator_at - zip64_at >= zip64_end_length
                           ? file.at(zip64_at, zip64_end_length)
                           : nullptr;
    const bool zip64_found = r != nullptr && le32(r) == zip64_end_signature;
    if (stated != nullptr) {
        *stated = total;
        if (zip64_found) {
            const uint64_t wide = std::max(le64(r + 24), le64(r + 32));
            *stated = wide > uint64_t(INT64_MAX) ? INT64_MAX : std::max<int64_t>(total, int64_t(wide));
        }
    }

    for (size_t at = 0; at < last; ++at)
        if (le32(&tail[at]) == end_signature) {
            why = "more than one end record";
            return false;
        }
    if (record_at + end_length + le16(e + 20) != file_size) {
        why = "end record comment does not end at the end of the file";
        return false;
    }
    if (!zip64) {
        if (disk != 0 || directory_disk != 0 || on_disk != total) {
            why = "spread over more than one disk";
            return false;
        }
        out = {total, offset32, size32, record_at};
    } else {
        if (le32(locator + 4) != 0 || le32(locator + 16) > 1) {
            why = "spread over more than one disk";
            return false;
        }
        if (!zip64_found) {
            why = "no ZIP64 end record where its locator points";
            return false;
        }
        // The record (its length counts from after the length field) ends where its locator begins.
        const uint64_t length = le64(r + 4);
        if (length != locator_at - zip64_at - 12) {
            why = "ZIP64 end record does not end at its locator";
            return false;
        }
        const uint64_t on_disk64 = le64(r + 24), total64 = le64(r + 32);
        const uint64_t size64 = le64(r + 40), offset64 = le64(r + 48);
        if (le32(r + 16) != 0 || le32(r + 20) != 0 || on_disk64 != total64) {
            why = "spread over more than one disk";
            return false;
        }
        // Each field of the end record either leaves the value to the ZIP64 record (all ones) or
        // states the same.
        const auto same = [](uint64_t plain, uint64_t all_ones, uint64_t wide) {
            return plain == all_ones || plain == wide;
        };
        if (!same(disk, 0xffff, 0) || !same(directory_disk, 0xffff, 0) || !same(on_disk, 0xffff, on_disk64) ||
            !same(total, 0xffff, total64) || !same(size32, 0xffffffff, size64) ||
            !same(offset32, 0xffffffff, offset64)) {
            why = "ZIP64 end record and end record disagree";
            return false;
        }
        out = {total64, offset64, size64, zip64_at};
    }

    if (out.members > most_zip_members) {
        why = "too many members (" + std::to_string(out.members) + ", at most 4,096)";
        return false;
    }
    if (out.offset > file_size || out.size > file_size - out.offset) {
        why = "directory runs past the end of the file";
        return false;
    }
    if (out.offset + out.size > out.ends_at) {
        why = "directory runs into the end record";
        return false;
    }
    if (out.offset + out.size != out.ends_at) {
        why = "directory does not end where the end record begins";
        return false;
    }
    if (out.size > most_zip_directory_bytes) {
        why = "directory too long (" + std::to_string(out.size) + " bytes, at most 4,194,304)";
        return false;
    }
    if (out.size < out.members * entry_length) {
        why = "directory too short for its " + std::to_string(out.members) + " members";
        return false;
    }
    return true;
}

// Walks the directory once: exactly the members the end record states, filling exactly the
// directory's length. The library reads entries until the length is used up, past the count the
// end of the file states, so this is what bounds its reading to that count.
bool walk_directory(const held_bytes& file, const directory_place& place, std::string& why) {
    ++directories_read;
    const uint8_t* directory = file.at(place.offset, place.size);  // judge_end placed it in the file
    uint64_t at = 0;
    for (uint64_t i = 0; i < place.members; ++i) {
        if (place.size - at < entry_length || le32(&directory[at]) != entry_signature) {
            why = "directory entry " + std::to_string(i) + " damaged";
            return false;
        }
        const uint8_t* p = &directory[at];
        const uint64_t length = entry_length + le16(p + 28) + le16(p + 30) + le16(p + 32);
        if (length > place.size - at) {
            why = "directory entry " + std::to_string(i) + " runs past the directory's end";
            return false;
        }
        at += length;
    }
    if (at != place.size) {
        why = "directory holds more than the " + std::to_string(place.members) + " members its end record states";
        return false;
    }
    return true;
}

// Reads the whole regular file at path, of at most most_zip_archive_bytes, into out; false with
// the reason when it is none or cannot be read. Bytes added after its size was taken are not
// read, and a file cut short since is what was read of it: out is the archive from here on.
bool read_archive(const char* path, std::vector<uint8_t>& out, std::string& why) {
    // Not blocking: a named pipe would otherwise hold the open until something wrote to it.
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        const int error = errno;
        why = error == ENOENT || error == ENOTDIR ? "no such file" : std::strerror(error);
        if (!why.empty()) why[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(why[0])));
        return false;
    }
    struct stat st{};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) {
        why = S_ISDIR(st.st_mode) ? "a folder, not a file" : "not a regular file";
        ::close(fd);
        return false;
    }
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    static_assert(most_zip_archive_bytes == 268435456, "the refusal below states the limit");
    if (size > most_zip_archive_bytes) {
        why = "too large (" + std::to_string(size) + " bytes, at most 268,435,456)";
        ::close(fd);
        return false;
    }
    try {
        out.resize(static_cast<size_t>(size));
    } catch (const std::bad_alloc&) {
        ::close(fd);
        why = "not enough memory to read it";
        return false;
    }
    uint64_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, out.data() + got, static_cast<size_t>(size - got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n < 0) {
                ::close(fd);
                why = "file cannot be read";
                return false;
            }
            break;
        }
        got += static_cast<uint64_t>(n);
    }
    ::close(fd);
    file_bytes_read += got;
    out.resize(static_cast<size_t>(got));
    return true;
}

}  // namespace

void (*zip_after_read)(const char* path) = nullptr;

int64_t zip_stated_member_count(const char* path) {
    if (path == nullptr || path[0] == '\0') return -1;
    std::vector<uint8_t> bytes;
    std::string why;
    if (!read_archive(path, bytes, why)) return -1;
    int64_t count = -1;
    directory_place place;
    judge_end(held_bytes{bytes.data(), bytes.size()}, place, why, &count);
    return count;
}

zip_archive::~zip_archive() { close(); }

bool zip_archive::open(const char* path) {
    close();
    refusal_.clear();
    if (path == nullptr || path[0] == '\0') return false;
    if (!read_archive(path, bytes_, refusal_)) {
        close();
        return false;
    }
    const held_bytes file{bytes_.data(), bytes_.size()};
    directory_place place;
    if (!judge_end(file, place, refusal_, nullptr) || !walk_directory(file, place, refusal_)) {
        close();
        return false;
    }
    if (zip_after_read != nullptr) zip_after_read(path);
    // The library reads the bytes judged above, and nothing else: whatever happens to the file
    // from here on cannot reach it. The bytes stay ours, held until close().
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* src = zip_source_buffer_create(bytes_.data(), bytes_.size(), 0, &error);
    if (src == nullptr) {
        zip_error_fini(&error);
        close();
        refusal_ = "file cannot be read";
        return false;
    }
    ++directories_read;
    archive_ = zip_open_from_source(src, ZIP_RDONLY, &error);
    zip_error_fini(&error);
    if (archive_ == nullptr) {
        zip_source_free(src);  // still ours when the open failed
        close();
        refusal_ = "directory cannot be read";
        return false;
    }
    if (zip_get_num_entries(archive_, 0) != zip_int64_t(place.members)) {
        close();
        refusal_ = "directory cannot be read";
        return false;
    }
    return true;
}

void zip_archive::close() {
    if (archive_ != nullptr) {
        zip_discard(archive_);  // read-only: nothing to write back
        archive_ = nullptr;
    }
    std::vector<uint8_t>().swap(bytes_);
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
