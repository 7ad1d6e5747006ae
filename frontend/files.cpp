#include "frontend/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdarg>
#include <initializer_list>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

static FILE* log_file = nullptr;

// What follows a kept file's name in the names of its temporaries.
static const char temporary_tag[] = ".tmp-";

static bool is_separator(char c) { return c == '/' || c == '\\'; }

static void copy_cut(char* out, size_t cap, const char* text) {
    if (cap == 0) return;
    if (!text) text = "";
    size_t n = std::strlen(text);
    if (n > cap - 1) n = cap - 1;
    std::memcpy(out, text, n);
    out[n] = 0;
}

// A failed write's reason into the caller's buffer, when it gave one.
static void say_why(char* why, size_t cap, const char* reason) {
    if (why) copy_cut(why, cap, reason);
}

const char* path_separator() { return "/"; }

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
    copy_cut(out, cap, path);
    if (!path[0] || is_absolute_path(path)) return true;
    while (path[0] == '.' && is_separator(path[1])) path += 2;
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) return false;
    char joined[4096];
    if (!path_join(joined, sizeof joined, cwd, path) || std::strlen(joined) >= cap) return false;
    copy_cut(out, cap, joined);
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

bool make_directories(const char* path) {
    char buf[2048];
    copy_cut(buf, sizeof buf, path);
    size_t len = std::strlen(buf);
    if (len == 0) return false;
    while (len > 1 && is_separator(buf[len - 1])) buf[--len] = 0;
    for (size_t p = 1; p < len; p++) {
        if (!is_separator(buf[p])) continue;
        if (p == 2 && buf[1] == ':') continue;
        char saved = buf[p];
        buf[p] = 0;
        if (!is_directory(buf)) mkdir(buf, 0755);
        buf[p] = saved;
    }
    if (is_directory(buf) || mkdir(buf, 0755) == 0) return true;
    return is_directory(buf);
}

static uint64_t bytes_read_whole = 0;

// Whether an error from stat or open means nothing stands at the path.
static bool means_missing(int error) { return error == ENOENT || error == ENOTDIR; }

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
    const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return fail(errno);
    // The open file's own size decides, before anything is read or allocated: a file larger
    // than the caller's limit (a sparse one costs nothing on the disk) costs nothing here either.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) {
        close(fd);
        return nullptr;
    }
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    if (size > most || size >= SIZE_MAX) {
        close(fd);
        if (too_large) *too_large = size;
        return nullptr;
    }
    auto* buf = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(size) + 1));
    if (!buf) {
        close(fd);
        return nullptr;
    }
    // Bytes added after the size was taken are not read; a file cut short since could not be
    // read whole, and counts as unreadable as a failed read does.
    const ssize_t got = read_all(fd, buf, static_cast<size_t>(size));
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

bool sync_file(FILE* f) { return std::fflush(f) == 0 && fsync(fileno(f)) == 0; }

