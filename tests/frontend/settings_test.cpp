// The ini store and settings.ini: reading with clamps, writing in a fixed form.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <iterator>
#include <random>

#include "fake_game.h"
#include "frontend/files.h"
#include "frontend/frontend_state.h"
#include "frontend/input.h"
#include "frontend/settings.h"
#include "support/fe_harness.h"

namespace {
// A bare frontend around the fake game with its settings.ini in a temporary folder.
struct settings_fixture {
    // Built before the constructor body runs, which takes the settings path from it, and destroyed
    // after the destructor body, so the folder outlasts every use of fe.settings_path inside a
    // test.
    temp_dir dir;
    settings_fixture() {
        // STEAM_DECK set in the caller's environment turns the fullscreen default to 1, which
        // would break the expected "fullscreen = 0" in the saved fixture. Both names go before any
        // defaults are worked out.
        unsetenv("SteamDeck");
        unsetenv("STEAM_DECK");
        fe_bare_state(fake_game_descriptor());
        std::snprintf(fe.settings_path, sizeof fe.settings_path, "%s", dir.file("settings.ini").c_str());
    }
    // fe outlives the fixture, so its store is emptied here and a test's entries end with that
    // test.
    ~settings_fixture() { fe.ini.clear(); }
    // Start-up's order: defaults, bindings, then the file.
    void read(const std::string& text) {
        write_text(fe.settings_path, text);
        // Defaults have to come before the read: a key that is absent or does not parse keeps what
        // is already in fe, as "volume = junk" leaves 80. Run after the read, they would overwrite
        // what the file gave.
        restore_all_defaults();
        read_settings();
    }
};
}  // namespace

TEST(FeIni, LoadRulesAndLookups) {
    settings_fixture f;
    // Mixes what a hand-edited file may hold: indented comments, a key before any section, tabs
    // and CRLF around names and values, a header that never closes, and an empty header that leads
    // back to the unnamed section.
    write_text(fe.settings_path,
               "  ; comment\n# comment\nloose=1\n  [ui]  \r\n\tkey\t=\t value with spaces \t\r\n"
               "no equals here\n[broken\nafter = broken header\nk=v=w\n[]\nempty_section = yes\n");
    ASSERT_EQ(fe.ini.load(fe.settings_path), 1);
    // A null want means the lookup must find nothing.
    struct {
        const char* section;
        const char* key;
        const char* want;
    } cases[] = {
        {"", "loose", "1"},
        {"ui", "key", "value with spaces"},
        {"ui", "after", "broken header"},  // a "[" line without "]" keeps the section
        {"ui", "k", "v=w"},
        {"", "empty_section", "yes"},
        {"ui", "no equals here", nullptr},
        {"UI", "key", nullptr},  // case-sensitive
    };
    for (const auto& c : cases) {
        const char* v = fe.ini.get(c.section, c.key);
        if (c.want)
            EXPECT_STREQ(v, c.want) << c.key;
        else
            EXPECT_EQ(v, nullptr) << c.key;
    }
    // The five are loose, key, after, k and empty_section. Comments, headers and the line without
    // "=" add no entry.
    EXPECT_EQ(fe.ini.count, 5);
    // A file that cannot be opened gives 0 and leaves the store as it was, so the five earlier
    // entries are still counted.
    EXPECT_EQ(fe.ini.load(f.dir.file("missing.ini").c_str()), 0);
    EXPECT_EQ(fe.ini.count, 5);
}

// The prefix picks the base: 0x40 is 64 and 010 is octal 8. Text after the digits is ignored, so
// 12abc is 12; text with no digits gives the caller's fallback; a number beyond 32 bits stops at
// the nearest int32_t limit.
TEST(FeIni, IntegersParseWithBaseZero) {
    settings_fixture f;
    struct {
        const char* text;
        int32_t want;
    } cases[] = {
        {"64", 64}, {"0x40", 64}, {"010", 8}, {"-5", -5}, {"12abc", 12}, {"  7", 7},
        {"", -1}, {"abc", -1}, {"99999999999", INT32_MAX}, {"-99999999999", INT32_MIN},
    };
    for (const auto& c : cases) {
        // Each round sets the same section and key, so the new text replaces the last one.
        fe.ini.set("s", "k", c.text);
        // The fallback is -1 and not 0, so that a failed parse cannot be mistaken for a parsed
        // zero.
        EXPECT_EQ(fe.ini.get_int("s", "k", -1), c.want) << c.text;
    }
    EXPECT_EQ(fe.ini.get_int("s", "missing", 42), 42);
    // The number is stored as decimal text, which is why the plain text lookup after it sees
    // "-12".
    EXPECT_EQ(fe.ini.set_int("s", "k", -12), 1);
    EXPECT_STREQ(fe.ini.get("s", "k"), "-12");
}

