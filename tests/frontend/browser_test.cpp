// The ROM browser's listing over a temporary folder tree: order, filter, values, going up, the
// start folder and what leaving the page keeps.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fake_game.h"
#include "frontend/browser.h"
#include "frontend/frontend_state.h"
#include "frontend/menu.h"
#include "frontend/menu_pages.h"
#include "frontend/settings.h"
#include "support/fe_harness.h"
#include "support/page_driver.h"

namespace fs = std::filesystem;

namespace {
// Checks the ROM browser against real folders made under a temporary directory, calling the
// listing functions directly and, in the last test, driving the whole page. The frontend keeps its
// listing, menu stack and settings in the global fe, so this fixture puts fe in a known state
// first and clears what a test left there afterwards. HOME and settings.ini both point into the
// temporary tree, so fallbacks to HOME and saved folders stay inside it. A test builds its
// folders, lists one, then reads fe or shown_rows.
struct browser_fixture {
    temp_dir dir;
    std::string old_home;
    bool had_home = false;
    browser_fixture() {
        fe_bare_state(fake_game_descriptor());  // rom_archive "fake.zip"
        if (const char* h = std::getenv("HOME")) {
            // Copied at once, because the pointer from getenv need not stay valid after the setenv
            // below.
            old_home = h;
            had_home = true;
        }
        setenv("HOME", dir.path.c_str(), 1);
        std::snprintf(fe.settings_path, sizeof fe.settings_path, "%s", dir.file("settings.ini").c_str());
        fe.menu_open = 1;
        // RomSelection lies on top of Main, as if opened from it. Leaving the browser then brings
        // the depth from 2 to 1, and a ROM that loads returns to Main.
        fe.menu_stack[0] = MenuPage::Main;
        fe.menu_stack[1] = MenuPage::RomSelection;
        fe.menu_depth = 2;
    }
    ~browser_fixture() {
        // fe outlives the fixture: a listing or a remembered browse_dir left here would be seen by
        // the next test. The temporary folder itself goes after this body, when the member dir is
        // destroyed.
        free_browser_listing();
        fe.ini.clear();
        // An unset HOME is told apart from an empty one, so that it is unset again rather than set
        // to nothing.
        if (had_home)
            setenv("HOME", old_home.c_str(), 1);
        else
            unsetenv("HOME");
    }
    // Makes missing parents as well, so "one/two" needs one call, and returns the full path. A
    // folder that already exists is no error.
    std::string folder(const std::string& rel) {
        fs::create_directories(dir.file(rel));
        return dir.file(rel);
    }
    void file(const std::string& rel, const std::string& text = "x") { write_text(dir.file(rel), text); }
};

// The rows the page shows for the current listing: "label|value".
std::vector<std::string> shown_rows() {
    // Applies the page's filter to the stored entries on each call, so the result can be shorter
    // than browser_count and follows fe.browser_show_all without a new listing.
    std::vector<std::string> rows;
    for (int i = 0; i < fe.browser_count; ++i) {
        const DirEntry& e = fe.browser_entries[i];
        if (!browser_lists(e)) continue;
        char label[600];
        browser_entry_label(e, label, sizeof label);
        rows.push_back(std::string(label) + "|" + browser_entry_value(e));
    }
    return rows;
}
}  // namespace

TEST(FeBrowser, FoldersFirstZipFilterAndValues) {
    browser_fixture f;
    const std::string roms = f.folder("roms");
    f.folder("roms/b_dir");
    f.folder("roms/A_dir");
    f.folder("roms/.hidden_dir");
    // The names mix cases and near misses: c.Zip and GAME.ZIP must pass the filter, x.zipx must
    // not, and dot files must stay out even when all files are shown.
    for (const char* name : {"GAME.ZIP", "fake.zip", "game.7z", ".hidden.zip", "readme.txt", "c.Zip", "x.zipx"})
        f.file(std::string("roms/") + name);

    list_browser_folder(roms.c_str());
    EXPECT_STREQ(fe.browse_dir, roms.c_str());
    EXPECT_EQ(fe.browser_locations_mode, 0);
    // Within folders and within files the order ignores case: by byte value GAME.ZIP would come
    // before c.Zip and fake.zip. Only the archive with the game's own name gets "expected name".
    const std::vector<std::string> zips = {"A_dir/|folder", "b_dir/|folder", "c.Zip|zip",
                                           "fake.zip|expected name", "GAME.ZIP|zip"};
    EXPECT_EQ(shown_rows(), zips);

    // Only the flag changes and the folder is not listed again, so the entries must already hold
    // the files the filter hid. Files that are not zips have an empty value.
    fe.browser_show_all = 1;
    const std::vector<std::string> all = {"A_dir/|folder", "b_dir/|folder", "c.Zip|zip", "fake.zip|expected name",
                                          "game.7z|", "GAME.ZIP|zip", "readme.txt|", "x.zipx|"};
    EXPECT_EQ(shown_rows(), all);

    char rom[FE_PATH_MAX];
    ASSERT_TRUE(browser_folder_rom(rom, sizeof rom));
    EXPECT_EQ(std::string(rom), roms + "/fake.zip");
}

