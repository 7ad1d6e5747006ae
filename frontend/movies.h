// Input movies: a save state followed by one input word per game frame.
#pragma once

#include <cstddef>
#include <cstdint>

void end_recording();
void end_playback();
// Ends a recording and a playback, each with its toast, and clears the label.
void end_movies();
void start_recording();
// The Extras entry "Stop Recording": ends the recording, then any playback.
void stop_recording();
// The container embedded in a movie file and its size; null with the toast's text in msg when the
// file is not a movie or is cut short.
const uint8_t* movie_container(const uint8_t* data, size_t size, size_t* container_size, char* msg, size_t cap);
// 1 when playback started.
int32_t play_latest_movie();
// Plays a movie file's bytes (malloc'd; the call takes them, whatever it returns); name is the
// file's, for the label. 1 when playback started.
int32_t play_movie(uint8_t* data, size_t size, const char* name);
// The next word of the playing movie; false when nothing plays (a movie that runs out ends and
// gives 0).
bool movie_next_word(uint32_t* word);
void movie_record_word(uint32_t word);