TEST(FeIni, LongTextsAreCutToTheirFields) {
    settings_fixture f;
    // Each length is past its limit (60 over 47, 100 over 63, 3000 over 2047), so one line of the
    // file shows all three cuts.
    const std::string section(60, 's'), key(100, 'k'), value(3000, 'v');
    write_text(fe.settings_path, "[" + section + "]\n" + key + "=" + value + "\n");
    ASSERT_EQ(fe.ini.load(fe.settings_path), 1);
    // The cut-off rest is dropped; it must not turn up as a second entry.
    ASSERT_EQ(fe.ini.count, 1);
    EXPECT_EQ(std::string(fe.ini.entries[0].section), section.substr(0, 47));
    EXPECT_EQ(std::string(fe.ini.entries[0].key), key.substr(0, 63));
    EXPECT_EQ(std::string(fe.ini.entries[0].value), value.substr(0, 2047));
}

// What a hand-edited file comes back as after a load and a save, line by line as the README
// says: comments, blank and broken lines and empty sections go; spaces around keys and values go;
// sections gather where their first entry stood; long texts are cut and then lose trailing spaces;
// a NUL ends its text.
TEST(FeIni, AFileComesBackAsTheReadmeSays) {
    settings_fixture f;
    // The lengths sit right at the limits. q62 plus " zz" is 65 characters, cut to 63 it ends in a
    // space, and trimming leaves q62. v2046 plus " w" is 2048, cut to 2047 it ends in a space too,
    // and v2046 remains. The two keys that start with k63 become the same key once cut, so the
    // second value replaces the first.
    const std::string s47(47, 'S'), k63(63, 'k'), q62(62, 'q'), v2046(2046, 'v');
    // The last line is built with its length, 15, because a plain literal would end at its first
    // NUL and the bytes after it would never reach the file.
    const std::string text = std::string("# a comment\n") + "; another\n\n" + "top=level\n" +
                             "[ spaced name ] trailing words\n" + "  k = v = w  \r\n" + "no equals\n" +
                             "[broken\n" + "after = broken header\n" + "[empty]\n" + "[dup]\n" + "a = 1\n" +
                             "[second]\n" + "b = 2\n" + "[dup]\n" + "a = 3\n" + "c = 4\n" + "[Case]\n" +
                             "Key = x\n" + "KEY = y\n" + "[" + s47 + "SSSS]\n" + k63 + "kkkkk = first\n" + k63 +
                             "tail=second\n" + q62 + " zz = " + v2046 + " w\n" + std::string("nul\0tail = x\0y\n", 15);
    write_text(fe.settings_path, text);
    ASSERT_EQ(fe.ini.load(fe.settings_path), 1);
    const std::string out = f.dir.file("out.ini");
    ASSERT_EQ(fe.ini.save(out.c_str()), 1);
    // In [dup], a = 3 takes the place of a = 1, and c = 4 joins it ahead of [second], although it
    // came later in the file. Names differing only in case stay apart, and the spaces inside the
    // brackets of " spaced name " are kept.
    const std::string want = "# Settings written by the frontend. Safe to edit while the game is closed.\n"
                             "\n[]\ntop = level\n"
                             "\n[ spaced name ]\nk = v = w\nafter = broken header\n"
                             "\n[dup]\na = 3\nc = 4\n"
                             "\n[second]\nb = 2\n"
                             "\n[Case]\nKey = x\nKEY = y\n"
                             "\n[" + s47 + "]\n" + k63 + " = second\n" + q62 + " = " + v2046 + "\nnul = x\n";
    EXPECT_EQ(read_text(out), want);
}

