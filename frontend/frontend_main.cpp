#include "frontend/frontend.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>

#include "frontend/audio.h"
#include "frontend/command_line.h"
#include "frontend/file_actions.h"
#include "frontend/files.h"
#include "frontend/font.h"
#include "frontend/frontend_state.h"
#include "frontend/input.h"
#include "frontend/lifecycle.h"
#include "frontend/main_loop.h"
#include "frontend/menu.h"
#include "frontend/menu_pages.h"
#include "frontend/nvram.h"
#include "frontend/picture.h"
#include "frontend/profile.h"
#include "frontend/rewind.h"
#include "frontend/screenshot.h"
#include "frontend/settings.h"
#include "frontend/startup.h"
#include "frontend/states.h"

namespace {
CommandLine opt;

// The command line's notes go to standard error and, once it is open, the log; a run that ends
// before the log opens still shows them.
void report_command_line_notes() {
    for (const std::string& line : opt.notes) log_printf("command line: %s", line.c_str());
    opt.notes.clear();
}

// A descriptor the fixed arrays cannot hold, or without a callback every run needs, is refused.
const char* descriptor_problem(const GameDescriptor& g) {
    if (g.input_count < 0 || g.input_count > FE_MAX_INPUTS) return "more than 40 input rows";
    if (g.input_count > 0 && !g.inputs) return "input table missing";
    if (g.dip_bank_count < 0 || g.dip_bank_count > FE_MAX_DIP_BANKS) return "more than 4 DIP banks";
    if (g.readout_count < 0 || g.readout_count > FE_MAX_READOUTS) return "more than 8 readouts";
    if (g.readout_count > 0 && !g.readouts) return "readout table missing";
    if (g.dip_switch_count < 0 || (g.dip_switch_count > 0 && !g.dip_switches)) return "DIP switch table missing";
    if (g.native_width <= 0 || g.native_height <= 0 || g.native_width > 4096 || g.native_height > 4096)
        return "picture size out of range";
    if (!(g.frame_rate > 0) || !(g.display_aspect > 0)) return "frame rate or aspect not positive";
    if (g.max_audio_frames < 0 || g.max_audio_frames > (1 << 20)) return "audio frame count out of range";
    if (!g.validate_rom || !g.load_rom || !g.reset_game || !g.apply_dips || !g.set_inputs || !g.run_frame)
        return "a required callback is missing";
    if (!g.get_video_frame && !g.get_video_frame_rgb555) return "no video callback";
    if (!g.id || !g.title || !g.rom_archive) return "id, title or ROM archive missing";
    return nullptr;
}

// The longest data folder taken: the paths of its files, a slot's temporary the longest of them
// at under 100 bytes more, must fit the path buffers, or they would be cut into other names.
constexpr size_t longest_data_folder = FE_PATH_MAX - 256;

// Whether the program can keep its files in folder: there (made when missing) and taking new
// files; why not, when not, as "cannot be made (...)" or "cannot be written (...)". A named file
// made and removed answers for every cause alike (the permissions, for root too, a read-only
// file system, a folder removed while it was the current directory).
bool usable_folder(const char* folder, char* why, size_t cap) {
    if (!make_directories(folder)) {
        std::snprintf(why, cap, "cannot be made (%s)", std::strerror(errno));
        return false;
    }
    if (folder_takes_files(folder)) return true;
    // The folder stands, yet a name in it is missing: it was removed while in use.
    std::snprintf(why, cap, "cannot be written (%s)", errno == ENOENT ? "it has been removed" : std::strerror(errno));
    return false;
}

// Chooses the data folder into fe.data_dir, and says why into why (the log's words). A folder
// asked for (--portable, portable.txt) is taken as it is; otherwise the first that can be
// written of the per-user folder, the executable's folder and the current directory. When none
// can, the executable's folder it is (the current directory when that is not known), and
// *unwritable says so.
void settle_data_folder(char* why, size_t cap, bool* unwritable) {
    *unwritable = false;
    char* base = fe_seams.base_path ? fe_seams.base_path() : SDL_GetBasePath();
    copy_text(fe.exe_dir, sizeof fe.exe_dir, base ? base : "");
    SDL_free(base);
    char marker[FE_PATH_MAX];
    const bool portable_file = fe.exe_dir[0] &&
                               path_join(marker, sizeof marker, fe.exe_dir, "portable.txt") && is_regular_file(marker);
    const bool appimage = std::getenv("APPIMAGE") != nullptr;
    // Each text sized for the longest paths and reasons it may hold.
    char failure[FE_PATH_MAX + 512];
    if ((opt.portable || portable_file) && fe.exe_dir[0] && !appimage) {
        copy_text(fe.data_dir, sizeof fe.data_dir, fe.exe_dir);
        std::snprintf(why, cap, "the executable's folder, as %s",
                      opt.portable ? "--portable asks" : "portable.txt lies in it");
        *unwritable = !usable_folder(fe.data_dir, failure, sizeof failure);
        return;
    }
    char name[128];
    app_name_from_title(fe.descriptor.title, name, sizeof name);
    SDL_ClearError();
    char* pref = fe_seams.pref_path ? fe_seams.pref_path("Lumenfold", name) : SDL_GetPrefPath("Lumenfold", name);
    char reason[400];
    if (pref && std::strlen(pref) <= longest_data_folder && usable_folder(pref, reason, sizeof reason)) {
        copy_text(fe.data_dir, sizeof fe.data_dir, pref);
        SDL_free(pref);
        std::snprintf(why, cap, "the per-user folder%s",
                      appimage && (opt.portable || portable_file)
                          ? "; APPIMAGE is set, so --portable and portable.txt do not apply"
                          : "");
        return;
    }
    if (pref && std::strlen(pref) > longest_data_folder)
        std::snprintf(failure, sizeof failure, "the per-user folder's path is too long (%zu bytes)", std::strlen(pref));
    else if (pref)
        std::snprintf(failure, sizeof failure, "the per-user folder %s %s", pref, reason);
    else
        std::snprintf(failure, sizeof failure, "the per-user folder cannot be made (%s)",
                      SDL_GetError()[0] ? SDL_GetError() : "no reason given");
    SDL_free(pref);
    const bool exe_fits = fe.exe_dir[0] && std::strlen(fe.exe_dir) <= longest_data_folder;
    if (exe_fits && usable_folder(fe.exe_dir, reason, sizeof reason)) {
        copy_text(fe.data_dir, sizeof fe.data_dir, fe.exe_dir);
        std::snprintf(why, cap, "the executable's folder, as %s", failure);
        return;
    }
    char exe_failure[FE_PATH_MAX + 512];
    if (exe_fits)
        std::snprintf(exe_failure, sizeof exe_failure, "%s %s", fe.exe_dir, reason);
    else
        std::snprintf(exe_failure, sizeof exe_failure, "is %s", fe.exe_dir[0] ? "too long a path" : "not known");
    // Never "/": the current directory it is.
    char here[FE_PATH_MAX];
    if (!getcwd(here, sizeof here)) std::snprintf(here, sizeof here, ".");
    char here_reason[400];
    const bool here_usable = usable_folder(here, here_reason, sizeof here_reason);
    if (here_usable || !exe_fits) {
        *unwritable = !here_usable;
        copy_text(fe.data_dir, sizeof fe.data_dir, here);
        std::snprintf(why, cap, "the current directory, as %s and the executable's folder %s", failure, exe_failure);
        return;
    }
    // No place can be written: the executable's folder, as when it could.
    *unwritable = true;
    copy_text(fe.data_dir, sizeof fe.data_dir, fe.exe_dir);
    std::snprintf(why, cap, "the executable's folder, as %s; it %s, and the current directory %s", failure, reason,
                  here_reason);
}

// Names of the files the program keeps, whose temporaries an earlier run may have left.
bool settings_name(std::string_view name) { return name == "settings.ini"; }
bool nvram_name(std::string_view name) { return name.ends_with(".nv"); }
bool state_name(std::string_view name) { return name.ends_with(".fest"); }
bool movie_name(std::string_view name) { return name.starts_with("movie-") && name.ends_with(".femv"); }
bool screenshot_name(std::string_view name) { return name.starts_with("shot-") && name.ends_with(".png"); }

// What writers of an earlier run left unfinished when it ended: every kept file's folder, the
// states folder's game folders too.
void remove_leftovers(const timespec& started) {
    remove_leftover_temporaries(fe.data_dir, "", false, settings_name, started);
    if (fe.game->nvram_save) remove_leftover_temporaries(fe.data_dir, "nvram", false, nvram_name, started);
    remove_leftover_temporaries(fe.data_dir, "movies", false, movie_name, started);
    remove_leftover_temporaries(fe.data_dir, "screenshots", false, screenshot_name, started);
    remove_leftover_temporaries(fe.data_dir, "states", true, state_name, started);
}

// What SDL chose. A video driver that shows no window, taken because no display answered, would
// leave the player looking at nothing while the game runs.
void log_sdl_drivers() {
    const char* video = SDL_GetCurrentVideoDriver();
    const char* audio = SDL_GetCurrentAudioDriver();
    log_printf("video driver: %s; audio driver: %s", video ? video : "none", audio ? audio : "none");
    const char* asked = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    if (video && (std::strcmp(video, "offscreen") == 0 || std::strcmp(video, "dummy") == 0) && !(asked && asked[0]))
        log_printf("no display found: SDL chose its %s video driver, so nothing will be visible "
                   "(set DISPLAY or WAYLAND_DISPLAY, or SDL_VIDEODRIVER)",
                   video);
}

// Why an archive path is not one the ROM can be read from.
const char* missing_reason(const char* path) {
    struct stat st;
    if (stat(path, &st) != 0) return errno == ENOENT || errno == ENOTDIR ? "no such file" : std::strerror(errno);
    return S_ISDIR(st.st_mode) ? "a folder, not a file" : "not a regular file";
}

void find_rom(char* path, size_t cap) {
    if (opt.rom) copy_text(path, cap, opt.rom);
    if (path[0] && is_regular_file(path)) return;
    const char* archive = fe.game->rom_archive;
    if (path[0])
        log_printf("ROM %s (%s): %s; searching for %s", path,
                   !opt.rom ? "from settings.ini" : opt.rom_from_option ? "--rom" : "command line",
                   missing_reason(path), archive);
    struct place {
        const char* where;
        char path[FE_PATH_MAX];
    } places[6];
    int n = 0;
    auto add = [&](const char* where, const char* folder) {
        places[n].where = where;
        if (folder)
            path_join(places[n].path, FE_PATH_MAX, folder, archive);
        else
            copy_text(places[n].path, FE_PATH_MAX, archive);  // relative to the current directory
        n++;
    };
    if (fe.exe_dir[0]) add("beside the executable", fe.exe_dir);
    add("in the data folder", fe.data_dir);
    char folder[FE_PATH_MAX];
    path_join(folder, sizeof folder, fe.data_dir, "roms");
    add("in the data folder's roms folder", folder);
    char home[FE_PATH_MAX];
    if (home_folder(home, sizeof home)) {
        path_join(folder, sizeof folder, home, "Downloads");
        add("in ~/Downloads", folder);
        path_join(folder, sizeof folder, home, "roms");
        add("in ~/roms", folder);
    }
    add("in the current directory", nullptr);
    std::string looked;
    for (int i = 0; i < n; i++) {
        if (is_regular_file(places[i].path)) {
            copy_text(path, cap, places[i].path);
            log_printf("found ROM at %s (%s)", path, places[i].where);
            return;
        }
        looked += i == 0 ? "" : i + 1 < n ? ", " : " or ";
        looked += places[i].where;
    }
    log_printf("no %s %s", archive, looked.c_str());
}

void load_state_file(const char* file) {
    size_t size = 0;
    char msg[200] = "";
    uint8_t* data = read_state_file(file, &size, msg, sizeof msg);
    if (!data) {
        log_printf("--state %s rejected: %s", file, msg[0] ? msg : "cannot read file");
        return;
    }
    bool ok = load_state_container(data, size, msg, sizeof msg);
    std::free(data);
    if (!ok) {
        log_printf("--state %s rejected: %s", file, msg);
        return;
    }
    fe.game_running = 1;
    fetch_picture();
    upload_picture();
}

// The name the GL driver gives its renderer (GL_RENDERER) when the renderer draws through OpenGL,
// else false.
bool gl_renderer_name(SDL_Renderer* renderer, char* out, size_t cap) {
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(renderer, &info) != 0 || !info.name ||
        (std::strcmp(info.name, "opengl") != 0 && std::strcmp(info.name, "opengles2") != 0) ||
        !SDL_GL_GetCurrentContext())
        return false;
    using get_string_fn = const unsigned char* (*)(unsigned int);
    auto get_string = reinterpret_cast<get_string_fn>(SDL_GL_GetProcAddress("glGetString"));
    const unsigned char* name = get_string ? get_string(0x1F01) : nullptr;   // GL_RENDERER
    if (!name) return false;
    copy_text(out, cap, reinterpret_cast<const char*>(name));
    return true;
}

