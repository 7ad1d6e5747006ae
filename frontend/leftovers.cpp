// The temporaries that writers of an earlier run left when they ended mid-write.
#include "frontend/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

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
