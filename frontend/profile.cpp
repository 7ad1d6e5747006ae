/*
 * Reads an optional JSON game profile, folds it into a game descriptor and decides which frontend
 * features are on. find_profile picks the file, apply_profile loads it and overrides descriptor
 * fields, and resolve_features then combines the profile's wishes with what the game's callbacks
 * support, so it has to run after apply_profile. Parsing runs over one shared JsonCursor:
 * parse_json_object walks an object and hands each key to a handler, which must consume the value.
 * The first failure is kept in the cursor and the value readers then do nothing, so handlers need
 * not check every result. A rejected profile ends with valid at 0, and the features fall back to
 * what the game supports.
 */
#include "frontend/profile.h"

#include <cctype>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frontend/files.h"

namespace {

// Skipped values may nest this deep (a member's value counts as depth 0).
constexpr int32_t max_skip_depth = 33;

// The order is shared: the index of a name here is its index in GameProfile::features and in the
// supported table of resolve_features, so all three must change together.
const char* const feature_names[feature_count] = {
    "save_states", "rewind", "nvram", "input_movies", "gadgets", "input_display", "screenshots",
    "widescreen",
};

// The attribute lets the compiler check the arguments after the third parameter against the format
// string.
__attribute__((format(printf, 3, 4)))
void log_line(ProfileLogFn log, void* user, const char* format, ...) {
    if (!log) return;
    char line[2048];
    va_list args;
    va_start(args, format);
    // vsnprintf cuts a longer message at 2047 characters and still terminates it.
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    log(user, line);
}

// Only the first failure is recorded, so an error that follows from an earlier one cannot replace
// the message that explains it.
void json_fail(JsonCursor& c, const char* message) {
    if (c.failed) return;
    copy_text(c.message, sizeof c.message, message);
    c.failed = true;
}

void skip_space(JsonCursor& c) {
    while (c.pos < c.end && std::isspace(static_cast<unsigned char>(*c.pos))) ++c.pos;
}

// Checks the end before reading, so it is false, not an error, when the text has run out.
bool next_is(const JsonCursor& c, char ch) { return c.pos < c.end && *c.pos == ch; }

// The integer keys take the number truncated toward zero; one that does not fit an int is refused
// rather than converted.
bool read_json_int(JsonCursor& c, int32_t& out) {
    double value = read_json_number(c);
    if (c.failed) return false;
    // The bounds lie just outside the int range because the fraction is dropped: 2147483647.9
    // becomes 2147483647 and still fits. Written as a negated test, it refuses not-a-number too.
    if (!(value > -2147483649.0 && value < 2147483648.0)) {
        json_fail(c, "number is out of range");
        return false;
    }
    out = static_cast<int32_t>(value);
    return true;
}

// A member's key and the colon after it (key null: skipped).
bool read_member_key(JsonCursor& c, char* key, size_t capacity) {
    skip_space(c);
    read_json_string(c, key, capacity);
    skip_space(c);
    if (c.failed) return false;
    if (!next_is(c, ':')) {
        json_fail(c, "expected ':'");
        return false;
    }
    ++c.pos;
    return true;
}

// Zero is a real answer for the rotation and for the flags (no turn, switched off), so -1 marks
// them as not given. For the other fields, zero or an empty string means not given.
void clear_profile(GameProfile& p) {
    std::memset(&p, 0, sizeof p);
    p.rotation = -1;
    p.integer_scale = -1;
    for (int32_t& f : p.features) f = -1;
}

// text[length] must be a NUL byte.
bool parse_terminated(GameProfile& p, const char* text, size_t length) {
    clear_profile(p);
    // Editors on some systems start a UTF-8 file with a byte-order mark; one is skipped.
    const size_t bom = length >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
    // The end is the position of the NUL, which is not part of the text; the readers stop there,
    // while strtod relies on the NUL itself.
    JsonCursor c{text + bom, text + length, false, {}};
    parse_json_object(c, p, profile_top_key);
    skip_space(c);
    if (!c.failed && c.pos < c.end) json_fail(c, "trailing data after the profile object");
    if (c.failed) {
        unsigned long long line = 1;
        for (const char* q = text; q < c.pos; ++q) line += (*q == '\n');
        std::snprintf(p.message, sizeof p.message, "line %llu: %s", line, c.message);
        return false;
    }
    // The cast turns a negative count into a huge one, so a single comparison refuses both ends. A
    // missing key leaves 0, which has to pass.
    if (static_cast<uint32_t>(p.players) >= 9) {
        copy_text(p.message, sizeof p.message, "players must be 1-8");
        return false;
    }
    // Zero is let through because it means no aspect was given; apply_profile overrides the
    // descriptor only with a value above zero.
    if (!(p.aspect >= 0.0 && p.aspect <= 4.0)) {  // also refuses not-a-number
        copy_text(p.message, sizeof p.message, "display.aspect is out of range");
        return false;
    }
    // Set last, so a profile that failed anywhere above keeps valid at 0 even though some of its
    // fields are already filled.
    p.valid = 1;
    return true;
}

}  // namespace

