// The ROM Selection page's listing: one folder at a time, or the list of starting locations above
// the root. The page itself draws these rows; the logic here keeps fe.browse_dir and the listing.
#pragma once

#include <cstddef>

#include "frontend/files.h"

// True when a name ends in ".zip", letters in any case.
bool has_zip_extension(const char* name);
// Folders always; files only ZIP archives unless every file is shown.
bool browser_lists(const DirEntry& entry);
// "folder", "expected name", "zip", or the empty text.
const char* browser_entry_value(const DirEntry& entry);
// The row label: the name, with "/" after a folder's.
void browser_entry_label(const DirEntry& entry, char* out, size_t capacity);

void free_browser_listing();
// Drops the old listing, leaves locations mode, makes path the shown folder and lists it. An
// unreadable folder gives an empty listing and the toast "Cannot open %s".
void list_browser_folder(const char* path);
// Entering the page: the remembered folder, else the ROM's folder, else HOME.
void open_browser_start_folder();
// Row 1: the parent folder, or the location list from the root. Nothing in locations mode.
void browser_go_up();
// When the shown folder holds a regular file named like the game's ROM archive: true, its path in out.
bool browser_folder_rom(char* out, size_t capacity);
// An entry's full path: in locations mode the name already is one.
bool browser_entry_path(const DirEntry& entry, char* out, size_t capacity);
// A folder entry is listed; a file goes to choose_rom.
void browser_open_entry(const DirEntry& entry);
// Leaving the page: the listing freed, the settings written (browse_dir with them), the page popped.
void leave_rom_browser();
