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
                map->rebuild_flip_maps(flip);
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

namespace {

// What each layer shows on a line: its mode byte, how it draws (0 not at all, 1 opaque, 2
// through pairs A and B, 3 through C and D), the pixel categories it shows, and its sort key
// (priority * 8 + layer).
struct layer_modes {
    uint8_t mode[5], draw[5], cats[5], key[5];
};
layer_modes modes_of(const layer_line_record* r, uint32_t line) {
    layer_modes l;
    for (uint32_t k = 0; k < 5; ++k) {
        l.mode[k] = r[k].mode[line];
        l.draw[k] = l.mode[k] & 3;
        l.cats[k] = (l.mode[k] >> 4) & 3;
        l.key[k] = static_cast<uint8_t>((r[k].control[line] & 15) * 8 + k);
    }
    return l;
}

struct line_pairs {
    pair_flags a, b, c, d;
};
line_pairs pairs_of(const uint8_t* a) { return {pair_of(a[0], a[1]), pair_of(a[4], a[5]), pair_of(a[2], a[3]), pair_of(a[6], a[7])}; }

// The blend group each sprite group in use takes from the sprite blend word (group_of, by the
// sprite group's bit). A sprite group whose pair hides it is gone for the rest of the frame,
// in every later line group too (cleared from used). Returns the sprite groups that blend, by
// bit; cd_used is set where one blends through pair C or D.
uint8_t sprite_blend_groups(uint16_t sprite_blend, const line_pairs& p, uint8_t& used, uint8_t (&group_of)[9],
                            bool& cd_used) {
    uint8_t blending = 0;
    for (uint32_t g = 0; g < 4; ++g) {
        if (!((used >> g) & 1)) continue;
        const uint32_t select = (sprite_blend >> (2 * g)) & 3;
        bool hidden = false;
        uint8_t group = pell_video::no_blend_group;
        if (select == 1) {
            hidden = p.a.hidden;
            group = 2;
        } else if (select == 2 && sprite_blend >= 0x100) {
            hidden = p.c.hidden;
            group = 3;
        } else if (select == 2) {
            hidden = p.d.hidden;
            group = 5;
        }
        if (group == pell_video::no_blend_group) continue;
        if (hidden) {
            used &= static_cast<uint8_t>(~(1u << g));
            continue;
        }
        group_of[1u << g] = group;
        blending |= static_cast<uint8_t>(1u << g);
        if (group != 2) cd_used = true;
    }
    return blending;
}

// A blending layer whose pairs hide every category it shows is not drawn; one whose pairs are
// all plain opaque is drawn opaque.
void settle_pairs(layer_modes& l, const line_pairs& p) {
    for (uint32_t k = 0; k < 5; ++k) {
        if (l.draw[k] < 2 || l.cats[k] == 0) continue;
        const pair_flags& first = l.draw[k] == 2 ? p.a : p.c;    // category 0's pair
        const pair_flags& second = l.draw[k] == 2 ? p.b : p.d;   // category 1's pair
        bool hide, plain;
        if (l.cats[k] == 1) {
            hide = first.hidden;
            plain = first.plain;
        } else if (l.cats[k] == 2) {
            hide = second.hidden;
            plain = first.plain && second.plain;
        } else {
            hide = first.hidden && second.hidden;
            plain = first.plain && second.plain;
        }
        if (hide) l.draw[k] = 0;
        else if (plain) l.draw[k] = 1;
    }
}

// With no layer or sprite through pairs C and D, and the front alpha byte of pair A (and of B
// where category 1 shows) at 0xFF, every blend of the line draws as opaque.
bool blends_flatten(const layer_modes& l, const uint8_t* a, bool cd_used) {
    if (std::any_of(l.draw, l.draw + 5, [](uint8_t v) { return v == 3; }) || cd_used) return false;
    const uint32_t used = (l.mode[0] | l.mode[1] | l.mode[2] | l.mode[3]) & 0x30;
    return (used == 0x10 && a[0] == 0xFF) || ((used == 0x20 || used == 0x30) && a[0] == 0xFF && a[4] == 0xFF);
}

// The slots in drawing order, keys sorted front to back; the layers not drawn (off, or behind
// a layer opaque from edge to edge) marked with bit 7, which sorts them first.
void order_slots(layer_modes& l, pell_video::line_group_plan& plan) {
    uint8_t first_slot = 0;
    for (uint32_t k = 0; k < 5; ++k)
        if (l.draw[k] == 0) {
            l.key[k] += 128;
            ++first_slot;
        }
    // A layer opaque from edge to edge hides every drawn layer of lower key.
    int32_t cover = -1;
    for (uint32_t k = 0; k < 5; ++k)
        if (l.draw[k] == 1 && (l.mode[k] & 0x80)) cover = std::max<int32_t>(cover, l.key[k]);
    if (cover >= 0)
        for (uint32_t k = 0; k < 5; ++k)
            if (l.key[k] < cover) {
                l.key[k] |= 0x80;
                ++first_slot;
            }
    std::copy(l.key, l.key + 5, plan.keys);
    std::sort(plan.keys, plan.keys + 5, std::greater<uint8_t>());
    plan.first_slot = first_slot;
}

// Each sprite group in use goes in front of the first slot whose priority is not above its own.
void place_sprite_groups(pell_video::line_group_plan& plan, uint16_t sprite_priority, uint8_t used) {
    for (uint32_t g = 0; g < 4; ++g) {
        if (!((used >> g) & 1)) continue;
        const uint32_t n = (sprite_priority >> (4 * g)) & 15;
        uint32_t s = 0;
        while (s < 5 && n <= uint32_t{plan.keys[s]} >> 3) ++s;
        plan.masks[s] |= static_cast<uint8_t>(1u << g);
    }
}

// Each drawn slot's blend group: its pairs' where it blends; else receiving (1) where a
// blending sprite group sits in front of it or some slot before it blends or receives; else
// opaque (0).
void slot_blend_groups(const pell_video::line_group_plan& plan, const layer_modes& l, uint8_t blending_sprites,
                       uint8_t (&group_of)[5]) {
    bool chain = false;
    for (uint32_t s = 0; s < 5; ++s) {
        if (s < plan.first_slot) {
            group_of[s] = 0;
            continue;
        }
        const uint32_t k = plan.keys[s] & 7;
        if (l.draw[k] >= 2) {
            group_of[s] = static_cast<uint8_t>(2 * l.cats[k] - 2 + l.draw[k]);
            chain = true;
        } else if ((plan.masks[s] & blending_sprites) != 0 || chain) {
            group_of[s] = 1;
            chain = true;
        } else {
            group_of[s] = 0;
        }
    }
}

}  // namespace