// [display] comes twice, and [mystery], weird, top and unknown_key are names the settings do not
// use; a save must carry those through.
static const char fixture_ini[] =
    "; hand-edited\n"
    "top = level\n"
    "[display]\n"
    "window_scale = 12\n"
    "brightness = 10\n"
    "   [mystery]   \n"
    "weird=thing\n"
    "[audio]\n"
    "latency_ms = 010\n"
    "[display]\n"
    "gamma=0x40\n"
    "[input]\n"
    "p1_up = 1,2\n"
    "coin1 = 7, 8,9\n"
    "unknown_key = keep me\n"
    "[gadgets]\n"
    "fps = 1,4\n"
    "[ui]\n"
    "slot = 11\n";

// Keys from the file keep their places, the missing ones follow at the end of their section, and
// sections the file lacked come last. Values are written back in one form: 0x40 becomes 64, and
// "7, 8,9" becomes 7,8,9.
static const char fixture_saved[] =
    "# Settings written by the frontend. Safe to edit while the game is closed.\n"
    "\n[]\n"
    "top = level\n"
    "\n[display]\n"
    "window_scale = 8\nbrightness = 50\ngamma = 64\nfullscreen = 0\nscale_mode = 0\naspect_mode = 0\n"
    "filter = 0\nvsync = 1\npacing = 0\nscanlines = 0\nmask = 0\nmask_strength = 30\nborder = 1\nrotation = 0\n"
    "\n[mystery]\n"
    "weird = thing\n"
    "\n[audio]\n"
    "latency_ms = 16\nvolume = 80\nmute = 0\ndevice = \n"
    "\n[input]\n"
    "p1_up = 82,-1,11\ncoin1 = 7,8,9\nunknown_key = keep me\ndeadzone = 30\nmenu_combo = 0\n"
    "p1_controller = 0\np2_controller = 1\np3_controller = 2\np4_controller = 3\n"
    "p1_button1 = 224,29,0\np1_start = 30,-1,6\nservice = 38,-1,-1\n"
    "\n[gadgets]\n"
    "fps = 1,4,1,0,0\nframe_time = 0,0,1,0,0\ninput_display = 0,3,1,0,0\nscore = 0,0,1,0,0\n"
    "\n[ui]\n"
    "slot = 1\naccent = 0\nautosave_exit = 1\nautosave_menu = 1\npause_on_focus_loss = 1\nrewind = 0\n"
    "rewind_mb = 64\n"
    "\n[paths]\n"
    "rom = \nbrowse_dir = \n"
    "\n[hotkeys]\n"
    "menu = 41,-1,-1\nquick_save = 62,-1,-1\nquick_load = 66,-1,-1\nslot_prev = 63,-1,-1\n"
    "slot_next = 64,-1,-1\nscreenshot = 69,-1,-1\nfullscreen = 68,-1,-1\nrewind = 42,-1,-1\n"
    "pause = 72,19,-1\ntoggle_fps = 67,-1,-1\nreset = 60,-1,-1\n"
    "\n[gameplay]\n"
    "dsw1 = 0xFFFF\n";

TEST(FeSettings, FixtureLoadsClampedAndSavesInPlace) {
    settings_fixture f;
    f.read(fixture_ini);
    const FrontendSettings& s = fe.settings;
    EXPECT_EQ(s.window_scale, 8);
    EXPECT_EQ(s.brightness, 50);
    EXPECT_EQ(s.gamma, 64);
    EXPECT_EQ(s.latency_ms, 16);  // octal 010 is 8, below the range
    // A slot outside 1 to 10 falls back to 1 instead of being clamped: 11 gives 1, not 10.
    EXPECT_EQ(fe.slot, 1);
    // Two numbers are not a binding: the default stays.
    EXPECT_EQ(fe.input_bindings[0].key, 82);
    EXPECT_EQ(fe.input_bindings[0].alt_key, -1);
    EXPECT_EQ(fe.input_bindings[0].pad, 11);
    // Entry 3 is coin1. Its three numbers are key, alternate key and pad button, and spaces after
    // the commas are allowed.
    EXPECT_EQ(fe.input_bindings[3].key, 7);
    EXPECT_EQ(fe.input_bindings[3].alt_key, 8);
    EXPECT_EQ(fe.input_bindings[3].pad, 9);
    // A gadget line may be short, unlike a binding: "1,4" sets enabled and anchor, while size and
    // the offsets keep their defaults.
    const GadgetConfig& fps = s.gadgets[0];
    EXPECT_EQ(fps.enabled, 1);
    EXPECT_EQ(fps.anchor, 4);
    EXPECT_EQ(fps.size, 1);
    EXPECT_EQ(fps.offset_x, 0);
    EXPECT_EQ(fps.offset_y, 0);

    ASSERT_TRUE(save_settings());
    EXPECT_EQ(read_text(fe.settings_path), fixture_saved);
    // The first save has already added the missing keys, so a second must find them and replace
    // them in place; adding them again would change the file.
    ASSERT_TRUE(save_settings());
    EXPECT_EQ(read_text(fe.settings_path), fixture_saved) << "a second save changes nothing";
}