const char* feature_name(int32_t index) {
    return index >= 0 && index < feature_count ? feature_names[index] : "?";
}

// Moves the cursor only on a match, so callers can try several words in turn from the same place.
bool match_literal(JsonCursor& c, const char* word) {
    size_t n = std::strlen(word);
    // The remaining length is compared first, which keeps memcmp inside the text.
    if (c.failed || static_cast<size_t>(c.end - c.pos) < n || std::memcmp(c.pos, word, n) != 0)
        return false;
    c.pos += n;
    return true;
}

// Reads a quoted string, decoding escapes. A null buffer only skips it. A string too long for the
// buffer is cut without an error, but the cursor still moves past the closing quote, so parsing
// goes on in step: "hello" with capacity 4 stores "hel".
void read_json_string(JsonCursor& c, char* buffer, size_t capacity) {
    if (buffer && capacity > 0) buffer[0] = '\0';
    if (c.failed) return;
    if (!next_is(c, '"')) {
        json_fail(c, "expected a string");
        return;
    }
    ++c.pos;
    size_t stored = 0;
    while (c.pos < c.end && *c.pos != '"') {
        char b = *c.pos++;
        // The escaped byte is consumed here, so an escaped quote never reaches the loop's test for
        // the end of the string.
        if (b == '\\' && c.pos < c.end) {
            char e = *c.pos++;
            switch (e) {
            case 'n': b = '\n'; break;
            case 'r': b = '\r'; break;
            case 't': b = '\t'; break;
            case 'u': {
                // Four bytes taken as hex digits without further checks; only plain ASCII survives.
                int32_t code = 0;
                for (int i = 0; i < 4 && c.pos < c.end; ++i) {
                    int32_t d = static_cast<unsigned char>(*c.pos++);
                    if (d >= '0' && d <= '9') d -= '0';
                    else d = (d >= 'A' && d <= 'Z' ? d + 32 : d) - 87;
                    code = code * 16 + d;
                }
                b = code >= 0 && code < 128 ? static_cast<char>(code) : '?';
                break;
            }
            // Any other escaped byte stands for itself, which covers the quote, the backslash and
            // the slash.
            default: b = e; break;
            }
        }
        // One byte is held back for the terminator written after the loop.
        if (buffer && stored + 1 < capacity) buffer[stored++] = b;
    }
    if (buffer && capacity > 0) buffer[stored] = '\0';
    // The loop stops at either a quote or the end of the text; only the quote completes the
    // string.
    if (c.pos >= c.end) {
        json_fail(c, "unterminated string");
        return;
    }
    ++c.pos;
}

double read_json_number(JsonCursor& c) {
    if (c.failed) return 0.0;
    char* stop = nullptr;
    // strtod skips leading white space itself and accepts more than JSON does, such as "inf" and
    // "nan", so values that matter are range-checked afterwards, in read_json_int and
    // parse_terminated.
    double value = std::strtod(c.pos, &stop);
    if (stop == c.pos) {
        json_fail(c, "expected a number");
        return 0.0;
    }
    c.pos = stop;
    return value;
}

// Gives 1, 0 or -1; null counts as not given, the same as leaving the key out.
int32_t read_json_flag(JsonCursor& c) {
    if (c.failed) return -1;
    skip_space(c);
    if (match_literal(c, "true")) return 1;
    if (match_literal(c, "false")) return 0;
    if (match_literal(c, "null")) return -1;
    json_fail(c, "expected true or false");
    return -1;
}

