// The Pell board's video: graphics sets, tilemaps, palette cache, sprite list and the frame bitmap.
// The board owns every video RAM and writes it itself; after each write it calls one of the
// write hooks below, which only mark derived data stale.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/fast_path.h"
#include "base/rom_regions.h"
#include "base/state_io.h"
#include "video/chunk_walk.h"
#include "video/graphics_set.h"
#include "video/mv_bitmap.h"
#include "video/tilemap.h"
#include "video/video_scalars.h"

// The board's RAMs as the video reads them, in the order the board passes them.
// 16-bit areas are words in host order, word i being what the main CPU reads at base + 2i.
struct pell_video_rams {
    const uint16_t* text = nullptr;       // 0x2000 bytes
    uint16_t* sprite = nullptr;           // 0x10000 bytes; zeroed by the video at power-on
    const uint16_t* charset = nullptr;    // 0x2000 bytes
    const uint16_t* line = nullptr;       // 0x10000 bytes
    const uint16_t* playfield = nullptr;  // 0xC000 bytes
    const uint16_t* pixel = nullptr;      // 0x10000 bytes
    const uint16_t* control_0 = nullptr;  // 8 words
    const uint16_t* control_1 = nullptr;  // 8 words
    const uint32_t* palette = nullptr;    // 8192 entries 0x??RRGGBB
};

struct pell_video_config {
    int32_t id;
    int32_t wide_playfields;
    int32_t sprite_delay;   // frames
};

// One drawable piece of the sprite list. The layout is fixed: the saved state holds these
// 24 bytes as they lie in memory, padding zero.
struct sprite_list_entry {
    uint32_t code = 0;       // 17 significant bits
    uint8_t colour = 0;
    uint8_t flip_x = 0;
    uint8_t flip_y = 0;
    uint8_t pad0 = 0;
    int32_t x = 0;           // frame-bitmap column of the left edge
    int32_t y = 0;           // frame-bitmap row of the top edge
    uint16_t width = 0;      // drawn pixels, 1-16
    uint16_t height = 0;
    uint8_t priority = 0;    // colour >> 6
    uint8_t pad1[3] = {};
};
static_assert(sizeof(sprite_list_entry) == 24, "sprite_list_entry is saved as 24 raw bytes");

// Per-line values of one layer, filled every frame before the lines are composed.
struct layer_line_record {
    uint8_t mode[256];        // 0 off; bits 0-1: 1 opaque, 2 pair A/B, 3 pair C/D; bits 4-5 categories
                              // shown; bit 7 opaque from edge to edge with no window
    uint16_t control[256];    // layer control word in effect
    const uint16_t* src[256];        // pixmap pixel under screen column 0
    const uint16_t* src_wrap[256];   // start of that pixmap row
    const uint16_t* src_end[256];    // one past its last pixel
    const uint8_t* flags[256];       // flags-map byte under screen column 0
    const uint8_t* flags_wrap[256];
    uint32_t x_frac[256];     // fraction of the source position of column 0
    uint32_t x_step[256];     // source pixels per column, 16.16
    uint32_t inside[256];     // inside window: left in the low half, right in the high half
    uint32_t excluded[256];   // excluded span, same form
    uint16_t palette_add[256];
};

// Per-line values that belong to no single layer.
struct line_control_tables {
    uint16_t blend_word[256];
    uint16_t sprite_priority[256];
    uint16_t sprite_blend[256];
    uint32_t sprite_inside[256];     // left in the low half, right in the high half
    uint32_t sprite_excluded[256];
    int16_t plane_left[4][256];      // clip plane edges in screen columns
    int16_t plane_right[4][256];
};

// A window {left, right} holds the columns left <= x < right.
constexpr uint32_t pack_window(int32_t left, int32_t right) {
    return static_cast<uint16_t>(left) | (static_cast<uint32_t>(static_cast<uint16_t>(right)) << 16);
}
constexpr uint32_t no_window = pack_window(0, 0x7FFF);
constexpr uint32_t no_exclusion = pack_window(0, 0);