void sync_folder_of(const char* path) {
    char folder[2048];
    path_parent(path, folder, sizeof folder);
    const int fd = open(folder[0] ? folder : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

// The file a path names once its symbolic links are followed, into out; the path itself when it
// is no link. A relative link is taken from the folder of the link. False for a chain longer
// than the system's own limit (a loop) or a name that does not fit.
static bool follow_links(const char* path, char* out, size_t cap) {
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
        if (n < 0 || static_cast<size_t>(n) >= sizeof target - 1) return false;
        target[n] = 0;
        if (is_separator(target[0])) {
            copy_cut(at, sizeof at, target);
            continue;
        }
        char folder[4096];
        path_parent(at, folder, sizeof folder);
        if (!path_join(at, sizeof at, folder[0] ? folder : ".", target)) return false;
    }
    return false;
}

// The file to write for path: its links followed, and refused (with a log line naming the path)
// when something other than a regular file already stands there: a pipe would block the
// writer, and renaming over a device or a folder would replace it.
static bool writable_target(const char* path, char* out, size_t cap, char* why = nullptr, size_t why_cap = 0) {
    if (!follow_links(path, out, cap)) {
        log_printf("not writing %s: its symbolic links cannot be followed", path);
        say_why(why, why_cap, std::strerror(ELOOP));
        return false;
    }
    struct stat st;
    if (stat(out, &st) == 0 && !S_ISREG(st.st_mode)) {
        log_printf("not writing %s: it is not a regular file", path);
        say_why(why, why_cap, S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "not a regular file");
        return false;
    }
    return true;
}

// Every byte to the descriptor: after a short write the rest follows, an interrupted write is
// made again. False at the first error (or when the system takes nothing at all).
static bool write_all(int fd, const void* data, size_t length) {
    const auto* at = static_cast<const uint8_t*>(data);
    while (length > 0) {
        const ssize_t n = write(fd, at, length);
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) errno = EIO;
        if (n <= 0) return false;
        at += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

// Whether a regular file at path can be opened for reading; errno when it cannot. A file the
// program cannot read may hold the user's only copy of something: it is never written over.
static bool readable_or_missing(const char* path, int* error) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd >= 0) {
        close(fd);
        return true;
    }
    *error = errno;
    return means_missing(*error);
}

bool unwritable_file(const char* path, char* why, size_t cap) {
    struct stat st;
    if (!path || stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    // The owner's permission decides first: the system lets root write any file, and a file its
    // user made read-only stays so for a program run as root too.
    if (!(st.st_mode & S_IWUSR)) {
        copy_cut(why, cap, "read-only file");
        return true;
    }
    if (faccessat(AT_FDCWD, path, W_OK, AT_EACCESS) == 0 || means_missing(errno)) return false;
    copy_cut(why, cap, std::strerror(errno));
    return true;
}

static uint32_t temporaries_made = 0;

// A temporary of its own beside target, made exclusively: "<target>.tmp-<pid>-<n>", n counting
// this process's temporaries, so that no two writers (of this process or another) ever share
// one, and a name an earlier process left is passed over. Made with the permissions of the file
// it replaces (mode, 0 for a new file), never for a moment open to more users than that file is.
// The descriptor, or -1 with errno.
static int make_temporary(const char* target, mode_t mode, char* tmp, size_t cap) {
    for (int attempt = 0; attempt < 64; attempt++) {
        // A cut temporary name could land on an unrelated file; refuse instead.
        if (!format_text(tmp, cap, "%s%s%ld-%u", target, temporary_tag, static_cast<long>(getpid()),
                         ++temporaries_made)) {
            errno = ENAMETOOLONG;
            return -1;
        }
        // Never a link, a pipe or anything else that stood there: only a file made here.
        const int fd = open(tmp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode ? mode : 0666);
        if (fd < 0 && errno == EEXIST) continue;
        // The creation mode passed the umask; the file it replaces keeps its own permissions.
        if (fd >= 0 && mode) fchmod(fd, mode);
        return fd;
    }
    return -1;
}

// The parts, in order, become the file at path: written to a temporary of this write's own,
// synced, and renamed over the target, whose folder is synced after; the rename is the only step
// that touches the target, so a reader finds the old file or the whole new one. On any failure
// the temporary is removed and the target left as it was. With keep, the new file stays open
// (positioned after the parts) and comes back in *keep; without it, the file is closed before
// the rename, so that a failed close (the first report of some failed writes) also leaves the old
// file standing.
static bool replace_file(const char* path, const FilePart* parts, size_t count, FILE** keep, char* why,
                         size_t why_cap) {
    // Through a link the file it names is replaced, so the link stays a link.
    char target[2048];
    if (!writable_target(path, target, sizeof target, why, why_cap)) return false;
    int error = 0;
    if (!readable_or_missing(target, &error)) {
        log_printf("not writing %s: the file there cannot be read (%s), so it is left as it is", path,
                   std::strerror(error));
        say_why(why, why_cap, std::strerror(error));
        return false;
    }
    // A file the user may not write (made read-only, say) is kept as a file that cannot be read
    // is: the rename would replace it all the same.
    char refused[128];
    if (unwritable_file(target, refused, sizeof refused)) {
        log_printf("not writing %s: the file there cannot be written (%s), so it is left as it is", path, refused);
        say_why(why, why_cap, refused);
        return false;
    }
    struct stat old;
    const mode_t mode = stat(target, &old) == 0 && S_ISREG(old.st_mode) ? (old.st_mode & 0777) : 0;
    char tmp[2048];
    const int fd = make_temporary(target, mode, tmp, sizeof tmp);
    if (fd < 0) {
        say_why(why, why_cap, std::strerror(errno));
        return false;
    }
    FILE* kept = keep ? fdopen(fd, "wb") : nullptr;
    bool ok = !keep || kept;
    for (size_t i = 0; i < count && ok; i++) ok = write_all(fd, parts[i].data, parts[i].length);
    // The bytes reach the disk before the name does: a rename of a file still in the cache can
    // leave an empty file under the new name after a power loss.
    ok = ok && fsync(fd) == 0;
    if (!keep && close(fd) != 0) ok = false;
    ok = ok && rename(tmp, target) == 0;
    if (!ok) {
        say_why(why, why_cap, std::strerror(errno));
        if (kept)
            std::fclose(kept);
        else if (keep)
            close(fd);
        unlink(tmp);
        return false;
    }
    sync_folder_of(target);
    if (keep) *keep = kept;
    return true;
}

bool write_file_atomic(const char* path, const void* data, size_t length, char* why, size_t why_cap) {
    const FilePart whole = {data, length};
    return replace_file(path, &whole, 1, nullptr, why, why_cap);
}

FILE* start_file_atomic(const char* path, const FilePart* parts, size_t count, char* why, size_t why_cap) {
    FILE* f = nullptr;
    return replace_file(path, parts, count, &f, why, why_cap) ? f : nullptr;
}

bool write_to_file(FILE* f, const void* data, size_t length) { return write_all(fileno(f), data, length); }

// Opens (or makes) a regular file with the flags given: opened without blocking and checked again
// once open, so a pipe put there in between gives no reader-less wait and nothing but a regular
// file is written. -1 when it cannot be opened (errno says why; EINVAL for no regular file).
static int open_regular_file(const char* path, int flags) {
    const int fd = open(path, flags | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) return -1;
    struct stat st;
    const int now = fcntl(fd, F_GETFL);
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || now < 0 || fcntl(fd, F_SETFL, now & ~O_NONBLOCK) != 0) {
        close(fd);
        errno = EINVAL;
        return -1;
    }
    return fd;
}

