// The frontend's one static state record and the small records it is made of.
// frontend_main zeroes the whole record before anything else; every frontend file reads and
// writes it through `fe`.
#pragma once

#include <SDL.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "frontend/files.h"
#include "frontend/frontend.h"
#include "frontend/picture.h"
#include "frontend/profile.h"

constexpr int FE_PATH_MAX = 2048;
constexpr int FE_MAX_INPUTS = 40;
constexpr int FE_MAX_DIP_BANKS = 4;
constexpr int FE_MAX_READOUTS = 8;
constexpr int FE_GADGET_COUNT = 3 + FE_MAX_READOUTS;
constexpr int FE_MAX_CONTROLLERS = 8;
constexpr int FE_SLOT_COUNT = 11;  // the autosave (0) and slots 1-10
constexpr int FE_MENU_DEPTH = 16;
constexpr int FE_PAGE_COUNT = 18;

enum class MenuPage : int32_t {
    Main = 0,
    Quick = 1,
    Display = 2,
    Audio = 3,
    Controls = 4,
    PlayerControllers = 5,
    Hotkeys = 6,
    Gameplay = 7,
    Gadgets = 8,
    Extras = 9,
    About = 10,
    Save = 11,
    Load = 12,
    RomSelection = 13,
    Confirm = 14,
    Message = 15,
    Capture = 16,
    GadgetEditor = 17,
};

enum class Hotkey : int32_t {
    menu = 0,
    quick_save = 1,
    quick_load = 2,
    slot_prev = 3,
    slot_next = 4,
    screenshot = 5,
    fullscreen = 6,
    rewind = 7,
    pause = 8,
    toggle_fps = 9,
    reset = 10,
};
constexpr int FE_HOTKEY_COUNT = 11;

enum class ConfirmAction : int32_t {
    PlayMovie = 0,
    ExitGame = 1,
    ReturnToMainMenu = 2,
    RestartGame = 3,
    LoadSlot = 4,
    SaveSlot = 5,
    NewGame = 6,
    ResetAllSettings = 7,
    ResetControls = 8,
    DeleteSlot = 9,
    SwitchRom = 10,
};

struct InputBinding {
    int32_t key;      // SDL scancode 0-511, anything else: none
    int32_t alt_key;  // SDL scancode 0-511, anything else: none
    int32_t pad;      // 0-99 button, 100 + 2 * axis negative, 101 + 2 * axis positive; < 0 none
};

struct GadgetConfig {
    int32_t enabled;
    int32_t anchor;
    int32_t size;
    int32_t offset_x;
    int32_t offset_y;
};

// One member per settings.ini key, plain data so restoring defaults starts from a memset. The
// settings the picture reads are PictureSettings' members (picture.h): this record builds on it,
// so the picture reads them in place. Keys, defaults and ranges: the settings table (settings.h).
struct FrontendSettings : PictureSettings {
    int32_t fullscreen;
    int32_t window_scale;
    int32_t vsync;
    int32_t pacing;
    int32_t volume;
    int32_t mute;
    int32_t latency_ms;
    char device[256];
    int32_t autosave_exit;
    int32_t autosave_menu;
    int32_t pause_on_focus_loss;
    int32_t rewind;
    int32_t rewind_mb;
    int32_t deadzone;
    int32_t menu_combo;
    int32_t player_controller[4];
    uint16_t dip_values[FE_MAX_DIP_BANKS];
    GadgetConfig gadgets[FE_GADGET_COUNT];
};

// One entry: its three texts, NUL-terminated and cut to 47, 63 and 2047 bytes, share one block
// that the entry owns (section first), so an entry costs its texts and not their largest sizes.
struct IniEntry {
    char* section;
    char* key;
    char* value;
    uint32_t hash;   // of section and key
    bool from_file;  // read from settings.ini and not set by the program since
};

// The settings.ini store: every entry of the file in the order first seen, known or not, so an
// unknown key survives every rewrite. An open-addressed index by section and key (entry numbers,
// -1 for a free place, a power of two in size and never more than half full) keeps a file of
// many keys near-linear to load.
struct IniStore {
    IniEntry* entries;
    int32_t count;
    int32_t capacity;
    int32_t* index;
    uint32_t index_size;

