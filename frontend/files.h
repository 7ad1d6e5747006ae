// Paths, folders and whole-file input (files.cpp), atomic output (file_writes.cpp), the sweep of
// an earlier run's temporaries (leftovers.cpp), and the frontend log (log.cpp).
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string_view>

struct DirEntry {
    char name[512];
    int32_t is_folder;
};

const char* path_separator();
bool path_join(char* out, size_t cap, const char* folder, const char* name);
const char* path_file_name(const char* path);
void path_parent(const char* path, char* out, size_t cap);
// Starts at the root (a separator, or a drive letter and a colon).
bool is_absolute_path(const char* path);
// The path from the root: a relative path is joined to the current directory (a leading "./"
// dropped). False, with the path copied as given, when the current directory is unknown or the
// result does not fit.
bool absolute_path(const char* path, char* out, size_t cap);
// absolute_path without "." or ".." parts, naming the same file: each ".." takes away the folder
// before it, except after a linked folder, where the file's folder is the one the system resolves
// (its own name kept). A link to the file stays the link as given. False, with the path from the
// root (or as given), when that cannot be made.
bool resolved_path(const char* path, char* out, size_t cap);
bool is_regular_file(const char* path);
// The size of a regular file, read from the folder without opening it; false for anything else.
bool regular_file_size(const char* path, uint64_t* size);
bool is_directory(const char* path);
// Makes the folder and every folder above it that is missing; false when it is not a folder then,
// with errno (and its text in why, when given) from the first that could not be made.
bool make_directories(const char* path, char* why = nullptr, size_t why_cap = 0);
// The file a path names once its symbolic links are followed, into out; the path itself when it
// is no link. A relative link is taken from the folder of the link. False for a chain longer
// than the system's own limit (a loop) or a name that does not fit.
bool follow_links(const char* path, char* out, size_t cap);
// Opens (or makes) a regular file with the open flags given: opened without blocking and checked
// again once open, so a pipe put there in between gives no reader-less wait and nothing but a
// regular file is written. -1 when it cannot be opened (errno says why; EINVAL for no regular file).
int open_regular_file(const char* path, int flags);
// Whether an errno says that a path (or a folder on it) is not there.
inline bool means_missing(int error) { return error == ENOENT || error == ENOTDIR; }
// What follows a kept file's name in the names of its temporaries ("<name>.tmp-<pid>-<n>").
inline constexpr char temporary_tag[] = ".tmp-";
// The most bytes settings.ini or a game profile may hold: text written by hand never comes near
// it, and a larger file is refused unread.
inline constexpr uint64_t largest_text_file = uint64_t(16) << 20;

// The whole file, judged by its size before a byte of it is read: a regular file of at most
// `most` bytes comes back as a malloc'd buffer with a NUL after it (the caller frees it). A
// larger one is not read at all: null, with its size in *too_large (when given). A file that
// stands there but cannot be read (its permissions, an I/O error): null, with the error in
// *unreadable (when given), for a caller that must not take it for a missing one. Null with
// both 0 when nothing is there, path is not a regular file, or memory runs out.
uint8_t* read_whole_file(const char* path, size_t* out_length, uint64_t most, uint64_t* too_large = nullptr,
                         int* unreadable = nullptr);