FILE* open_file_for_writing(const char* path) {
    char target[2048];
    if (!writable_target(path, target, sizeof target)) return nullptr;
    const int fd = open_regular_file(target, O_WRONLY);
    if (fd < 0) return nullptr;
    if (ftruncate(fd, 0) != 0) {
        close(fd);
        return nullptr;
    }
    FILE* f = fdopen(fd, "wb");
    if (!f) close(fd);
    return f;
}

bool move_aside(const char* path, char* out, size_t cap) {
    for (int n = 1; n < 100; n++) {
        const bool fits = n == 1 ? format_text(out, cap, "%s.refused", path)
                                 : format_text(out, cap, "%s.refused-%d", path, n);
        if (!fits) return false;
        if (renameat2(AT_FDCWD, path, AT_FDCWD, out, RENAME_NOREPLACE) == 0) return true;
        if (errno == EEXIST) continue;
        if (errno != EINVAL && errno != ENOSYS) return false;
        // A file system that cannot refuse to replace in the rename itself: a second name for
        // the file, which fails on a name taken, then the first name goes.
        // Should the first name stay, the file is still kept under the second.
        if (link(path, out) == 0) {
            unlink(path);
            return true;
        }
        if (errno == EEXIST) continue;
        struct stat st;
        if (lstat(out, &st) == 0) continue;
        return errno == ENOENT && rename(path, out) == 0;
    }
    return false;
}

