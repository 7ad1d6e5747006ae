// A game profile as start-up takes it: the file is loaded, checked against the game and applied
// to a working copy of the descriptor, then the features are resolved. The copy must stay one the
// frontend can use.
#include <cstring>
#include <string>

#include "app/game_adapter.h"
#include "frontend/profile.h"
#include "fuzz/support/fuzz_support.h"

namespace {

std::string path;
// Zeroed before each input, so a text or flag left by the last profile cannot pass for one read
// from this file.
GameProfile profile;

// Takes the log lines of both apply_profile and resolve_features; the text is dropped, but a line
// of 4097 bytes or more is a finding.
void drop_line(void*, const char* line) {
    if (std::strlen(line) > 4096) fuzz_finding("a profile log line of %zu bytes", std::strlen(line));
}

// The search stops at capacity, so an array without a terminator is not read past its end; a null
// pointer passes.
bool text_ends(const char* text, size_t capacity) { return !text || std::memchr(text, 0, capacity) != nullptr; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_frontend();
    path = fuzz_folder() + "/vorthane.json";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_write_file(path, data, size);
    // A fresh copy for each input keeps one profile's changes out of ironclash_game, and so out of
    // the next input's run.
    GameDescriptor game = ironclash_game;
    std::memset(static_cast<void*>(&profile), 0, sizeof profile);
    apply_profile(profile, game, path.c_str(), drop_line, nullptr);
    int32_t features[feature_count];
    char summary[feature_summary_capacity];
    resolve_features(game, profile, features, summary, sizeof summary, drop_line, nullptr);
    if (!text_ends(summary, sizeof summary)) fuzz_finding("the feature summary does not end");
    // The feature checks around this hold for a refused profile's summary too; the ones below are
    // only for an accepted profile.
    if (!profile.valid) return 0;
    if (!text_ends(profile.title, sizeof profile.title) || !text_ends(profile.subtitle, sizeof profile.subtitle) ||
        !text_ends(profile.manufacturer, sizeof profile.manufacturer) || !text_ends(profile.year, sizeof profile.year) ||
        !text_ends(profile.rom_hint, sizeof profile.rom_hint) || !text_ends(profile.id, sizeof profile.id))
        fuzz_finding("an accepted profile holds a text without its end");
    // Written as a negated range so that NaN, which fails both comparisons, is reported too; 4.0
    // itself passes, 0.0 does not.
    if (!(game.display_aspect > 0.0 && game.display_aspect <= 4.0))
        fuzz_finding("an accepted profile gives the aspect %g", game.display_aspect);
    if (game.default_rotation < 0 || game.default_rotation > 3)
        fuzz_finding("an accepted profile gives the rotation %d", int(game.default_rotation));
    for (int32_t f : features)
        if (f != 0 && f != 1) fuzz_finding("a feature resolved to %d", f);
    return 0;
}
