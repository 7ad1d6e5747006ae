// Writing files whole: each through a temporary of its own, renamed over the old file.
#include "frontend/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

// A failed write's reason into the caller's buffer, when it gave one.
static void say_why(char* why, size_t cap, const char* reason) {
    if (why) copy_text(why, cap, reason);
}

bool sync_file(FILE* f) { return std::fflush(f) == 0 && fsync(fileno(f)) == 0; }

void sync_folder_of(const char* path) {
    char folder[2048];
    path_parent(path, folder, sizeof folder);
    const int fd = open(folder[0] ? folder : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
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
        copy_text(why, cap, "read-only file");
        return true;
    }
    if (faccessat(AT_FDCWD, path, W_OK, AT_EACCESS) == 0 || means_missing(errno)) return false;
    copy_text(why, cap, std::strerror(errno));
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

bool folder_takes_files(const char* folder) {
    char target[2048], tmp[2048];
    if (!path_join(target, sizeof target, folder, "settings.ini")) {
        errno = ENAMETOOLONG;
        return false;
    }
    const int fd = make_temporary(target, 0600, tmp, sizeof tmp);
    if (fd < 0) return false;
    close(fd);
    unlink(tmp);
    return true;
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