// On: the upper and lower graphics planes of this board's own layouts are merged straight from
// the ROM bytes. Off (for tests comparing the two): every element goes through the decoders. The
// merged pixels are the same.
extern fast_path_switch merge_known_layouts;
// The elements merged that way since the program began (tests see that the switch is used).
extern uint64_t elements_merged_from_rom_bytes;

class pell_video {
public:
    static constexpr int32_t frame_width = 416;
    static constexpr int32_t frame_height = 256;
    static constexpr uint32_t palette_entries = 8192;
    static constexpr uint32_t sprite_list_capacity = 1024;
    static constexpr size_t sprite_ram_bytes = 0x10000;
    static constexpr size_t sprite_ram_words = sprite_ram_bytes / 2;
    static constexpr size_t state_bytes = 90314;

    // The tile callbacks hold this object's address: it stays where it was built.
    pell_video() = default;
    pell_video(const pell_video&) = delete;
    pell_video& operator=(const pell_video&) = delete;

    // Lifecycle: clear at construction; at power-on release, clear, start; release at the end.
    void clear();
    void release();
    void start(const pell_video_rams& rams, const rom_regions& regions);
    void start(const rom_regions& regions, const pell_video_rams& rams) { start(rams, regions); }

    // Called at vertical blank: draw the frame into the bitmap, then buffer the sprites.
    void render();
    void render(mv::bitmap<uint32_t>& target);
    void vblank();
    // Draws the last rendered frame into the bitmap again, from the RAMs and from what the render
    // began with (the sprite list it drew and the saved scalars of that moment). Every saved
    // field is left as it was, so the frames that follow do not change.
    void redraw();

    // Write hooks: the index of the 16-bit word (or palette entry) just stored.
    void playfield_ram_written(uint32_t word);
    void text_ram_written(uint32_t word);
    void charset_ram_written(uint32_t word);
    void pixel_ram_written(uint32_t word);
    void palette_written(uint32_t entry);

    void save_state(state_writer& w) const;
    // Reads the video's part of a board state. On a short stream or a value that cannot be
    // used, nothing changes, the reader's failed flag is set and false comes back with a
    // message in error (when given).
    bool load_state(state_reader& r, char* error = nullptr, size_t error_size = 0);
    // The drawn record: the inputs of the last render that the state above does not hold (its
    // sprite list was replaced at vertical blank), so a loaded state can show its own picture.
    // It follows the board state, where readers that do not know it skip it. Loading without
    // one (a stream that ends, or bytes that are not a record) takes the live inputs instead;
    // a record that is cut short or holds a value that cannot be used fails like load_state.
    static constexpr char drawn_record_magic[4] = {'Q', 'V', 'P', 'F'};
    void save_drawn(state_writer& w) const;
    bool load_drawn(state_reader& r, char* error = nullptr, size_t error_size = 0);

    // Opacity of tile-set element code under a playfield attribute word, with the pens the
    // attribute lets the tile use: 1 no pixel transparent, 2 every pixel transparent, 3 mixed.
    // Asked for every tile a line touches, every frame: codes inside the set skip the division.
    uint8_t tile_opaque_under(uint16_t attribute, uint32_t code) const {
        const auto& table = tile_opaque[((attribute >> 10) & ~attribute) & 3];
        if (table.empty()) return 2;
        return code < table.size() ? table[code] : table[code % table.size()];
    }

    mv::tilemap_t* create_tilemap(mv::tile_callback_fn callback, bool column_major,
                                  uint16_t tile_width, uint16_t tile_height, uint32_t cols,
                                  uint32_t rows);

