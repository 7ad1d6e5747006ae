/*
 * Handles path text and asks the file system about files and folders: it joins, splits and
 * resolves paths, makes folders, reads whole files and lists directories. Both '/' and '\' count
 * as separators in a path, while '/' is the one added. Text goes into the caller's fixed buffers,
 * mostly through copy_cut, which cuts without telling, so a function that must notice a cut
 * compares lengths itself. Checks through stat follow symbolic links; follow_links uses lstat to
 * see the link itself.
 */
#include "frontend/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

static bool is_separator(char c) { return c == '/' || c == '\\'; }

// Null counts as empty text and a cap of 0 writes nothing. Otherwise a NUL ends the result:
// "abcdef" with a cap of 4 becomes "abc".
static void copy_cut(char* out, size_t cap, const char* text) {
    if (cap == 0) return;
    if (!text) text = "";
    size_t n = std::strlen(text);
    if (n > cap - 1) n = cap - 1;
    std::memcpy(out, text, n);
    out[n] = 0;
}

const char* path_separator() { return "/"; }

// An empty folder still gets a separator, so "" and "x" give "/x"; follow_links passes "." for
// that reason. Out must not overlap an input.
bool path_join(char* out, size_t cap, const char* folder, const char* name) {
    if (!folder) folder = "";
    if (!name) name = "";
    size_t fl = std::strlen(folder);
    const char* sep = (fl > 0 && is_separator(folder[fl - 1])) ? "" : "/";
    int n = std::snprintf(out, cap, "%s%s%s", folder, sep, name);
    return n >= 0 && static_cast<size_t>(n) < cap;
}

const char* path_file_name(const char* path) {
    const char* last = path;
    for (const char* p = path; *p; p++)
        if (is_separator(*p)) last = p + 1;
    return last;
}

// Cuts the copy at its last separator: "a/b" gives "a", "a/b/" gives "a/b", and a bare "x" gives
// empty text.
void path_parent(const char* path, char* out, size_t cap) {
    if (cap == 0) return;
    copy_cut(out, cap, path);
    size_t len = std::strlen(out);
    size_t i = len;
    while (i > 0 && !is_separator(out[i - 1])) i--;
    if (i == 0) {
        out[0] = 0;
        return;
    }
    size_t sep = i - 1;
    if (sep == 0)
        out[1] = 0;  // the parent of /x is /
    else if (sep == 2 && out[1] == ':')
        out[3] = 0;  // a drive letter, colon and separator survive
    else
        out[sep] = 0;
}

bool is_absolute_path(const char* path) {
    if (!path || !path[0]) return false;
    if (is_separator(path[0])) return true;
    const char d = path[0];
    return ((d >= 'a' && d <= 'z') || (d >= 'A' && d <= 'Z')) && path[1] == ':';
}

bool absolute_path(const char* path, char* out, size_t cap) {
    if (!path) path = "";
    // Copied before anything can fail, so that a false return below leaves the path as given in
    // out.
    copy_cut(out, cap, path);
    // An empty path also returns true, with out empty; resolved_path therefore tests the result
    // with is_absolute_path again.
    if (!path[0] || is_absolute_path(path)) return true;
    while (path[0] == '.' && is_separator(path[1])) path += 2;
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) return false;
    char joined[4096];
    if (!path_join(joined, sizeof joined, cwd, path) || std::strlen(joined) >= cap) return false;
    copy_cut(out, cap, joined);
    return true;
}

// The path with its "." parts and empty parts dropped and each ".." taking away the part before
// it, by the text alone; an absolute path stays one ("/.." is "/").
static std::string without_dots(const char* path) {
    // For "/a/./b//../c" the list grows to a, b, loses b at the "..", then gains c, giving "/a/c".
    std::vector<std::string> parts;
    for (const char* p = path; *p;) {
        const char* end = p;
        while (*end && !is_separator(*end)) end++;
        const std::string part(p, size_t(end - p));
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        p = *end ? end + 1 : end;
    }
    std::string out;
    for (const std::string& part : parts) out += "/" + part;
    return out.empty() ? "/" : out;
}

