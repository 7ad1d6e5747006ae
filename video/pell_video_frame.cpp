// The frame: sprites first, then the per-line tables, then the lines, composed in groups of
// lines that share every layer and blend setting so each decision is made once per group.
#include <algorithm>
#include <cstring>
#include <functional>

#include "video/pell_video.h"

namespace {

constexpr int32_t drawn_lines = 232;

// Alpha byte pairs: A (a0, a1), B (a4, a5), C (a2, a3), D (a6, a7).
struct pair_flags {
    bool hidden;   // the pair hides its layer
    bool plain;    // the pair is plain opaque
};
pair_flags pair_of(uint8_t first, uint8_t second) {
    return {first == 0 && second == 0xFF, first == 0xFF && second == 0};
}

}  // namespace

void pell_video::render() { render(bitmap); }

void pell_video::render(mv::bitmap<uint32_t>& target) {
    if (!line_records || !line_controls || !line_ram || !control_0 || !control_1) return;
    note_drawn_inputs();
    update_screen(target, visible_area);
}

void pell_video::note_drawn_inputs() {
    if (!sprite_list || !drawn_list) return;
    copy_scalars(drawn_scalars, *this);
    drawn_count = static_cast<uint32_t>(sprite_list_end - sprite_list.get());
    std::memcpy(drawn_list.get(), sprite_list.get(), sizeof(sprite_list_entry) * drawn_count);
}

void pell_video::update_screen(mv::bitmap<uint32_t>& target, const mv::rect& clip) {
    const uint32_t flip = 3u * flip_screen;
    for (auto& map : tilemaps)
        if (map->flip != flip) {
            // The pixel layer's tiles take their colours by the flip (pixel_tile_info): it is
            // drawn again.
            if (mirror_flips && map.get() != pixel_map) {
                map->mirror_to_flip(flip);
                ++mirrored_flips;
            } else {
                map->flip = flip;
                map->rebuild_flip_maps();
            }
        }

    const int32_t left = std::max(clip.min_x, priority_map.clip.min_x);
    const int32_t right = std::min(clip.max_x, priority_map.clip.max_x);
    const int32_t top = std::max(clip.min_y, priority_map.clip.min_y);
    const int32_t bottom = std::min(clip.max_y, priority_map.clip.max_y);
    for (int32_t y = top; y <= bottom && left <= right; ++y)
        std::fill(priority_map.row(y) + left, priority_map.row(y) + right + 1, uint8_t{0});

    if (sprite_delay == 0 && sprite_ram) build_sprite_list(sprite_ram);
    draw_sprite_list(target, clip);
    decode_line_controls();
    for (uint32_t k = 0; k < 4; ++k)
        prepare_playfield_lines(*playfield_maps[k], playfield_x_base(k), playfield_y_base(k), k,
                                playfield_pages[k]);
    prepare_text_pixel_lines(*text_map, *pixel_map, text_pixel_x_start(), text_pixel_y_start());
    draw_scanlines(target);
}

int32_t pell_video::gather_line_group(int32_t first, int32_t end, uint8_t* taken, int32_t* list) const {
    const layer_line_record* r = line_records.get();
    const line_control_tables& t = *line_controls;
    auto same = [&](int32_t a, int32_t b) {
        for (int k = 0; k < 5; ++k)
            if (r[k].control[a] != r[k].control[b] || r[k].mode[a] != r[k].mode[b]) return false;
        return t.blend_word[a] == t.blend_word[b] && t.sprite_priority[a] == t.sprite_priority[b] &&
               t.sprite_blend[a] == t.sprite_blend[b];
    };
    int32_t count = 0, next = -1;
    list[count++] = first;
    taken[first] = 1;
    for (int32_t p = first + 1; p < end; ++p) {
        if (taken[p]) continue;
        if (same(first, p)) {
            list[count++] = p;
            taken[p] = 1;
        } else if (next < 0) {
            next = p;
        }
    }
    list[count] = -1;
    return next;
}

void pell_video::draw_scanlines(mv::bitmap<uint32_t>& target) {
    if (!line_records || !line_controls) return;
    const int32_t start = flip_screen ? 0 : 256 - drawn_lines;
    const int32_t end = start + drawn_lines;
    uint8_t taken[256] = {};
    int32_t list[drawn_lines + 1];
    for (int32_t p = start; p >= 0;) {
        const int32_t next = gather_line_group(p, end, taken, list);
        const line_group_plan plan = plan_line_group(static_cast<uint32_t>(p));
        const layer_line_record* records[5];
        for (int s = 0; s < 5; ++s) records[s] = &line_records[plan.keys[s] & 7];
        mix_lines(target, 320, list, records, plan.masks, 2u * flip_screen, plan.first_slot);
        p = next;
    }
}