// Consumes one value of any kind without storing it, recursing into arrays and objects.
void skip_json_value(JsonCursor& c, int32_t depth) {
    if (c.failed) return;
    skip_space(c);
    // Bounds the recursion, and so the stack a hostile or broken text can use: depths 0 to 32 are
    // accepted, so 33 nested arrays pass if the innermost is empty, but a value inside it is
    // refused.
    if (depth >= max_skip_depth) {
        json_fail(c, "nesting too deep");
        return;
    }
    if (c.pos >= c.end) {
        json_fail(c, "unexpected end");
        return;
    }
    char open = *c.pos;
    if (open == '"') {
        read_json_string(c, nullptr, 0);
        return;
    }
    if (open != '{' && open != '[') {
        if (match_literal(c, "true") || match_literal(c, "false") || match_literal(c, "null")) return;
        read_json_number(c);
        return;
    }
    const char close = open == '{' ? '}' : ']';
    ++c.pos;
    skip_space(c);
    // An empty container is finished here because the loop expects a value on every pass; that is
    // also why a trailing comma, as in [1,], is refused.
    if (next_is(c, close)) {
        ++c.pos;
        return;
    }
    // Every pass consumes at least a comma or fails, so the text's length bounds the loop.
    for (;;) {
        if (open == '{' && !read_member_key(c, nullptr, 0)) return;
        skip_json_value(c, depth + 1);
        if (c.failed) return;
        skip_space(c);
        if (c.pos >= c.end || (*c.pos != ',' && *c.pos != close)) {
            json_fail(c, "expected ',' or a closing bracket");
            return;
        }
        // The check above left only a comma or the closing bracket, so this one step consumes
        // either and tells them apart.
        if (*c.pos++ == close) return;
    }
}

// The handler gets the cursor at the start of the value and must consume exactly that value;
// anything left over fails the separator check below. A repeated key calls the handler again, so a
// later number or string replaces the earlier one.
void parse_json_object(JsonCursor& c, GameProfile& profile, JsonKeyHandler handler) {
    if (c.failed) return;
    skip_space(c);
    if (!next_is(c, '{')) {
        json_fail(c, "expected an object");
        return;
    }
    ++c.pos;
    skip_space(c);
    if (next_is(c, '}')) {
        ++c.pos;
        return;
    }
    for (;;) {
        // A longer key is cut to 63 bytes; the names the handlers compare with are all shorter, so
        // a cut key matches none of them and its value is skipped.
        char key[64];
        if (!read_member_key(c, key, sizeof key)) return;
        skip_space(c);
        handler(c, key, profile);
        if (c.failed) return;
        skip_space(c);
        if (c.pos >= c.end || (*c.pos != ',' && *c.pos != '}')) {
            json_fail(c, "expected ',' or '}'");
            return;
        }
        if (*c.pos++ == '}') return;
    }
}

void profile_top_key(JsonCursor& c, const char* key, GameProfile& p) {
    struct text_key { const char* key; char* field; size_t size; };
    const text_key texts[] = {
        {"id", p.id, sizeof p.id},
        {"title", p.title, sizeof p.title},
        {"subtitle", p.subtitle, sizeof p.subtitle},
        {"manufacturer", p.manufacturer, sizeof p.manufacturer},
        {"rom_hint", p.rom_hint, sizeof p.rom_hint},
    };
    for (const text_key& t : texts) {
        if (std::strcmp(key, t.key) == 0) {
            read_json_string(c, t.field, t.size);
            return;
        }
    }
    if (std::strcmp(key, "year") == 0) {
        skip_space(c);
        int32_t year = 0;
        // The year may be a string or a number and is kept as text either way: "1987" and 1987
        // give the same field.
        if (next_is(c, '"')) read_json_string(c, p.year, sizeof p.year);
        else if (read_json_int(c, year)) std::snprintf(p.year, sizeof p.year, "%d", year);
    } else if (std::strcmp(key, "players") == 0) {
        read_json_int(c, p.players);
    } else if (std::strcmp(key, "display") == 0) {
        parse_json_object(c, p, profile_display_key);
    } else if (std::strcmp(key, "features") == 0) {
        parse_json_object(c, p, profile_features_key);
    } else {
        // Unknown keys are skipped, not refused, but their values must still be well formed.
        skip_json_value(c, 0);
    }
}

