// The frontend log, shared by every copy of the program running on the data folder.
#include "frontend/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

static FILE* log_file = nullptr;

// The log is shared by every copy of the program running on the data folder: it is opened for
// appending and each line is one write, so the lines of two copies interleave whole and none
// overwrites another. Each copy holds a shared lock on the file while it runs; a copy that starts
// while no other holds it moves the previous log aside to "<log>.1" (replacing the older one) and
// begins an empty file. Only the program's own log is ever moved aside or emptied: a regular file
// of one name standing in the data folder itself. A log that is a symbolic link (or a second name
// of a file elsewhere) is the user's file: lines are appended to the file it names, and nothing is
// renamed, emptied or replaced through it. A log grown past log_limit takes no more lines; they
// still reach standard error, and the next start that finds the log free begins a new one.
static constexpr off_t log_limit = off_t{4} << 20;

// An open-file lock on the whole file, taken or changed without waiting; false when another
// open of the file holds a lock that excludes it.
static bool lock_log(int fd, short type) {
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    return fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

// Whether fd is still the file at path itself, not moved aside by another copy since it was
// opened nor replaced by a link; open_file is what fstat says of fd.
static bool still_at(int fd, const char* path, struct stat& open_file) {
    struct stat named;
    return fstat(fd, &open_file) == 0 && lstat(path, &named) == 0 && open_file.st_dev == named.st_dev &&
           open_file.st_ino == named.st_ino;
}

// Opened without blocking and checked once open: a pipe or device where the log goes leaves the
// run without a log file (lines still go to standard error) instead of waiting for a reader. For
// reading too, as a shared lock asks; *lockable is false when only writing is allowed. `more`
// adds open flags (O_NOFOLLOW for the program's own file).
static int open_log_file(const char* path, bool* lockable, int more = 0) {
    const int how = O_APPEND | O_NOCTTY | more;
    const int fd = open_regular_file(path, O_RDWR | how);
    *lockable = fd >= 0;
    if (fd < 0 && errno == EACCES) return open_regular_file(path, O_WRONLY | how);
    return fd;
}

// The file the log goes to: path's links followed, and none (with a line naming the path, for
// standard error) when something other than a regular file stands there. (The writers' own check
// lives with them in file_writes.cpp, which logs through this file.)
static bool log_target(const char* path, char* out, size_t cap) {
    if (!follow_links(path, out, cap)) {
        log_printf("not writing %s: its symbolic links cannot be followed", path);
        return false;
    }
    struct stat st;
    if (stat(out, &st) == 0 && !S_ISREG(st.st_mode)) {
        log_printf("not writing %s: it is not a regular file", path);
        return false;
    }
    return true;
}

// The user's file the log names (through a link, or under a second name): appended to, with a
// shared lock when one can be had, and never moved aside or emptied. -1 when it cannot be opened.
static int open_users_log(const char* path) {
    char target[2048];
    if (!log_target(path, target, sizeof target)) return -1;
    bool lockable = false;
    const int fd = open_log_file(target, &lockable);
    if (fd >= 0 && lockable) lock_log(fd, F_RDLCK);
    return fd;
}

// The program's own log at path (a regular file of one name, or none yet): the previous one moved
// aside to "<path>.1" when no other copy holds it, and this run's begun. -1, with *users set, when
// the file turns out to be the user's (a link or a second name put there meanwhile).
static int open_own_log(const char* path, bool* users) {
    char previous[2048];
    const bool can_keep = format_text(previous, sizeof previous, "%s.1", path);
    // Another copy holds the file alone only while it moves it aside: a few tries outlast that.
    for (int attempt = 0; attempt < 50; attempt++) {
        bool lockable = false;
        const int fd = open_log_file(path, &lockable, O_NOFOLLOW);
        if (fd < 0) {
            *users = errno == ELOOP;
            return -1;
        }
        struct stat st;
        bool use = false;
        if (!lockable) {
            return fd;  // a file this user may only write to is added to, never moved aside
        } else if (fstat(fd, &st) != 0 || st.st_nlink != 1) {
            close(fd);
            *users = true;
            return -1;
        } else if (lock_log(fd, F_WRLCK)) {
            if (still_at(fd, path, st)) {
                if (st.st_size > 0 && can_keep && rename(path, previous) == 0) {
                    close(fd);
                    continue;  // the next try makes the new, empty file
                }
                // The previous log cannot be kept aside: this run's replaces it.
                if (st.st_size > 0 && ftruncate(fd, 0) != 0) {
                    close(fd);
                    return -1;
                }
                use = lock_log(fd, F_RDLCK);
            }
        } else if (lock_log(fd, F_RDLCK)) {
            use = still_at(fd, path, st);
        } else {
            const timespec pause = {0, 2000000};
            nanosleep(&pause, nullptr);
        }
        if (use) return fd;
        close(fd);
    }
    // Locks that never come (another program holding one): lines are appended whole all the same.
    bool lockable = false;
    return open_log_file(path, &lockable, O_NOFOLLOW);
}

void log_open(const char* path) {
    log_close();
    struct stat st;
    bool users = lstat(path, &st) == 0 && (!S_ISREG(st.st_mode) || st.st_nlink != 1);
    int log_fd = users ? -1 : open_own_log(path, &users);
    if (users) log_fd = open_users_log(path);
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