    // Tile callbacks: fill a tile record from the current RAM contents.
    void playfield_tile_info(uint32_t page, mv::tile_data& tile, uint32_t memory_index);
    void playfield_tile_info_1(mv::tilemap_t&, mv::tile_data& t, uint32_t m) { playfield_tile_info(0, t, m); }
    void playfield_tile_info_2(mv::tilemap_t&, mv::tile_data& t, uint32_t m) { playfield_tile_info(1, t, m); }
    void playfield_tile_info_3(mv::tilemap_t&, mv::tile_data& t, uint32_t m) { playfield_tile_info(2, t, m); }
    void playfield_tile_info_4(mv::tilemap_t&, mv::tile_data& t, uint32_t m) { playfield_tile_info(3, t, m); }
    void playfield_tile_info_5(mv::tilemap_t&, mv::tile_data& t, uint32_t m) { playfield_tile_info(4, t, m); }
    void playfield_tile_info_6(mv::tilemap_t&, mv::tile_data& t, uint32_t m) { playfield_tile_info(5, t, m); }
    void playfield_tile_info_7(mv::tilemap_t&, mv::tile_data& t, uint32_t m) { playfield_tile_info(6, t, m); }
    void playfield_tile_info_8(mv::tilemap_t&, mv::tile_data& t, uint32_t m) { playfield_tile_info(7, t, m); }
    void text_tile_info(mv::tilemap_t& map, mv::tile_data& tile, uint32_t memory_index);
    void pixel_tile_info(mv::tilemap_t& map, mv::tile_data& tile, uint32_t memory_index);
    // Whether pixel-layer tile row `row` takes its colour words from the upper half of text RAM:
    // bit 8 of its scrolled position, which flip screen moves by half the layer.
    bool pixel_row_upper(uint32_t row) const;

    // Sprites: the list walk, the delayed buffering and the zoomed drawing.
    void build_sprite_list(const uint16_t* words);
    void buffer_sprites(bool now);
    void draw_zoomed_sprite(mv::bitmap<uint32_t>& target, const mv::rect& clip, mv::graphics_set& set,
                            uint32_t code, uint32_t colour, bool flip_x, bool flip_y, int32_t x,
                            int32_t y, int32_t width, int32_t height, uint8_t priority);
    // Draws the list from its last entry to its first, so later entries end up in front.
    void draw_sprite_list(mv::bitmap<uint32_t>& target, const mv::rect& clip);

    // Line RAM: the per-line tables and the layer line records.
    void decode_line_controls();
    void combine_clip_windows(uint32_t line, uint32_t value, uint32_t* inside, uint32_t* excluded,
                              uint8_t* flag) const;
    void prepare_playfield_lines(mv::tilemap_t& map, uint32_t x_base, uint32_t y_base, uint32_t k,
                                 const uint16_t* page);
    void prepare_text_pixel_lines(mv::tilemap_t& text, mv::tilemap_t& pixels, int32_t x_start,
                                  int32_t y_start);
    // Before the text and pixel-layer maps' refresh: when a character or pixel-layer element was
    // written since their last one, the tiles that changed (their element written, or, on the
    // pixel layer, the text word they take their colour from moved to the other half) are
    // marked dirty and the map is told so, in place of redrawing every tile.
    void mark_changed_characters();
    void mark_changed_pixel_elements();
    void scan_line_tiles(layer_line_record& record, uint32_t line, uint32_t x, uint32_t row,
                         const uint16_t* page);
    const uint8_t* tile_row_classes(const uint16_t* page, uint32_t row);
    // Where each layer starts, from the control blocks, for the current flip screen.
    uint32_t playfield_x_base(uint32_t k) const;
    uint32_t playfield_y_base(uint32_t k) const;
    int32_t text_pixel_x_start() const;
    int32_t text_pixel_y_start() const;
    // A scroll word as 16.16: ten whole bits, and a six-bit fraction that counts backwards.
    static uint32_t scroll_x(uint16_t v) { return (uint32_t{v} >> 6) * 65536u - (v & 0x3Fu) * 1024u; }

