#include "board/zip_archive.h"

#include <zip.h>
#include <zlib.h>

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

zip_archive::~zip_archive() { close(); }

bool zip_archive::open(const char* path) {
    close();
    if (path == nullptr || path[0] == '\0') return false;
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
    return true;
}

void zip_archive::close() {
    if (archive_ != nullptr) {
        zip_discard(archive_);  // read-only: nothing to write back
        archive_ = nullptr;
    }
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

int64_t zip_archive::find(const char* name) const {
    if (archive_ == nullptr || name == nullptr) return -1;
    const zip_int64_t count = zip_get_num_entries(archive_, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(archive_, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW, &st) != 0) continue;
        const zip_uint64_t needed = ZIP_STAT_NAME | ZIP_STAT_SIZE | ZIP_STAT_CRC;
        if ((st.valid & needed) != needed) continue;  // an entry that cannot be read counts as absent
        if (zip_name_matches(st.name, name)) return i;
    }
    return -1;
}

bool zip_archive::stat(int64_t index, zip_member& out) const {
    if (archive_ == nullptr || index < 0) return false;
    zip_stat_t st;
    zip_stat_init(&st);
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