    // 0 when the file gives nothing (the store unchanged): *too_large and *unreadable, when
    // given, say why as read_whole_file does.
    int32_t load(const char* path, uint64_t* too_large = nullptr, int* unreadable = nullptr);
    int32_t set(const char* section, const char* key, const char* value);
    int32_t set_int(const char* section, const char* key, int32_t value);
    const char* get(const char* section, const char* key) const;
    int32_t get_int(const char* section, const char* key, int32_t fallback) const;
    // Leaves out entries read from the file that the program has not set since, the last first,
    // until what save writes is at most `most` bytes; the count left out, or -1 when the
    // program's own entries alone are larger.
    int32_t fit_within(uint64_t most);
    // 1 when written; 0 when the write failed, its reason in why (when given); -1, with nothing
    // written, when memory runs out or the text would be larger than a settings file may be to
    // be read.
    int32_t save(const char* path, char* why = nullptr, size_t why_cap = 0) const;
    void clear();
};

struct MenuInput {
    int32_t up, down, left, right;
    int32_t accept, back, page_up, page_down;
    int32_t action;  // 0 none, 1 alternate action, 2 clear
    int32_t mouse_x, mouse_y;
    int32_t mouse_moved;
    int32_t click;
    int32_t wheel;
};

struct SlotInfo {
    int32_t exists;
    int32_t valid;
    char error[160];
    int64_t saved_time;
    uint32_t frame_counter;
    int32_t thumb_width;
    int32_t thumb_height;
    SDL_Texture* thumbnail;
};

struct RewindEntry {
    uint32_t raw_size;
    uint32_t packed_size;
    // the zlib data follows
};

// A game state and its zlib stream as a row of pieces. The state is cut into blocks of 64 KiB;
// a block is compressed either whole or as 16 units of 4 KiB, each piece on its own (a compressor
// just reset, ending on a byte boundary), so a piece's bytes depend on its contents alone and a
// later capture can take them over where its bytes are the same.
struct RewindBlock {
    uint64_t end;            // where the block's compressed bytes end in the stream; they begin
                             // where the previous block's end (block 0's after the header)
    uint32_t adler;          // Adler-32 of the block's raw bytes
    uint32_t quiet;          // captures in a row that found the block unchanged
    uint32_t whole_size;     // its size when last compressed whole, 0 = never
    uint8_t split;           // 1: in units
    uint8_t dense;           // 1: in units it packs much worse than whole, so it stays whole
};

struct RewindUnit {
    uint32_t end;            // where the unit ends, from its block's start
    uint32_t adler;
};

struct RewindPieces {
    uint8_t* state;          // the raw state (from save_game_state), or null
    uint64_t size;
    uint8_t* out;            // the zlib header, then the blocks done; out_capacity bytes, reused
    uint64_t out_capacity;
    RewindBlock* block;      // block_capacity blocks
    RewindUnit* unit;        // 16 units a block
    uint64_t block_capacity;
    uint64_t blocks;         // blocks done
};

// A capture of a large state is compressed a part per frame until the next capture is due; it
// joins the ring when its last part is done (or at once when something needs the ring). The last
// capture that joined keeps its state and pieces, for the next capture to reuse.
struct RewindPending {
    RewindPieces now;        // the capture being compressed; now.state is null when there is none
    RewindPieces last;
    uint32_t adler;          // Adler-32 of now's blocks done so far
    void* stream;            // the compressor, kept from capture to capture (a z_stream)
    uint8_t* zero_block;     // a whole block of zeros compressed, once needed, or null
    uint64_t zero_block_size;
};

struct RewindRing {
    RewindEntry** entries;
    uint64_t* entry_sizes;
    int32_t capacity;
    int32_t head;
    int32_t count;
    uint64_t bytes_used;
    uint64_t budget;
    int32_t rewinding;
    RewindPending pending;
};

struct FrontendState {
    // The descriptor's working copy; every read goes through `game`.
    GameDescriptor descriptor;
    const GameDescriptor* game;

    // Data folder and its files.
    char exe_dir[FE_PATH_MAX];
    char data_dir[FE_PATH_MAX];
    char settings_path[FE_PATH_MAX];
    char states_dir[FE_PATH_MAX];
    char screenshots_dir[FE_PATH_MAX];
    char nvram_dir[FE_PATH_MAX];
    char movies_dir[FE_PATH_MAX];
    char log_path[FE_PATH_MAX];
    // settings.ini stood at start-up but could not be read, nor moved aside once refused, or
    // may not be written (made read-only): it is left as it is, and nothing writes over it this
    // run.
    int32_t settings_file_kept;

    // SDL objects. The font atlas texture is the font module's own (font_atlas_texture).
    SDL_Window* window;
    SDL_Renderer* renderer;

    // The picture's buffers, colour table and textures (game, scanline, mask, glow), and the
    // audio buffer.
    PictureState picture;
    int16_t* audio_buffer;

    // Command-line values kept for the run.
    uint64_t frame_limit;
    char exit_screenshot_path[FE_PATH_MAX];
    int32_t exit_status;             // the process status frontend_main returns after the loop
    uint64_t passes_without_game;    // loop passes with --frames and no game running

