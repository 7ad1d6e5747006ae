// The optional JSON game profile: found once at start-up, read by a small strict reader of its own,
// checked against the game's id, then allowed to change five fields of the descriptor's working copy
// and to switch off features the descriptor supports.
//
// Start-up runs, in this order: find_profile, apply_profile, resolve_features.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frontend/frontend.h"

// The feature switches. Their names are also the profile's keys under "features" and the log's words.
enum class Feature : int32_t {
    save_states = 0,
    rewind = 1,
    nvram = 2,
    input_movies = 3,
    gadgets = 4,
    input_display = 5,
    screenshots = 6,
    widescreen = 7,
};
constexpr int32_t feature_count = 8;
constexpr int32_t feature_summary_capacity = 400;

// "save_states" ... "widescreen" for 0-7; "?" for any other index.
const char* feature_name(int32_t index);

struct GameProfile {
    int32_t valid;            // 1 once a file was read and accepted
    char path[512];           // the file it came from
    char id[32];
    char title[96];
    char subtitle[128];
    char manufacturer[96];
    char year[16];            // as written, or a number printed with "%d"
    char rom_hint[64];
    double aspect;            // 0: not given
    int32_t rotation;         // degrees; -1: not given
    int32_t players;          // 0: not given
    int32_t integer_scale;    // 1 true, 0 false, -1 null or not given
    int32_t features[feature_count];  // indexed by Feature: 1 true, 0 false, -1 null or not given
    char message[256];        // why the file was rejected
};

// Receives one finished log line (no newline). The caller adds the time stamp and the file.
using ProfileLogFn = void (*)(void* user, const char* line);

// Reads the file and parses it. True, with the path stored, when the profile is accepted; otherwise
// false with profile.message set ("cannot read %s" when the file cannot be read).
bool load_profile(GameProfile& profile, const char* path);

// Parses length bytes of text (no terminator needed). True and valid = 1 when accepted; otherwise
// false with profile.message set, "line %d: " first for a reading failure.
bool parse_profile(GameProfile& profile, const char* text, size_t length);

// Looks for the profile: the --profile file (profile_arg, may be null or empty) when it is a regular
// file, then "<stem>.json" in data_dir/profiles, exe_dir/profiles and exe_dir../share/<id>/profiles
// (the last two only when exe_dir is not empty). True with the path in out when one was found;
// false with out empty otherwise.
bool find_profile(const GameDescriptor& game, const char* data_dir, const char* exe_dir,
                  const char* profile_arg, char* out, size_t capacity);

// Loads the found file (found_path null or empty: none was found), checks its id against the game's
// and changes the descriptor's working copy. The copy may afterwards point at profile's texts, so the
// profile must live as long as the copy. A rejected or foreign profile leaves profile zeroed.
void apply_profile(GameProfile& profile, GameDescriptor& game, const char* found_path,
                   ProfileLogFn log, void* log_user);

// Resolves the eight switches into features (1 on, 0 off), logs one line per feature and writes the
// one-line summary (summary_capacity bytes; the About page shows it).
void resolve_features(const GameDescriptor& game, const GameProfile& profile,
                      int32_t features[feature_count], char* summary, size_t summary_capacity,
                      ProfileLogFn log, void* log_user);

// The reader's steps, for the key handlers. text[end - text] must be a readable NUL byte, since
// numbers are converted with strtod in place; parse_profile and load_profile make sure of it.
struct JsonCursor {
    const char* pos;
    const char* end;
    bool failed;
    char message[128];  // the first failure
};

using JsonKeyHandler = void (*)(JsonCursor& cursor, const char* key, GameProfile& profile);

void parse_json_object(JsonCursor& cursor, GameProfile& profile, JsonKeyHandler handler);
void read_json_string(JsonCursor& cursor, char* buffer, size_t capacity);  // null buffer: skip
double read_json_number(JsonCursor& cursor);
int32_t read_json_flag(JsonCursor& cursor);  // 1 true, 0 false, -1 null or a failure
void skip_json_value(JsonCursor& cursor, int32_t depth);
bool match_literal(JsonCursor& cursor, const char* word);  // consumes word when it is next

void profile_top_key(JsonCursor& cursor, const char* key, GameProfile& profile);
void profile_display_key(JsonCursor& cursor, const char* key, GameProfile& profile);
void profile_features_key(JsonCursor& cursor, const char* key, GameProfile& profile);