    // The frame: sprites, line tables, then the lines composed in groups of equal settings.
    void update_screen(mv::bitmap<uint32_t>& target, const mv::rect& clip);
    void draw_scanlines(mv::bitmap<uint32_t>& target);
    // Gathers into `list` (ended by -1) line `first` and every later line before `end`, not yet
    // taken, whose layer and blend settings equal its own; marks them taken. Returns the first
    // later line that differed, or -1 when none did.
    int32_t gather_line_group(int32_t first, int32_t end, uint8_t* taken, int32_t* list) const;
    struct line_group_plan {
        uint8_t keys[5];     // sorted descending; bit 7 = not drawn, low 3 bits = layer
        uint8_t masks[6];    // sprite groups in front of slot s; masks[5] behind every layer
        uint8_t first_slot;  // slots before it are not drawn
    };
    // Which layers show, in which order, where the sprite groups sit and which blend group
    // each slot and sprite group uses, from the settings of `line`. Sets the blend groups.
    line_group_plan plan_line_group(uint32_t line);

    // The line mixer and its blend operations.
    static constexpr uint8_t no_blend_group = 0xFF;
    using blend_op = bool (pell_video::*)(uint32_t colour);
    void mix_lines(mv::bitmap<uint32_t>& target, int32_t columns, const int32_t* line_list,
                   const layer_line_record* const* records, const uint8_t* masks, uint32_t flags,
                   uint32_t first_slot);
    void set_alpha_bytes(uint16_t blend_word);
    void compute_alpha_levels();
    void compute_blend_marks();
    void init_blend_ops();
    // The operation of a blend table entry: the plain one of row `form` of the blend rules, or
    // the one of category row `row`, which chooses between two plain ones by the pixel's
    // category. The table (blend_ops) holds these, found from its forms (blend_forms).
    template <int8_t form> bool plain_blend(uint32_t c);
    template <int8_t row> bool category_blend(uint32_t c);
    void blend_sprite_receive(uint32_t c);
    void blend_background(uint32_t c);

    // --- state ---
    mv::bitmap<uint32_t> bitmap;          // 416 x 256, pixels 0xFFRRGGBB
    mv::rect visible_area;                // {46, 365, 31, 254}

    const uint16_t* text_ram = nullptr;
    uint16_t* sprite_ram = nullptr;
    const uint16_t* charset_ram = nullptr;
    const uint16_t* line_ram = nullptr;
    const uint16_t* playfield_ram = nullptr;
    const uint16_t* pixel_ram = nullptr;
    const uint32_t* palette_ram = nullptr;
    const uint16_t* control_0 = nullptr;
    const uint16_t* control_1 = nullptr;

    // Slot n = graphics set n; every tile record points at this table.
    std::unique_ptr<mv::graphics_set*[]> set_slots;
    mv::graphics_set** sets = nullptr;
    std::unique_ptr<mv::graphics_set> charset_set;      // slot 0
    std::unique_ptr<mv::graphics_set> pixel_set;        // 1
    std::unique_ptr<mv::graphics_set> sprite_set;       // 2
    std::unique_ptr<mv::graphics_set> tile_set;         // 3
    // Slots 4 and 5 (tile and sprite upper planes) stay empty: start merges those planes into 2 and 3.

