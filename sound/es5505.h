// The sound board's ES5505 sample player: 32 voices reading 16-bit words from the sample
// memory with 11-bit interpolation, a four-pole filter per voice, and four stereo outputs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/fast_path.h"
#include "base/state_io.h"

// One output sample of the chip: output 0 left, output 0 right, ... output 3 right.
// Output 0 is the dry pair; outputs 1-3 feed the effects processor.
struct es5505_frame {
    int32_t v[8];
};

// A voice as stored raw in the state (128 bytes; reserved bytes are zero).
// Positions, steps and loop points are 31 bits: a 20-bit word index and 11 fraction bits.
struct es5505_voice {
    uint32_t control;        // see the control_ bits below; bits 12-15 set by every write
    uint32_t reserved0;
    uint64_t step;
    uint64_t start;
    uint32_t left_volume;    // 0-255
    uint32_t reserved1;
    uint64_t end;
    uint64_t reserved2;
    uint64_t accum;          // current position
    uint32_t right_volume;   // 0-255
    uint32_t reserved3[2];
    uint32_t k2;             // filter coefficient 2 in bits 4-15
    uint32_t reserved4;
    uint32_t k1;             // filter coefficient 1 in bits 4-15
    uint32_t reserved5;
    int32_t o4;              // stage 4 output, previous sample
    int32_t o3;              // stage 3 output, previous sample
    int32_t o3_prev;         // stage 3 output, the sample before
    int32_t o2;
    int32_t o2_prev;
    int32_t o1;
    uint32_t reserved6[3];
    uint8_t bank_index;      // the bank register the voice uses: its own number
    uint8_t reserved7[7];
};
static_assert(sizeof(es5505_voice) == 128, "the voice record is stored raw as 128 bytes");
static_assert(offsetof(es5505_voice, accum) == 48 && offsetof(es5505_voice, k2) == 68 &&
                  offsetof(es5505_voice, o4) == 84 && offsetof(es5505_voice, bank_index) == 120,
              "the voice record's layout is part of the state format");

// The wide path's instructions: built for every x86-64 processor, taken at run time on those
// that have AVX2 (es5505_synth::wide_voices_ready).
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define ES5505_WIDE 1
#define ES5505_WIDE_TARGET __attribute__((target("avx2")))
#endif

class es5505_synth {
public:
    static constexpr int voice_count = 32;
    static constexpr uint64_t position_mask = 0x7fffffff;

    // Control register bits.
    static constexpr uint32_t control_stop0 = 0x0001;
    static constexpr uint32_t control_stop1 = 0x0002;
    static constexpr uint32_t control_loop = 0x0008;
    static constexpr uint32_t control_bidir = 0x0010;
    static constexpr uint32_t control_irq_enable = 0x0020;
    static constexpr uint32_t control_backwards = 0x0040;
    static constexpr uint32_t control_irq_pending = 0x0080;

    using pre_access_fn = void (*)(void* user);
    using rate_changed_fn = void (*)(void* user, uint32_t rate);

    // Fast paths, each on by default; off, a frame takes the plain path, which does what the
    // chip does step by step: every voice from 0 to active_voices visited, every value worked
    // out from the registers as it is used. Each count is the frames that took the path since
    // construction (never saved).
    // Values derived from a voice's registers (its output pair, volumes, coefficients, bank
    // base, step and loop points) kept from the register write to the next.
    fast_path_switch kept_values;
    uint64_t kept_value_frames = 0;
    // Only the voices that play or have an interrupt pending visited; the count is of frames
    // that left some active voice out.
    fast_path_switch playing_voices_only;
    uint64_t frames_leaving_voices_out = 0;
    // The voices the next frame visits, a bit each: voices 0 to active_voices, under
    // playing_voices_only only those that play or have an interrupt pending (and perhaps some
    // that stopped since the last frame that visited them).
    uint32_t voices_to_visit() const { return playing_voices_only ? active_set() & attended_ : active_set(); }
    // Eight voices stepped at a time in AVX2 registers, with the kept values, where the host
    // has AVX2 (wide_voices_ready), the sample memory two words or more and a frame three
    // voices or more to visit; the count is of frames made so.
    fast_path_switch wide_voices;
    uint64_t wide_frames = 0;
    static bool wide_voices_ready();

    // Power-on defaults: every register and voice back to its start value (voices stopped,
    // volumes 128, 32 active voices, no interrupt). Callbacks and sample memory are kept.
    void start(uint32_t clock, int output_pairs);
    void reset() {}

