#include "frontend/file_actions.h"

#include "frontend/audio.h"
#include "frontend/frontend_state.h"
#include "frontend/input.h"
#include "frontend/menu.h"
#include "frontend/movies.h"
#include "frontend/screenshot.h"
#include "frontend/states.h"

void save_slot(int32_t slot) { show_outcome(write_slot(slot)); }

int32_t load_slot(int32_t slot) {
    const Outcome out = read_slot(slot);
    if (!out.ok) {
        show_outcome(out);
        return 0;
    }
    // A movie holds one unbroken run of frames: a jump to a slot ends it.
    end_movies();
    fe.game_running = 1;
    release_inputs();
    fe.inputs_blocked = 1;
    clear_audio();
    fetch_picture();
    upload_picture();
    fe.pacing_accumulator_ms = 0;
    show_outcome(out);
    return 1;
}

void take_screenshot() {
    char toast[sizeof fe.toast_text];
    take_screenshot(fe.screenshots_dir, fe.picture.frame_pixels, fe.picture.native_width,
                    fe.picture.native_height, fe.settings.rotation, fe.frame_counter, toast, sizeof toast);
    if (toast[0]) show_toast("%s", toast);
}
