#include "frontend/profile.h"

#include <cstdio>
#include <cstring>

#include "frontend/files.h"

static const char* const feature_names[FE_FEATURE_COUNT] = {
    "save_states", "rewind", "nvram", "input_movies", "gadgets", "input_display", "screenshots", "widescreen",
};

const char* feature_name(int index) { return index >= 0 && index < FE_FEATURE_COUNT ? feature_names[index] : "?"; }

static void profile_file_name(char* out, size_t cap) {
    const char* stem = fe.game->profile_stem ? fe.game->profile_stem : fe.game->id;
    std::snprintf(out, cap, "%s.json", stem ? stem : "");
}

bool find_profile(const char* given_path, char* out, size_t cap) {
    if (given_path && given_path[0] && is_regular_file(given_path)) {
        copy_text(out, cap, given_path);
        return true;
    }
    char name[96];
    profile_file_name(name, sizeof name);
    char folders[3][FE_PATH_MAX];
    int n = 0;
    path_join(folders[n++], FE_PATH_MAX, fe.data_dir, "profiles");
    if (fe.exe_dir[0]) {
        path_join(folders[n++], FE_PATH_MAX, fe.exe_dir, "profiles");
        format_text(folders[n++], FE_PATH_MAX, "%s../share/%s/profiles", fe.exe_dir, fe.game->id ? fe.game->id : "");
    }
    for (int i = 0; i < n; i++) {
        path_join(out, cap, folders[i], name);
        if (is_regular_file(out)) return true;
    }
    out[0] = 0;
    return false;
}

// Stand-in until the profile reader exists: every profile file is refused, so the descriptor's
// own values and every supported feature stay in force.
bool load_profile(GameProfile* profile, const char* path) {
    std::memset(profile, 0, sizeof *profile);
    format_text(profile->message, sizeof profile->message, "profiles cannot be read by this build (%s)", path);
    return false;
}

void apply_profile(const char* given_path) {
    char path[FE_PATH_MAX];
    if (!find_profile(given_path, path, sizeof path)) {
        char name[96];
        profile_file_name(name, sizeof name);
        name[std::strlen(name) - 5] = 0;  // the stem without ".json"
        log_printf("profile: none found for '%s' (using adapter defaults)", name);
        return;
    }
    if (!load_profile(&fe.profile, path)) {
        log_printf("profile %s rejected: %s (using adapter defaults)", path, fe.profile.message);
        std::memset(&fe.profile, 0, sizeof fe.profile);
        return;
    }
    log_printf("profile: %s", path);
}

void resolve_features() {
    const GameDescriptor& g = *fe.game;
    const bool states = g.save_game_state && g.load_game_state && g.check_game_state;
    const bool supported[FE_FEATURE_COUNT] = {
        states, states, g.nvram_save && g.nvram_load, states, true, true, true, false,
    };
    char summary[sizeof fe.feature_summary] = "";
    for (int i = 0; i < FE_FEATURE_COUNT; i++) {
        int requested = fe.profile.valid ? fe.profile.features[i] : -1;
        bool on = supported[i] && requested != 0;
        fe.features[i] = on ? 1 : 0;
        const char* outcome = on ? "on" : supported[i] ? "off" : requested == 1 ? "unsupported" : "n/a";
        log_printf("feature %-14s requested=%s supported=%s -> %s", feature_names[i],
                   requested == -1 ? "-" : requested == 1 ? "yes" : "no", supported[i] ? "yes" : "no", outcome);
        size_t used = std::strlen(summary);
        if (i == 0 || used <= 359)
            std::snprintf(summary + used, sizeof summary - used, "%s%s: %s", i == 0 ? "" : ",  ", feature_names[i],
                          outcome);
    }
    copy_text(fe.feature_summary, sizeof fe.feature_summary, summary);
}
