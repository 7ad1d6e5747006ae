// The user's actions on the game's files: each runs its file operation, lets the game run on
// from a state it loaded, and shows what happened (a toast or the Message page).
#pragma once

#include <cstddef>
#include <cstdint>

// Writes the slot (0 = autosave); "Saved to slot %d" or why not.
void save_slot(int32_t slot);
// Loads the slot and runs on from it (a movie ends); 1 when it loaded, else 0 with the reason shown.
int32_t load_slot(int32_t slot);
// The last frame, turned as shown, into the screenshots folder; the outcome as a toast.
void take_screenshot();

// Ends a recording and a playback, each with its toast.
void end_recording();
void end_playback();
void end_movies();
// A step back ends any movie: a movie's inputs run from its start frame by frame and cannot follow
// the game back. The recording is saved as it is ("Recording saved"); a playback cut short says
// "Playback stopped".
void stop_movies_for_rewind();
// Ends any movie and records from now on; the menu closes.
void start_recording();
// The Extras entry "Stop Recording": ends the recording, then any playback.
void stop_recording();
// Ends any movie and plays the newest movie file; 1 when playback started.
int32_t play_latest_movie();
// True when the movies folder holds a movie to play; otherwise says why ("No recorded movies
// yet", or the newest is too large), so the Extras entry says so before it asks anything.
bool movie_to_play();
// Plays a movie file's bytes (malloc'd; the call takes them, whatever it returns); name is the
// file's, for the label. 1 when playback started.
int32_t play_movie(uint8_t* data, size_t size, const char* name);
// The next word of the playing movie; false when nothing plays (a movie that runs out ends and
// gives 0).
bool movie_next_word(uint32_t* word);