    std::vector<std::unique_ptr<mv::tilemap_t>> tilemaps;   // creation order
    std::vector<uint32_t> palette_cache;                     // entry | 0xFF000000
    // The merged graphics planes and tile_opaque depend on the ROMs alone: they outlive release
    // and a later start over regions of the same serial uses them instead of decoding again.
    std::unique_ptr<uint8_t[]> merged_tiles;
    std::unique_ptr<uint8_t[]> merged_sprites;
    uint64_t decoded_serial = 0;
    uint32_t game_id = 0;
    mv::tilemap_t* playfield_maps[8] = {};
    mv::tilemap_t* pixel_map = nullptr;
    mv::tilemap_t* text_map = nullptr;
    std::unique_ptr<uint16_t[]> sprite_buffer;               // delayed copy of sprite RAM, as words
    uint8_t flip_screen = 0;
    uint8_t sprite_extra_planes = 0;
    uint8_t sprite_pen_mask = 0;
    const uint16_t* playfield_pages[8] = {};
    uint32_t sprite_delay = 0;
    uint8_t sprite_groups_used = 0;
    mv::bitmap<uint8_t> priority_map;
    uint8_t alpha_bytes[8] = {};
    uint16_t last_blend_word = 0;
    uint16_t playfield_x_mask = 0;
    uint8_t playfield_word_mask = 0;
    uint8_t playfield_row_shift = 0;
    std::vector<uint8_t> tile_opaque[4];   // per tile element, under pen masks 0x0F, 0x1F, 0x2F, 0x3F
    // The line scan's view of each playfield page's tiles: 32 rows of up to 64, each held twice
    // over, a row worked out when a playfield's lines first read it (bit r of
    // tile_rows_seen[page]); a ninth page for any other words.
    std::unique_ptr<uint8_t[]> tile_classes;
    uint32_t tile_rows_seen[8] = {};
    uint32_t alpha_levels[20] = {};
    uint32_t blend_result = 0;
    uint8_t pixel_state = 0;
    uint8_t layer_pixel_flags = 0;
    uint8_t blend_marks[8] = {};
    uint16_t clip_a_left[5] = {};
    uint16_t clip_a_right[5] = {};
    uint16_t clip_b_left[5] = {};
    uint16_t clip_b_right[5] = {};
    uint32_t layer_x[5] = {};
    uint32_t layer_x_step[5] = {};
    uint16_t layer_palette_add[5] = {};
    std::unique_ptr<sprite_list_entry[]> sprite_list;
    sprite_list_entry* sprite_list_end = nullptr;
    const pell_video_config* config = nullptr;
    std::unique_ptr<layer_line_record[]> line_records;     // playfields 1-4, then text/pixel layer
    std::unique_ptr<line_control_tables> line_controls;
    blend_op blend_ops[8][16] = {};           // blend group x pixel state (marks >> 4)
    // On (the default), the mixer walks lines layer by layer, and column by column where a line
    // needs it; off, every line goes column by column (tests compare the two).
    fast_path_switch layer_walk;
    uint64_t layer_walked_lines = 0;          // lines the layer walk took (by chunks too), since construction
    // Set (the default), lines the layer walk takes go thirty-two columns at a time (the chunk
    // walk) where the carried alpha byte allows; the same pixels and working values either way
    // (tests compare).
    fast_path_switch chunk_mix;
    uint64_t chunk_mixed_lines = 0;           // lines the chunk walk took, since construction
    // Set (the default), the chunk walk reads a zoomed layer's chunk whose columns fall in one
    // run of its row with plain loads and byte shuffles; clear, with eight-column gathers. The
    // same bytes either way (tests compare).
    fast_path_switch load_zoomed_runs;
    uint64_t zoomed_runs_loaded = 0;          // chunks of a layer read that way, since construction
    // The chunk walk's last blend tables and the layer walk's actions each was built from: a line
    // group whose actions are those of one reads it again instead of building it afresh. Off
    // (the switch), every group builds its own.
    static constexpr int kept_blend_sets = 4;
    fast_path_switch reuse_blend_sets;
    uint64_t blend_sets_reused = 0;           // tables and sets read again, since construction
    std::unique_ptr<line_mix::chunk_table> chunk_blend_tables[kept_blend_sets];
    line_mix::mix_action chunk_table_actions[kept_blend_sets][8][16][2] = {};
    // The layer walk's last sets of actions, and the forms, levels and marks each was built from.
    line_mix::mix_action kept_actions[kept_blend_sets][8][16][2] = {};
    int8_t kept_actions_forms[kept_blend_sets][8][16] = {};
    uint32_t kept_actions_levels[kept_blend_sets][20] = {};
    uint8_t kept_actions_marks[kept_blend_sets][8] = {};
    bool actions_kept[kept_blend_sets] = {};
    // When each kept table and set was last used (a count of uses); the least recent is replaced.
    uint64_t chunk_table_used[kept_blend_sets] = {}, kept_actions_used[kept_blend_sets] = {};
    uint64_t blend_set_uses = 0;
    // Set (the default), sprite pieces are drawn in strips of sixteen columns, a strip's row at
    // a time; the same pixels and priority map either way.
    fast_path_switch wide_sprites;
    uint64_t wide_sprite_rows = 0;            // rows drawn that way, since construction
    // Set (the default), a write to the character or pixel-layer RAM redraws, at the map's next
    // refresh, only the tiles it changes; clear, every tile of the map, as the tilemap itself
    // does when a set it used changed. The same pixmap either way (tests compare).
    fast_path_switch bounded_graphics_redraws;
    uint64_t bounded_redraws = 0;             // refreshes that redrew only those tiles, since construction
    // Set (the default), a change of flip screen turns the text and playfield maps by mirroring
    // what they hold instead of redrawing every tile; the same pixmaps either way.
    fast_path_switch mirror_flips;
    uint64_t mirrored_flips = 0;              // maps turned that way, since construction
    // Pixel-layer tile m took its colour from the upper half of text RAM when it was drawn.
    uint8_t pixel_tile_upper[64 * 32] = {};
    // Whether this processor runs the wide paths above (they need AVX2); without it, lines and
    // sprites go the other ways whatever the switches say.
    static bool wide_paths_ready();
    // The blend table as the layer and chunk walks read it: each entry's form, from which the
    // operations in blend_ops are found when the table is built at start (it does not change
    // after that).
    int8_t blend_forms[8][16] = {};
    uint8_t layer_blend_group[5] = {};        // per sorted slot
    uint8_t sprite_blend_group[9] = {};       // per sprite group bit 1, 2, 4, 8; no_blend_group
    const uint16_t* layer_src[5] = {};
    const uint16_t* layer_src_wrap[5] = {};
    // What the last render began with (taken before it changes anything), for redraw.
    video_scalars drawn_scalars = {};
    std::unique_ptr<sprite_list_entry[]> drawn_list;      // sprite_list_capacity entries
    uint32_t drawn_count = 0;
    // Redraw keeps the live list here while the drawn one takes its place.
    std::unique_ptr<sprite_list_entry[]> live_list_copy;

private:
    // The live inputs become the drawn ones: a render is about to begin, or a state without a
    // drawn record was loaded.
    void note_drawn_inputs();
    void video_start(bool decode_tiles = true);   // false: tile_opaque still holds this ROM's verdicts
    void rebuild_after_load();
    void fill_tile_opaque();
    static void adopt_merged(mv::graphics_set& low, const uint8_t* merged);
    // Carries one line RAM value over the lines: the area's word on a line whose enable bit is set.
    uint16_t line_value(uint32_t line, uint32_t enable_offset, uint32_t bit, uint32_t area_offset,
                        uint16_t carried) const;
    uint8_t line_mode(uint16_t control, uint32_t line) const;
    bool set_level(uint32_t c, uint32_t level, uint8_t mark);
    bool add_level(uint32_t c, uint32_t level, uint8_t mark);
    // The mixer's values for a group of lines and for one line, and its two walks of a line:
    // layer by layer, and column by column (the same pixels; the column walk takes any line).
    struct mix_group;
    struct mix_line;
    void group_actions(line_mix::mix_action (&actions)[8][16][2]);
    const line_mix::chunk_table* kept_chunk_table(const line_mix::mix_action (&actions)[8][16][2]);
    void read_line_slots(mix_line& l, const mix_group& g, const layer_line_record* const* records, int32_t line);
    void note_line_slots(const mix_group& g, const layer_line_record* const* records, int32_t line);
    void mix_line_by_layers(const mix_group& g, const mix_line& line);
    void mix_line_by_columns(const mix_group& g, const mix_line& line);
    // The layer walk thirty-two columns at a time; false, with nothing changed, for a line it
    // leaves to the others (blend marks in the priority map, a carried alpha byte not 0xFF).
    bool mix_line_by_chunks(const mix_group& g, const mix_line& line);
    // The upper planes' two bits joined to the lower four, one byte a pixel (6-bit pens). The
    // board's own layouts are merged straight from the ROM bytes unless merge_known_layouts is off.
    static void merge_planes(const mv::graphics_set& low, const mv::graphics_set& high,
                             std::unique_ptr<uint8_t[]>& merged);
};