// Device and inode number together identify a file, and stat follows links, so a link matches its
// target.
static bool same_file(const char* a, const char* b) {
    struct stat x, y;
    return stat(a, &x) == 0 && stat(b, &y) == 0 && x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

// Takes the text form first and asks the system only where that names another file. With /a/link
// leading to /b/c, "/a/link/../f" becomes "/a/f" by text; if that is not the same file, realpath
// turns "/a/link/.." into "/b" and the result is "/b/f".
bool resolved_path(const char* path, char* out, size_t cap) {
    char whole[4096];
    if (!absolute_path(path, whole, sizeof whole) || !is_absolute_path(whole)) {
        copy_cut(out, cap, path);
        return false;
    }
    std::string plain = without_dots(whole);
    // A ".." after a linked folder leads out of the folder the link names, which the text alone
    // cannot tell: where the plain path is not the file given, the system resolves the folder and
    // the file's own name (a link itself, perhaps) stays as given.
    if (plain != whole && !same_file(plain.c_str(), whole) && is_regular_file(whole)) {
        char folder[4096];
        path_parent(whole, folder, sizeof folder);
        const char* name = path_file_name(whole);
        char* real = realpath(folder[0] ? folder : "/", nullptr);
        if (real && std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0) {
            plain = std::string(real) + (std::strcmp(real, "/") == 0 ? "" : "/") + name;
        }
        std::free(real);
    }
    if (plain.size() >= cap) {
        copy_cut(out, cap, whole);
        return false;
    }
    copy_cut(out, cap, plain.c_str());
    return true;
}

static bool stat_mode(const char* path, mode_t* mode) {
    struct stat st;
    if (!path || stat(path, &st) != 0) return false;
    *mode = st.st_mode;
    return true;
}

bool is_regular_file(const char* path) {
    mode_t m;
    return stat_mode(path, &m) && S_ISREG(m);
}

bool regular_file_size(const char* path, uint64_t* size) {
    struct stat st;
    if (!path || stat(path, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) return false;
    *size = static_cast<uint64_t>(st.st_size);
    return true;
}

bool is_directory(const char* path) {
    mode_t m;
    return stat_mode(path, &m) && S_ISDIR(m);
}

// Cuts buf at each separator in turn, so "/a/b/c" makes "/a", "/a/b" and then the whole. The loop
// starts at 1 so that a leading separator does not yield an empty name.
bool make_directories(const char* path, char* why, size_t why_cap) {
    char buf[2048];
    copy_cut(buf, sizeof buf, path);
    size_t len = std::strlen(buf);
    // A copy that fills buf may have been cut and would make the wrong folder, so 2047 bytes or
    // more are refused.
    if (len == 0 || len >= sizeof buf - 1) {
        errno = len == 0 ? ENOENT : ENAMETOOLONG;
        if (why) copy_cut(why, why_cap, std::strerror(errno));
        return false;
    }
    while (len > 1 && is_separator(buf[len - 1])) buf[--len] = 0;
    // The first folder that could not be made says why the rest cannot be either.
    int first_error = 0;
    const auto make = [&first_error](const char* folder) {
        // EEXIST is passed over because another process may have made the folder since the check;
        // if something else has the name, the is_directory test at the end finds out.
        if (is_directory(folder) || mkdir(folder, 0755) == 0 || errno == EEXIST) return;
        if (!first_error) first_error = errno;
    };
    for (size_t p = 1; p < len; p++) {
        if (!is_separator(buf[p])) continue;
        if (p == 2 && buf[1] == ':') continue;
        char saved = buf[p];
        buf[p] = 0;
        make(buf);
        buf[p] = saved;
    }
    make(buf);
    if (is_directory(buf)) return true;
    errno = first_error ? first_error : ENOTDIR;   // something other than a folder stands there
    if (why) copy_cut(why, why_cap, std::strerror(errno));
    return false;
}

static uint64_t bytes_read_whole = 0;

// Every byte up to length from the descriptor; the count read (short at the file's end), or -1
// with errno on an error.
static ssize_t read_all(int fd, uint8_t* out, size_t length) {
    size_t got = 0;
    while (got < length) {
        const ssize_t n = read(fd, out + got, length - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(got);
}

uint8_t* read_whole_file(const char* path, size_t* out_length, uint64_t most, uint64_t* too_large, int* unreadable) {
    if (out_length) *out_length = 0;
    if (too_large) *too_large = 0;
    if (unreadable) *unreadable = 0;
    // Keeps a missing path apart from one that cannot be read: ENOENT and ENOTDIR leave
    // *unreadable at 0.
    const auto fail = [unreadable](int error) -> uint8_t* {
        if (unreadable && !means_missing(error)) *unreadable = error;
        return nullptr;
    };
    if (!path) return nullptr;
    // Only regular files: opening a pipe would block, and a folder opens but its "size" is no
    // size at all. The check after opening catches a file replaced in between.
    struct stat st;
    if (stat(path, &st) != 0) return fail(errno);
    if (!S_ISREG(st.st_mode)) return nullptr;
    // O_NONBLOCK keeps the open from waiting on a pipe that took the file's place after stat,
    // O_NOCTTY keeps a terminal from becoming the controlling one, and O_CLOEXEC closes the
    // descriptor on exec.
    const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return fail(errno);
    // The open file's own size decides, before anything is read or allocated: a file larger
    // than the caller's limit (a sparse one costs nothing on the disk) costs nothing here either.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) {
        close(fd);
        return nullptr;
    }
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    // The second test keeps size + 1 below from wrapping to 0 and the cast to size_t from losing
    // bits.
    if (size > most || size >= SIZE_MAX) {
        close(fd);
        if (too_large) *too_large = size;
        return nullptr;
    }
    // The extra byte holds the final NUL and gives an empty file a buffer too, so that null still
    // means failure.
    auto* buf = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(size) + 1));
    if (!buf) {
        close(fd);
        return nullptr;
    }
    // Bytes added after the size was taken are not read; a file cut short since could not be
    // read whole, and counts as unreadable as a failed read does.
    const ssize_t got = read_all(fd, buf, static_cast<size_t>(size));
    // Taken before close, which may change errno. A read that ended early has no errno of its own
    // and is reported as EIO.
    const int error = got < 0 ? errno : EIO;
    close(fd);
    if (got > 0) bytes_read_whole += static_cast<uint64_t>(got);
    if (got < 0 || static_cast<uint64_t>(got) != size) {
        std::free(buf);
        return fail(error);
    }
    buf[size] = 0;
    if (out_length) *out_length = static_cast<size_t>(size);
    return buf;
}

void describe_too_large(char* out, size_t cap, const char* name, uint64_t size, uint64_t most) {
    std::snprintf(out, cap, "%s is too large (%llu bytes, at most %llu)", name ? name : "",
                  static_cast<unsigned long long>(size), static_cast<unsigned long long>(most));
}

uint64_t whole_file_bytes_read() { return bytes_read_whole; }

// Each pass replaces at with the target of the link it names, until lstat finds no link. A failing
// lstat ends the walk as well, so for a dangling link the missing target's name is returned.
bool follow_links(const char* path, char* out, size_t cap) {
    char at[4096];
    copy_cut(at, sizeof at, path);
    if (std::strlen(path) >= sizeof at) return false;
    for (int hops = 0; hops < 40; hops++) {
        struct stat st;
        if (lstat(at, &st) != 0 || !S_ISLNK(st.st_mode)) {
            if (std::strlen(at) >= cap) return false;
            copy_cut(out, cap, at);
            return true;
        }
        char target[4096];
        const ssize_t n = readlink(at, target, sizeof target - 1);
        // readlink adds no NUL and cuts without an error, so a target that fills the space is
        // taken as cut and refused.
        if (n < 0 || static_cast<size_t>(n) >= sizeof target - 1) return false;
        target[n] = 0;
        if (is_separator(target[0])) {
            copy_cut(at, sizeof at, target);
            continue;
        }
        // A relative target counts from the link's own folder: "/a/link" pointing to "../b" gives
        // "/a/../b". The folder needs its own buffer because path_join writes into at.
        char folder[4096];
        path_parent(at, folder, sizeof folder);
        if (!path_join(at, sizeof at, folder[0] ? folder : ".", target)) return false;
    }
    return false;
}

int open_regular_file(const char* path, int flags) {
    const int fd = open(path, flags | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) return -1;
    struct stat st;
    // Non-blocking mode serves only the open; clearing it lets later reads and writes wait as
    // usual.
    const int now = fcntl(fd, F_GETFL);
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || now < 0 || fcntl(fd, F_SETFL, now & ~O_NONBLOCK) != 0) {
        close(fd);
        errno = EINVAL;
        return -1;
    }
    return fd;
}