// The process id in a temporary's name, when the name is <kept name>".tmp-<pid>-<n>" with kept
// accepted by kept_name; 0 for the plain "<kept name>.tmp" of earlier versions; -1 when the name
// is not one of this program's temporaries.
template <typename Kept>
static long temporary_owner(const char* name, const Kept& kept_name) {
    const size_t length = std::strlen(name);
    if (length > 4 && std::strcmp(name + length - 4, ".tmp") == 0)
        return kept_name(std::string_view(name, length - 4)) ? 0 : -1;
    const char* tag = nullptr;
    for (const char* p = std::strstr(name, temporary_tag); p; p = std::strstr(p + 1, temporary_tag)) tag = p;
    if (!tag || !kept_name(std::string_view(name, static_cast<size_t>(tag - name)))) return -1;
    const char* p = tag + sizeof temporary_tag - 1;
    if (*p < '0' || *p > '9') return -1;
    // Read as the system numbers processes: a number past pid_t's range was no process's, and
    // cut down to one it would name another process (or, at 0 and -1, a whole group of them).
    pid_t pid = 0;
    const auto [end, error] = std::from_chars(p, name + length, pid);
    if (error != std::errc() || *end != '-' || end[1] < '0' || end[1] > '9') return -1;
    for (p = end + 1; *p >= '0' && *p <= '9'; p++) {}
    return *p == 0 && pid > 0 ? pid : -1;
}