pell_video::line_group_plan pell_video::plan_line_group(uint32_t line) {
    const line_control_tables& t = *line_controls;
    layer_modes l = modes_of(line_records.get(), line);
    const uint16_t blend_word = t.blend_word[line];
    const uint16_t sprite_blend = t.sprite_blend[line];

    std::fill(std::begin(sprite_blend_group), std::end(sprite_blend_group), no_blend_group);
    uint8_t blending_sprites = 0;   // sprite groups that blend, by bit
    const bool nothing_blends = std::all_of(l.draw, l.draw + 5, [](uint8_t v) { return v <= 1; }) &&
                                (sprite_blend & 0xFF) == 0xFF;
    if (!nothing_blends) {
        if (blend_word != last_blend_word) {
            set_alpha_bytes(blend_word);
            compute_alpha_levels();
            last_blend_word = blend_word;
        }
        const line_pairs pairs = pairs_of(alpha_bytes);
        bool cd_used = false;
        blending_sprites = sprite_blend_groups(sprite_blend, pairs, sprite_groups_used, sprite_blend_group, cd_used);
        settle_pairs(l, pairs);
        if (blends_flatten(l, alpha_bytes, cd_used)) {
            for (auto& v : l.draw)
                if (v) v = 1;
            std::fill(std::begin(sprite_blend_group), std::end(sprite_blend_group), no_blend_group);
            blending_sprites = 0;
        }
    }

    line_group_plan plan{};
    order_slots(l, plan);
    place_sprite_groups(plan, t.sprite_priority[line], sprite_groups_used);
    slot_blend_groups(plan, l, blending_sprites, layer_blend_group);
    return plan;
}
