// The video's part of the board state. Only what cannot be rebuilt from the RAMs is saved.
#include <cstdio>
#include <cstring>
#include <vector>

#include "video/pell_video.h"

namespace {

// Everything the state holds, read in full before anything is checked or committed.
struct video_fields {
    uint8_t flip_screen, sprite_extra_planes, sprite_pen_mask, sprite_groups_used;
    uint8_t alpha_bytes[8];
    uint16_t last_blend_word;
    uint32_t alpha_levels[20];
    uint32_t blend_result;
    uint8_t pixel_state, layer_pixel_flags;
    uint8_t blend_marks[8];
    uint16_t clip_a_left[5], clip_a_right[5], clip_b_left[5], clip_b_right[5];
    uint32_t layer_x[5], layer_x_step[5];
    uint16_t layer_palette_add[5];
    std::vector<uint8_t> sprite_buffer;
    std::vector<sprite_list_entry> sprite_list;
    uint32_t sprite_count;
};

// Writes and reads go through the same field walk so the two orders cannot drift apart.
template <typename Stream, typename Fields>
void walk(Stream& s, Fields& f) {
    s(f.flip_screen);
    s(f.sprite_extra_planes);
    s(f.sprite_pen_mask);
    s(f.sprite_groups_used);
    s(f.alpha_bytes);
    s(f.last_blend_word);
    s(f.alpha_levels);
    s(f.blend_result);
    s(f.pixel_state);
    s(f.layer_pixel_flags);
    s(f.blend_marks);
    s(f.clip_a_left);
    s(f.clip_a_right);
    s(f.clip_b_left);
    s(f.clip_b_right);
    s(f.layer_x);
    s(f.layer_x_step);
    s(f.layer_palette_add);
}

bool fail(state_reader& r, char* error, size_t error_size, const char* message) {
    r.failed = true;
    if (error && error_size) std::snprintf(error, error_size, "%s", message);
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

}  // namespace

void pell_video::save_state(state_writer& w) const {
    auto put = [&w](const auto& v) { w.write(&v, sizeof v); };
    walk(put, *this);
    if (sprite_buffer) w.write(sprite_buffer.get(), sprite_ram_bytes);
    else w.zeros(sprite_ram_bytes);
    if (sprite_list) w.write(sprite_list.get(), sizeof(sprite_list_entry) * sprite_list_capacity);
    else w.zeros(sizeof(sprite_list_entry) * sprite_list_capacity);
    const uint32_t count = sprite_list ? static_cast<uint32_t>(sprite_list_end - sprite_list.get()) : 0;
    w.put(count);
}

bool pell_video::load_state(state_reader& r, char* error, size_t error_size) {
    video_fields f{};
    auto get = [&r](auto& v) { r.read(&v, sizeof v); };
    walk(get, f);
    f.sprite_buffer.resize(sprite_ram_bytes);
    r.read(f.sprite_buffer.data(), sprite_ram_bytes);
    f.sprite_list.resize(sprite_list_capacity);
    r.read(f.sprite_list.data(), sizeof(sprite_list_entry) * sprite_list_capacity);
    r.get(f.sprite_count);

    if (r.failed) return fail(r, error, error_size, "video state: the data ends too early");
    if (!sprite_list || !sprite_buffer)
        return fail(r, error, error_size, "video state: the video has not been started");
    if (f.flip_screen > 1) return fail(r, error, error_size, "video state: bad flip-screen flag");
    if (f.sprite_extra_planes > 3 || (f.sprite_pen_mask & ~(f.sprite_extra_planes * 16 + 15)) != 0)
        return fail(r, error, error_size, "video state: bad sprite plane control");
    for (uint32_t level : f.alpha_levels)
        if (level > 256) return fail(r, error, error_size, "video state: blend level above 256");
    if (f.sprite_count > sprite_list_capacity)
        return fail(r, error, error_size, "video state: sprite list longer than 1024 entries");
    for (uint32_t i = 0; i < f.sprite_count; ++i)
        if (!entry_usable(f.sprite_list[i]))
            return fail(r, error, error_size, "video state: bad sprite list entry");

    auto commit = [](auto& dst, const auto& src) { std::memcpy(&dst, &src, sizeof dst); };
    flip_screen = f.flip_screen;
    sprite_extra_planes = f.sprite_extra_planes;
    sprite_pen_mask = f.sprite_pen_mask;
    sprite_groups_used = f.sprite_groups_used;
    commit(alpha_bytes, f.alpha_bytes);
    last_blend_word = f.last_blend_word;
    commit(alpha_levels, f.alpha_levels);
    blend_result = f.blend_result;
    pixel_state = f.pixel_state;
    layer_pixel_flags = f.layer_pixel_flags;
    commit(blend_marks, f.blend_marks);
    commit(clip_a_left, f.clip_a_left);
    commit(clip_a_right, f.clip_a_right);
    commit(clip_b_left, f.clip_b_left);
    commit(clip_b_right, f.clip_b_right);
    commit(layer_x, f.layer_x);
    commit(layer_x_step, f.layer_x_step);
    commit(layer_palette_add, f.layer_palette_add);
    std::memcpy(sprite_buffer.get(), f.sprite_buffer.data(), sprite_ram_bytes);
    std::memcpy(sprite_list.get(), f.sprite_list.data(), sizeof(sprite_list_entry) * sprite_list_capacity);
    // Padding is zero in every state this program writes; keep it so whatever was read.
    for (uint32_t i = 0; i < sprite_list_capacity; ++i) {
        sprite_list[i].pad0 = 0;
        std::memset(sprite_list[i].pad1, 0, sizeof sprite_list[i].pad1);
    }
    sprite_list_end = sprite_list.get() + f.sprite_count;
    rebuild_after_load();
    return true;
}