static bool process_runs(long pid) {
    if (pid <= 0 || pid == static_cast<long>(getpid())) return false;
    return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

// Whether a temporary (its owner as temporary_owner gives it) was left by a writer that ended:
// its process no longer runs, and it did not change about the time this run began, when a
// writer that cannot be asked may be at work on it (an earlier version's, whose names hold no
// process, or an instance whose processes this one cannot see, in a container sharing the
// folder). A second's margin before: a file system's time stamps may trail the clock by a tick.
// A time stamp further on than a write now under way could have is no such writer's: one dated
// in the future goes as any other.
static bool left_unfinished(long owner, const struct stat& st, const timespec& started) {
    if (process_runs(owner)) return false;
    const time_t changed = st.st_mtim.tv_sec;
    return changed < started.tv_sec - 1 || changed > started.tv_sec + 60;
}

static int sweep_link_target(const char* link, const timespec& started);

// The names in the folder open at dir, hidden ones left out: all of them first, then the
// removals, as a folder changed while it is read may be read partly.
static std::vector<std::string> names_in(int dir) {
    std::vector<std::string> names;
    const int listing = dup(dir);
    DIR* d = listing >= 0 ? fdopendir(listing) : nullptr;
    if (!d) {
        if (listing >= 0) close(listing);
        return names;
    }
    while (const struct dirent* e = readdir(d))
        if (e->d_name[0] != '.') names.emplace_back(e->d_name);
    closedir(d);
    return names;
}

// Removes the leftovers among the entries of the folder open at dir (`shown` names it in the
// log). Each entry is looked at and removed by its name in that folder, a symbolic link as a link
// (never what it names) and only a regular file removed, so nothing outside the folder is reached.
// With links_too, a link named as a kept file also has the temporaries its writers made beside
// the file it names swept. pid_named_only passes over the plain "<name>.tmp" of earlier versions.
template <typename Kept>
static int sweep_folder(int dir, const char* shown, const Kept& kept_name, const timespec& started, bool links_too,
                        bool pid_named_only) {
    int removed = 0;
    for (const std::string& name : names_in(dir)) {
        struct stat st;
        if (fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        char path[2048];
        if (S_ISLNK(st.st_mode)) {
            if (links_too && kept_name(std::string_view(name)) && path_join(path, sizeof path, shown, name.c_str()))
                removed += sweep_link_target(path, started);
            continue;
        }
        const long owner = temporary_owner(name.c_str(), kept_name);
        if (owner < 0 || (owner == 0 && pid_named_only) || !S_ISREG(st.st_mode) || !left_unfinished(owner, st, started))
            continue;
        if (!path_join(path, sizeof path, shown, name.c_str()) || unlinkat(dir, name.c_str(), 0) != 0) continue;
        log_printf("removed %s, left unfinished by an earlier run", path);
        removed++;
    }
    return removed;
}

// A kept file's symbolic link: its writers follow it and write their temporaries beside the file
// it names, "<that file's name>.tmp-<pid>-<n>"; those alone are swept there.
static int sweep_link_target(const char* link, const timespec& started) {
    char target[2048], folder[2048];
    struct stat st;
    if (!follow_links(link, target, sizeof target) || (stat(target, &st) == 0 && !S_ISREG(st.st_mode))) return 0;
    const std::string_view name = path_file_name(target);
    if (name.empty()) return 0;
    path_parent(target, folder, sizeof folder);
    const int dir = open(folder[0] ? folder : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return 0;
    const auto its_name = [name](std::string_view kept) { return kept == name; };
    const int removed = sweep_folder(dir, folder[0] ? folder : ".", its_name, started, false, true);
    close(dir);
    return removed;
}

// The folder named `below` in the one open at dir (dir itself for an empty name), never reached
// through a link: -1 when it is not one.
static int open_folder_below(int dir, const char* below) {
    if (!below[0]) return dup(dir);
    return openat(dir, below, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

int remove_leftover_temporaries(const char* data_folder, const char* below, bool in_each_folder,
                                bool (*kept_name)(std::string_view name), const timespec& started) {
    const int data = open(data_folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (data < 0) return 0;
    const int dir = open_folder_below(data, below);
    close(data);
    if (dir < 0) return 0;
    char shown[2048];
    int removed = 0;
    const bool fits = below[0] ? path_join(shown, sizeof shown, data_folder, below)
                               : format_text(shown, sizeof shown, "%s", data_folder);
    if (!fits) {
        close(dir);
        return 0;
    }
    if (!in_each_folder) {
        removed = sweep_folder(dir, shown, kept_name, started, true, false);
        close(dir);
        return removed;
    }
    // Each folder it holds, never one reached through a link.
    for (const std::string& name : names_in(dir)) {
        const int inner = openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (inner < 0) continue;
        char path[2048];
        if (path_join(path, sizeof path, shown, name.c_str()))
            removed += sweep_folder(inner, path, kept_name, started, true, false);
        close(inner);
    }
    close(dir);
    return removed;
}

bool home_folder(char* out, size_t cap) {
    const char* home = std::getenv("HOME");
    if (!home) return false;
    copy_cut(out, cap, home);
    return true;
}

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
        if (!stat_mode(full, &mode)) continue;
        if (count == capacity) {
            auto* grown = static_cast<DirEntry*>(std::realloc(entries, sizeof(DirEntry) * capacity * 2));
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

// The log is shared by every copy of the program running on the data folder: it is opened for
// appending and each line is one write, so the lines of two copies interleave whole and none
// overwrites another. Each copy holds a shared lock on the file while it runs; a copy that starts
// while no other holds it moves the previous log aside to "<log>.1" (replacing the older one) and
// begins an empty file. A log grown past log_limit takes no more lines; they still reach standard
// error, and the next start that finds the log free begins a new one.
static constexpr off_t log_limit = off_t{4} << 20;

// An open-file lock on the whole file, taken or changed without waiting; false when another
// open of the file holds a lock that excludes it.
static bool lock_log(int fd, short type) {
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    return fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

// Whether fd is still the file at path, not moved aside by another copy since it was opened;
// open_file is what fstat says of fd.
static bool still_at(int fd, const char* path, struct stat& open_file) {
    struct stat named;
    return fstat(fd, &open_file) == 0 && stat(path, &named) == 0 && open_file.st_dev == named.st_dev &&
           open_file.st_ino == named.st_ino;
}

// Opened without blocking and checked once open: a pipe or device where the log goes leaves the
// run without a log file (lines still go to standard error) instead of waiting for a reader. For
// reading too, as a shared lock asks; *lockable is false when only writing is allowed.
static int open_log_file(const char* path, bool* lockable) {
    const int how = O_APPEND | O_NOCTTY;
    const int fd = open_regular_file(path, O_RDWR | how);
    *lockable = fd >= 0;
    if (fd < 0 && errno == EACCES) return open_regular_file(path, O_WRONLY | how);
    return fd;
}

void log_open(const char* path) {
    log_close();
    int log_fd = -1;
    char target[2048], previous[2048];
    if (!writable_target(path, target, sizeof target)) return;
    const bool can_keep = format_text(previous, sizeof previous, "%s.1", target);
    // Another copy holds the file alone only while it moves it aside: a few tries outlast that.
    for (int attempt = 0; attempt < 50 && log_fd < 0; attempt++) {
        bool lockable = false;
        const int fd = open_log_file(target, &lockable);
        if (fd < 0) return;
        bool use = false;
        if (!lockable) {
            use = true;  // a file this user may only write to is added to, never moved aside
        } else if (lock_log(fd, F_WRLCK)) {
            struct stat st;
            if (still_at(fd, target, st)) {
                if (st.st_size > 0 && can_keep && rename(target, previous) == 0) {
                    close(fd);
                    continue;  // the next try makes the new, empty file
                }
                // The previous log cannot be kept aside: this run's replaces it.
                if (st.st_size > 0 && ftruncate(fd, 0) != 0) {
                    close(fd);
                    return;
                }
                use = lock_log(fd, F_RDLCK);
            }
        } else if (lock_log(fd, F_RDLCK)) {
            struct stat st;
            use = still_at(fd, target, st);
        } else {
            const timespec pause = {0, 2000000};
            nanosleep(&pause, nullptr);
        }
        if (use)
            log_fd = fd;
        else
            close(fd);
    }
    // Locks that never come (another program holding one): lines are appended whole all the same.
    bool lockable = false;
    if (log_fd < 0) log_fd = open_log_file(target, &lockable);
    if (log_fd < 0) return;
    // A buffer larger than any line, emptied after each: every line is one write.
    log_file = fdopen(log_fd, "a");
    if (!log_file)
        close(log_fd);
    else if (setvbuf(log_file, nullptr, _IOFBF, 8192) != 0)
        log_close();
}

void log_close() {
    if (log_file) std::fclose(log_file);
    log_file = nullptr;
}

static void append_line(const char* line) {
    std::fputs(line, log_file);
    std::fflush(log_file);
}

void log_printf(const char* format, ...) {
    char message[2048];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(message, sizeof message, format, ap);
    va_end(ap);
    char stamp[16];
    std::time_t now = std::time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    std::strftime(stamp, sizeof stamp, "%H:%M:%S", &local);
    // Room for the brackets, the space, the newline and the end besides the whole stamp and the
    // whole message: the line is never cut, and its length is what snprintf says.
    char line[sizeof message + sizeof stamp + 8];
    const size_t length = static_cast<size_t>(std::snprintf(line, sizeof line, "[%s] %s\n", stamp, message));
    std::fputs(line, stderr);
    struct stat st;
    if (!log_file || fstat(fileno(log_file), &st) != 0 || st.st_size >= log_limit) return;
    append_line(line);
    if (st.st_size + static_cast<off_t>(length) < log_limit) return;
    char full[96];
    std::snprintf(full, sizeof full, "[%s] the log is full: further lines go to standard error only\n", stamp);
    append_line(full);
}

void copy_text(char* out, size_t cap, const char* text) { copy_cut(out, cap, text); }

bool format_text(char* out, size_t cap, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    int n = std::vsnprintf(out, cap, format, ap);
    va_end(ap);
    return n >= 0 && static_cast<size_t>(n) < cap;
}
