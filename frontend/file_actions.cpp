#include "frontend/file_actions.h"

#include "frontend/audio.h"
#include "frontend/frontend_state.h"
#include "frontend/input.h"
#include "frontend/menu.h"
#include "frontend/movies.h"
#include "frontend/rewind.h"
#include "frontend/screenshot.h"
#include "frontend/states.h"

// The game runs on from a state just loaded: no key held before counts, nothing queued from
// before is heard, and the loaded moment's picture is shown at once. A game entered this way
// with rewind on gets a ring, as a started one does; a ring already there keeps its history.
static void run_on_from_loaded_state() {
    fe.game_running = 1;
    follow_rewind_setting();
    release_inputs();
    clear_audio();
    fetch_picture();
    upload_picture();
}

void save_slot(int32_t slot) { show_outcome(write_slot(slot)); }

int32_t load_slot(int32_t slot) {
    const Outcome out = read_slot(slot);
    if (!out.ok) {
        show_outcome(out);
        return 0;
    }
    // A movie holds one unbroken run of frames: a jump to a slot ends it.
    end_movies();
    run_on_from_loaded_state();
    fe.inputs_blocked = 1;
    fe.pacing_accumulator_ms = 0;
    show_outcome(out);
    return 1;
}

void take_screenshot() {
    show_outcome(take_screenshot(fe.screenshots_dir, fe.picture.frame_pixels, fe.picture.native_width,
                                 fe.picture.native_height, fe.settings.rotation, fe.frame_counter));
}

void end_recording() { show_outcome(close_recording()); }

void end_playback() { show_outcome(close_playback()); }

void stop_movies_for_rewind() {
    end_recording();
    show_outcome(close_playback(true));
}

void end_movies() {
    end_recording();
    end_playback();
}

void start_recording() {
    end_movies();
    show_outcome(open_recording());
    close_menu();
}

void stop_recording() { end_movies(); }

int32_t play_latest_movie() {
    end_movies();
    uint8_t* data = nullptr;
    size_t size = 0;
    char name[512];
    const Outcome found = read_latest_movie(&data, &size, name, sizeof name);
    if (!found.ok) {
        show_outcome(found);
        return 0;
    }
    return play_movie(data, size, name);
}

bool movie_to_play() {
    char name[512];
    const Outcome found = check_latest_movie(name, sizeof name);
    if (!found.ok) show_outcome(found);
    return found.ok;
}

int32_t play_movie(uint8_t* data, size_t size, const char* name) {
    end_movies();
    const Outcome out = open_playback(data, size, name);
    if (!out.ok) {
        show_outcome(out);
        return 0;
    }
    run_on_from_loaded_state();
    return 1;
}

bool movie_next_word(uint32_t* word) {
    if (!fe.movie_data) return false;
    if (!read_movie_word(word)) {
        // The movie has run out: it ends, and this frame's word is 0.
        end_movies();
        *word = 0;
    }
    return true;
}