// The profile module hands over finished lines; the log adds the time stamp.
void log_profile_line(void*, const char* line) { log_printf("%s", line); }
}  // namespace

bool software_rasterizer(const char* gl_renderer) {
    for (const char* name : {"llvmpipe", "softpipe", "Software Rasterizer"})
        if (std::strstr(gl_renderer, name)) return true;
    return false;
}

void app_name_from_title(const char* title, char* out, size_t cap) {
    size_t n = 0;
    if (cap == 0) return;
    out[0] = 0;
    for (const char* p = title ? title : ""; *p && n < 125 && n + 3 < cap; p++) {
        char c = *p;
        if (c == ':') {
            if (n > 0 && out[n - 1] == ' ') n--;
            out[n++] = ' ';
            out[n++] = '-';
        } else if (std::strchr("<>\"/\\|?*", c)) {
            out[n++] = '_';
        } else {
            out[n++] = c;
        }
    }
    out[n] = 0;
}

namespace {

// SDL's hints, then SDL itself; false, with the reason on stderr, when SDL cannot start.
bool start_sdl() {
    SDL_SetHint("SDL_VIDEO_ALLOW_SCREENSAVER", "0");
    SDL_SetHint("SDL_GAMECONTROLLER_USE_BUTTON_LABELS", "0");
    SDL_SetHint("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "0");
    SDL_SetHint("SDL_APP_NAME", fe.descriptor.title);
    if (SDL_Init(SDL_INIT_TIMER | SDL_INIT_AUDIO | SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER) != 0) {
        report_command_line_notes();
        std::fprintf(stderr, "SDL_Init failed: %s\n", SDL_GetError());
        return false;
    }
    return true;
}

// The data folder chosen and made, the log opened in it and the run's first lines written, and
// an earlier run's temporaries removed. A data folder that cannot be written is said at once
// (the log, which then reaches standard error alone) and in the outcome, for the window.
Outcome open_data_folder_and_log(const timespec& started) {
    char why[3 * FE_PATH_MAX + 2048];
    bool unwritable = false;
    settle_data_folder(why, sizeof why, &unwritable);
    name_data_files();

    log_open(fe.log_path);
    log_printf("%s starting; data folder %s", fe.game->title, fe.data_dir);
    log_printf("data folder: %s", why);
    Outcome out;
    if (unwritable) {
        log_printf("no folder can be written: the data folder is %s, and the settings, saves, NVRAM and log of "
                   "this run will not be kept",
                   fe.data_dir);
        set_toast_naming(out, "No folder can be written: settings and saves will fail in ", fe.data_dir);
    }
    report_command_line_notes();
    log_sdl_drivers();
    remove_leftovers(started);
    return out;
}

// The profile, then the settings over their defaults, then the command line's options over
// both. What reading settings.ini came to, for showing once there is a window.
Outcome read_profile_and_settings() {
    // A profile asked for by name that is not there is named, as the ROM is; the usual search
    // then goes on as without the option.
    if (opt.profile && opt.profile[0] && !is_regular_file(opt.profile))
        log_printf("command line: --profile %s: %s; ignored", opt.profile, missing_reason(opt.profile));
    char profile_path[FE_PATH_MAX];
    find_profile(*fe.game, fe.data_dir, fe.exe_dir, opt.profile, profile_path, sizeof profile_path);
    apply_profile(fe.profile, fe.descriptor, profile_path, log_profile_line, nullptr);
    resolve_features(*fe.game, fe.profile, fe.features, fe.feature_summary, sizeof fe.feature_summary,
                     log_profile_line, nullptr);

    restore_all_defaults();
    const Outcome settings_read = read_settings();
    if (opt.rotate >= 0) fe.settings.rotation = static_cast<int32_t>(opt.rotate & 3);
    if (opt.fullscreen >= 0) fe.settings.fullscreen = opt.fullscreen;
    if (opt.scale > 0) fe.settings.window_scale = static_cast<int32_t>(opt.scale);
    return settings_read;
}

// The window at the size the settings or the command line give; false, logged, when SDL makes
// none.
bool open_window() {
    int win_w, win_h;
    fitted_window_size(0, &win_w, &win_h);
    if (opt.window_w >= 320 && opt.window_h >= 240) {
        win_w = opt.window_w;
        win_h = opt.window_h;
    }

    Uint32 window_flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (fe.settings.fullscreen) window_flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    fe.window = SDL_CreateWindow(fe.game->title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, win_w, win_h,
                                 window_flags);
    if (!fe.window) {
        log_printf("SDL_CreateWindow failed: %s", SDL_GetError());
        return false;
    }
    SDL_SetWindowMinimumSize(fe.window, 320, 240);
    fe.windowed_width = win_w;
    fe.windowed_height = win_h;
    return true;
}

// An accelerated renderer, else SDL's software one; false, logged, when neither can be made.
bool create_renderer() {
    const Uint32 vsync_flag = fe.settings.vsync ? SDL_RENDERER_PRESENTVSYNC : 0;
    fe.renderer = SDL_CreateRenderer(fe.window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_TARGETTEXTURE | vsync_flag);
    // OpenGL drawn on the CPU (a virtual display, a machine without a GPU driver) costs several
    // times what SDL's own software renderer does for the same picture; unless a render driver
    // was asked for, that one draws instead, into a window framebuffer that bypasses GL too.
    char gl_name[128];
    const char* asked = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
    if (fe.renderer && !(asked && asked[0]) && gl_renderer_name(fe.renderer, gl_name, sizeof gl_name) &&
        software_rasterizer(gl_name)) {
        log_printf("OpenGL draws on the CPU here (%s); using the software renderer", gl_name);
        SDL_DestroyRenderer(fe.renderer);
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        fe.renderer = nullptr;
    }
    if (!fe.renderer) fe.renderer = SDL_CreateRenderer(fe.window, -1, SDL_RENDERER_SOFTWARE | vsync_flag);
    if (!fe.renderer) {
        log_printf("SDL_CreateRenderer failed: %s", SDL_GetError());
        return false;
    }
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(fe.renderer, &info) == 0)
        log_printf("renderer: %s%s", info.name, (info.flags & SDL_RENDERER_PRESENTVSYNC) ? ", vsync" : "");
    return true;
}

// The font, the picture and the game's audio buffer; false, logged, when memory runs out.
bool make_picture_and_buffers() {
    if (!font_atlas_init(fe.renderer)) log_printf("font atlas failed to initialise");

    char picture_msg[200];
    if (!picture_init(fe.picture, fe.renderer, fe.game->native_width, fe.game->native_height,
                      fe.game->display_aspect, fe.settings.filter, picture_msg, sizeof picture_msg)) {
        log_printf("out of memory");
        return false;
    }
    fe.audio_buffer = static_cast<int16_t*>(
        std::calloc(static_cast<size_t>(fe.game->max_audio_frames) * 2 + 16, sizeof(int16_t)));
    if (!fe.audio_buffer) {
        log_printf("out of memory");
        return false;
    }
    return true;
}

// The ROM found and loaded, the state the command line names loaded, and the game started or
// the main menu opened.
void load_rom_and_begin() {
    find_rom(fe.rom_path, sizeof fe.rom_path);
    if (fe.rom_path[0])
        load_rom_file(fe.rom_path);
    else
        std::snprintf(fe.rom_error, sizeof fe.rom_error, "No ROM selected. Choose ROM Selection and pick %s.",
                      fe.game->rom_archive);
    if (fe.rom_loaded) save_settings();
    upload_picture();

    if (opt.state && fe.rom_loaded) load_state_file(opt.state);

    if (!fe.game_running && opt.no_menu && fe.rom_loaded) start_game();
    if (!fe.game_running) open_menu(MenuPage::Main);
    if (fe.rom_loaded) scan_slots();
}

}  // namespace