pell_video::line_group_plan pell_video::plan_line_group(uint32_t line) {
    const layer_line_record* r = line_records.get();
    const line_control_tables& t = *line_controls;
    uint8_t mode[5], m[5], cats[5], key[5];
    for (uint32_t k = 0; k < 5; ++k) {
        mode[k] = r[k].mode[line];
        m[k] = mode[k] & 3;
        cats[k] = (mode[k] >> 4) & 3;
        key[k] = static_cast<uint8_t>((r[k].control[line] & 15) * 8 + k);
    }
    const uint16_t blend_word = t.blend_word[line];
    const uint16_t sprite_priority = t.sprite_priority[line];
    const uint16_t sprite_blend = t.sprite_blend[line];

    std::fill(std::begin(sprite_blend_group), std::end(sprite_blend_group), no_blend_group);
    uint8_t blending_sprites = 0;   // sprite groups that blend, by bit
    const bool nothing_blends = std::all_of(m, m + 5, [](uint8_t v) { return v <= 1; }) &&
                                (sprite_blend & 0xFF) == 0xFF;
    if (!nothing_blends) {
        if (blend_word != last_blend_word) {
            set_alpha_bytes(blend_word);
            compute_alpha_levels();
            last_blend_word = blend_word;
        }
        const uint8_t* a = alpha_bytes;
        const pair_flags pa = pair_of(a[0], a[1]), pb = pair_of(a[4], a[5]);
        const pair_flags pc = pair_of(a[2], a[3]), pd = pair_of(a[6], a[7]);
        bool cd_used = false;
        for (uint32_t g = 0; g < 4; ++g) {
            if (!((sprite_groups_used >> g) & 1)) continue;
            const uint32_t select = (sprite_blend >> (2 * g)) & 3;
            bool hidden = false;
            uint8_t group = no_blend_group;
            if (select == 1) {
                hidden = pa.hidden;
                group = 2;
            } else if (select == 2 && sprite_blend >= 0x100) {
                hidden = pc.hidden;
                group = 3;
            } else if (select == 2) {
                hidden = pd.hidden;
                group = 5;
            }
            if (group == no_blend_group) continue;
            if (hidden) {
                // Gone for the rest of the frame, in every later group too.
                sprite_groups_used &= static_cast<uint8_t>(~(1u << g));
                continue;
            }
            sprite_blend_group[1u << g] = group;
            blending_sprites |= static_cast<uint8_t>(1u << g);
            if (group != 2) cd_used = true;
        }

        for (uint32_t k = 0; k < 5; ++k) {
            if (m[k] < 2 || cats[k] == 0) continue;
            const pair_flags& first = m[k] == 2 ? pa : pc;    // category 0's pair
            const pair_flags& second = m[k] == 2 ? pb : pd;   // category 1's pair
            bool hide, plain;
            if (cats[k] == 1) {
                hide = first.hidden;
                plain = first.plain;
            } else if (cats[k] == 2) {
                hide = second.hidden;
                plain = first.plain && second.plain;
            } else {
                hide = first.hidden && second.hidden;
                plain = first.plain && second.plain;
            }
            if (hide) m[k] = 0;
            else if (plain) m[k] = 1;
        }

        if (std::none_of(m, m + 5, [](uint8_t v) { return v == 3; }) && !cd_used) {
            const uint32_t used = (mode[0] | mode[1] | mode[2] | mode[3]) & 0x30;
            const bool flatten = (used == 0x10 && a[0] == 0xFF) ||
                                 ((used == 0x20 || used == 0x30) && a[0] == 0xFF && a[4] == 0xFF);
            if (flatten) {
                for (auto& v : m)
                    if (v) v = 1;
                std::fill(std::begin(sprite_blend_group), std::end(sprite_blend_group), no_blend_group);
                blending_sprites = 0;
            }
        }
    }

    line_group_plan plan{};
    uint8_t first_slot = 0;
    for (uint32_t k = 0; k < 5; ++k)
        if (m[k] == 0) {
            key[k] += 128;
            ++first_slot;
        }
    // A layer opaque from edge to edge hides every drawn layer of lower key.
    int32_t cover = -1;
    for (uint32_t k = 0; k < 5; ++k)
        if (m[k] == 1 && (mode[k] & 0x80)) cover = std::max<int32_t>(cover, key[k]);
    if (cover >= 0)
        for (uint32_t k = 0; k < 5; ++k)
            if (key[k] < cover) {
                key[k] |= 0x80;
                ++first_slot;
            }
    std::copy(key, key + 5, plan.keys);
    std::sort(plan.keys, plan.keys + 5, std::greater<uint8_t>());
    plan.first_slot = first_slot;

    for (uint32_t g = 0; g < 4; ++g) {
        if (!((sprite_groups_used >> g) & 1)) continue;
        const uint32_t n = (sprite_priority >> (4 * g)) & 15;
        uint32_t s = 0;
        while (s < 5 && n <= uint32_t{plan.keys[s]} >> 3) ++s;
        plan.masks[s] |= static_cast<uint8_t>(1u << g);
    }

    bool chain = false;
    for (uint32_t s = 0; s < 5; ++s) {
        if (s < first_slot) {
            layer_blend_group[s] = 0;
            continue;
        }
        const uint32_t k = plan.keys[s] & 7;
        if (m[k] >= 2) {
            layer_blend_group[s] = static_cast<uint8_t>(2 * cats[k] - 2 + m[k]);
            chain = true;
        } else if ((plan.masks[s] & blending_sprites) != 0 || chain) {
            layer_blend_group[s] = 1;
            chain = true;
        } else {
            layer_blend_group[s] = 0;
        }
    }
    return plan;
}
