// Input movies: a save state followed by one input word per game frame. These operations show
// nothing: each returns what happened, and the actions in file_actions.h show it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frontend/outcome.h"

// The most frames a movie holds: a recording ends once it has this many, so that every movie
// recorded plays back, and a movie file is read whole only up to the size this many words and
// the largest starting state make. Over 39 hours at 60 frames a second.
inline constexpr uint32_t movie_frame_limit = 1u << 23;

// The largest movie file: its 12-byte head, the largest state container and movie_frame_limit
// input words. A larger file is refused unread.
uint64_t largest_movie_file();
// Closes the recording's file (synced to the disk): "Recording saved" when one was open, or
// "Recording failed: cannot write <path>" (not ok) when a word or the sync could not be written.
// The movie label is cleared either way.
Outcome close_recording();
// Drops the playing movie: "Playback finished" when one played, or "Playback stopped" when it is
// cut short before its end (`stopped`). The movie label is cleared either way.
Outcome close_playback(bool stopped = false);
// Starts a recording into a new file of the movies folder, from the game's state now; ok with
// "Recording inputs to %s", else "Cannot start recording" or "Cannot write %s".
Outcome open_recording();
// The newest movie file's name: of the files whose name from its last dot begins ".femv", the
// greatest by bytes (names carry the recording's time); ok, or "No recorded movies yet".
Outcome find_latest_movie(char* name, size_t cap);
// The newest movie as find_latest_movie finds it, refused (with the reason as a toast) when it is
// larger than any movie can be: judged by its size alone, before anything is asked or read.
Outcome check_latest_movie(char* name, size_t cap);
// The newest movie file's bytes (malloc'd, the caller frees them) and its name; ok, or "No
// recorded movies yet", "Movie file is not valid" or, for a file larger than any movie, its name
// and size.
Outcome read_latest_movie(uint8_t** data, size_t* size, char* name, size_t cap);
// Loads a movie file's starting state and makes it the playing movie (the caller ends any movie
// first). Takes data (malloc'd) whatever happens; name is the file's, for the label. Not ok with
// the container's reason as a toast, or the game's as the Message page "Cannot play movie".
Outcome open_playback(uint8_t* data, size_t size, const char* name);
// The container embedded in a movie file and its size; null with the toast's text in msg when the
// file is not a movie or is cut short.
const uint8_t* movie_container(const uint8_t* data, size_t size, size_t* container_size, char* msg, size_t cap);
// The playing movie's next input word; false when nothing plays or fewer than four bytes are left.
bool read_movie_word(uint32_t* word);
// Appends the frame's word to the recording. True when the recording now holds
// movie_frame_limit words, or when the word could not be written: the caller ends it.
bool movie_record_word(uint32_t word);