int frontend_start(const GameDescriptor* game, int argc, char** argv) {
    // The run's start: temporaries last changed before it are no writer's of this run.
    timespec started;
    clock_gettime(CLOCK_REALTIME, &started);
    clear_frontend_state();
    // Whatever start-up has to say waits for the window, and is then shown in turn.
    hold_toasts();
    register_menu_pages();
    fe.descriptor = *game;
    fe.game = &fe.descriptor;

    if (!parse_command_line(argc, argv, fe.game->rom_archive, opt)) return 0;
    fe.frame_limit = opt.frames;
    if (opt.screenshot) copy_text(fe.exit_screenshot_path, sizeof fe.exit_screenshot_path, opt.screenshot);
    if (const char* problem = descriptor_problem(fe.descriptor)) {
        report_command_line_notes();
        std::fprintf(stderr, "game descriptor refused: %s\n", problem);
        return 1;
    }
    if (!start_sdl()) return 1;

    const Outcome folder = open_data_folder_and_log(started);
    const Outcome settings_read = read_profile_and_settings();
    fe.perf_frequency = fe_frequency();
    if (!open_window() || !create_renderer() || !make_picture_and_buffers()) {
        SDL_Quit();
        return 1;
    }

    open_controllers();
    open_audio();
    // A folder that cannot be written says the most: it goes first.
    show_outcome(folder);
    show_outcome(settings_read);

    load_rom_and_begin();
    release_toasts();
    fe.last_step_counter = fe_now();
    fe.rate_window_start = fe.last_step_counter;
    return -1;
}

