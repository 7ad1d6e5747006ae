/*
 * Lets the player walk folders and pick a ROM archive, on a page that draws its rows and handles
 * their input in the same pass. The state lives in fe: the listing, its count, the folder shown
 * and a flag for the list of locations above the root. An activated row can replace the listing or
 * hand a path to choose_rom. A null listing outside locations mode means a first visit, so the
 * functions that fill it leave an allocation even when there is nothing to show.
 */
#include "frontend/browser.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>

#include "frontend/frontend_state.h"
#include "frontend/lifecycle.h"
#include "frontend/menu.h"
#include "frontend/menu_pages.h"
#include "frontend/page_rows.h"
#include "frontend/settings.h"

// The length test keeps name + n - 4 inside the string.
bool has_zip_extension(const char* name) {
    const size_t n = std::strlen(name);
    return n >= 4 && strcasecmp(name + n - 4, ".zip") == 0;
}

bool browser_lists(const DirEntry& entry) {
    return entry.is_folder || fe.browser_show_all || has_zip_extension(entry.name);
}

// The expected name is tested before the extension, and in exact case, so the game's own archive
// is not labelled merely "zip".
const char* browser_entry_value(const DirEntry& entry) {
    if (entry.is_folder) return "folder";
    if (fe.game->rom_archive && std::strcmp(entry.name, fe.game->rom_archive) == 0) return "expected name";
    if (has_zip_extension(entry.name)) return "zip";
    return "";
}

void browser_entry_label(const DirEntry& entry, char* out, size_t capacity) {
    format_text(out, capacity, "%s%s", entry.name, entry.is_folder ? "/" : "");
}

// Entries are released with free, so whatever fills the listing must allocate to match. References
// into it dangle afterwards.
void free_browser_listing() {
    std::free(fe.browser_entries);
    fe.browser_entries = nullptr;
    fe.browser_count = 0;
}

// A failed listing still leaves an (empty) listing behind, so the page does not take the failure
// for a first visit and retry the start folder on every pass.
static void keep_empty_listing() {
    fe.browser_entries = static_cast<DirEntry*>(std::calloc(1, sizeof(DirEntry)));
    fe.browser_count = 0;
}

void list_browser_folder(const char* path) {
    char folder[FE_PATH_MAX];
    copy_text(folder, sizeof folder, path);  // path may be browse_dir itself or point into the listing
    free_browser_listing();
    fe.browser_locations_mode = 0;
    copy_text(fe.browse_dir, sizeof fe.browse_dir, folder);
    DirEntry* entries = nullptr;
    const int count = list_directory(folder, &entries);
    if (count < 0) {
        std::free(entries);
        keep_empty_listing();
        show_toast_naming("Cannot open ", folder);
        return;
    }
    fe.browser_entries = entries;
    fe.browser_count = count;
    if (!entries) keep_empty_listing();
}

// list_browser_folder leaves the cursor alone, so its callers reset it here; otherwise it would
// keep its row from the previous listing.
static void reset_browser_cursor() {
    const int page = static_cast<int>(MenuPage::RomSelection);
    fe.menu_cursor[page] = 0;
    fe.menu_scroll[page] = 0;
}

void open_browser_start_folder() {
    char start[FE_PATH_MAX] = "";
    if (fe.browse_dir[0] && is_directory(fe.browse_dir))
        copy_text(start, sizeof start, fe.browse_dir);
    else if (fe.rom_path[0])
        path_parent(fe.rom_path, start, sizeof start);
    // HOME is the last resort; if it is unset, start is listed as it stands, even when empty.
    if (!start[0] || !is_directory(start)) {
        if (const char* home = std::getenv("HOME")) copy_text(start, sizeof start, home);
    }
    list_browser_folder(start);
    reset_browser_cursor();
}

void browser_go_up() {
    if (fe.browser_locations_mode) return;
    char parent[FE_PATH_MAX];
    path_parent(fe.browse_dir, parent, sizeof parent);
    // An empty parent, or one equal to the folder shown, is taken to mean the root. browse_dir
    // then keeps its value while the locations are shown, so that folder is still the remembered
    // one on the next visit.
    if (parent[0] && std::strcmp(parent, fe.browse_dir) != 0) {
        list_browser_folder(parent);
    } else {
        free_browser_listing();
        DirEntry* entries = nullptr;
        const int count = browser_locations(&entries);
        fe.browser_entries = entries;
        fe.browser_count = count < 0 ? 0 : count;
        if (!fe.browser_entries) keep_empty_listing();
        fe.browser_locations_mode = 1;
    }
    reset_browser_cursor();
}

// out may be written even when the result is false, so callers should use it only after true.
bool browser_folder_rom(char* out, size_t capacity) {
    if (fe.browser_locations_mode || !fe.game->rom_archive || !fe.game->rom_archive[0]) return false;
    return path_join(out, capacity, fe.browse_dir, fe.game->rom_archive) && is_regular_file(out);
}

bool browser_entry_path(const DirEntry& entry, char* out, size_t capacity) {
    if (fe.browser_locations_mode) {
        copy_text(out, capacity, entry.name);
        return std::strlen(entry.name) < capacity;
    }
    return path_join(out, capacity, fe.browse_dir, entry.name);
}

// The path is built first because the page passes an entry inside the listing, which
// list_browser_folder frees; entry must not be read after that call.
void browser_open_entry(const DirEntry& entry) {
    char path[FE_PATH_MAX];
    if (!browser_entry_path(entry, path, sizeof path)) {
        show_toast_naming("Cannot open ", entry.name);  // a path cut short would name another file
        return;
    }
    if (entry.is_folder) {
        list_browser_folder(path);
        reset_browser_cursor();
    } else {
        choose_rom(path);
    }
}

void leave_rom_browser() {
    free_browser_listing();
    fe.browser_locations_mode = 0;
    save_settings();
    pop_page();
}

void page_rom_selection() {
    if (!fe.browser_entries && !fe.browser_locations_mode) open_browser_start_folder();
    begin_page("ROM Selection", fe.browser_locations_mode ? "Drives and locations" : fe.browse_dir);

    // After an activation the listing may have changed under the loop, so the pass ends there.
    bool acted = false;
    if (action_row(fe.browser_locations_mode ? "(locations)" : ".. (parent folder)", true, "Go up one level.")) {
        browser_go_up();
        acted = true;
    }
    char rom[FE_PATH_MAX];
    if (!acted && browser_folder_rom(rom, sizeof rom) &&
        menu_row("Use this folder's ROM", fe.game->rom_archive, true, nullptr, rom)) {
        choose_rom(rom);
        acted = true;
    }
    // The toggle does not set acted: it changes the filter, not the listing, so the rows below
    // follow the new choice in the same pass.
    if (!acted && menu_row("Show", fe.browser_show_all ? "All files" : "ZIP archives", true, nullptr,
                           "Toggle between ZIP archives only and every file."))
        fe.browser_show_all = !fe.browser_show_all;
    // acted is tested before each entry because opening one may free the array being walked.
    for (int i = 0; !acted && i < fe.browser_count; ++i) {
        const DirEntry& entry = fe.browser_entries[i];
        if (!browser_lists(entry)) continue;
        char label[sizeof entry.name + 2];
        browser_entry_label(entry, label, sizeof label);
        const char* value = browser_entry_value(entry);
        if (menu_row(label, value[0] ? value : nullptr, true, nullptr, nullptr)) {
            browser_open_entry(entry);
            acted = true;
        }
    }
    end_page();
    // Back is ignored in a pass where a row acted, since the page's state has already changed.
    if (!acted && fe.menu_input.back) leave_rom_browser();
}
