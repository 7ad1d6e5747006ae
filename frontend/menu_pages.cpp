// The pages through which a user starts, pauses, saves and loads a game, and the About page.
#include "frontend/menu_pages.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "frontend/draw.h"
#include "frontend/file_actions.h"
#include "frontend/files.h"
#include "frontend/font.h"
#include "frontend/lifecycle.h"
#include "frontend/menu.h"
#include "frontend/page_rows.h"
#include "frontend/states.h"

namespace {

// Zero in the feature table takes the slot rows out of both menus, since page_main and page_quick
// ask here before declaring them.
bool save_states_on() { return fe.features[static_cast<int>(Feature::save_states)] != 0; }

// The picture's display aspect as shown, turned by the rotation setting.
double shown_aspect() {
    // fit_box divides by the aspect and the next line inverts it, so a missing game or an aspect
    // of zero or less falls back to 4:3.
    const double a = fe.game && fe.game->display_aspect > 0 ? fe.game->display_aspect : 4.0 / 3.0;
    // An odd rotation is a quarter turn one way or the other, which swaps the sides: an aspect of
    // 2.0 becomes 0.5.
    return fe.settings.rotation & 1 ? 1.0 / a : a;
}

// The largest box of aspect a inside d x e, placed at (x0, y0) and centred in that space.
SDL_Rect fit_box(int x0, int y0, int d, int e, double a) {
    SDL_Rect box;
    // Compares the space's height with the height its full width would need. With d = 800, e = 300
    // and a = 2.0 the full width needs 400, so the height rules: the box is 600 x 300 and sits 100
    // pixels in from x0.
    if (e < static_cast<int>(d / a)) {
        box.h = e;
        box.w = static_cast<int>(e * a);
    } else {
        box.w = d;
        box.h = static_cast<int>(d / a);
    }
    box.x = x0 + (d - box.w) / 2;
    box.y = y0 + (e - box.h) / 2;
    return box;
}

// Fills a rounded panel reaching 6% of the UI scale past the box on each side. It covers the box
// too, so it has to be drawn before the picture.
void draw_frame(const SDL_Rect& box) {
    const int u = fe.ui_scale;
    const int m = u * 6 / 100;
    fill_rounded_rect(fe.renderer, box.x - m, box.y - m, box.w + 2 * m, box.h + 2 * m, u / 10, 0x1e222eff);
}

// A texture turned by the rotation setting, stretched over the box.
void draw_turned(SDL_Texture* texture, const SDL_Rect& box) {
    // SDL keeps the colour modulation with the texture, so it is set back to white here to draw
    // the picture in its own colours.
    SDL_SetTextureColorMod(texture, 255, 255, 255);
    const int rotation = fe.settings.rotation & 3;
    SDL_Rect dst = box;
    // SDL turns the picture after stretching it over dst, so for a quarter turn dst takes the
    // box's sides swapped around the same centre. A 300 x 400 box at (0, 0) gives a 400 x 300 dst
    // at (-50, 50), which covers the box once turned.
    if (rotation & 1) {
        dst.w = box.h;
        dst.h = box.w;
        dst.x = box.x + (box.w - dst.w) / 2;
        dst.y = box.y + (box.h - dst.h) / 2;
    }
    // The null centre makes SDL turn about the middle of dst, which the placement above relies on.
    // Angles run clockwise in steps of 90 degrees.
    SDL_RenderCopyEx(fe.renderer, texture, nullptr, &dst, rotation * 90.0, nullptr, SDL_FLIP_NONE);
}

}  // namespace

// Gives the preview's place right of the rows, or an empty box when there is neither a ROM nor a
// game or the space is too small. Callers have to test the width before drawing.
SDL_Rect main_preview_box() {
    const int u = fe.ui_scale;
    const int w = fe.output_width, h = fe.output_height;
    const int x0 = preview_left(w / 2);
    // In a 1280 x 760 window with scale 100 and rows that do not push the edge right, x0 is 640, d
    // is 592 and e is 510. A 4:3 picture then gets 592 x 444.
    const int d = w - u * 48 / 100 - x0;
    const int e = h - u * 110 / 100 - u * 140 / 100;
    if (d < 2 * u || e < u * 150 / 100 || !(fe.rom_loaded || fe.game_running)) return SDL_Rect{0, 0, 0, 0};
    return fit_box(x0, u * 140 / 100, d, e, shown_aspect());
}

