/*
 * Records a game's input words after a saved starting state, and plays such files back. A
 * recording opens with a 12-byte head and the state container, then gains four bytes per word
 * until closing syncs it. Playback finds the newest file by name, reads it whole, loads the
 * embedded state and then hands out words from a moving position. Both directions keep their file,
 * buffer, position and label in the shared fe state, so each must be closed to release what it
 * holds. Results travel back as Outcome values.
 */
#include "frontend/movies.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "frontend/files.h"
#include "frontend/frontend_state.h"
#include "frontend/states.h"

Outcome close_recording() {
    Outcome out;
    out.ok = true;
    if (fe.movie_file) {
        // The words reach the disk now; a recording whose file refused a word, or whose end does
        // not reach the disk, is not reported saved.
        const bool synced = sync_file(fe.movie_file);
        const bool closed = std::fclose(fe.movie_file) == 0;
        fe.movie_file = nullptr;
        // The error kept from a refused word wins over a sync or close error, since it came first.
        // EIO stands in below when no error number is known.
        const int error = fe.movie_write_failed ? fe.movie_write_failed : !synced || !closed ? errno : 0;
        out.ok = synced && closed && !fe.movie_write_failed;
        if (out.ok) {
            set_toast(out, "Recording saved");
        } else {
            set_toast_naming_why(out, "Recording failed: cannot write ", fe.movie_path, std::strerror(error ? error : EIO));
        }
    }
    // Cleared only after the outcome is built, because the failure toast depends on
    // movie_write_failed.
    fe.movie_frames_recorded = 0;
    fe.movie_write_failed = 0;
    fe.movie_label[0] = 0;
    return out;
}

Outcome close_playback(bool stopped) {
    Outcome out;
    // With nothing playing, the outcome stays quiet but ok, so calling this without a movie does
    // no harm.
    if (fe.movie_data) {
        std::free(fe.movie_data);
        fe.movie_data = nullptr;
        fe.movie_size = fe.movie_pos = 0;
        set_toast(out, stopped ? "Playback stopped" : "Playback finished");
    }
    fe.movie_label[0] = 0;
    out.ok = true;
    return out;
}

// Each early return leaves ok false and frees the container if one was made. The fe recording
// fields change only once the file is open, apart from movie_file, which a failed start leaves
// null.
Outcome open_recording() {
    Outcome out;
    size_t size = 0;
    uint8_t* container = write_state_container(&size);
    if (!container) {
        set_toast(out, "Cannot start recording");
        return out;
    }
    char name[64];
    std::time_t now = std::time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    std::strftime(name, sizeof name, "movie-%Y%m%d-%H%M%S.femv", &local);
    char path[FE_PATH_MAX];
    path_join(path, sizeof path, fe.movies_dir, name);
    // The file stands under its name only once its head and starting state are on the disk: a
    // failure before then leaves nothing behind, and a movie of the same name as it was. The
    // input words that follow are appended as they come and synced when the recording ends.
    uint8_t head[12];
    std::memcpy(head, "FEMOVIE1", 8);
    // The head is eight signature bytes, then the container's size in little-endian order;
    // movie_container relies on this layout to find where the input words begin.
    put_le32(head + 8, static_cast<uint32_t>(size));
    const FilePart parts[] = {{head, sizeof head}, {container, size}};
    char why[160] = "";
    if (!make_directories(fe.movies_dir, why, sizeof why)) {
        std::free(container);
        set_toast_naming_why(out, "Cannot make folder ", fe.movies_dir, why);
        return out;
    }
    fe.movie_file = start_file_atomic(path, parts, 2, why, sizeof why);
    std::free(container);
    if (!fe.movie_file) {
        set_toast_naming_why(out, "Cannot write ", path, why);
        return out;
    }
    fe.movie_frames_recorded = 0;
    fe.movie_write_failed = 0;
    copy_text(fe.movie_path, sizeof fe.movie_path, path);
    std::snprintf(fe.movie_label, sizeof fe.movie_label, "REC %s", name);
    set_toast_naming(out, "Recording inputs to ", name);
    out.ok = true;
    return out;
}

// The multiplication is done in 64 bits. The words alone come to 4 * 8388608 = 33554432 bytes.
uint64_t largest_movie_file() { return 12 + largest_state_container() + 4 * uint64_t(movie_frame_limit); }

Outcome find_latest_movie(char* name, size_t cap) {
    Outcome out;
    DirEntry* entries = nullptr;
    int n = list_directory(fe.movies_dir, &entries);
    const char* best = nullptr;
    for (int i = 0; i < n; i++) {
        if (entries[i].is_folder) continue;
        const char* dot = std::strrchr(entries[i].name, '.');
        // The text from the last dot begins with ".femv", case and all.
        if (!dot || std::strncmp(dot, ".femv", 5) != 0) continue;
        // Comparing names as text finds the newest because open_recording writes fixed-width date
        // and time fields, largest unit first.
        if (!best || std::strcmp(entries[i].name, best) > 0) best = entries[i].name;
    }
    if (!best) {
        std::free(entries);
        set_toast(out, "No recorded movies yet");
        return out;
    }
    // best points into entries, so the name has to be copied out before the list is freed.
    copy_text(name, cap, best);
    std::free(entries);
    out.ok = true;
    return out;
}

