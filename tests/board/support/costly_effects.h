// The costly guests' rows for the effects processor's programs as a user meets them: states read
// from shared save-state files (tests/board/states), and random programs of every word shape
// crafted into the busy mode through the chip's host interface, where the sound CPU would write
// them. The table itself is in costly_guests.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class board_machine;

// The board state inside a save-state file of tests/board/states, gzip'd as it was shared: the
// frontend's container (its fields and thumbnail, the board state, a CRC-32 of the rest) checked
// as the frontend checks it, up to the game's name and ROM fingerprint, which only the frontend
// knows. False, with the reason in why, when the file is missing or not such a container.
bool costly_state_from_file(const char* name, std::vector<uint8_t>& state, std::string& why);

// The effects program: 160 random words of every RAM operation, accumulate and condition bit,
// mux and ALU operation, the general registers random too, stored once through the host
// interface and never rewritten. With END at word 150, or with no END.
// Their operands from every class of register.
bool random_program_any_registers_end(board_machine& m, char* why, size_t why_size);
bool random_program_any_registers(board_machine& m, char* why, size_t why_size);
// Their operands mostly from a few registers that neighbouring words share (four general
// registers, the ones that address this word's and the next word's memory operation, an input,
// an output), so that a result often reaches the next word's operands or the codes it tests.
bool random_program_shared_registers(board_machine& m, char* why, size_t why_size);

// The crafted program still in the chip, word for word.
bool random_program_any_registers_end_kept(board_machine& m);
bool random_program_any_registers_kept(board_machine& m);
bool random_program_shared_registers_kept(board_machine& m);

// The effects program differs from the busy mode's in most of its words: a guest's program took.
bool effects_program_not_the_busy_one(board_machine& m);

// Every word of the effects program reads the accumulator (register 242 or 243, as X or Y) and
// the condition codes (register 250, as A or B).
bool effects_program_reads_computed(board_machine& m);

// The guests that move the effects program's END (tests/board/guests/esp_rewrites.S): the
// program holds END in one word at most, its words differ from the busy mode's and, outside their
// bits 8-15 (the operation and the mux, where a move writes END), from each other: each move put
// back the word it had replaced and took the rest of its END word from the word at its place.
bool effects_program_end_kept_alone(board_machine& m);

// Every word reads or writes the delay memory (RAM operation 0 or 1), and the memory size is one
// of the two the guest turns it between: 2^8 - 1 or 2^12 - 1 (a word every 256 or 4,096 units).
bool memory_size_flipping(board_machine& m);

// Every word reads table A, writes table A or reads table B (RAM operation 2, 3 or 4), the memory
// size is 2^4 - 1 (a word every 16 units) and both tables' bases are whole blocks of 512 words
// other than the first (where the busy mode leaves them).
bool table_bases_turning(board_machine& m);

// The busy mode's program, with the condition bit turned in words 0 to k - 1 or k to 158 for some
// k (the turns go word after word, one round turning, the next turning back), in one word at
// least; every other bit as it was.
bool busy_program_conditions_turning(board_machine& m);