bool home_folder(char* out, size_t cap) {
    const char* home = std::getenv("HOME");
    if (!home) return false;
    copy_cut(out, cap, home);
    return true;
}

// Names that differ only in case compare equal, and qsort leaves the order of equal entries open.
int compare_dir_entries(const void* a, const void* b) {
    const auto* x = static_cast<const DirEntry*>(a);
    const auto* y = static_cast<const DirEntry*>(b);
    if (x->is_folder != y->is_folder) return x->is_folder ? -1 : 1;
    return strcasecmp(x->name, y->name);
}

int list_directory(const char* folder, DirEntry** out) {
    *out = nullptr;
    int capacity = 64;
    auto* entries = static_cast<DirEntry*>(std::malloc(sizeof(DirEntry) * capacity));
    if (!entries) return -1;
    DIR* dir = opendir(folder);
    if (!dir) {
        std::free(entries);
        return -1;
    }
    int count = 0;
    while (struct dirent* d = readdir(dir)) {
        if (d->d_name[0] == '.') continue;
        char full[2048];
        path_join(full, sizeof full, folder, d->d_name);
        mode_t mode;
        // An entry that stat cannot follow, such as a dangling link, is left out.
        if (!stat_mode(full, &mode)) continue;
        if (count == capacity) {
            auto* grown = static_cast<DirEntry*>(std::realloc(entries, sizeof(DirEntry) * capacity * 2));
            // A failed realloc leaves the old array valid, so the entries gathered so far are
            // sorted and returned instead of an error.
            if (!grown) break;
            entries = grown;
            capacity *= 2;
        }
        copy_cut(entries[count].name, sizeof entries[count].name, d->d_name);
        entries[count].is_folder = S_ISDIR(mode) ? 1 : 0;
        count++;
    }
    closedir(dir);
    std::qsort(entries, static_cast<size_t>(count), sizeof(DirEntry), compare_dir_entries);
    *out = entries;
    return count;
}

int browser_locations(DirEntry** out) {
    *out = nullptr;
    // add checks no bounds, so the 32 rows must cover all it is given: at most six here, HOME and
    // the five fixed folders. A row's name holds a full path, unlike in list_directory.
    auto* rows = static_cast<DirEntry*>(std::calloc(32, sizeof(DirEntry)));
    if (!rows) return -1;
    int count = 0;
    auto add = [&](const char* path) {
        copy_cut(rows[count].name, sizeof rows[count].name, path);
        rows[count].is_folder = 1;
        count++;
    };
    if (const char* home = std::getenv("HOME")) add(home);
    for (const char* p : {"/", "/run/media", "/media", "/mnt", "/home"})
        if (is_directory(p)) add(p);
    *out = rows;
    return count;
}

void copy_text(char* out, size_t cap, const char* text) { copy_cut(out, cap, text); }

bool format_text(char* out, size_t cap, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    int n = std::vsnprintf(out, cap, format, ap);
    va_end(ap);
    return n >= 0 && static_cast<size_t>(n) < cap;
}
