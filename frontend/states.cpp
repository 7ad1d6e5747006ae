/*
 * Packs the game's state into a container with a header, thumbnail and checksum, keeps it in slot
 * files, and checks it on the way back. Saving runs from write_slot through write_state_container
 * to an atomic file write. Loading runs from read_slot through read_state_file and
 * load_state_container, and the game gets the payload only after read_state_container has accepted
 * it. scan_slots uses the same checks to fill fe.slots, and write_slot marks that list stale. Slot
 * 0 is the autosave. Containers and file contents are heap buffers that the receiver releases with
 * std::free.
 */
#include "frontend/states.h"

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "frontend/files.h"

// Stores the low byte first, whatever the machine's own order, and drops anything above 16 bits:
// 0x0140 is written as 40 01.
static void put_u16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
static uint32_t get_u16(const uint8_t* p) { return p[0] | (p[1] << 8); }
// The low half goes first. The value passes through an unsigned type so that the shift is well
// defined for negative numbers too.
static void put_i64(uint8_t* p, int64_t v) {
    put_le32(p, static_cast<uint32_t>(static_cast<uint64_t>(v)));
    put_le32(p + 4, static_cast<uint32_t>(static_cast<uint64_t>(v) >> 32));
}
static int64_t get_i64(const uint8_t* p) {
    return static_cast<int64_t>(get_le32(p) | static_cast<uint64_t>(get_le32(p + 4)) << 32);
}

static uint32_t crc_of(const uint8_t* data, size_t size) {
    uLong crc = crc32(0L, Z_NULL, 0);
    // zlib takes 32-bit lengths; feed large buffers in pieces.
    while (size > 0) {
        // Pieces are at most 1 GiB, and each call continues from the previous result, so 2.5 GiB
        // goes through as 1, 1 and 0.5 GiB and gives the same checksum as a single pass.
        uInt n = size > 0x40000000u ? 0x40000000u : static_cast<uInt>(size);
        crc = crc32(crc, data, n);
        data += n;
        size -= n;
    }
    return static_cast<uint32_t>(crc);
}

// A game that supplies no fingerprint counts as 0, both in the container and in the folder name.
static uint32_t fingerprint() { return fe.game->rom_fingerprint ? fe.game->rom_fingerprint() : 0; }

