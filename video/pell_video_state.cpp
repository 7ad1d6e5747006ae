// The video's part of the board state. Only what cannot be rebuilt from the RAMs is saved.
#include <cstdio>
#include <cstring>
#include <vector>

#include "video/pell_video.h"

namespace {

// Everything the state holds, read in full before anything is checked or committed.
struct video_fields : video_scalars {
    std::vector<uint8_t> sprite_buffer;
    std::vector<sprite_list_entry> sprite_list;
    uint32_t sprite_count;
};

bool fail(state_reader& r, char* error, size_t error_size, const char* part, const char* problem) {
    r.failed = true;
    if (error && error_size) std::snprintf(error, error_size, "%s: %s", part, problem);
    return false;
}

// A sprite entry as the list builder can produce it; the drawer divides by width and height
// and indexes the frame and the priority map with the rest. Priorities are the colour's top two
// bits: a priority of 4 or more would put a blend mark, not a sprite group, in the priority map.
bool entry_usable(const sprite_list_entry& e) {
    constexpr int32_t reach = 0x10000;
    return e.width >= 1 && e.width <= 16 && e.height >= 1 && e.height <= 16 && e.priority <= 3 &&
           e.flip_x <= 1 && e.flip_y <= 1 && e.x >= -reach && e.x <= reach && e.y >= -reach &&
           e.y <= reach;
}

// What is wrong with saved scalars or a saved sprite list, or null when they can be used.
const char* scalars_problem(const video_scalars& f) {
    if (f.flip_screen > 1) return "bad flip-screen flag";
    if (f.sprite_extra_planes > 3 || (f.sprite_pen_mask & ~(f.sprite_extra_planes * 16 + 15)) != 0)
        return "bad sprite plane control";
    for (uint32_t level : f.alpha_levels)
        if (level > 256) return "blend level above 256";
    return nullptr;
}

const char* list_problem(const sprite_list_entry* list, uint32_t count) {
    if (count > pell_video::sprite_list_capacity) return "sprite list longer than 1024 entries";
    for (uint32_t i = 0; i < count; ++i)
        if (!entry_usable(list[i])) return "bad sprite list entry";
    return nullptr;
}

// Padding is zero in every state this program writes; keep it so whatever was read.
void copy_entries(sprite_list_entry* to, const sprite_list_entry* from, uint32_t count) {
    if (count == 0) return;   // an empty list's storage may be null
    std::memcpy(to, from, sizeof(sprite_list_entry) * count);
    for (uint32_t i = 0; i < count; ++i) {
        to[i].pad0 = 0;
        std::memset(to[i].pad1, 0, sizeof to[i].pad1);
    }
}

constexpr const char* state_part = "video state";
constexpr const char* drawn_part = "drawn record";

}  // namespace

void pell_video::save_state(state_writer& w) const {
    each_scalar([&w](const auto& v) { w.write(&v, sizeof v); }, *this);
    if (sprite_buffer) w.write(sprite_buffer.get(), sprite_ram_bytes);
    else w.zeros(sprite_ram_bytes);
    if (sprite_list) w.write(sprite_list.get(), sizeof(sprite_list_entry) * sprite_list_capacity);
    else w.zeros(sizeof(sprite_list_entry) * sprite_list_capacity);
    const uint32_t count = sprite_list ? static_cast<uint32_t>(sprite_list_end - sprite_list.get()) : 0;
    w.put(count);
}

bool pell_video::load_state(state_reader& r, char* error, size_t error_size) {
    video_fields f{};
    each_scalar([&r](auto& v) { r.read(&v, sizeof v); }, f);
    f.sprite_buffer.resize(sprite_ram_bytes);
    r.read(f.sprite_buffer.data(), sprite_ram_bytes);
    f.sprite_list.resize(sprite_list_capacity);
    r.read(f.sprite_list.data(), sizeof(sprite_list_entry) * sprite_list_capacity);
    r.get(f.sprite_count);

    if (r.failed) return fail(r, error, error_size, state_part, "the data ends too early");
    if (!sprite_list || !sprite_buffer || !drawn_list)
        return fail(r, error, error_size, state_part, "the video has not been started");
    if (const char* problem = scalars_problem(f)) return fail(r, error, error_size, state_part, problem);
    if (const char* problem = list_problem(f.sprite_list.data(), f.sprite_count))
        return fail(r, error, error_size, state_part, problem);

    copy_scalars(*this, f);
    std::memcpy(sprite_buffer.get(), f.sprite_buffer.data(), sprite_ram_bytes);
    copy_entries(sprite_list.get(), f.sprite_list.data(), sprite_list_capacity);
    sprite_list_end = sprite_list.get() + f.sprite_count;
    rebuild_after_load();
    return true;
}

// Magic, the scalars, the entry count, then only the entries drawn.
void pell_video::save_drawn(state_writer& w) const {
    w.write(drawn_record_magic, sizeof drawn_record_magic);
    each_scalar([&w](const auto& v) { w.write(&v, sizeof v); }, drawn_scalars);
    w.put(drawn_count);
    if (drawn_count) w.write(drawn_list.get(), sizeof(sprite_list_entry) * drawn_count);
}

bool pell_video::load_drawn(state_reader& r, char* error, size_t error_size) {
    if (!sprite_list || !drawn_list) return fail(r, error, error_size, drawn_part, "the video has not been started");
    char magic[sizeof drawn_record_magic];
    if (r.remaining() < sizeof magic ||
        std::memcmp(r.data + r.position, drawn_record_magic, sizeof magic) != 0) {
        note_drawn_inputs();
        return true;
    }
    r.read(magic, sizeof magic);
    video_scalars s{};
    each_scalar([&r](auto& v) { r.read(&v, sizeof v); }, s);
    const uint32_t count = r.take<uint32_t>();
    if (r.failed) return fail(r, error, error_size, drawn_part, "the data ends too early");
    if (count > sprite_list_capacity)
        return fail(r, error, error_size, drawn_part, "sprite list longer than 1024 entries");
    std::vector<sprite_list_entry> list(count);
    r.read(list.data(), sizeof(sprite_list_entry) * count);
    if (r.failed) return fail(r, error, error_size, drawn_part, "the data ends too early");
    if (const char* problem = scalars_problem(s)) return fail(r, error, error_size, drawn_part, problem);
    if (const char* problem = list_problem(list.data(), count))
        return fail(r, error, error_size, drawn_part, problem);

    drawn_scalars = s;
    copy_entries(drawn_list.get(), list.data(), count);
    drawn_count = count;
    return true;
}

void pell_video::redraw() {
    if (!sprite_list || !drawn_list || !live_list_copy) return;
    // The live inputs aside, whole: the saved list holds every entry, used or not.
    video_scalars live;
    copy_scalars(live, *this);
    const size_t list_bytes = sizeof(sprite_list_entry) * sprite_list_capacity;
    std::memcpy(live_list_copy.get(), sprite_list.get(), list_bytes);
    sprite_list_entry* const live_end = sprite_list_end;

    copy_scalars(*this, drawn_scalars);
    std::memcpy(sprite_list.get(), drawn_list.get(), sizeof(sprite_list_entry) * drawn_count);
    sprite_list_end = sprite_list.get() + drawn_count;
    if (line_records && line_controls && line_ram && control_0 && control_1) update_screen(bitmap, visible_area);

    copy_scalars(*this, live);
    std::memcpy(sprite_list.get(), live_list_copy.get(), list_bytes);
    sprite_list_end = live_end;
}