void profile_display_key(JsonCursor& c, const char* key, GameProfile& p) {
    if (std::strcmp(key, "aspect") == 0) {
        skip_space(c);
        if (!next_is(c, '"')) {
            p.aspect = read_json_number(c);
            return;
        }
        char text[32];
        read_json_string(c, text, sizeof text);
        if (c.failed) return;
        double w = 0.0, h = 0.0;
        // Both numbers are required: "4:3" gives 1.333, while "4" converts only one and "0:3"
        // fails the sign test. The upper limit is checked later, in parse_terminated.
        if (std::sscanf(text, "%lf:%lf", &w, &h) == 2 && w > 0.0 && h > 0.0) p.aspect = w / h;
        else json_fail(c, "display.aspect must look like \"4:3\"");
    } else if (std::strcmp(key, "rotation") == 0) {
        read_json_int(c, p.rotation);
    } else if (std::strcmp(key, "integer_scale") == 0) {
        p.integer_scale = read_json_flag(c);
    } else {
        skip_json_value(c, 0);
    }
}

void profile_features_key(JsonCursor& c, const char* key, GameProfile& p) {
    for (int32_t i = 0; i < feature_count; ++i) {
        if (std::strcmp(key, feature_names[i]) == 0) {
            p.features[i] = read_json_flag(c);
            return;
        }
    }
    skip_json_value(c, 0);
}

bool parse_profile(GameProfile& profile, const char* text, size_t length) {
    if (!text) length = 0;
    // strtod needs a terminator after the text, so the reader works on a copy that has one.
    char* copy = length < SIZE_MAX ? static_cast<char*>(std::malloc(length + 1)) : nullptr;
    if (!copy) {
        clear_profile(profile);
        copy_text(profile.message, sizeof profile.message, "out of memory");
        return false;
    }
    if (length > 0) std::memcpy(copy, text, length);
    copy[length] = '\0';
    bool ok = parse_terminated(profile, copy, length);
    std::free(copy);
    return ok;
}

bool load_profile(GameProfile& profile, const char* path) {
    size_t length = 0;
    uint64_t too_large = 0;
    // The buffer is parsed in place, without the copy parse_profile makes, so text[length] must be
    // a NUL here as well.
    auto* text = reinterpret_cast<char*>(read_whole_file(path, &length, largest_text_file, &too_large));
    if (!text) {
        std::memset(&profile, 0, sizeof profile);
        if (too_large)
            describe_too_large(profile.message, sizeof profile.message, path_file_name(path), too_large,
                               largest_text_file);
        else
            std::snprintf(profile.message, sizeof profile.message, "cannot read %s", path ? path : "");
        return false;
    }
    bool ok = parse_terminated(profile, text, length);
    std::free(text);
    // The path is stored only after parsing, because parse_terminated clears the whole profile
    // first.
    if (ok) copy_text(profile.path, sizeof profile.path, path);
    return ok;
}

// Tries the given file first, then the profiles folder under data_dir, the one beside the
// executable, and last the shared one. The first regular file whose path fits in out wins;
// otherwise out is left empty and the result is false.
bool find_profile(const GameDescriptor& game, const char* data_dir, const char* exe_dir,
                  const char* profile_arg, char* out, size_t capacity) {
    if (!out || capacity == 0) return false;
    out[0] = '\0';
    const char* id = game.id ? game.id : "";
    if (!data_dir) data_dir = "";
    if (!exe_dir) exe_dir = "";

    if (profile_arg && profile_arg[0] && is_regular_file(profile_arg) &&
        std::strlen(profile_arg) < capacity) {
        copy_text(out, capacity, profile_arg);
        return true;
    }

    char name[96];
    std::snprintf(name, sizeof name, "%s.json", game.profile_stem ? game.profile_stem : id);

    // A folder or candidate cut short by its buffer would name some other file, so it is passed over.
    char folders[3][2048];
    bool usable[3] = {path_join(folders[0], sizeof folders[0], data_dir, "profiles"), false, false};
    // An empty exe_dir must not get in here: the separator test reads its last character. With
    // "/usr/bin" and id "abc" the third folder becomes /usr/bin/../share/abc/profiles.
    if (exe_dir[0]) {
        usable[1] = path_join(folders[1], sizeof folders[1], exe_dir, "profiles");
        size_t n = std::strlen(exe_dir);
        bool has_separator = exe_dir[n - 1] == '/' || exe_dir[n - 1] == '\\';
        int written = std::snprintf(folders[2], sizeof folders[2], "%s%s../share/%s/profiles", exe_dir,
                                    has_separator ? "" : "/", id);
        // snprintf returns the length it needed, so a value at or above the buffer size means the
        // folder was cut.
        usable[2] = written >= 0 && static_cast<size_t>(written) < sizeof folders[2];
    }
    for (int i = 0; i < 3; ++i) {
        char candidate[2048];
        if (usable[i] && path_join(candidate, sizeof candidate, folders[i], name) &&
            is_regular_file(candidate) && std::strlen(candidate) < capacity) {
            copy_text(out, capacity, candidate);
            return true;
        }
    }
    return false;
}