// The newest movie's name and its path in the movies folder; find_latest_movie's outcome.
static Outcome latest_movie_path(char* name, size_t cap, char* path, size_t path_cap) {
    const Outcome found = find_latest_movie(name, cap);
    if (found.ok) path_join(path, path_cap, fe.movies_dir, name);
    return found;
}

// A movie file of `size` bytes, more than `most`, refused with its name and size as the toast.
static Outcome refuse_too_large(const char* name, uint64_t size, uint64_t most) {
    Outcome out;
    char why[160];
    describe_too_large(why, sizeof why, name, size, most);
    set_toast(out, "%s", why);
    return out;
}

Outcome check_latest_movie(char* name, size_t cap) {
    char path[FE_PATH_MAX];
    const Outcome found = latest_movie_path(name, cap, path, sizeof path);
    if (!found.ok) return found;
    const uint64_t most = largest_movie_file();
    uint64_t size = 0;
    // A size that cannot be obtained is not refused here; read_latest_movie reports the trouble
    // when it tries to read the file.
    if (regular_file_size(path, &size) && size > most) return refuse_too_large(name, size, most);
    return found;
}

Outcome read_latest_movie(uint8_t** data, size_t* size, char* name, size_t cap) {
    *data = nullptr;
    *size = 0;
    char path[FE_PATH_MAX];
    const Outcome found = latest_movie_path(name, cap, path, sizeof path);
    if (!found.ok) return found;
    const uint64_t most = largest_movie_file();
    uint64_t too_large = 0;
    *data = read_whole_file(path, size, most, &too_large);
    // A null buffer has two meanings: a nonzero too_large is the size of a file over the limit,
    // and otherwise the read itself gave nothing usable.
    if (!*data && too_large) return refuse_too_large(name, too_large, most);
    if (!*data) {
        Outcome out;
        set_toast(out, "Movie file is not valid");
        return out;
    }
    return found;
}

Outcome open_playback(uint8_t* data, size_t size, const char* name) {
    Outcome out;
    size_t n_container = 0;
    char msg[200] = "";
    // The container is a pointer into data, not a copy, so data must outlive the load, and freeing
    // data releases both.
    const uint8_t* container = movie_container(data, size, &n_container, msg, sizeof msg);
    if (!container) {
        std::free(data);
        set_toast(out, "%s", msg);
        return out;
    }
    if (!load_state_container(container, n_container, msg, sizeof msg)) {
        std::free(data);
        set_message(out, "Cannot play movie", "%s", msg);
        return out;
    }
    // From here fe owns the buffer, and close_playback frees it. The old pointer is overwritten
    // without being freed, hence the need to end any earlier movie first.
    fe.movie_data = data;
    fe.movie_size = size;
    // Playback starts just past the head and state: a 1000-byte container puts the first word at
    // offset 1012.
    fe.movie_pos = n_container + 12;
    format_text(fe.movie_label, sizeof fe.movie_label, "PLAY %s", name);
    out.ok = true;
    return out;
}

const uint8_t* movie_container(const uint8_t* data, size_t size, size_t* container_size, char* msg, size_t cap) {
    *container_size = 0;
    if (size < 12 || std::memcmp(data, "FEMOVIE1", 8) != 0) {
        std::snprintf(msg, cap, "Movie file is not valid");
        return nullptr;
    }
    const uint64_t n = get_le32(data + 8);
    // n is 64 bits wide, so adding 12 to the largest 32-bit size cannot wrap and let a short file
    // pass.
    if (size < n + 12) {
        std::snprintf(msg, cap, "Movie file is truncated");
        return nullptr;
    }
    *container_size = static_cast<size_t>(n);
    return data + 12;
}

bool read_movie_word(uint32_t* word) {
    // The subtraction cannot wrap: movie_container has checked that the start lies within the
    // file, and the position advances only when four bytes remain. One to three trailing bytes are
    // ignored.
    if (!fe.movie_data || fe.movie_size - fe.movie_pos < 4) return false;
    *word = get_le32(fe.movie_data + fe.movie_pos);
    fe.movie_pos += 4;
    return true;
}

bool movie_record_word(uint32_t word) {
    // False here means only that nothing was appended; the true that asks for the end came with
    // the word that reached the limit.
    if (!fe.movie_file || fe.movie_frames_recorded >= movie_frame_limit) return false;
    uint8_t b[4];
    put_le32(b, word);
    if (!write_to_file(fe.movie_file, b, 4)) {
        // A word lost would shift every later one: the recording ends with the words before it.
        fe.movie_write_failed = errno ? errno : EIO;
        return true;
    }
    // The count rises only after a successful write. Word 8388608 is still stored, and then the
    // caller is told to end the recording.
    if (++fe.movie_frames_recorded < movie_frame_limit) return false;
    log_printf("the recording holds the most frames a movie may (%u), so it ends", movie_frame_limit);
    return true;
}