    // pre_access runs before every register read and write (it catches the stream up);
    // the rate callbacks hear the new sample rate when register 13 is written, A first.
    void set_callbacks(pre_access_fn pre_access, rate_changed_fn rate_a, rate_changed_fn rate_b,
                       void* user);
    // Words of signed 16-bit samples (8-bit ROMs hold theirs in the upper byte). A count that
    // is not a power of two is used only up to the largest power of two below it.
    void set_sample_memory(const uint16_t* words, uint32_t count);

    uint16_t read(uint32_t reg);
    // Lanes: the low byte is written when lane_mask bits 0-7 are not all 0, the high byte
    // when lane_mask >= 0x100.
    void write(uint32_t reg, uint16_t data, uint16_t lane_mask);
    // Bank register n (0-31), written whatever the width; selects the 2^20-word bank.
    void write_bank(uint32_t n, uint16_t data);

    // Adds every playing voice's output into frame (which the caller zeroes).
    void generate_frame(es5505_frame& frame);

    void save_state(state_writer& w) const;
    // False, with nothing changed and a message in error, on a short read or a value that
    // could index, count or loop out of range.
    bool load_state(state_reader& r, char* error, size_t error_size);

    // The sample rate register 13 sets: the clock shared out over active_voices + 1 voices.
    static constexpr uint32_t rate_for(uint32_t clock, uint32_t active_voices) {
        return clock / (((active_voices & 31) + 1) * 16);
    }
    // True when some active-voice count gives this rate at this clock.
    static constexpr bool can_produce_rate(uint32_t clock, uint32_t rate) {
        for (uint32_t v = 0; v < 32; ++v)
            if (rate_for(clock, v) == rate) return true;
        return false;
    }

    // Voice v's record as the state holds it.
    es5505_voice voice(int v) const;
    uint32_t sample_rate() const { return sample_rate_; }
    uint32_t volume(uint8_t v) const { return volume_table_[v]; }

    static constexpr size_t state_size = 4 + 1 + 1 + 2 + 1 + 4 + voice_count * 128 + 64 + 128;

private:
    uint16_t read_voice(es5505_voice& v, uint32_t reg);
    uint16_t read_filter(es5505_voice& v, uint32_t reg);
    void write_voice(es5505_voice& v, uint32_t reg, uint16_t data, bool low, bool high);
    void write_filter(es5505_voice& v, uint32_t reg, uint16_t data, bool low, bool high);
    bool common_read(uint32_t reg, uint16_t& value);
    void common_write(uint32_t reg, uint16_t data, bool low);
    int16_t fetch(const es5505_voice& v, uint64_t word) const;

    // The plain path.
    void plain_frame(uint32_t todo, uint32_t* out);
    void plain_step(es5505_voice& v, uint32_t* out);
    static int32_t plain_filter(es5505_voice& v, int32_t x);
    void latch_interrupt(uint32_t n);

    // The kept values: what a voice's registers select, worked out when they are written, one
    // row of 32 per value so that the wide path loads eight voices' values at once.
    struct voice_routes {
        alignas(32) uint32_t out[voice_count];     // the first of its two words in a frame
        alignas(32) uint32_t left[voice_count];    // volume_table_ at its volumes
        alignas(32) uint32_t right[voice_count];
        alignas(32) int32_t k1[voice_count];       // its coefficients as the filter uses them
        alignas(32) int32_t k2[voice_count];
        alignas(32) uint32_t base[voice_count];    // bank_base_ of its bank
        alignas(32) uint32_t step[voice_count];    // step, start and end: 31 bits each
        alignas(32) uint32_t start[voice_count];
        alignas(32) uint32_t end[voice_count];
        // For the wide path, all ones where a voice's pair is p, for its two words, in the order
        // in which the wide path interleaves a group's left and right words (pair_lane).
        alignas(32) uint32_t pair_mask[4][2 * voice_count];
    };
    // Where voice n's two words sit in a row of pair_mask: interleaving the left and right rows
    // of a group of eight takes voices 0, 1, 4 and 5 into one register and 2, 3, 6 and 7 into
    // another, each voice's left word followed by its right.
    static constexpr uint32_t pair_lane(uint32_t n) {
        const uint32_t l = n & 7;
        return 16 * (n >> 3) + ((l & 2) ? 8 : 0) + 2 * ((l & 1) | ((l & 4) >> 1));
    }
    void route_voice(uint32_t n);
    void reroute_voice(uint32_t n, uint32_t reg);
    // Voices 0 to active_voices_.
    uint32_t active_set() const { return uint32_t((uint64_t(2) << active_voices_) - 1); }
    // A voice that neither plays nor has an interrupt pending makes nothing and changes nothing.
    static bool wants_visits(uint32_t control) {
        return !(control & (control_stop0 | control_stop1)) || (control & control_irq_pending);
    }
    void attend(uint32_t n, uint32_t control) {
        attended_ = (attended_ & ~(1u << n)) | (uint32_t(wants_visits(control)) << n);
    }
    void route_voices();
    uint32_t step_voice(es5505_voice& v, uint32_t n, uint32_t control, uint32_t* out);
    uint32_t visit_voice(uint32_t n, uint32_t* out);
    uint32_t visit_all_voices(uint32_t* out);
    uint32_t visit_voices(uint32_t todo, uint32_t* out);