TEST(FeSettings, ClampsAndSpecialRules) {
    struct {
        const char* text;
        // A pointer to member lets one loop check a different setting in each row.
        int32_t FrontendSettings::*field;
        int32_t want;
    } cases[] = {
        {"[display]\nwindow_scale = 0\n", &FrontendSettings::window_scale, 1},
        {"[display]\nwindow_scale=12\n", &FrontendSettings::window_scale, 8},
        {"[display]\nbrightness = 10\n", &FrontendSettings::brightness, 50},
        {"[display]\ngamma = 500\n", &FrontendSettings::gamma, 200},
        {"[display]\nrotation = -1\n", &FrontendSettings::rotation, 0},
        {"[display]\nvsync = 7\n", &FrontendSettings::vsync, 7},  // no clamp
        {"[audio]\nlatency_ms = 0x40\n", &FrontendSettings::latency_ms, 64},
        {"[audio]\nlatency_ms = 999\n", &FrontendSettings::latency_ms, 250},
        {"[audio]\nvolume = junk\n", &FrontendSettings::volume, 80},
        {"[ui]\nrewind_mb = 1\n", &FrontendSettings::rewind_mb, 16},
        {"[ui]\naccent = 9\n", &FrontendSettings::accent, 5},
        {"[input]\ndeadzone = 100\n", &FrontendSettings::deadzone, 90},
        {"[input]\nmenu_combo = -3\n", &FrontendSettings::menu_combo, 0},
        {"[display]\nwindow_scale = 5\n[display]\nwindow_scale = 2\n", &FrontendSettings::window_scale, 2},
    };
    for (const auto& c : cases) {
        settings_fixture f;
        f.read(c.text);
        EXPECT_EQ(fe.settings.*c.field, c.want) << c.text;
    }

    settings_fixture f;
    f.read("[ui]\nslot = 7\nrewind = 1\n");
    EXPECT_EQ(fe.slot, 7);
    EXPECT_EQ(fe.settings.rewind, 1);
    // The flag is cleared before the read because reading is what applies it: the file still asks
    // for rewind = 1 and the setting must come out 0.
    fe.features[static_cast<int>(Feature::rewind)] = 0;
    f.read("[ui]\nslot = 0\nrewind = 1\n");
    EXPECT_EQ(fe.slot, 1);
    EXPECT_EQ(fe.settings.rewind, 0) << "rewind is off when the feature is";

    // Without a file nothing is read or clamped, but the slot rule still holds.
    std::remove(fe.settings_path);
    restore_default_settings();
    // 40 is above the limit of 8 and slot 0 is below 1, so the result shows which of the two rules
    // ran.
    fe.settings.window_scale = 40;
    fe.slot = 0;
    read_settings();
    EXPECT_EQ(fe.settings.window_scale, 40);
    EXPECT_EQ(fe.slot, 1);
}

