/*
 * Throws 4000 randomly damaged profile texts at the reader and checks that the result is
 * well-formed whether a text is accepted or refused. One generator supplies the choice of seed
 * text and the edits, so an added or removed draw changes the texts that follow. The parsed struct
 * goes to a shared checker, and one text in eight is also written to disk and taken through
 * applying the profile and resolving features. A final count of accepted texts keeps the run from
 * testing refusals alone.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <utility>

#include "frontend/profile.h"
#include "tests/frontend/support/profile_files.h"

namespace {

// A fixed-seed generator of its own, so the run is the same on every library.
struct xorshift {
    // Must start nonzero: shifts and XORs of zero give zero, so the generator would return 0
    // forever.
    uint64_t s;
    uint64_t next() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return s;
    }
    size_t below(size_t n) { return n ? static_cast<size_t>(next() % n) : 0; }
};

const char* const seeds[] = {
    R"({"id": "vorthane", "title": "Ironclash", "subtitle": "S\u0041\n", "manufacturer": "M",
 "year": 1994, "rom_hint": "vorthane.zip", "players": 2,
 "display": {"aspect": "4:3", "rotation": 270, "integer_scale": true, "x": [1, {"a": null}]},
 "features": {"save_states": true, "rewind": false, "nvram": null, "widescreen": true}})",
    R"({"year": "1994", "display": {"aspect": 1.3333}, "other": [[[[["deep"]]]], {"k": [true, false]}]})",
    R"({"players": 8, "features": {"gadgets": false, "input_display": true, "screenshots": null}})",
    "{}",
};

// Bytes that steer the reader into its different paths.
const char interesting[] = "{}[]\":,\\u0123456789abcdefxe.+-tfnl \n\t\x00\xff";

std::string mutate(xorshift& r, std::string text) {
    const int edits = 1 + static_cast<int>(r.below(6));
    for (int e = 0; e < edits; ++e) {
        // May equal the size: inserting there appends, while the cases that change or erase a byte
        // skip it.
        const size_t at = r.below(text.size() + 1);
        // The -1 drops only the literal's own terminator; the \x00 written inside stays a
        // candidate.
        const char b = interesting[r.below(sizeof interesting - 1)];
        switch (r.below(7)) {
        case 0: if (at < text.size()) text[at] = b; break;
        case 1: text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), b); break;
        case 2: if (at < text.size()) text.erase(at, 1 + r.below(8)); break;
        case 3: text.resize(at); break;
        case 4: {  // copy a chunk of itself somewhere else
            const size_t from = r.below(text.size() + 1);
            const std::string chunk = text.substr(from, r.below(40));
            text.insert(std::min(at, text.size()), chunk);
            break;
        }
        // Up to 39 openers at once, enough for one edit to exceed the nesting limit.
        case 5: text.insert(at, std::string(r.below(40), r.below(2) ? '[' : '{')); break;
        default: if (at < text.size()) text[at] = static_cast<char>(r.next()); break;
        }
    }
    return text;
}

// A refused profile only has to carry a message; its other fields are checked after acceptance
// alone.
void expect_sane(const GameProfile& p, bool ok, const std::string& text) {
    EXPECT_EQ(ok, p.valid == 1) << text;
    EXPECT_NE(std::memchr(p.message, 0, sizeof p.message), nullptr);
    if (!ok) {
        EXPECT_NE(p.message[0], '\0') << text;
        return;
    }
    EXPECT_EQ(p.message[0], '\0') << text;
    EXPECT_GE(p.players, 0);
    EXPECT_LE(p.players, 8);
    // NaN fails both comparisons; 0.0 passes because it means no aspect was given.
    EXPECT_TRUE(p.aspect >= 0.0 && p.aspect <= 4.0) << text;
    EXPECT_TRUE(p.integer_scale >= -1 && p.integer_scale <= 1);
    for (int32_t f : p.features) EXPECT_TRUE(f >= -1 && f <= 1);
    const std::pair<const char*, size_t> fields[] = {
        {p.id, sizeof p.id},     {p.title, sizeof p.title}, {p.subtitle, sizeof p.subtitle},
        {p.year, sizeof p.year}, {p.rom_hint, sizeof p.rom_hint}, {p.manufacturer, sizeof p.manufacturer},
    };
    for (const auto& [field, size] : fields) EXPECT_NE(std::memchr(field, 0, size), nullptr) << text;
}

}  // namespace

TEST(FeProfileFuzz, MutatedProfilesAreReadSafely) {
    xorshift r{0x1c0ffee5eed5eedULL};
    profile_temp_dir dir;
    int accepted = 0;
    for (int i = 0; i < 4000; ++i) {
        const std::string text = mutate(r, seeds[r.below(std::size(seeds))]);

        // An exact-size copy, so reading a byte past the end shows under the sanitizers.
        std::unique_ptr<char[]> exact(new char[text.size() ? text.size() : 1]);
        std::memcpy(exact.get(), text.data(), text.size());
        GameProfile p;
        // The filler has no zero byte and makes the numbers negative, so a field the reader leaves
        // unwritten fails the checks.
        std::memset(&p, 0xa5, sizeof p);
        const bool ok = parse_profile(p, exact.get(), text.size());
        expect_sane(p, ok, text);
        accepted += ok;
        if (i % 8 != 0) continue;

        // Every eighth goes the whole way: file, id check, overrides and feature switches.
        const std::string path = dir.write("profiles/vorthane.json", text);
        // Built anew for each file, so overrides from one text cannot carry into the next.
        GameDescriptor game = profile_test_game();
        GameProfile profile;
        profile_log log;
        apply_profile(profile, game, path.c_str(), profile_log_capture, &log);
        int32_t features[feature_count];
        char summary[feature_summary_capacity];
        resolve_features(game, profile, features, summary, sizeof summary, profile_log_capture, &log);
        EXPECT_GE(log.lines.size(), 9u);
        EXPECT_TRUE(game.default_rotation >= 0 && game.default_rotation <= 3);
        // Zero is refused here, unlike in the parsed profile: a missing aspect must not replace
        // the game's own.
        EXPECT_TRUE(game.display_aspect > 0.0 && game.display_aspect <= 4.0);
        EXPECT_LT(std::strlen(summary), sizeof summary);
    }
    // The mutations must leave enough files whole for the accepting paths to be exercised too.
    EXPECT_GT(accepted, 200);
}