// "<name> is too large (<size> bytes, at most <most>)": the reason a file judged by its size is
// refused.
void describe_too_large(char* out, size_t cap, const char* name, uint64_t size, uint64_t most);
// Bytes the whole-file reads have taken from files since the program started, for the tests of
// what a start-up costs.
uint64_t whole_file_bytes_read();
// Whether the user may not write the regular file at path (its links followed), with the reason
// in why: its owner's write permission is off ("read-only file", which holds for a program run
// as root too, whom the system lets write any file), or the system refuses it (another user's
// file, a read-only file system). False when none stands there, or one that may be written.
bool unwritable_file(const char* path, char* why, size_t cap);
// Whether a new file can be made in folder now: a temporary of settings.ini's ("settings.ini.tmp-
// <pid>-<n>") made there exclusively and removed at once, so that the answer is the folder's own
// on every file system (a folder removed while it was the current directory takes no new name
// anywhere, though some file systems still make an unnamed file in it). A run ended between the
// two leaves a temporary that the next start in that data folder removes. False with errno.
bool folder_takes_files(const char* folder);
// Writes a temporary of this write's own beside path ("<path>.tmp-<pid>-<n>", made exclusively),
// flushes it to the disk and renames it over path, then makes the rename itself durable by
// syncing the folder; the temporary is removed on failure, when the old file still stands whole.
// Two writers of one file (two instances saving one slot) never share a temporary: each rename
// puts a whole file in place, the last one stays. A failed sync of the folder is no failure: the
// new file is in place. After a power loss the target is the old file or the whole new one, never
// an empty one under the new name. A symbolic link is followed and the file it names replaced
// (the link stays), the new file taking the old one's permissions; a path where something other
// than a regular file stands (a pipe, a device, a folder), or a file this process cannot read or
// may not write (unwritable_file), is refused with a log line, and left as it is.
// A failed write puts its reason in why (when given), for the caller's message: the system's text
// for the error ("No space left on device", "Permission denied"), "read-only file", or "not a
// regular file".
bool write_file_atomic(const char* path, const void* data, size_t length, char* why = nullptr, size_t why_cap = 0);
// One piece of a file written in parts.
struct FilePart {
    const void* data;
    size_t length;
};
// write_file_atomic for a file that goes on growing: the parts, in order, replace the file at
// path the same way, and the new file stays open at their end for more (through write_to_file,
// which is unbuffered; sync_file and fclose as for any file). Null on any failure, with the old
// file as it was and no temporary left.
FILE* start_file_atomic(const char* path, const FilePart* parts, size_t count, char* why = nullptr,
                        size_t why_cap = 0);
// Appends the bytes through the file's descriptor, unbuffered: they are in the file (not yet on
// the disk) when it returns. After a short write the rest follows; false on an error, with what
// was written before it left in the file.
bool write_to_file(FILE* f, const void* data, size_t length);
// Opens path for writing from its start ("wb"), following links, for a file written as it
// goes; null, with the same log line, where something other than a regular file stands.
FILE* open_file_for_writing(const char* path);
// Flushes an open file's buffers and asks the system to put its bytes on the disk; false when
// either fails.
bool sync_file(FILE* f);
// Syncs the folder holding path, so that a file created or renamed there survives a power loss.
// Best effort: a file system that cannot sync a folder makes this a no-op.
void sync_folder_of(const char* path);
// Moves a refused file out of the way of the file the program writes in its place: renamed to
// "<path>.refused", or the first free "<path>.refused-<n>" (n 2 to 99), never over another file;
// the new name in out. False, with the file where it was, when no name is free or the move fails.
bool move_aside(const char* path, char* out, size_t cap);
// Removes what writers of an earlier run left when they ended mid-write from the folder `below`
// the data folder ("" for the data folder itself; with in_each_folder, from each folder that one
// holds): the temporaries of the files kept_name accepts (given the kept file's name),
// "<name>.tmp-<pid>-<n>" or the "<name>.tmp" of earlier versions, whose process no longer runs
// and that did not change about the time this run started (`started`), so that a temporary
// another running instance is writing stays. Below the data folder only folders are entered,
// never a symbolic link to one, and only regular files removed: nothing outside the data folder
// goes through a link that leads out of it. A kept file that is a link is written through (the
// file it names replaced), its writers' temporaries beside the file it names: those,
// "<that name>.tmp-<pid>-<n>", are removed there too. Each removal is logged; returns how many went.
int remove_leftover_temporaries(const char* data_folder, const char* below, bool in_each_folder,
                                bool (*kept_name)(std::string_view name), const timespec& started);
bool home_folder(char* out, size_t cap);
int compare_dir_entries(const void* a, const void* b);
// Sorted listing (folders first, then names case-insensitively), hidden names skipped.
// Returns the count and a malloc'd array the caller frees, or -1.
int list_directory(const char* folder, DirEntry** out);
int browser_locations(DirEntry** out);

void log_open(const char* path);
void log_close();
void log_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Copies text into a fixed buffer, cut to fit and always NUL-terminated.
void copy_text(char* out, size_t cap, const char* text);
// snprintf into a fixed buffer; false when the text was cut.
bool format_text(char* out, size_t cap, const char* format, ...) __attribute__((format(printf, 3, 4)));
