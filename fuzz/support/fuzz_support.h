// What the fuzz targets share: the frontend set up around the real game adapter with the
// reference ROM set loaded, its files in a private temporary folder, and a frame's work counted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "board/frame_work.h"

// Sets up the frontend record around the game's descriptor, with every data folder inside a fresh
// temporary folder; no game is loaded. Once per process.
void fuzz_frontend();
// fuzz_frontend, then the reference ROM set loaded through the adapter and `frames` frames run so
// the program has left its reset code. Once per process; later calls return the board.
board_machine& fuzz_board(int frames = 60);

// The temporary folder fuzz_frontend made (removed at exit).
const std::string& fuzz_folder();

// Writes bytes to path whole; aborts when it cannot, since every later result would be wrong.
void fuzz_write_file(const std::string& path, const uint8_t* data, size_t size);
std::vector<uint8_t> fuzz_read_file(const std::string& path);

// A failed invariant: names it on stderr and aborts, which libFuzzer reports as a finding.
[[noreturn]] void fuzz_finding(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Runs one frame through the adapter, as the program's loop does, and gives what it cost.
frame_work run_counted_frame(board_machine& m);
// A small multiple of the dearest of a few frames from the board's present state, and never
// less than a few hundred, since some counts are small; the board is put back afterwards.
frame_work frame_work_limit(board_machine& m);