int frontend_shutdown() {
    if (fe.exit_screenshot_path[0]) {
        char why[160] = "";
        if (!save_frame_png(fe.exit_screenshot_path, fe.picture.frame_pixels, fe.game->native_width,
                            fe.game->native_height, 0, why, sizeof why)) {
            log_printf("screenshot %s could not be written (%s)", fe.exit_screenshot_path, why);
            fe.exit_status = 1;
        }
    }
    log_printf("exit: %llu frames, %d audio underruns, %d drops", static_cast<unsigned long long>(fe.frame_counter),
               fe.underruns, fe.drops);
    save_settings();
    save_nvram();
    end_movies();
    free_rewind();
    free_slot_thumbnails();
    close_audio();
    close_controllers();
    if (fe.game->unload_game) fe.game->unload_game();
    font_atlas_release();
    picture_release(fe.picture);  // textures before the renderer; the buffers with them
    if (fe.renderer) SDL_DestroyRenderer(fe.renderer);
    fe.renderer = nullptr;
    if (fe.window) SDL_DestroyWindow(fe.window);
    fe.window = nullptr;
    std::free(fe.audio_buffer);
    std::free(fe.browser_entries);
    fe.audio_buffer = nullptr;
    fe.browser_entries = nullptr;
    fe.ini.clear();
    log_close();
    SDL_Quit();
    return fe.exit_status;
}

int frontend_main(const GameDescriptor* game, int argc, char** argv) {
    int status = frontend_start(game, argc, argv);
    if (status >= 0) return status;
    if (!fe.quit_requested) run_main_loop();
    return frontend_shutdown();
}
