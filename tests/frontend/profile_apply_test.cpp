/*
 * Checks how a game's JSON profile is looked up, loaded and merged into the game's descriptor, and
 * how the two then decide which features are on. find_profile yields a path; apply_profile reads
 * that file, tests its id and puts the overrides into the descriptor; resolve_features works on
 * the resulting descriptor and record, so it comes last. A helper struct does the middle step for
 * several tests and keeps descriptor, record and log together. Messages reach the tests through a
 * capture callback and its log pointer, and are compared word for word.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "frontend/profile.h"
#include "tests/frontend/support/profile_files.h"

namespace {

// Runs load, id check and overrides on a profile text written to a temporary file.
struct applied {
    GameDescriptor game = profile_test_game();
    // After an override the descriptor's title points into this record, so the two have to live
    // together. A copy of the whole struct would still point into the original's record.
    GameProfile profile{};
    profile_log log;
    std::string path;

    applied(const profile_temp_dir& dir, const std::string& text) {
        // The file name is fixed, so a second object made in the same folder overwrites the first
        // one's file. By then the first has already been read.
        path = dir.write("profiles/vorthane.json", text);
        apply_profile(profile, game, path.c_str(), profile_log_capture, &log);
    }
};

// The five fields a profile may change still hold the stand-in game's own values.
void expect_own_values(const GameDescriptor& g, const std::string& context) {
    // The texts are C strings, so EXPECT_EQ compares addresses: a field pointed at equal text
    // elsewhere would fail too. This relies on profile_test_game handing out the same pointers on
    // each call.
    const GameDescriptor own = profile_test_game();
    EXPECT_EQ(g.title, own.title) << context;
    EXPECT_EQ(g.subtitle, own.subtitle) << context;
    EXPECT_EQ(g.rom_archive, own.rom_archive) << context;
    EXPECT_EQ(g.display_aspect, own.display_aspect) << context;
    EXPECT_EQ(g.default_rotation, own.default_rotation) << context;
    // Not one of the five: a profile may ask for a player count, but the descriptor's own number
    // has to stay.
    EXPECT_EQ(g.player_count, own.player_count) << context;
}

// Keeps the order of the log. rfind with position 0 matches only at the start of a line, so a line
// that mentions a feature further on is left out.
std::vector<std::string> feature_lines(const profile_log& log) {
    std::vector<std::string> out;
    for (const auto& line : log.lines)
        if (line.rfind("feature ", 0) == 0) out.push_back(line);
    return out;
}

}  // namespace

// The order is the --profile argument, the data folder, profiles beside the executable, then the
// share folder one level up. All four files exist at first; removing the winner each time uncovers
// the next place.
TEST(FeProfileSearch, TakesTheFirstRegularFileInOrder) {
    profile_temp_dir dir;
    const std::string data = dir.make_dir("data");
    // The executable folder is passed with its trailing separator, and the expected paths below
    // are built by appending directly to it.
    const std::string exe = dir.make_dir("opt/app/bin") + "/";
    const std::string arg = dir.write("elsewhere/mine.json", "{}");
    const std::string in_data = dir.write("data/profiles/vorthane.json", "{}");
    const std::string in_exe = dir.write("opt/app/bin/profiles/vorthane.json", "{}");
    const std::string in_share = dir.write("opt/app/share/vorthane/profiles/vorthane.json", "{}");
    GameDescriptor game = profile_test_game();
    char out[2048];

    ASSERT_TRUE(find_profile(game, data.c_str(), exe.c_str(), arg.c_str(), out, sizeof out));
    EXPECT_EQ(std::string(out), arg);

    // A --profile that is missing or a folder is passed over without a word.
    const std::string folder = dir.make_dir("a_folder");
    // Both fall through to the data folder, so a bad argument does not end the search.
    for (const std::string& bad : {dir.root() + "/missing.json", folder}) {
        ASSERT_TRUE(find_profile(game, data.c_str(), exe.c_str(), bad.c_str(), out, sizeof out));
        EXPECT_EQ(std::string(out), in_data) << bad;
    }
    // A null argument counts as not given, and so does the empty one used from here on.
    ASSERT_TRUE(find_profile(game, data.c_str(), exe.c_str(), nullptr, out, sizeof out));
    EXPECT_EQ(std::string(out), in_data);

    std::remove(in_data.c_str());
    ASSERT_TRUE(find_profile(game, data.c_str(), exe.c_str(), "", out, sizeof out));
    EXPECT_EQ(std::string(out), exe + "profiles/vorthane.json");

    std::remove(in_exe.c_str());
    ASSERT_TRUE(find_profile(game, data.c_str(), exe.c_str(), "", out, sizeof out));
    // The result keeps the \"..\" as searched, so it is compared with that spelling and not with
    // in_share, which names the same file.
    EXPECT_EQ(std::string(out), exe + "../share/vorthane/profiles/vorthane.json");

    // Without a known executable folder only the data folder is searched.
    EXPECT_FALSE(find_profile(game, data.c_str(), "", "", out, sizeof out));
    // out still held the path from the call before, so a failed search has to empty it.
    EXPECT_STREQ(out, "");

    std::remove(in_share.c_str());
    EXPECT_FALSE(find_profile(game, data.c_str(), exe.c_str(), "", out, sizeof out));
    EXPECT_STREQ(out, "");
}

TEST(FeProfileSearch, FileNameComesFromTheStemAndShareFolderFromTheId) {
    profile_temp_dir dir;
    const std::string exe = dir.make_dir("bin") + "/";
    GameDescriptor game = profile_test_game();
    game.id = "ironclash";
    game.profile_stem = "vorthane";
    char out[2048];

    // Id and stem differ on purpose. The expected path is share/<id>/profiles/<stem>.json, and the
    // two files written after it would be picked up if the id and the stem were mixed up.
    const std::string by_stem = dir.write("share/ironclash/profiles/vorthane.json", "{}");
    dir.write("share/vorthane/profiles/vorthane.json", "{}");
    dir.write("share/ironclash/profiles/ironclash.json", "{}");
    ASSERT_TRUE(find_profile(game, dir.root().c_str(), exe.c_str(), nullptr, out, sizeof out));
    EXPECT_EQ(std::string(out), exe + "../share/ironclash/profiles/vorthane.json");

    // No stem at all: the id names the file.
    game.profile_stem = nullptr;
    // Written only now, because the data folder comes before the share folder. It also has to win
    // over the ironclash.json already lying in the share folder.
    const std::string by_id = dir.write("profiles/ironclash.json", "{}");
    ASSERT_TRUE(find_profile(game, dir.root().c_str(), exe.c_str(), nullptr, out, sizeof out));
    EXPECT_EQ(std::string(out), by_id);

    // A data folder that already ends in a separator gets no second one.
    ASSERT_TRUE(find_profile(game, (dir.root() + "/").c_str(), "", nullptr, out, sizeof out));
    EXPECT_EQ(std::string(out), by_id);
}

TEST(FeProfileApply, LogsWhenNothingWasFound) {
    GameDescriptor game = profile_test_game();
    GameProfile profile;
    // Filling the record with junk shows that valid is cleared even when there is no file to load.
    std::memset(&profile, 0x5a, sizeof profile);
    profile_log log;
    apply_profile(profile, game, "", profile_log_capture, &log);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0], "profile: none found for 'vorthane' (using adapter defaults)");
    EXPECT_EQ(profile.valid, 0);
    expect_own_values(game, "none found");

    // An empty and a null path both mean that nothing was found. Without a stem the message names
    // the id.
    game.profile_stem = nullptr;
    game.id = "ironclash";
    apply_profile(profile, game, nullptr, profile_log_capture, &log);
    EXPECT_EQ(log.lines.back(), "profile: none found for 'ironclash' (using adapter defaults)");
}

TEST(FeProfileApply, RejectedFileLeavesTheDescriptorAndAZeroedRecord) {
    profile_temp_dir dir;
    struct bad_case { std::string text; std::string reason; };
    // In the last three cases a good title comes before the fault, so a loader that applied fields
    // as it read them would be caught by the checks on the descriptor and the record.
    const bad_case cases[] = {
        {"", "line 1: expected an object"},
        {"{\"title\": \"New\",\n \"players\": 12}", "players must be 1-8"},
        {"{\"title\": \"New\",\n \"players\": 1e20}", "line 2: number is out of range"},
        {"{\"title\": \"New\"}\n{}", "line 2: trailing data after the profile object"},
    };
    for (const auto& c : cases) {
        applied a(dir, c.text);
        ASSERT_EQ(a.log.lines.size(), 1u) << c.text;
        EXPECT_EQ(a.log.lines[0], "profile " + a.path + " rejected: " + c.reason + " (using adapter defaults)");
        expect_own_values(a.game, c.text);
        GameProfile zero;
        // memset clears padding bytes as well, which the memcmp over the whole record depends on.
        // The match also means that the reason is kept only in the log, not in the record's
        // message.
        std::memset(&zero, 0, sizeof zero);
        EXPECT_EQ(std::memcmp(&a.profile, &zero, sizeof zero), 0) << c.text;
    }

    // A file that cannot be read is reported with its path.
    GameDescriptor game = profile_test_game();
    GameProfile profile{};
    profile_log log;
    const std::string missing = dir.root() + "/gone.json";
    apply_profile(profile, game, missing.c_str(), profile_log_capture, &log);
    ASSERT_EQ(log.lines.size(), 1u);
    // The path appears twice: once from the rejection line and once inside the loader's own
    // reason.
    EXPECT_EQ(log.lines[0], "profile " + missing + " rejected: cannot read " + missing +
                                " (using adapter defaults)");
    // Called directly, load_profile leaves its reason in the record's message, where apply_profile
    // clears the record after logging.
    EXPECT_FALSE(load_profile(profile, dir.root().c_str()));  // a folder is not readable text
    EXPECT_EQ(std::string(profile.message), "cannot read " + dir.root());
}

TEST(FeProfileApply, OverridesTheFiveFieldsOnly) {
    profile_temp_dir dir;
    // The aspect 3:4 becomes 3 / 4 = 0.75 and 90 degrees becomes one quarter turn. The 2 players
    // agree with the descriptor, so the path is the only line logged.
    applied a(dir, R"({"id": "vorthane", "title": "Ironclash Special", "subtitle": "Tournament",
        "rom_hint": "vorthanet.zip", "manufacturer": "Someone", "year": 1995, "players": 2,
        "display": {"aspect": "3:4", "rotation": 90, "integer_scale": true}})");
    ASSERT_EQ(a.log.lines.size(), 1u);
    EXPECT_EQ(a.log.lines[0], "profile: " + a.path);
    EXPECT_EQ(a.profile.valid, 1);
    EXPECT_EQ(std::string(a.profile.path), a.path);
    EXPECT_STREQ(a.game.title, "Ironclash Special");
    EXPECT_STREQ(a.game.subtitle, "Tournament");
    EXPECT_STREQ(a.game.rom_archive, "vorthanet.zip");
    EXPECT_EQ(a.game.title, a.profile.title);  // the copy points at the profile's own text
    EXPECT_DOUBLE_EQ(a.game.display_aspect, 0.75);
    EXPECT_EQ(a.game.default_rotation, 1);
    EXPECT_EQ(a.game.player_count, 2);
    EXPECT_STREQ(a.game.id, "vorthane");
    // The year is a number in the file but is kept as text.
    EXPECT_STREQ(a.profile.year, "1995");

    // Empty texts, aspect 0 and an absent rotation leave the descriptor's own values; an empty id
    // matches any game.
    applied b(dir, R"({"id": "", "title": "", "display": {"aspect": 0}})");
    EXPECT_EQ(b.profile.valid, 1);
    expect_own_values(b.game, "empty values");

    // White space around the object is accepted, and an object without fields is still a valid
    // profile.
    applied empty(dir, " \n\t{}\n ");
    EXPECT_EQ(empty.profile.valid, 1);
    expect_own_values(empty.game, "{}");
}

TEST(FeProfileApply, RotationInQuarterTurns) {
    profile_temp_dir dir;
    struct rotation_case { const char* degrees; int32_t want; const char* logged; };
    // The result is degrees / 90 modulo 4, so 450 gives 5 and then 1. The long number is the
    // largest multiple of 90 that fits in 32 signed bits. A negative value is passed over
    // silently, even -1, which is no multiple of 90 either.
    const rotation_case cases[] = {
        {"0", 0, nullptr},
        {"90", 1, nullptr},
        {"180", 2, nullptr},
        {"270", 3, nullptr},
        {"360", 0, nullptr},
        {"450", 1, nullptr},
        {"2147483610", 1, nullptr},  // 90 * 23860929, and 23860929 = 4 * 5965232 + 1
        {"45", 2, "profile rotation 45 is not a multiple of 90; ignored"},
        {"91", 2, "profile rotation 91 is not a multiple of 90; ignored"},
        {"-90", 2, nullptr},  // negative: not given
        {"-1", 2, nullptr},
    };
    for (const auto& c : cases) {
        GameDescriptor game = profile_test_game();
        // Starting from 2 makes an ignored rotation visible: it stays 2, where a wrongly applied
        // 45 or 91 would give 0 or 1.
        game.default_rotation = 2;
        GameProfile profile{};
        profile_log log;
        const std::string path = dir.write("r.json", std::string("{\"display\": {\"rotation\": ") + c.degrees + "}}");
        apply_profile(profile, game, path.c_str(), profile_log_capture, &log);
        EXPECT_EQ(game.default_rotation, c.want) << c.degrees;
        // The first line is the path of the accepted profile; a complaint about the rotation comes
        // second and does not reject the file.
        ASSERT_EQ(log.lines.size(), c.logged ? 2u : 1u) << c.degrees;
        if (c.logged) {
            EXPECT_EQ(log.lines[1], c.logged);
        }
    }
}

TEST(FeProfileApply, PlayersNeverChangeTheDescriptor) {
    profile_temp_dir dir;
    applied a(dir, R"({"players": 4})");
    EXPECT_EQ(a.game.player_count, 2);
    ASSERT_EQ(a.log.lines.size(), 2u);
    // Only a differing number is worth a line; the matching request below logs nothing beyond the
    // path.
    EXPECT_EQ(a.log.lines[1], "profile asks for 4 players; the adapter defines 2 (adapter wins)");

    applied same(dir, R"({"players": 2})");
    EXPECT_EQ(same.log.lines.size(), 1u);
}

TEST(FeProfileApply, ForeignIdIsIgnoredWithItsFeatures) {
    profile_temp_dir dir;
    // The id is compared with case, so a capital V is enough to make the profile foreign. The file
    // itself loads, which is why its path is logged before the mismatch.
    applied a(dir, R"({"id": "Vorthane", "title": "Other", "features": {"rewind": false}})");
    ASSERT_EQ(a.log.lines.size(), 2u);
    EXPECT_EQ(a.log.lines[0], "profile: " + a.path);
    EXPECT_EQ(a.log.lines[1], "profile id 'Vorthane' does not match game 'vorthane'; ignoring it");
    expect_own_values(a.game, "foreign id");
    EXPECT_EQ(a.profile.valid, 0);

    // With valid at 0 the request to turn rewind off must not count, so rewind stays on as the
    // descriptor supports it.
    int32_t features[feature_count];
    char summary[feature_summary_capacity];
    resolve_features(a.game, a.profile, features, summary, sizeof summary, nullptr, nullptr);
    EXPECT_EQ(features[static_cast<int>(Feature::rewind)], 1);
}

TEST(FeProfileFeatures, LogsEveryFeatureAndTheSummary) {
    profile_temp_dir dir;
    // A null counts as not given, just like a feature that is left out, and both are logged as
    // \"-\".
    applied a(dir, R"({"features": {"rewind": false, "widescreen": true, "nvram": null,
        "screenshots": true, "gadgets": false}})");
    // A separate log keeps the line from apply_profile out of the comparison.
    profile_log log;
    int32_t features[feature_count];
    char summary[feature_summary_capacity];
    resolve_features(a.game, a.profile, features, summary, sizeof summary, profile_log_capture, &log);

    const std::vector<std::string> want = {
        "feature save_states    requested=- supported=yes -> on",
        "feature rewind         requested=no supported=yes -> off",
        "feature nvram          requested=- supported=yes -> on",
        "feature input_movies   requested=- supported=yes -> on",
        "feature gadgets        requested=no supported=yes -> off",
        "feature input_display  requested=- supported=yes -> on",
        "feature screenshots    requested=yes supported=yes -> on",
        "feature widescreen     requested=yes supported=no -> unsupported",
    };
    EXPECT_EQ(feature_lines(log), want);
    // Only \"on\" gives 1; \"off\" and \"unsupported\" both give 0, so the difference between them
    // shows only in the texts.
    const int32_t want_on[feature_count] = {1, 0, 1, 1, 0, 1, 1, 0};
    for (int i = 0; i < feature_count; ++i) EXPECT_EQ(features[i], want_on[i]) << feature_name(i);
    EXPECT_STREQ(summary,
                 "save_states: on,  rewind: off,  nvram: on,  input_movies: on,  gadgets: off,  "
                 "input_display: on,  screenshots: on,  widescreen: unsupported");
}

TEST(FeProfileFeatures, DescriptorDecidesSupport) {
    struct support_case {
        bool drop_check, drop_nvram_load;
        const char* requests;
        int32_t want[feature_count];
        const char* summary;
    };
    // An unsupported feature reads \"unsupported\" only if the profile asked for it. Without a
    // request, or with a refusal such as nvram false in the second case, it reads \"n/a\" and not
    // \"off\".
    const support_case cases[] = {
        // No check callback: no save states, rewind or movies; a request for them is unsupported.
        {true, false, R"({"features": {"save_states": true, "rewind": null}})",
         {0, 0, 1, 0, 1, 1, 1, 0},
         "save_states: unsupported,  rewind: n/a,  nvram: on,  input_movies: n/a,  gadgets: on,  "
         "input_display: on,  screenshots: on,  widescreen: n/a"},
        {false, true, R"({"features": {"nvram": false}})",
         {1, 1, 0, 1, 1, 1, 1, 0},
         "save_states: on,  rewind: on,  nvram: n/a,  input_movies: on,  gadgets: on,  "
         "input_display: on,  screenshots: on,  widescreen: n/a"},
    };
    profile_temp_dir dir;
    for (const auto& c : cases) {
        applied a(dir, c.requests);
        // The callbacks are removed after the profile is applied, since the helper builds its own
        // descriptor, but before resolve_features looks at them.
        if (c.drop_check) a.game.check_game_state = nullptr;
        if (c.drop_nvram_load) a.game.nvram_load = nullptr;
        profile_log log;
        int32_t features[feature_count];
        char summary[feature_summary_capacity];
        resolve_features(a.game, a.profile, features, summary, sizeof summary, profile_log_capture, &log);
        for (int i = 0; i < feature_count; ++i) EXPECT_EQ(features[i], c.want[i]) << c.requests << " " << i;
        EXPECT_STREQ(summary, c.summary) << c.requests;
        EXPECT_EQ(log.lines.size(), 8u);
    }

    // Without a valid profile every request counts as not given, whatever the record holds.
    GameDescriptor game = profile_test_game();
    GameProfile stale{};
    // valid is 0 from the braces above, so the values set here have to be disregarded.
    for (int32_t& f : stale.features) f = 0;
    profile_log log;
    int32_t features[feature_count];
    char summary[feature_summary_capacity];
    resolve_features(game, stale, features, summary, sizeof summary, profile_log_capture, &log);
    ASSERT_EQ(log.lines.size(), 8u);
    EXPECT_EQ(log.lines[1], "feature rewind         requested=- supported=yes -> on");
    EXPECT_EQ(log.lines[7], "feature widescreen     requested=- supported=no -> n/a");

    // A small summary buffer is cut, never overrun.
    char tiny[10];
    resolve_features(game, stale, features, tiny, sizeof tiny, nullptr, nullptr);
    EXPECT_STREQ(tiny, "save_stat");
}