// The container is an 80-byte header, the thumbnail of t bytes, the payload's size at 80 + t, the
// payload at 84 + t, and a checksum in the last 4 bytes. A 320x224 game has a 160x112 thumbnail,
// so t is 35840 and the payload starts at 35924. read_state_container uses the same offsets, so a
// change here needs one there and a new version number. On failure the result is null and the size
// 0.
uint8_t* write_state_container(size_t* out_size) {
    *out_size = 0;
    size_t payload_size = 0;
    uint8_t* payload = fe.game->save_game_state ? fe.game->save_game_state(&payload_size) : nullptr;
    if (!payload) return nullptr;
    const uint32_t tw = static_cast<uint32_t>(fe.game->native_width / 2);
    const uint32_t th = static_cast<uint32_t>(fe.game->native_height / 2);
    const uint64_t t = static_cast<uint64_t>(tw) * th * 2;
    const uint64_t total = 88 + t + payload_size;
    // The payload's size is stored in 32 bits, so a larger one is refused. calloc leaves unused
    // bytes zero, so the thumbnail is black when there is no frame to copy.
    auto* c = static_cast<uint8_t*>(payload_size > 0xFFFFFFFFu ? nullptr : std::calloc(total, 1));
    if (!c) {
        std::free(payload);
        return nullptr;
    }
    std::memcpy(c, "FESTATE1", 8);
    put_le32(c + 8, 1);
    copy_text(reinterpret_cast<char*>(c + 12), 16, fe.game->id ? fe.game->id : "");
    copy_text(reinterpret_cast<char*>(c + 28), 32, fe.game->runtime_version ? fe.game->runtime_version : "");
    put_le32(c + 60, fingerprint());
    put_i64(c + 64, static_cast<int64_t>(std::time(nullptr)));
    put_le32(c + 72, static_cast<uint32_t>(fe.frame_counter));
    put_u16(c + 76, tw);
    put_u16(c + 78, th);
    uint8_t* thumb = c + 80;
    const uint32_t* frame = fe.picture.frame_pixels;
    for (uint32_t y = 0; frame && y < th; y++)
        for (uint32_t x = 0; x < tw; x++) {
            // Takes the top left pixel of each 2x2 block, without averaging.
            uint32_t p = frame[(2 * y) * static_cast<uint32_t>(fe.game->native_width) + 2 * x];
            uint32_t r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
            // Packs 8-bit channels into 5, 6 and 5 bits: 0xFF8040 gives 31, 32 and 8, which makes
            // 0xFC08.
            put_u16(thumb + 2 * (y * tw + x), ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
        }
    put_le32(c + 80 + t, static_cast<uint32_t>(payload_size));
    std::memcpy(c + 84 + t, payload, payload_size);
    std::free(payload);
    // The checksum comes last because it covers everything before it, the payload and its size
    // included.
    put_le32(c + 84 + t + payload_size, crc_of(c, 84 + t + payload_size));
    *out_size = total;
    return c;
}

uint64_t largest_state_container() {
    const uint64_t state = fe.game->largest_game_state ? fe.game->largest_game_state() : 0;
    // The 88 is the container's fixed part: 80 bytes of header, 4 of payload size and 4 of
    // checksum. It must agree with the total in write_state_container, or the largest states would
    // be refused as too large.
    return 88 + largest_thumbnail_bytes + state;
}

uint8_t* read_state_file(const char* path, size_t* size, char* msg, size_t cap) {
    // The message separates two kinds of null result: it stays empty when there is simply no file,
    // and gives the reason when a file is too large or cannot be read. scan_slots and read_slot
    // both depend on this.
    if (cap) msg[0] = 0;
    const uint64_t most = largest_state_container();
    uint64_t too_large = 0;
    int unreadable = 0;
    uint8_t* data = read_whole_file(path, size, most, &too_large, &unreadable);
    if (!data && too_large) describe_too_large(msg, cap, path_file_name(path), too_large, most);
    if (!data && unreadable) std::snprintf(msg, cap, "%s cannot be read (%s)", path_file_name(path), std::strerror(unreadable));
    return data;
}

// The result points into data, so it must not be used once data is freed. info may be null when
// only the payload is wanted. It is filled along the way, so a state refused by a later check can
// still have its time and thumbnail shown.
const uint8_t* read_state_container(const uint8_t* data, size_t size, SlotInfo* info, size_t* payload_size,
                                    char* msg, size_t cap) {
    *payload_size = 0;
    // 88 bytes is a container with no thumbnail and no payload. The header reads and the size - 4
    // below rely on this check.
    if (size < 88) {
        std::snprintf(msg, cap, "file is truncated");
        return nullptr;
    }
    if (std::memcmp(data, "FESTATE1", 8) != 0) {
        std::snprintf(msg, cap, "not a save state");
        return nullptr;
    }
    // Checked before the fields are interpreted, so that a damaged file is reported as damaged and
    // not as another version or another game's state.
    if (get_le32(data + size - 4) != crc_of(data, size - 4)) {
        std::snprintf(msg, cap, "file is damaged (checksum mismatch)");
        return nullptr;
    }
    uint32_t version = get_le32(data + 8);
    if (version != 1) {
        std::snprintf(msg, cap, "unsupported container version %u", version);
        return nullptr;
    }
    // The stored id need not end inside its 16 bytes.
    char id[17];
    std::memcpy(id, data + 12, 16);
    id[16] = 0;
    if (std::strcmp(id, fe.game->id ? fe.game->id : "") != 0) {
        std::snprintf(msg, cap, "state belongs to another game (%.16s)", id);
        return nullptr;
    }
    if (fe.game->rom_fingerprint && get_le32(data + 60) != fe.game->rom_fingerprint()) {
        std::snprintf(msg, cap, "state was made with a different ROM revision");
        return nullptr;
    }
    const uint32_t tw = get_u16(data + 76), th = get_u16(data + 78);
    const uint64_t t = static_cast<uint64_t>(tw) * th * 2;
    // The last test makes sure that the payload size, which ends at 84 + t, lies in front of the
    // checksum. It has to pass before that field is read.
    if (tw == 0 || th == 0 || tw > 1024 || th > 1024 || size - 4 < t + 84) {
        std::snprintf(msg, cap, "file is damaged (thumbnail)");
        return nullptr;
    }
    if (info) {
        info->saved_time = get_i64(data + 64);
        info->frame_counter = get_le32(data + 72);
        info->thumb_width = static_cast<int32_t>(tw);
        info->thumb_height = static_cast<int32_t>(th);
    }
    // Held in 64 bits so that the sum cannot wrap. With t = 35840 and a payload of 1000 the file
    // must be exactly 36928 bytes; both missing and extra bytes are refused.
    const uint64_t p = get_le32(data + 80 + t);
    if (t + p + 88 != size) {
        std::snprintf(msg, cap, "file is damaged (size mismatch)");
        return nullptr;
    }
    if (info && fe.renderer) {
        // A rescan reuses the same SlotInfo, so the earlier texture is released before its pointer
        // is overwritten.
        if (info->thumbnail) SDL_DestroyTexture(info->thumbnail);
        info->thumbnail = SDL_CreateTexture(fe.renderer, SDL_PIXELFORMAT_RGB565, SDL_TEXTUREACCESS_STATIC,
                                            static_cast<int>(tw), static_cast<int>(th));
        if (info->thumbnail) SDL_UpdateTexture(info->thumbnail, nullptr, data + 80, static_cast<int>(tw * 2));
    }
    const uint8_t* payload = data + 84 + t;
    // The game's own check is optional and runs last, on a payload whose bounds are settled; it
    // writes its own reason into msg.
    if (fe.game->check_game_state && !fe.game->check_game_state(payload, p, msg, cap)) return nullptr;
    *payload_size = p;
    return payload;
}

bool load_state_container(const uint8_t* data, size_t size, char* msg, size_t cap) {
    size_t payload_size = 0;
    // Passing no info skips the thumbnail texture, which loading has no use for.
    const uint8_t* payload = read_state_container(data, size, nullptr, &payload_size, msg, cap);
    if (!payload) return false;
    if (!fe.game->load_game_state) {
        std::snprintf(msg, cap, "this game cannot load states");
        return false;
    }
    return fe.game->load_game_state(payload, payload_size, msg, cap) != 0;
}

void state_path(int32_t slot, char* out, size_t cap) {
    char folder_name[32];
    // The fingerprint in the folder name keeps states of different ROM revisions apart: id "abc"
    // with 0x1A2B gives "abc-00001A2B". The folder is created even when the path is wanted just
    // for reading.
    std::snprintf(folder_name, sizeof folder_name, "%s-%08X", fe.game->id ? fe.game->id : "", fingerprint());
    char folder[FE_PATH_MAX];
    path_join(folder, sizeof folder, fe.states_dir, folder_name);
    make_directories(folder);
    char file[32];
    if (slot >= 1)
        std::snprintf(file, sizeof file, "slot%02d.fest", slot);
    else
        std::snprintf(file, sizeof file, "autosave.fest");
    path_join(out, cap, folder, file);
}

void scan_slots() {
    for (int32_t s = 0; s < FE_SLOT_COUNT; s++) {
        SlotInfo& info = fe.slots[s];
        info.exists = 0;
        info.valid = 0;
        info.error[0] = 0;
        char path[FE_PATH_MAX];
        state_path(s, path, sizeof path);
        size_t size = 0;
        uint8_t* data = read_state_file(path, &size, info.error, sizeof info.error);
        if (data) {
            size_t payload = 0;
            info.exists = 1;
            // The slot counts as existing whether or not its contents pass; a refused one keeps
            // the reason in info.error.
            info.valid = read_state_container(data, size, &info, &payload, info.error, sizeof info.error) != nullptr;
            std::free(data);
            continue;
        }
        // A file too large to be a state, or one that cannot be read, is listed, unusable, with
        // that reason: the slot is not empty.
        info.exists = info.error[0] != 0;
        if (info.exists) log_printf("state file %s refused: %s", path, info.error);
        if (info.thumbnail) {
            SDL_DestroyTexture(info.thumbnail);
            info.thumbnail = nullptr;
        }
    }
    fe.slots_dirty = 0;
}

Outcome write_slot(int32_t slot) {
    Outcome out;
    size_t size = 0;
    uint8_t* container = write_state_container(&size);
    if (!container) {
        set_toast(out, "Save failed: could not serialize the game state");
        return out;
    }
    char path[FE_PATH_MAX];
    state_path(slot, path, sizeof path);
    char why[160] = "";
    char folder[FE_PATH_MAX];
    path_parent(path, folder, sizeof folder);
    // state_path has already tried to make this folder but drops the result. Trying again here
    // obtains the reason for the message.
    if (!make_directories(folder, why, sizeof why)) {
        // The file cannot be written because its folder is not there: that is the reason.
        std::free(container);
        set_toast_naming_why(out, "Save failed: cannot make folder ", folder, why);
        return out;
    }
    out.ok = write_file_atomic(path, container, size, why, sizeof why);
    std::free(container);
    // Set after a failed write too, so the slots are read again from what is really on disk.
    fe.slots_dirty = 1;
    if (!out.ok) {
        // The reason after the path: a toast too wide for the window keeps the end of both.
        set_toast_naming_why(out, "Save failed: cannot write ", path, why);
    }
    else if (slot >= 1)
        set_toast(out, "Saved to slot %d", slot);
    else
        log_printf("autosaved to %s", path);
    return out;
}

static Outcome refused_slot(int32_t slot, const char* why) {
    Outcome out;
    char number[16] = "";
    if (slot >= 1) std::snprintf(number, sizeof number, "%d", slot);
    set_message(out, "Cannot load state", "%s %s could not be loaded:\n%s\n\nThe running game was not changed.",
                slot >= 1 ? "Slot" : "The autosave", number, why);
    return out;
}

Outcome read_slot(int32_t slot) {
    Outcome out;
    char path[FE_PATH_MAX];
    state_path(slot, path, sizeof path);
    size_t size = 0;
    char msg[200] = "";
    uint8_t* data = read_state_file(path, &size, msg, sizeof msg);
    // A null result with a message means that a file is there but unusable; without one, the slot
    // is empty.
    if (!data && msg[0]) return refused_slot(slot, msg);
    if (!data) {
        if (slot == 0)
            set_toast(out, "No autosave yet");
        else
            set_toast(out, "Slot %d is empty", slot);
        return out;
    }
    bool ok = load_state_container(data, size, msg, sizeof msg);
    // The payload lies inside data, so the buffer is released only after the game has taken the
    // state in.
    std::free(data);
    if (!ok) return refused_slot(slot, msg);
    out.ok = true;
    if (slot == 0)
        set_toast(out, "Continued from autosave");
    else
        set_toast(out, "Loaded slot %d", slot);
    return out;
}

// Call this while the renderer still exists, because SDL destroys a renderer's textures along with
// it. The pointers are cleared so that a later scan or a second call does not destroy a texture
// twice.
void free_slot_thumbnails() {
    for (auto& s : fe.slots) {
        if (s.thumbnail) SDL_DestroyTexture(s.thumbnail);
        s.thumbnail = nullptr;
    }
}
