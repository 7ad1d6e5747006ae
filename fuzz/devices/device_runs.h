// What each device target runs after an accepted load: a bounded stretch of the device's own
// work, so a record that loads and then misbehaves when the device steps is a finding too.
// `script` is what the input holds after the record; a run that plays it as the program's
// accesses to the device says how, the others take no script.
#pragma once

#include <cstddef>
#include <cstdint>

#include "board/board_machine.h"

// One slice of the scheduler on the reference board: both CPUs run up to the next timer due
// (an audio tick, some 34 microseconds away), the timers due then fire.
void fuzz_run_board_slice(board_machine& m, const uint8_t* script, size_t size);

// The ES5505: this many output frames of every active voice from the loaded record, on its plain
// path, with its kept values, and eight voices at a time, which must all end alike.
inline constexpr int fuzz_es5505_frames = 64;
void fuzz_run_es5505(board_machine& m, const uint8_t* script, size_t size);

// The ES5510: this many samples of its program as written code, again from the same record
// taking each word apart as the steps reach it, and again running each decoded word through the
// decoded step: the three must end alike.
inline constexpr int fuzz_es5510_samples = 8;
void fuzz_run_es5510(board_machine& m, const uint8_t* script, size_t size);

// The DUART: its record copied to a DUART of its own on a scheduler of its own (the board's
// would run both CPUs as well), its bit clocks and its counter running as the loaded channels
// imply, for this long, while the script plays the sound program's register accesses. Each
// step of the script is three bytes: bits 0-3 of the first name a register, bit 4 makes it a
// read, bit 5 an interrupt acknowledge instead; the second is the data of a write; the third
// is the wait before the next step, in units of fuzz_duart_wait. What the DUART saves after each
// access must load again, and the record the run ends with goes back into the board's DUART
// through its load.
inline constexpr int64_t fuzz_duart_stretch = 2'000'000'000'000'000;   // 2 ms
inline constexpr int64_t fuzz_duart_wait = 8'000'000'000'000;          // 8 microseconds
inline constexpr size_t fuzz_duart_steps = 64;
void fuzz_run_duart(board_machine& m, const uint8_t* script, size_t size);

// The EEPROM: each script byte a level of the pins the main program drives, data in (bit 0),
// clock (bit 1) and select (bit 2), set as the board's latch sets them; at most this many. What
// it saves after each step must load again.
inline constexpr size_t fuzz_eeprom_steps = 512;
void fuzz_run_eeprom(board_machine& m, const uint8_t* script, size_t size);

// The MB87078: its levels applied, then each pair of script bytes a write (offset, data), at
// most this many, into gains of the run's own (the board's stay as they are).
inline constexpr size_t fuzz_mb87078_writes = 64;
void fuzz_run_mb87078(board_machine& m, const uint8_t* script, size_t size);

// The audio path: the output samples due over this stretch past the board's time, each with the
// ES5505's frames it mixes and, unless it is held, a sample of the effects processor's program,
// as the board's audio ticks make them. The load takes clocks up to a second from the board's
// time, which the board never saves (its ticks keep them within a sample of it): the catch-up
// from such a clock would make up to a second of samples, seconds of work under the sanitizers,
// so a record whose clocks lie further than a frame from the board's time is not run.
inline constexpr int64_t fuzz_audio_stretch = 250'000'000'000'000;          // 0.25 ms
inline constexpr int64_t fuzz_audio_farthest = 16'666'666'666'666'666;      // 1/60 s
void fuzz_run_audio_path(board_machine& m, const uint8_t* script, size_t size);

// The video: one frame drawn and its vertical-blank work, as the board's vertical blank does.
void fuzz_run_video(board_machine& m, const uint8_t* script, size_t size);