    // The wide path keeps the fields a step changes (position and filter states) of the voices
    // it steps in rows of its own, where eight voices' fields load at once. A voice's record takes
    // them back (settle_voices) before a register write reaches one of them and before a frame of
    // another path, and gets a copy of them for a register read; save_state and voice() put them
    // into what they hand out.
    struct voice_lanes {
        alignas(32) uint32_t accum[voice_count];
        alignas(32) int32_t o1[voice_count];
        alignas(32) int32_t o2[voice_count];
        alignas(32) int32_t o2_prev[voice_count];
        alignas(32) int32_t o3[voice_count];
        alignas(32) int32_t o3_prev[voice_count];
        alignas(32) int32_t o4[voice_count];
    };
    void take_into_lanes(uint32_t voices);
    // True when register reg of the current page reaches a field that the lanes hold for the
    // page's voice: the position (registers 10 and 11 of a voice page) or a filter state (1-6 of
    // a filter page).
    bool reaches_lanes(uint32_t reg) const {
        const bool lane_field = page_ < 32 ? (reg == 10 || reg == 11) : (page_ < 64 && reg >= 1 && reg <= 6);
        return lane_field && ((in_lanes_ >> (page_ & 31)) & 1);
    }
    void settle_voices(uint32_t voices);
    void copy_lanes(es5505_voice& v, uint32_t n) const;
    uint32_t end_of_loop(uint32_t n, uint32_t pos, uint32_t& control) const;
#ifdef ES5505_WIDE
    ES5505_WIDE_TARGET void wide_frame(uint32_t todo, uint32_t* out);
#endif

    pre_access_fn pre_access_ = nullptr;
    rate_changed_fn rate_changed_a_ = nullptr;
    rate_changed_fn rate_changed_b_ = nullptr;
    void* user_ = nullptr;
    const int16_t* sample_rom_ = silence_;   // never null: one silent word until memory is set
    uint64_t sample_index_mask_ = 0;          // words - 1, the words a power of two
    bool wide_ready_ = false;                 // the host has AVX2 and the memory two words or more
    uint32_t bank_mask_ = 0;

    uint16_t bank_regs_[voice_count] = {};
    uint32_t bank_base_[voice_count] = {};
    uint32_t sample_rate_ = 0;
    uint32_t clock_ = 0;
    uint8_t page_ = 0;
    uint8_t active_voices_ = 31;
    uint16_t reg8_latch_ = 0;
    uint8_t irq_vector_ = 0x80;
    uint32_t last_bank_ = 0;
    es5505_voice voices_[voice_count] = {};
    uint32_t volume_table_[256] = {};
    uint32_t output_pairs_ = 4;
    // The first of a voice's two outputs in a frame, by its output-select bits (control 8-9):
    // the pair they name, wrapped to the pairs the chip has.
    uint8_t output_of_select_[4] = {0, 2, 4, 6};
    voice_routes routes_ = {};
    // Bit n set while voice n plays or has an interrupt pending, and perhaps for a while after
    // it stops: the voices a frame visits under playing_voices_only. Worked out again at start,
    // after a load and on every write of the voice's control register (from either of its
    // pages); a frame that finds the voice stopped with nothing pending may clear it. Only a
    // control write starts a voice, and only a playing voice's step sets its interrupt.
    uint32_t attended_ = ~0u;
    voice_lanes lanes_ = {};
    uint32_t in_lanes_ = 0;                   // bit n: voice n's changing fields are in lanes_
    uint32_t lanes_copied_ = 0;               // bit n: and its record holds the same, copied for a read

    static constexpr int16_t silence_[1] = {0};
};