    // Settings and what is saved with them.
    IniStore ini;
    FrontendSettings settings;
    char rom_path[FE_PATH_MAX];
    char browse_dir[FE_PATH_MAX];
    int32_t slot;
    InputBinding input_bindings[FE_MAX_INPUTS];
    InputBinding hotkey_bindings[FE_HOTKEY_COUNT];

    // Profile and feature switches.
    GameProfile profile;
    int32_t features[feature_count];  // indexed by Feature: 1 on, 0 off
    char feature_summary[feature_summary_capacity];

    // Game lifecycle.
    int32_t rom_loaded;
    int32_t game_running;
    int32_t paused;
    int32_t quit_requested;
    char rom_error[512];
    uint64_t frame_counter;
    // The NVRAM file on disk does not hold the game's image: the game refused it, or the last
    // write of it failed. The next due point writes it even when the game's own image has not
    // changed since it was exported.
    int32_t nvram_file_stale;
    // The NVRAM file of the loaded ROM could not be read, nor moved aside once refused, or may
    // not be written (made read-only): it is left as it is, and nothing writes over it until
    // another ROM loads.
    int32_t nvram_file_kept;

    // Input.
    SDL_GameController* controllers[FE_MAX_CONTROLLERS];
    int32_t controller_count;
    uint32_t input_word;
    int32_t pulse_frames_left[FE_MAX_INPUTS];
    int32_t input_was_held[FE_MAX_INPUTS];
    int32_t inputs_blocked;
    int32_t menu_combo_was_held;
    // Keys whose press a frontend shortcut took (Alt+Enter, a hotkey): the game sees them as up
    // until they are let go, so a key bound to both does not also press the game's control.
    uint8_t keys_taken[512];
    int32_t keys_taken_count;

    // Audio.
    SDL_AudioDeviceID audio_device;
    SDL_AudioStream* audio_stream;
    SDL_AudioSpec audio_spec;
    int32_t underruns;
    int32_t drops;

    // Pacing and measurements.
    uint64_t perf_frequency;
    uint64_t last_step_counter;
    double pacing_accumulator_ms;
    double game_frame_ms;
    double measured_fps;
    double measured_present_fps;
    int32_t rate_window_frames;
    int32_t rate_window_presents;
    uint64_t rate_window_start;
    // The rate window holds only time in which the game ran: a pass that holds the game (a menu,
    // a dialog, pause, no game) sets rate_window_held and drops the reading, and the window starts
    // again where the game resumes. rate_reading: measured_fps holds a reading from a window of
    // the present run; until then the frame-rate and frame-time panels show none.
    int32_t rate_window_held;
    int32_t rate_reading;
    // How long presents take (a moving average) and how many were timed (counting stops at
    // presents_to_judge, enough to tell): with vsync on, presents that return at once do not
    // pace the loop (see presents_pace).
    double present_average_ms;
    int32_t presents_timed;
    double profile_present_sum_ms;
    double profile_loop_sum_ms;
    uint64_t profile_prev_pass_start;
    int32_t profile_pass_count;

    // Menus.
    int32_t menu_open;
    MenuPage menu_stack[FE_MENU_DEPTH];
    int32_t menu_depth;
    int32_t menu_cursor[FE_PAGE_COUNT];
    int32_t menu_scroll[FE_PAGE_COUNT];
    float highlight_y;
    uint64_t page_opened_at;
    MenuInput menu_input;
    // Layout of the current page, set by begin_page, and the rows of this pass.
    int32_t row_x, row_width, row_pitch, list_top, list_bottom, visible_rows;
    int32_t rows_drawn;
    int32_t row_count;
    // How soon what this pass drew changes by itself (a page fading in, the highlight gliding, a
    // countdown, a toast running out), in milliseconds: the drawing lowers it, and a held game
    // waits for the next event up to then instead of drawing the same frame again.
    double redraw_within_ms;
    // Right edge of the page header's titles drawn in this pass (0 when none was): a toast over
    // the menu stands beside it.
    int32_t header_right;
    char help_text[FE_PATH_MAX];  // a path (the ROM's, a folder's) whole, for the footer to shorten
    // What the Capture page binds and when it opened.
    int32_t capture_row;
    int32_t capture_hotkeys;
    int32_t capture_column;
    uint64_t capture_started_at;
    // An Alt key pressed on the Capture page (its scancode, else 0): bound when it is let go, as
    // it may be the start of Alt+Enter.
    int32_t capture_alt_down;
    int32_t gadget_editor_index;
    int32_t stick_direction;
    uint64_t stick_repeat_at;
    int32_t ui_scale;
    // The window's size while it was last a window (set at its making, and on entering full
    // screen): what leaving full screen gives back. 0 when a size change asks for the fitted size.
    int windowed_width;
    int windowed_height;
    int32_t output_width;
    int32_t output_height;
    char toast_text[700];
    uint64_t toast_until;
    // Where the file name or path the toast ends with begins in toast_text (-1: none): that part
    // gives way from its left when the toast is too wide, unless the toast is shown whole.
    int32_t toast_name_at;
    // A toast shown whole: wrapped onto as many lines as the window needs, its name too.
    int32_t toast_whole;
    // The toast as the last pass drew it: shortened to fit, or its lines one after another, each
    // ended by a line feed but the last.
    char toast_shown[720];
    // Where the last pass drew the toast's box.
    SDL_Rect toast_box;
    // Toasts raised while the program starts (toasts_held) wait here, and are shown whole one
    // after another once the window is there, each for toast_queued_seconds.
    struct QueuedToast {
        char text[700];
        int32_t name_at;
    };
    QueuedToast toast_queue[8];
    int32_t toast_queue_count;
    int32_t toasts_held;
    ConfirmAction confirm_action;
    int32_t confirm_value;
    char confirm_text[256];
    char message_title[64];
    char message_text[700];
    // Where the last pass drew the Message page's box.
    SDL_Rect message_box;