TEST(FeSettings, DefaultsFollowTheDescriptorAndTheSteamDeck) {
    static const DipSwitchDef dips[] = {
        {"a", "A", 0, 0x0003, 0x0001, 0, {}},
        {"b", "B", 1, 0x00f0, 0x0020, 0, {}},
        {"c", "C", 0, 0x0100, 0x0000, 0, {}},
    };
    // A copy, so the changes below do not reach the descriptor other tests share.
    GameDescriptor g = *fake_game_descriptor();
    g.dip_switches = dips;
    g.dip_switch_count = 3;
    g.dip_bank_count = 2;
    g.default_rotation = 7;
    settings_fixture f;
    // Replaces the descriptor the fixture's constructor put in, and must come before the defaults,
    // which are worked out from it.
    fe_bare_state(&g);
    restore_default_settings();
    // A bank starts at 0xFFFF; each switch clears its mask and puts in its default. Bank 0:
    // clearing 0x0003 and setting 0x0001 gives 0xFFFD, then clearing 0x0100 gives 0xFEFD. Bank 1:
    // clearing 0x00F0 and setting 0x0020 gives 0xFF2F. The third word has no switch and stays
    // 0xFFFF.
    EXPECT_EQ(fe.settings.dip_values[0], 0xFEFD);
    EXPECT_EQ(fe.settings.dip_values[1], 0xFF2F);
    EXPECT_EQ(fe.settings.dip_values[2], 0xFFFF);
    EXPECT_EQ(fe.settings.rotation, 3);
    EXPECT_EQ(fe.settings.fullscreen, 0);
    setenv("STEAM_DECK", "1", 1);
    restore_default_settings();
    EXPECT_EQ(fe.settings.fullscreen, 1);
    // The environment belongs to the whole process, so the variable is taken out again.
    unsetenv("STEAM_DECK");
}

// Every entry of the store, as text, for comparing two stores.
static std::vector<std::string> entries_of(const IniStore& s) {
    // The texts are copied into strings of their own, so the list stays usable after the store is
    // cleared.
    std::vector<std::string> out;
    for (int i = 0; i < s.count; i++)
        out.push_back(std::string(s.entries[i].section) + "|" + s.entries[i].key + "|" + s.entries[i].value);
    return out;
}

TEST(FeSettings, CorruptFilesLoadAndSaveBack) {
    // The fixed seed gives the same bytes on every run, so a failing case can be repeated.
    std::mt19937 rng(12345);
    std::string random_bytes(100000, '\0');
    for (auto& c : random_bytes) c = static_cast<char>(rng());
    std::string random_lines;
    // Mostly characters that mean something in an ini file, so random lines often form headers,
    // keys and comments. The "- 1" below keeps the literal's ending NUL out of the draw.
    const char alphabet[] = "[]=#; \t\r\nabc0x9-,";
    for (int i = 0; i < 100000; i++) random_lines += alphabet[rng() % (sizeof alphabet - 1)];
    std::string sections;
    for (int i = 0; i < 10000; i++) sections += "[s" + std::to_string(i) + "]\nk = v" + std::to_string(i) + "\n";
    const std::string cases[] = {
        random_bytes,
        random_lines,
        "[display]\nwindow_scale = " + std::string(100000, '9') + "\n",
        std::string(50000, 'x') + "=" + std::string(50000, 'y'),
        sections,
    };
    // Names the case in messages, as its text may be 100,000 bytes long.
    int index = 0;
    for (const auto& text : cases) {
        settings_fixture f;
        f.read(text);
        const FrontendSettings& s = fe.settings;
        EXPECT_TRUE(s.window_scale >= 1 && s.window_scale <= 8) << index;
        EXPECT_TRUE(s.brightness >= 50 && s.brightness <= 150) << index;
        EXPECT_TRUE(fe.slot >= 1 && fe.slot <= 10) << index;
        ASSERT_TRUE(save_settings()) << index;
        // Taken after the save, which puts the current settings into the store; an earlier copy
        // would lack the keys the file gained.
        const auto saved = entries_of(fe.ini);
        // A separate store, so that fe.ini stays as saved for the comparison and the lookup below.
        IniStore again{};
        ASSERT_EQ(again.load(fe.settings_path), 1);
        const auto reread = entries_of(again);
        again.clear();
        // The file holds every entry, each section gathered in one place.
        std::vector<std::string> a = saved, b = reread;
        // The file gathers sections, so its order may differ from the store's. Sorting removes
        // that difference, and set_symmetric_difference needs sorted input.
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        EXPECT_EQ(a.size(), b.size()) << index;
        std::vector<std::string> diff;
        std::set_symmetric_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(diff));
        // Five differences are enough to see what went wrong; one case has over 10,000 entries.
        for (size_t i = 0; i < diff.size() && i < 5; i++) ADD_FAILURE() << index << ": " << testing::PrintToString(diff[i]);
        // Only for the case with 10,000 sections: the very last one must still be there.
        if (text == sections) {
            EXPECT_STREQ(fe.ini.get("s9999", "k"), "v9999");
        }
        index++;
    }
}