// Works like main_preview_box, but starts at 52% of the width and needs no ROM or game. The space
// kept free below the box leaves room for the caption slot_preview draws there.
SDL_Rect slot_preview_box() {
    const int u = fe.ui_scale;
    const int w = fe.output_width, h = fe.output_height;
    const int x0 = preview_left(w * 52 / 100), y0 = u * 150 / 100;
    const int d = w - u * 60 / 100 - x0, e = h - u * 160 / 100 - y0;
    if (d < 2 * u || e <= 0) return SDL_Rect{0, 0, 0, 0};
    return fit_box(x0, y0, d, e, shown_aspect());
}

namespace {

void main_preview() {
    const int u = fe.ui_scale;
    const SDL_Rect box = main_preview_box();
    if (box.w <= 0) return;
    draw_frame(box);
    // The live picture needs both a running game and its texture; in any other case the panel with
    // the ROM's file name stands in for it.
    if (fe.game_running && fe.picture.game_texture) {
        draw_turned(fe.picture.game_texture, box);
        return;
    }
    fill_rect(fe.renderer, box.x, box.y, box.w, box.h, 0x0a0c12ff);
    const int cx = box.x + box.w / 2, cy = box.y + box.h / 2;
    draw_text(fe.renderer, "Ready", cx, cy - u / 5, u * 30 / 100, 0xc8ccd6ff, align_centre);
    draw_text(fe.renderer, path_file_name(fe.rom_path), cx, cy + u / 5, u * 18 / 100, 0x828896ff, align_centre);
}

// The Save and Load pages' value text of a slot.
void slot_value(const SlotInfo& s, char* out, size_t cap) {
    if (!s.exists) {
        copy_text(out, cap, "Empty");
    } else if (!s.valid) {
        copy_text(out, cap, "Unusable");
    } else {
        const time_t t = static_cast<time_t>(s.saved_time);
        struct tm local;
        // strftime returns 0 when the text does not fit and leaves the buffer's contents
        // undefined, so that case, like a failed time conversion, has to go on to write "?".
        if (localtime_r(&t, &local) && std::strftime(out, cap, "%Y-%m-%d %H:%M", &local) > 0) return;
        copy_text(out, cap, "?");
    }
}

// Slot 0 is the autosave and goes by name. The others go by number, with a star on the current
// one: when fe.slot is 3, slot 3 reads "Slot 3  *".
void slot_label(int m, char* out, size_t cap) {
    if (m == 0)
        copy_text(out, cap, "Autosave");
    else
        std::snprintf(out, cap, "Slot %d%s", m, m == fe.slot ? "  *" : "");
}

void slot_preview(int m) {
    // The index comes from the menu cursor, so it is checked against the slot array before use; a
    // row outside it shows no preview.
    if (m < 0 || m >= FE_SLOT_COUNT) return;
    const SlotInfo& s = fe.slots[m];
    SDL_Renderer* r = fe.renderer;
    const int u = fe.ui_scale;
    const SDL_Rect box = slot_preview_box();
    if (box.w <= 0) return;
    // The same left edge slot_preview_box starts from. The caption is aligned to it and not to
    // box.x, which lies further right when a narrow picture is centred in the space.
    const int x0 = preview_left(fe.output_width * 52 / 100);
    draw_frame(box);
    if (s.valid && s.thumbnail) {
        draw_turned(s.thumbnail, box);
    } else {
        fill_rect(r, box.x, box.y, box.w, box.h, 0x0a0c12ff);
        draw_text(r, s.exists ? "Unusable" : "Empty", box.x + box.w / 2, box.y + box.h / 2 - u * 16 / 100,
                  u * 28 / 100, 0x787e8cff, align_centre);
    }
    // A valid slot gets its time and frame count as caption, an unusable one its error text, and
    // an empty one nothing.
    if (s.valid) {
        char when[64];
        slot_value(s, when, sizeof when);
        char line[128];
        std::snprintf(line, sizeof line, "%s   -   %u frames played", when, s.frame_counter);
        draw_text(r, line, x0, box.y + box.h + u / 5, u / 5, 0xbec2ceff, align_left);
    } else if (s.exists) {
        draw_text(r, s.error, x0, box.y + box.h + u / 5, u * 18 / 100, 0xffa078ff, align_left);
    }
}

}  // namespace

