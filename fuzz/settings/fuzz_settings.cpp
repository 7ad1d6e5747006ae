// settings.ini as start-up reads it, then written back as the program writes it on exit, then
// read again: the second reading must give the settings the first gave, and writing those again
// must give the same file.
#include <cstring>
#include <string>
#include <vector>

#include "frontend/files.h"
#include "frontend/frontend_state.h"
#include "frontend/input.h"
#include "frontend/settings.h"
#include "fuzz/support/fuzz_support.h"

namespace {

// Everything read_settings can change.
struct settings_seen {
    FrontendSettings settings;
    char rom_path[FE_PATH_MAX];
    char browse_dir[FE_PATH_MAX];
    int32_t slot;
    InputBinding input_bindings[FE_MAX_INPUTS];
    InputBinding hotkey_bindings[FE_HOTKEY_COUNT];
};

// Start-up's order: defaults, then the file.
settings_seen read_from_file() {
    // Both readings must start from the same state: whatever read_settings leaves alone keeps the
    // value set here, so a value left over from the first reading would hide a setting that was
    // not written back.
    fe.ini.clear();
    restore_all_defaults();
    std::memset(fe.rom_path, 0, sizeof fe.rom_path);
    std::memset(fe.browse_dir, 0, sizeof fe.browse_dir);
    fe.slot = 1;
    read_settings();
    settings_seen s;
    // A local struct starts with indeterminate bytes and first_difference compares raw memory, so
    // the bytes are cleared before the fields are filled.
    std::memset(static_cast<void*>(&s), 0, sizeof s);
    s.settings = fe.settings;
    std::memcpy(s.rom_path, fe.rom_path, sizeof s.rom_path);
    std::memcpy(s.browse_dir, fe.browse_dir, sizeof s.browse_dir);
    s.slot = fe.slot;
    std::memcpy(s.input_bindings, fe.input_bindings, sizeof s.input_bindings);
    std::memcpy(s.hotkey_bindings, fe.hotkey_bindings, sizeof s.hotkey_bindings);
    return s;
}

// Names the first group that differs, or gives null when all agree. The two paths are compared as
// strings, so bytes behind their terminator do not count; the settings and the bindings are
// compared byte for byte.
const char* first_difference(const settings_seen& a, const settings_seen& b) {
    if (std::memcmp(&a.settings, &b.settings, sizeof a.settings) != 0) return "the settings";
    if (std::strcmp(a.rom_path, b.rom_path) != 0) return "the ROM path";
    if (std::strcmp(a.browse_dir, b.browse_dir) != 0) return "the browser folder";
    if (a.slot != b.slot) return "the slot";
    if (std::memcmp(a.input_bindings, b.input_bindings, sizeof a.input_bindings) != 0) return "the input bindings";
    if (std::memcmp(a.hotkey_bindings, b.hotkey_bindings, sizeof a.hotkey_bindings) != 0) return "the hotkeys";
    return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_frontend();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fe.settings_path;
    fuzz_write_file(path, data, size);
    const settings_seen first = read_from_file();
    if (!save_settings()) fuzz_finding("the settings were read but cannot be written");
    // The file as written is the baseline, not the input: the input may spell the same settings
    // another way, so its bytes are not compared with what is saved.
    const std::vector<uint8_t> first_text = fuzz_read_file(path);
    const settings_seen second = read_from_file();
    if (const char* what = first_difference(first, second))
        fuzz_finding("%s read back from the written settings.ini differ from those first read", what);
    // fe now holds the second reading, so this writes what was read from the first written file;
    // equal bytes show that one pass of reading and writing reaches a stable text.
    if (!save_settings()) fuzz_finding("the settings were read but cannot be written");
    if (fuzz_read_file(path) != first_text) fuzz_finding("a written settings.ini read and written again changes");
    return 0;
}