void apply_profile(GameProfile& profile, GameDescriptor& game, const char* found_path,
                   ProfileLogFn log, void* log_user) {
    const char* id = game.id ? game.id : "";
    if (!found_path || !found_path[0]) {
        std::memset(&profile, 0, sizeof profile);
        log_line(log, log_user, "profile: none found for '%s' (using adapter defaults)",
                 game.profile_stem ? game.profile_stem : id);
        return;
    }
    if (!load_profile(profile, found_path)) {
        // Logged before the profile is wiped, because the message is stored inside it.
        log_line(log, log_user, "profile %s rejected: %s (using adapter defaults)", found_path,
                 profile.message);
        std::memset(&profile, 0, sizeof profile);
        return;
    }
    log_line(log, log_user, "profile: %s", found_path);

    // A profile without an id is accepted for any game; one that names another game is dropped
    // whole.
    if (profile.id[0] && std::strcmp(profile.id, id) != 0) {
        log_line(log, log_user, "profile id '%s' does not match game '%s'; ignoring it", profile.id, id);
        std::memset(&profile, 0, sizeof profile);
        return;
    }

    if (profile.title[0]) game.title = profile.title;
    if (profile.subtitle[0]) game.subtitle = profile.subtitle;
    if (profile.rom_hint[0]) game.rom_archive = profile.rom_hint;
    if (profile.aspect > 0.0) game.display_aspect = profile.aspect;
    // The count is only compared and logged; the descriptor's player_count is left as it is.
    if (profile.players > 0 && profile.players != game.player_count) {
        log_line(log, log_user, "profile asks for %d players; the adapter defines %d (adapter wins)",
                 profile.players, game.player_count);
    }
    if (profile.rotation >= 0) {
        if (profile.rotation % 90 == 0) {
            // Turns degrees into quarter turns from 0 to 3: 270 gives 3, and 450 gives 5 % 4 = 1.
            game.default_rotation = (profile.rotation / 90) % 4;
        } else {
            log_line(log, log_user, "profile rotation %d is not a multiple of 90; ignored",
                     profile.rotation);
        }
    }
}

void resolve_features(const GameDescriptor& game, const GameProfile& profile,
                      int32_t features[feature_count], char* summary, size_t summary_capacity,
                      ProfileLogFn log, void* log_user) {
    const bool states = game.save_game_state && game.check_game_state && game.load_game_state;
    const bool nvram = game.nvram_save && game.nvram_load;
    // Same order as feature_names: save states, rewind and input movies all need the three state
    // callbacks, and nvram needs both of its own.
    const bool supported[feature_count] = {states, states, nvram, states, true, true, true, false};

    if (summary && summary_capacity > 0) summary[0] = '\0';
    size_t summary_length = 0;
    for (int32_t i = 0; i < feature_count; ++i) {
        // A rejected or missing profile is all zeros, which would read as a request to switch
        // everything off, hence the test of valid.
        const int32_t requested = profile.valid ? profile.features[i] : -1;
        // A supported feature is on unless the profile says false; asking for an unsupported one
        // cannot turn it on.
        const bool on = supported[i] && requested != 0;
        features[i] = on ? 1 : 0;
        const char* outcome = on             ? "on"
                              : supported[i] ? "off"
                              : requested == 1 ? "unsupported"
                                               : "n/a";
        const char* asked = requested == 1 ? "yes" : requested == 0 ? "no" : "-";
        log_line(log, log_user, "feature %-14s requested=%s supported=%s -> %s", feature_names[i], asked,
                 supported[i] ? "yes" : "no", outcome);

        // Continues instead of leaving the loop, since the remaining features must still be
        // resolved and logged when the summary is full.
        if (!summary || summary_length + 1 >= summary_capacity) continue;
        // No further entry is started once the summary is longer than 359 characters, however
        // large the buffer is.
        if (i > 0 && summary_length > 359) continue;
        std::snprintf(summary + summary_length, summary_capacity - summary_length, "%s%s: %s",
                      i > 0 ? ",  " : "", feature_names[i], outcome);
        // Measures what was really stored; snprintf's own result would count the characters it cut
        // and push the length past the buffer.
        summary_length += std::strlen(summary + summary_length);
    }
}