void page_main() {
    const bool running = fe.game_running != 0;
    const bool rom = fe.rom_loaded != 0;
    const bool states = save_states_on();
    // The slots belong to the loaded ROM's fingerprint; without one there is nothing to list.
    if (fe.slots_dirty && rom) scan_slots();

    // The game pointer can be null here, so the subtitle falls back to an empty text.
    begin_page("Main Menu", fe.game ? fe.game->subtitle : "");
    if (running && action_row("Resume", true, "Return to the game in progress.")) close_menu();
    if (action_row(running ? "Start New Game" : "Start Game", rom,
                   rom ? "Power on the board and start from the beginning." : "Select a ROM set first.")) {
        // Only a running game has progress to lose, so only then is the start put to a question;
        // otherwise the game starts at once and the menu closes.
        if (running) {
            show_confirm(ConfirmAction::NewGame, 0,
                         "Start a new game? Unsaved progress in the current game will be lost.");
        } else {
            start_game();
            close_menu();
        }
    }
    if (states) {
        const bool autosave = fe.slots[0].valid != 0;
        // The rom test is needed beside the autosave flag: without a ROM the scan above is
        // skipped, so the flag says nothing about a game that could be continued.
        if (menu_row("Continue", autosave ? "Autosave" : "none", autosave && rom, nullptr,
                     "Resume from the automatic save made when you last left a game.")) {
            if (running)
                show_confirm(ConfirmAction::LoadSlot, 0, "Continue from the autosave? Unsaved progress will be lost.");
            else if (load_slot(0))
                close_menu();
        }
        if (action_row("Load State", rom, "Pick one of the save-state slots."))
            push_page(MenuPage::Load);
        // The row is declared only while a game runs, as there is no state to save otherwise. The
        // rows below it move up by one when it is absent.
        if (running && action_row("Save State", true, "Save the current game to a slot."))
            push_page(MenuPage::Save);
    }
    if (menu_row("ROM Selection", rom ? path_file_name(fe.rom_path) : "not set", true, nullptr,
                 rom ? fe.rom_path : "Choose the ROM archive to play."))
        push_page(MenuPage::RomSelection);
    if (action_row("Display Settings", true, "Scaling, filtering, CRT effects, colour and borders."))
        push_page(MenuPage::Display);
    if (action_row("Audio Settings", true, "Volume, output device and latency."))
        push_page(MenuPage::Audio);
    if (action_row("Controller Settings", true, "Keyboard and controller mappings for both players."))
        push_page(MenuPage::Controls);
    if (action_row("Gameplay Settings", true, "Cabinet DIP switches: difficulty, lives, coinage."))
        push_page(MenuPage::Gameplay);
    if (action_row("Gadgets", true, "On-screen panels: score, FPS, frame time, input display."))
        push_page(MenuPage::Gadgets);
    if (action_row("Extras", true, "Rewind, input movies, screenshots and folders."))
        push_page(MenuPage::Extras);
    if (action_row("About", true, "Version, credits and licences.")) push_page(MenuPage::About);
    if (action_row("Exit", true, "Quit to the desktop.")) {
        if (running)
            show_confirm(ConfirmAction::ExitGame, 0, "%s",
                         fe.settings.autosave_exit ? "Exit the game? Progress will be autosaved."
                                                   : "Exit the game? Unsaved progress will be lost.");
        else
            fe.quit_requested = 1;
    }
    end_page();
    // A row may have closed the menu or put another page on top earlier in this pass, so both are
    // checked again before Back acts. Without a running game there is nothing to return to, and
    // Back does nothing.
    if (fe.menu_input.back && fe.game_running && fe.menu_open && top_page() == MenuPage::Main) close_menu();

    main_preview();
    // With neither a ROM nor a game main_preview draws nothing, which leaves the right half free
    // for the reason the ROM failed to load.
    if (!fe.rom_loaded && fe.rom_error[0]) {
        const int u = fe.ui_scale;
        const int x = fe.output_width / 2;
        draw_text(fe.renderer, "ROM not ready", x, u * 150 / 100, u * 26 / 100, 0xffa078ff, align_left);
        char shown[sizeof fe.rom_error];
        // The text may run from the middle of the window to a margin of 40% of the scale: 600
        // pixels in a 1280 pixel window at scale 100.
        fit_text(fe.rom_error, u * 18 / 100, fe.output_width - x - u * 40 / 100, false, shown, sizeof shown);
        draw_text(fe.renderer, shown, x, u * 190 / 100, u * 18 / 100, 0xc8c8d2ff, align_left);
    }
}