TEST(FeBrowser, FolderRomNeedsTheExactNameOfARegularFile) {
    browser_fixture f;
    const std::string a = f.folder("a");
    // Differs from the expected fake.zip only in case. The filter accepts any case, but the
    // folder's ROM has to match exactly.
    f.file("a/FAKE.ZIP");
    const std::string b = f.folder("b");
    f.folder("b/fake.zip");  // a folder of that name is no ROM
    char rom[FE_PATH_MAX];
    for (const std::string& folder : {a, b}) {
        list_browser_folder(folder.c_str());
        EXPECT_FALSE(browser_folder_rom(rom, sizeof rom)) << folder;
    }
}

TEST(FeBrowser, UnreadableFolderToastsAndKeepsAnEmptyListing) {
    browser_fixture f;
    const std::string gone = f.dir.file("missing");
    list_browser_folder(gone.c_str());
    EXPECT_EQ(std::string(fe.toast_text), "Cannot open " + gone);
    EXPECT_STREQ(fe.browse_dir, gone.c_str());
    EXPECT_EQ(fe.browser_count, 0);
    EXPECT_NE(fe.browser_entries, nullptr);  // a listing exists, so the page does not start over

    // Up from there still works.
    browser_go_up();
    // The parent comes from the stored path, <temp>/missing to <temp>, so it does not matter that
    // the folder could not be read.
    EXPECT_STREQ(fe.browse_dir, f.dir.path.c_str());
    EXPECT_EQ(fe.browser_locations_mode, 0);
}

TEST(FeBrowser, UpFromTheRootShowsTheLocations) {
    browser_fixture f;
    const std::string deep = f.folder("one/two");
    list_browser_folder(deep.c_str());
    // Any row other than 0 would do; it makes the cursor's reset on going up visible.
    fe.menu_cursor[static_cast<int>(MenuPage::RomSelection)] = 5;
    browser_go_up();
    EXPECT_EQ(std::string(fe.browse_dir), f.dir.file("one"));
    EXPECT_EQ(fe.menu_cursor[static_cast<int>(MenuPage::RomSelection)], 0);

    // The root has no parent, so going up from it switches to the list of locations instead of
    // another folder.
    list_browser_folder("/");
    browser_go_up();
    ASSERT_EQ(fe.browser_locations_mode, 1);
    ASSERT_GE(fe.browser_count, 2);
    EXPECT_STREQ(fe.browser_entries[0].name, f.dir.path.c_str());  // HOME first
    EXPECT_STREQ(fe.browser_entries[1].name, "/");
    char label[600];
    browser_entry_label(fe.browser_entries[1], label, sizeof label);
    // A folder's label is its name plus a slash, and this location's name is already "/".
    EXPECT_STREQ(label, "//");
    EXPECT_STREQ(browser_entry_value(fe.browser_entries[1]), "folder");
    char rom[FE_PATH_MAX];
    // The locations are not the contents of one folder, so there is no folder ROM to offer.
    EXPECT_FALSE(browser_folder_rom(rom, sizeof rom));

    // In locations mode "up" does nothing; a location's name is its full path.
    const int count = fe.browser_count;
    browser_go_up();
    EXPECT_EQ(fe.browser_locations_mode, 1);
    EXPECT_EQ(fe.browser_count, count);
    browser_open_entry(fe.browser_entries[0]);
    EXPECT_EQ(fe.browser_locations_mode, 0);
    EXPECT_STREQ(fe.browse_dir, f.dir.path.c_str());
}

TEST(FeBrowser, StartFolderAndLeavingRemembersIt) {
    browser_fixture f;
    const std::string deep = f.folder("games/deep");
    const std::string roms = f.folder("roms");
    f.file("roms/fake.zip");
    std::snprintf(fe.rom_path, sizeof fe.rom_path, "%s/fake.zip", roms.c_str());
    fe.rom_loaded = 1;  // settings.ini remembers only a ROM that loaded

    // Nothing remembered: the ROM's folder.
    open_browser_start_folder();
    // The start folder is rom_path without its file name.
    EXPECT_STREQ(fe.browse_dir, roms.c_str());

    // A folder opened, then the page left: settings.ini keeps it and the next visit starts there.
    DirEntry games{};
    // An entry built by hand is enough: opening it joins its name to browse_dir, so "deep" under
    // games gives games/deep.
    std::snprintf(games.name, sizeof games.name, "deep");
    games.is_folder = 1;
    list_browser_folder(f.dir.file("games").c_str());
    browser_open_entry(games);
    EXPECT_STREQ(fe.browse_dir, deep.c_str());
    leave_rom_browser();
    EXPECT_EQ(fe.browser_entries, nullptr);
    EXPECT_EQ(fe.menu_depth, 1);
    EXPECT_NE(read_text(fe.settings_path).find("browse_dir = " + deep + "\n"), std::string::npos);

    // Stands in for a new start of the program. With browse_dir and the ini data emptied, the
    // folder can come back only through read_settings from the file.
    fe.browse_dir[0] = '\0';
    fe.ini.clear();
    read_settings();
    open_browser_start_folder();
    EXPECT_STREQ(fe.browse_dir, deep.c_str());

    // The remembered folder deleted: the ROM's folder again; without a ROM path, HOME.
    fs::remove_all(deep);
    open_browser_start_folder();
    EXPECT_STREQ(fe.browse_dir, roms.c_str());
    fe.rom_path[0] = '\0';
    fs::remove_all(deep);
    // The step before left browse_dir at roms, which still exists and would be used again. Naming
    // the deleted folder once more forces the search past it, and with rom_path empty it ends at
    // HOME.
    std::snprintf(fe.browse_dir, sizeof fe.browse_dir, "%s", deep.c_str());
    open_browser_start_folder();
    EXPECT_STREQ(fe.browse_dir, f.dir.path.c_str());
}

