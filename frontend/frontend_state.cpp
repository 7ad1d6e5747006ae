// The frontend's one state record, the test seams, and the record's picture.
#include "frontend/frontend_state.h"

#include <cstring>

#include "frontend/files.h"
#include "frontend/picture.h"

// Holds the record that the rest of the frontend shares, and puts the clock, keyboard, audio
// queue, display and waiting behind small wrappers. A wrapper with an entry in fe_seams calls that
// entry when it is set and SDL otherwise. The seams stand apart from fe, so clearing the record
// leaves them in place.
FrontendState fe;
FrontendSeams fe_seams;

// Needs fe.data_dir and fe.game set first; the log can be opened only after this, as its path is
// built here.
void name_data_files() {
    path_join(fe.settings_path, FE_PATH_MAX, fe.data_dir, "settings.ini");
    path_join(fe.states_dir, FE_PATH_MAX, fe.data_dir, "states");
    path_join(fe.screenshots_dir, FE_PATH_MAX, fe.data_dir, "screenshots");
    path_join(fe.nvram_dir, FE_PATH_MAX, fe.data_dir, "nvram");
    path_join(fe.movies_dir, FE_PATH_MAX, fe.data_dir, "movies");
    path_join(fe.log_path, FE_PATH_MAX, fe.data_dir, "frontend.log");
    make_directories(fe.states_dir);
    make_directories(fe.screenshots_dir);
    make_directories(fe.movies_dir);
    if (fe.game->nvram_save) make_directories(fe.nvram_dir);
}

void clear_frontend_state() {
    std::memset(static_cast<void*>(&fe), 0, sizeof fe);
    // Zero bytes need not match PictureState's own initial values, so these are put back after the
    // memset.
    fe.picture = PictureState{};
}

uint64_t fe_now() { return fe_seams.perf_counter ? fe_seams.perf_counter() : SDL_GetPerformanceCounter(); }
uint64_t fe_frequency() {
    return fe_seams.perf_frequency ? fe_seams.perf_frequency() : SDL_GetPerformanceFrequency();
}
uint64_t fe_ticks_since(uint64_t start) {
    const uint64_t now = fe_now();
    // A counter that stands still or steps back gives 0, where unsigned subtraction would wrap:
    // start 100 and now 90 would be nearly 2^64.
    return now > start ? now - start : 0;
}
const uint8_t* fe_keyboard_state(int* count) {
    return fe_seams.keyboard_state ? fe_seams.keyboard_state(count) : SDL_GetKeyboardState(count);
}
void fe_present(SDL_Renderer* renderer) {
    if (fe_seams.present)
        fe_seams.present(renderer);
    else
        SDL_RenderPresent(renderer);
}
uint32_t fe_queued_audio_bytes() {
    if (fe_seams.queued_audio_bytes) return fe_seams.queued_audio_bytes();
    return fe.audio_device ? SDL_GetQueuedAudioSize(fe.audio_device) : 0;
}
void fe_queue_audio(const void* data, uint32_t bytes) {
    if (fe_seams.queue_audio)
        fe_seams.queue_audio(data, bytes);
    else if (fe.audio_device)
        SDL_QueueAudio(fe.audio_device, data, bytes);
}
void fe_clear_queued_audio() {
    if (fe_seams.clear_queued_audio)
        fe_seams.clear_queued_audio();
    else if (fe.audio_device)
        SDL_ClearQueuedAudio(fe.audio_device);
}

int fe_display_refresh_hz() {
    if (fe_seams.display_refresh_hz) return fe_seams.display_refresh_hz();
    int index = fe.window ? SDL_GetWindowDisplayIndex(fe.window) : 0;
    // SDL reports a failed lookup as a negative index; the first display stands in. A result of 0
    // means the rate is unknown.
    if (index < 0) index = 0;
    SDL_DisplayMode mode;
    if (SDL_GetCurrentDisplayMode(index, &mode) != 0) return 0;
    return mode.refresh_rate;
}
void fe_wait_event(uint32_t ms) {
    if (fe_seams.wait_event_ms)
        fe_seams.wait_event_ms(ms);
    else
        SDL_WaitEventTimeout(nullptr, static_cast<int>(ms));
}
void fe_redraw_within(double ms) {
    // The shortest request wins: from 100, calls with 50, 16 and 30 leave 16, and -5 then gives 0.
    if (ms < fe.redraw_within_ms) fe.redraw_within_ms = ms < 0 ? 0 : ms;
}
void fe_delay(uint32_t ms) {
    if (fe_seams.delay_ms)
        fe_seams.delay_ms(ms);
    else
        SDL_Delay(ms);
}

void fetch_picture() { fetch_picture(fe.picture, *fe.game); }

void upload_picture() { upload_picture(fe.picture, fe.settings.brightness, fe.settings.gamma); }
