#include "frontend/movies.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "frontend/audio.h"
#include "frontend/files.h"
#include "frontend/frontend_state.h"
#include "frontend/input.h"
#include "frontend/lifecycle.h"
#include "frontend/menu.h"
#include "frontend/states.h"

void end_recording() {
    if (fe.movie_file) {
        sync_file(fe.movie_file);
        std::fclose(fe.movie_file);
        fe.movie_file = nullptr;
        show_toast("Recording saved");
    }
    fe.movie_label[0] = 0;
}

void end_playback() {
    if (fe.movie_data) {
        std::free(fe.movie_data);
        fe.movie_data = nullptr;
        fe.movie_size = fe.movie_pos = 0;
        show_toast("Playback finished");
    }
    fe.movie_label[0] = 0;
}

void end_movies() {
    end_recording();
    end_playback();
}

void stop_recording() { end_movies(); }

void start_recording() {
    end_movies();
    size_t size = 0;
    uint8_t* container = write_state_container(&size);
    if (!container) {
        show_toast("Cannot start recording");
    } else {
        char name[64];
        std::time_t now = std::time(nullptr);
        struct tm local;
        localtime_r(&now, &local);
        std::strftime(name, sizeof name, "movie-%Y%m%d-%H%M%S.femv", &local);
        char path[FE_PATH_MAX];
        path_join(path, sizeof path, fe.movies_dir, name);
        fe.movie_file = open_file_for_writing(path);
        if (!fe.movie_file) {
            show_toast("Cannot write %s", path);
        } else {
            uint8_t head[12];
            std::memcpy(head, "FEMOVIE1", 8);
            put_le32(head + 8, static_cast<uint32_t>(size));
            std::fwrite(head, 1, sizeof head, fe.movie_file);
            std::fwrite(container, 1, size, fe.movie_file);
            // The new file and its starting state reach the disk now; the input words that
            // follow are synced when the recording ends.
            sync_file(fe.movie_file);
            sync_folder_of(path);
            std::snprintf(fe.movie_label, sizeof fe.movie_label, "REC %s", name);
            show_toast("Recording inputs to %s", name);
        }
        std::free(container);
    }
    close_menu();
}

int32_t play_latest_movie() {
    end_movies();
    DirEntry* entries = nullptr;
    int n = list_directory(fe.movies_dir, &entries);
    const char* best = nullptr;
    for (int i = 0; i < n; i++) {
        if (entries[i].is_folder) continue;
        const char* dot = std::strrchr(entries[i].name, '.');
        // The text from the last dot begins with ".femv", case and all.
        if (!dot || std::strncmp(dot, ".femv", 5) != 0) continue;
        if (!best || std::strcmp(entries[i].name, best) > 0) best = entries[i].name;
    }
    if (!best) {
        std::free(entries);
        show_toast("No recorded movies yet");
        return 0;
    }
    char name[512];
    copy_text(name, sizeof name, best);
    std::free(entries);
    char path[FE_PATH_MAX];
    path_join(path, sizeof path, fe.movies_dir, name);
    size_t size = 0;
    uint8_t* data = read_whole_file(path, &size);
    if (!data) {
        show_toast("Movie file is not valid");
        return 0;
    }
    return play_movie(data, size, name);
}

int32_t play_movie(uint8_t* data, size_t size, const char* name) {
    end_movies();
    size_t n_container = 0;
    char msg[200] = "";
    const uint8_t* container = movie_container(data, size, &n_container, msg, sizeof msg);
    if (!container) {
        std::free(data);
        show_toast("%s", msg);
        return 0;
    }
    if (!load_state_container(container, n_container, msg, sizeof msg)) {
        std::free(data);
        show_message_box("Cannot play movie", "%s", msg);
        return 0;
    }
    fe.movie_data = data;
    fe.movie_size = size;
    fe.movie_pos = n_container + 12;
    fe.game_running = 1;
    release_inputs();
    clear_audio();
    // The starting point's picture, as every load shows its own.
    fetch_picture();
    upload_picture();
    format_text(fe.movie_label, sizeof fe.movie_label, "PLAY %s", name);
    return 1;
}

const uint8_t* movie_container(const uint8_t* data, size_t size, size_t* container_size, char* msg, size_t cap) {
    *container_size = 0;
    if (size < 12 || std::memcmp(data, "FEMOVIE1", 8) != 0) {
        std::snprintf(msg, cap, "Movie file is not valid");
        return nullptr;
    }
    const uint64_t n = get_le32(data + 8);
    if (size < n + 12) {
        std::snprintf(msg, cap, "Movie file is truncated");
        return nullptr;
    }
    *container_size = static_cast<size_t>(n);
    return data + 12;
}

bool movie_next_word(uint32_t* word) {
    if (!fe.movie_data) return false;
    if (fe.movie_size - fe.movie_pos < 4) {
        end_movies();
        *word = 0;
        return true;
    }
    *word = get_le32(fe.movie_data + fe.movie_pos);
    fe.movie_pos += 4;
    return true;
}

void movie_record_word(uint32_t word) {
    if (!fe.movie_file) return;
    uint8_t b[4];
    put_le32(b, word);
    std::fwrite(b, 1, 4, fe.movie_file);
}
