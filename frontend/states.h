// The FESTATE1 save-state container and the eleven slots (0 = autosave, 1-10).
#pragma once

#include <cstddef>
#include <cstdint>

#include "frontend/frontend_state.h"
#include "frontend/outcome.h"

// Little-endian fields of the state and movie files.
inline uint32_t get_le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
inline void put_le32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; i++) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The thumbnail the container reader takes at its largest, 1024 x 1024 pixels of two bytes.
inline constexpr uint64_t largest_thumbnail_bytes = uint64_t(1024) * 1024 * 2;

// malloc'd container around the game's state, or null; the caller frees it.
uint8_t* write_state_container(size_t* out_size);
// The largest container a state of the loaded game fills: the fixed fields, the largest
// thumbnail and the largest state the game can save. No larger file can be one of its states.
uint64_t largest_state_container();
// A state file's bytes (malloc'd, the caller frees them), read only once its size shows it can
// hold one of the game's states. Null when there is none (msg empty), and when it is larger than
// any (msg names the file and its size) or stands but cannot be read (msg names it and why).
uint8_t* read_state_file(const char* path, size_t* size, char* msg, size_t cap);
// The payload inside data, or null with a reason in msg. With info, its time, frame counter and
// thumbnail are filled.
const uint8_t* read_state_container(const uint8_t* data, size_t size, SlotInfo* info, size_t* payload_size,
                                    char* msg, size_t cap);
// Checks a container and hands its payload to the game; false with the reason in msg.
bool load_state_container(const uint8_t* data, size_t size, char* msg, size_t cap);
// Builds the slot's path and creates the game's state folder.
void state_path(int32_t slot, char* out, size_t cap);
void scan_slots();
// Writes the game's state into the slot's file. The autosave (slot 0) is only logged.
Outcome write_slot(int32_t slot);
// Reads the slot's file and hands its state to the game; ok when the game took it. The game
// running on from it is the caller's business (load_slot).
Outcome read_slot(int32_t slot);
void free_slot_thumbnails();