// A folder where settings.ini should be: the write fails with its log line (and why), the settings in
// memory stay, and the next write, once the path is free, stores them.
TEST(FeSettings, FailedWriteIsLoggedAndRetried) {
    settings_fixture f;
    f.read("[audio]\nvolume = 80\n");
    const std::string log = f.dir.file("frontend.log");
    log_open(log.c_str());
    // Differs from the 80 in the file, so finding 35 there later proves that the second save wrote
    // it.
    fe.settings.volume = 35;
    // The file has to go first, as no folder can be made at a path a file holds.
    std::filesystem::remove(fe.settings_path);
    std::filesystem::create_directories(fe.settings_path);
    EXPECT_FALSE(save_settings());
    EXPECT_EQ(fe.settings.volume, 35);
    std::filesystem::remove(fe.settings_path);
    ASSERT_TRUE(save_settings());
    log_close();
    // The search starts at the "]" that ends the time stamp, so the time itself is not compared.
    EXPECT_NE(read_text(log).find("] could not write settings to " + f.dir.file("settings.ini") + " (Is a directory)\n"),
              std::string::npos);
    EXPECT_NE(read_text(fe.settings_path).find("\nvolume = 35\n"), std::string::npos);
}

// Many keys over interleaved sections: each found by its section and key, a second setting of
// one replaces it in place, and the saved file gathers each section in order of first sight.
TEST(FeIni, ManyKeysKeepTheirPlacesAndAreFound) {
    settings_fixture f;
    IniStore s{};
    // Key k goes to section k % 37, so neighbouring keys never share a section and each section's
    // entries lie scattered through the store.
    constexpr int keys = 30000, sections = 37;
    const auto name = [](char letter, int n) {
        char text[16];
        std::snprintf(text, sizeof text, "%c%d", letter, n);
        return std::string(text);
    };
    const auto section_of = [&](int k) { return name('s', k % sections); };
    for (int k = 0; k < keys; k++)
        ASSERT_EQ(s.set(section_of(k).c_str(), name('k', k).c_str(), std::to_string(k).c_str()), 1);
    // The same key name under another section is another entry; a repeat replaces.
    ASSERT_EQ(s.set("other", "k5", "elsewhere"), 1);
    // 5 % 37 is 5, so this is the entry the loop made; the k5 under "other" must not change with
    // it.
    ASSERT_EQ(s.set("s5", "k5", "replaced"), 1);
    // A value taken from the store itself, set back.
    ASSERT_EQ(s.set("s7", "k7", s.get("s7", "k7")), 1);
    // 30,000 from the loop and one for "other"; the two repeated settings add nothing.
    EXPECT_EQ(s.count, keys + 1);
    for (int k = 0; k < keys; k++) {
        const char* v = s.get(section_of(k).c_str(), name('k', k).c_str());
        ASSERT_NE(v, nullptr) << k;
        if (k != 5) {
            ASSERT_STREQ(v, std::to_string(k).c_str()) << k;
        }
    }
    EXPECT_STREQ(s.get("s5", "k5"), "replaced");
    EXPECT_STREQ(s.get("other", "k5"), "elsewhere");
    EXPECT_EQ(s.get("s6", "k5"), nullptr);
    // "k" is only the beginning of stored names; a lookup must match the whole key.
    EXPECT_EQ(s.get("s5", "k"), nullptr);
    EXPECT_EQ(s.get("", ""), nullptr);

    ASSERT_EQ(s.save(fe.settings_path), 1);
    IniStore again{};
    ASSERT_EQ(again.load(fe.settings_path), 1);
    // Checked before the walk below, which indexes entries directly and relies on there being that
    // many.
    ASSERT_EQ(again.count, s.count);
    // Section by section in order of first sight, each in store order: s0's keys 0, 37, 74...,
    // then s1's, ..., then "other".
    int at = 0;
    // at runs on across both loops, ending at 30,000, the index of the one entry left, "other".
    for (int sec = 0; sec < sections; sec++)
        for (int k = sec; k < keys; k += sections, at++) {
            ASSERT_EQ(std::string(again.entries[at].section), section_of(k)) << at;
            ASSERT_EQ(std::string(again.entries[at].key), name('k', k)) << at;
        }
    EXPECT_STREQ(again.entries[at].section, "other");
    again.clear();
    s.clear();
    // A cleared store still answers lookups, and finds nothing.
    EXPECT_EQ(s.get("s0", "k0"), nullptr);
}