TEST(FeBrowser, PickingAFileGoesThroughTheRomCheck) {
    browser_fixture f;
    const std::string roms = f.folder("roms");
    f.file("roms/bad.zip", "not a rom");
    f.file("roms/good.zip", fake_rom_magic);
    list_browser_folder(roms.c_str());
    // With no folders in the listing, the sorted files are bad.zip at 0 and good.zip at 1, which
    // the picks below rely on.
    ASSERT_EQ(fe.browser_count, 2);

    browser_open_entry(fe.browser_entries[0]);  // bad.zip
    EXPECT_EQ(top_page(), MenuPage::Message);
    EXPECT_STREQ(fe.message_title, "ROM not usable");
    // The refusal pushed a message page; it has to go so that the second pick starts from the
    // browser again.
    pop_page();

    browser_open_entry(fe.browser_entries[1]);  // good.zip
    EXPECT_EQ(fe.rom_loaded, 1);
    EXPECT_EQ(std::string(fe.rom_path), roms + "/good.zip");
    EXPECT_STREQ(fe.toast_text, "ROM ready: good.zip");
    EXPECT_EQ(top_page(), MenuPage::Main);
}

TEST(FeBrowserPage, RowsActivationsAndLeaving) {
    page_driver d(MenuPage::RomSelection, page_rom_selection);
    const std::string old_home = std::getenv("HOME") ? std::getenv("HOME") : "";
    setenv("HOME", d.dir.path.c_str(), 1);
    const std::string roms = d.dir.file("roms");
    fs::create_directories(roms + "/sub");
    for (const char* name : {"fake.zip", "GAME.ZIP", "notes.txt"}) write_text(roms + "/" + name, "x");
    // A remembered folder that exists wins over HOME, so the page starts in roms.
    std::snprintf(fe.browse_dir, sizeof fe.browse_dir, "%s", roms.c_str());

    auto labels = [&] {
        std::vector<std::string> out;
        for (const auto& r : d.rows()) out.push_back(r.label + "=" + r.value);
        return out;
    };
    // Three fixed rows come before the entries here. The one for the folder's ROM is present
    // because roms holds fake.zip.
    const std::vector<std::string> zips = {".. (parent folder)=", "Use this folder's ROM=fake.zip", "Show=ZIP archives",
                                           "sub/=folder", "fake.zip=expected name", "GAME.ZIP=zip"};
    EXPECT_EQ(labels(), zips);
    EXPECT_EQ(d.row("Use this folder's ROM").help, roms + "/fake.zip");
    EXPECT_EQ(d.row(".. (parent folder)").help, "Go up one level.");

    d.enter("Show");
    EXPECT_EQ(d.row("Show").value, "All files");
    EXPECT_EQ(d.row("notes.txt").value, "");

    // Entering a folder ends the pass at that row; the next pass lists it.
    d.enter("sub/");
    // The rows up to and including sub/ are the parent, the folder's ROM, Show and sub/ itself,
    // which makes 4.
    EXPECT_EQ(fe.row_count, 4);
    EXPECT_EQ(std::string(fe.browse_dir), roms + "/sub");
    // The empty sub folder has no fake.zip, so that row is gone, while Show keeps its choice from
    // one folder to the next.
    EXPECT_EQ(labels(), (std::vector<std::string>{".. (parent folder)=", "Show=All files"}));
    d.enter(".. (parent folder)");
    // The parent row is the first one, so the pass ends after a single row.
    EXPECT_EQ(fe.row_count, 1);
    EXPECT_EQ(std::string(fe.browse_dir), roms);

    d.back();
    EXPECT_EQ(fe.menu_depth, 1);
    EXPECT_EQ(fe.browser_entries, nullptr);
    EXPECT_NE(read_text(fe.settings_path).find("browse_dir = " + roms + "\n"), std::string::npos);
    setenv("HOME", old_home.c_str(), 1);
}