void page_quick() {
    const bool states = save_states_on();
    begin_page("Paused", fe.movie_label);
    if (action_row("Resume", true, "Return to the game.")) close_menu();
    if (action_row("Restart Game", true, "Reset the board. Unsaved progress is lost."))
        show_confirm(ConfirmAction::RestartGame, 0, "Restart the game? Unsaved progress will be lost.");
    if (states) {
        char slot[32];
        // Both rows show the current slot only as information; activating them opens the slot
        // list, where the choice is made.
        std::snprintf(slot, sizeof slot, "Slot %d", fe.slot);
        if (menu_row("Save State", slot, true, nullptr, "Choose a slot to save to.")) push_page(MenuPage::Save);
        if (menu_row("Load State", slot, true, nullptr, "Choose a slot to load.")) push_page(MenuPage::Load);
    }
    if (action_row("Display Settings", true, nullptr)) push_page(MenuPage::Display);
    if (action_row("Audio Settings", true, nullptr)) push_page(MenuPage::Audio);
    if (action_row("Controller Configuration", true, nullptr)) push_page(MenuPage::Controls);
    if (action_row("Gadgets", true, nullptr)) push_page(MenuPage::Gadgets);
    if (action_row("Extras", true, "Rewind, input movie recording, screenshots."))
        push_page(MenuPage::Extras);
    // Read once so that the row's help and the question it leads to promise the same thing. The
    // Exit row below follows a separate setting, autosave_exit.
    const bool autosave_menu = fe.settings.autosave_menu != 0;
    if (action_row("Return to Main Menu", true,
                   autosave_menu ? "Leaves the game; it is autosaved first." : "Leaves the game without saving."))
        show_confirm(ConfirmAction::ReturnToMainMenu, 0, "%s",
                     autosave_menu ? "Return to the main menu? The game will be autosaved."
                                   : "Return to the main menu? Unsaved progress will be lost.");
    if (action_row("Exit", true, nullptr))
        show_confirm(ConfirmAction::ExitGame, 0, "%s",
                     fe.settings.autosave_exit ? "Exit to the desktop? The game will be autosaved."
                                               : "Exit to the desktop? Unsaved progress will be lost.");
    end_page();
    // The same test as on the main page: Back resumes the game only if no row has closed the menu
    // or opened another page in this pass.
    if (fe.menu_input.back && fe.menu_open && top_page() == MenuPage::Quick) close_menu();
}

// Serves both the Save and the Load page. self names the one being drawn, and comparing it with
// top_page() shows whether an action has already left the page in this pass.
void page_slots(bool save) {
    if (fe.slots_dirty) scan_slots();
    const MenuPage self = save ? MenuPage::Save : MenuPage::Load;
    begin_page(save ? "Save State" : "Load State", "Thumbnails show the moment each slot was saved");
    // Taken before end_page moves the cursor, so the delete request further down hits the row that
    // was highlighted while this pass's rows were declared.
    const int selected = menu_cursor_row();
    for (int m = 0; m < FE_SLOT_COUNT; m++) {
        // The rows act on a copy: an action may rescan the list under them.
        const SlotInfo& s = fe.slots[m];
        char label[32], value[64];
        slot_label(m, label, sizeof label);
        slot_value(s, value, sizeof value);
        // Saving may go to any slot, even an empty or unusable one, while loading needs a valid
        // save.
        const bool enabled = save || s.valid;
        const char* help = s.exists && !s.valid ? s.error : nullptr;
        // The loop goes on after an action so that the remaining rows are still declared and
        // drawn. Once a dialog or another page is on top, or this one is popped, their activation
        // is ignored.
        if (!menu_row(label, value, enabled, nullptr, help) || top_page() != self) continue;
        if (save) {
            if (s.exists) {
                show_confirm(ConfirmAction::SaveSlot, m, "Overwrite slot %d (saved %s)?", m, value);
            } else {
                save_slot(m);
                // The current slot is 1-10: writing the autosave leaves it where it was.
                if (m >= 1) fe.slot = m;
                scan_slots();
                pop_page();
                // The pop has to come first so that top_page() names the page beneath. A save
                // reached from the pause page thus goes straight back to the game, while one
                // reached from the main menu stays in the menu.
                if (fe.menu_open && fe.menu_depth > 0 && top_page() == MenuPage::Quick) close_menu();
            }
        } else if (fe.game_running) {
            // Loading would replace the game in progress, so it asks first; without a running game
            // the slot is loaded at once.
            show_confirm(ConfirmAction::LoadSlot, m, "Load %s? Unsaved progress will be lost.", label);
        } else if (load_slot(m)) {
            // Reached only after a successful load, so a failed one keeps both the current slot
            // and the open menu. Loading the autosave does not make slot 0 current.
            if (m != 0) fe.slot = m;
            close_menu();
        }
    }
    // Starting at 1 keeps the autosave out of reach of deletion. The slot only has to exist, so an
    // unusable save can be removed too, and the page test stops a second dialog opening over one a
    // row has just raised.
    if (fe.menu_open && top_page() == self && fe.menu_input.action == 2 && selected >= 1 &&
        selected < FE_SLOT_COUNT && fe.slots[selected].exists)
        show_confirm(ConfirmAction::DeleteSlot, selected, "Delete slot %d?", selected);
    end_page();
    // Asked again after end_page, so the preview already belongs to the row the cursor has moved
    // to.
    if (fe.menu_open && top_page() == self) slot_preview(menu_cursor_row());
    if (fe.menu_input.back && fe.menu_open && top_page() == self) pop_page();
}