    // Save states, rewind, movies.
    SlotInfo slots[FE_SLOT_COUNT];
    int32_t slots_dirty;
    RewindRing rewind;
    FILE* movie_file;                 // written through write_to_file only
    uint32_t movie_frames_recorded;   // input words written to movie_file
    int32_t movie_write_failed;       // a word could not be written (its errno): the recording is not whole
    char movie_path[FE_PATH_MAX];     // the recording's file
    uint8_t* movie_data;
    size_t movie_size;
    size_t movie_pos;
    char movie_label[128];

    // ROM browser listing.
    DirEntry* browser_entries;
    int32_t browser_count;
    int32_t browser_locations_mode;
    int32_t browser_show_all;
};

extern FrontendState fe;

// Zeroes the whole record, then gives the picture record its defaults.
void clear_frontend_state();
// The files and folders inside fe.data_dir (which must exist), the folders created.
void name_data_files();

// Fetches the game's picture into fe.picture.frame_pixels (widening RGB555 when that is all it
// offers).
void fetch_picture();
// fe.picture's frame through the colour table of the brightness and gamma settings into the
// picture texture.
void upload_picture();

// Test seams: tests drive the clock, the keyboard and the display's refresh rate through these.
// They live outside FrontendState because frontend_main zeroes that record on entry. A null
// member means "ask SDL".
struct FrontendSeams {
    uint64_t (*perf_counter)();
    uint64_t (*perf_frequency)();
    const uint8_t* (*keyboard_state)(int* count);
    int (*display_refresh_hz)();  // 0 when the display mode is unknown
    void (*delay_ms)(uint32_t ms);
    // SDL_WaitEventTimeout without taking the event: sleeps up to ms, less when an event comes.
    void (*wait_event_ms)(uint32_t ms);
    // How much faster than the clock game time runs, from the audio queue (audio_pace); a test
    // clock has no tie to the device's, so tests that drive the clock set this too.
    double (*audio_pace)();
    // SDL_RenderPresent stand-in: a test's present can take fake time, as a waiting one does.
    void (*present)(SDL_Renderer* renderer);
    // The audio device's queue (SDL_GetQueuedAudioSize, SDL_QueueAudio, SDL_ClearQueuedAudio):
    // a test's device consumes it by the fake clock.
    uint32_t (*queued_audio_bytes)();
    void (*queue_audio)(const void* data, uint32_t bytes);
    void (*clear_queued_audio)();
    // SDL_GetBasePath and SDL_GetPrefPath stand-ins; results are freed with SDL_free.
    char* (*base_path)();
    char* (*pref_path)(const char* org, const char* app);
};
extern FrontendSeams fe_seams;

uint64_t fe_now();
uint64_t fe_frequency();
// Counter ticks from start to now; none when the clock reads earlier than start.
uint64_t fe_ticks_since(uint64_t start);
const uint8_t* fe_keyboard_state(int* count);
int fe_display_refresh_hz();
void fe_delay(uint32_t ms);
void fe_wait_event(uint32_t ms);
// What is drawn now changes by itself within ms: the loop draws again by then (fe.redraw_within_ms).
void fe_redraw_within(double ms);
double fe_audio_pace();
void fe_present(SDL_Renderer* renderer);
uint32_t fe_queued_audio_bytes();
void fe_queue_audio(const void* data, uint32_t bytes);
void fe_clear_queued_audio();