void page_about() {
    SDL_Renderer* r = fe.renderer;
    const int u = fe.ui_scale;
    // The page declares no rows; the pair only supplies the header and the rest of the page
    // protocol, and the text is drawn directly afterwards.
    begin_page("About", "");
    end_page();
    const int x = u * 40 / 100;
    int y = u * 160 / 100;
    const char* text = fe.game && fe.game->about_text ? fe.game->about_text : "";
    while (*text) {
        const char* end = std::strchr(text, '\n');
        const size_t len = end ? size_t(end - text) : std::strlen(text);
        char line[256];
        // A line is cut to the 255 bytes that fit beside the terminator. text still advances by
        // the full length, so the remainder is dropped and not carried to the next line.
        const size_t kept = len < sizeof line - 1 ? len : sizeof line - 1;
        std::memcpy(line, text, kept);
        line[kept] = 0;
        draw_text(r, line, x, y, u * 21 / 100, 0xced2dcff, align_left);
        // Empty lines advance too: in "A\n\nB" the B stands two steps, or 60% of the scale, below
        // the A.
        y += u * 30 / 100;
        text += len;
        if (*text == '\n') text++;
    }
    char line[FE_PATH_MAX + 64];
    // The folder and the profile are paths: each keeps its end within the window.
    const int path_size = u * 18 / 100;
    // The path gets what the window leaves after both margins and the name in front of it. The
    // result goes into the shared line buffer, so it has to be drawn before the next call
    // overwrites it.
    const auto named_path = [&](const char* name, const char* path) {
        char shown[FE_PATH_MAX];
        fit_text(path, path_size, fe.output_width - 2 * x - measure_text(name, path_size), is_absolute_path(path),
                 shown, sizeof shown);
        std::snprintf(line, sizeof line, "%s%s", name, shown);
    };
    named_path("Data folder: ", fe.data_dir);
    draw_text(r, line, x, y + u * 16 / 100, u * 18 / 100, 0x8c92a0ff, align_left);
    SDL_version v;
    // Reports the SDL library the program is running with, which can differ from the headers it
    // was built against.
    SDL_GetVersion(&v);
    SDL_RendererInfo info;
    // A null renderer, a failed query or a missing name all lead to the general name, so the text
    // below always has a string to print.
    const char* driver = r && SDL_GetRendererInfo(r, &info) == 0 && info.name ? info.name : "SDL_Renderer";
    std::snprintf(line, sizeof line, "SDL %d.%d.%d   Renderer: %s", v.major, v.minor, v.patch, driver);
    draw_text(r, line, x, y + u * 44 / 100, u * 18 / 100, 0x8c92a0ff, align_left);
    named_path("Profile: ", fe.profile.path[0] ? fe.profile.path : "none (adapter defaults)");
    // These lines are placed from y, where the about text ended, in steps of 28% of the scale, so
    // they move down as that text grows.
    draw_text(r, line, x, y + u * 72 / 100, u * 18 / 100, 0x8c92a0ff, align_left);
    draw_text(r, fe.feature_summary, x, y + u, u * 16 / 100, 0x8c92a0ff, align_left);
    // With no rows to activate, Enter is free to leave the page just as Back does.
    if (fe.menu_input.accept || fe.menu_input.back) pop_page();
}
