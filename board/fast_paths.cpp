/*
 * Builds the constant table that lets a caller turn any listed fast path on or off and see how
 * often it ran, without knowing the device behind it. Two macros make the rows: each turns a
 * member expression into both its printed text and a captureless lambda that reaches the member on
 * whatever board is passed in, so text and access can't drift apart. The table holds no board
 * state; switches and counts stay in the machine. A caller walks the span, changes a path through
 * set, runs the board, then reads the count through taken.
 */
#include "board/fast_paths.h"

#include "board/board_machine.h"

// A row with a setter must go through it, since its device has to act on the change as well as
// store the flag; assigning the reference from switch_of would skip that step. With a null setter
// the assignment is the whole change. So for "main CPU direct pages" this calls
// maincpu.set_direct_pages(on), while for "main CPU idle loops skipped" it just assigns
// maincpu.idle_loops.
void board_fast_path::set(board_machine& m, bool on) const {
    if (setter) setter(m, on);
    else switch_of(m) = on;
}

namespace {

// A row from the switch and the count as members of the board; their texts are the code itself.
#define BOARD_FAST_PATH(name, runs, switch_member, count)                                          \
    board_fast_path {                                                                             \
        name, runs, #switch_member, nullptr, #count,                                              \
            [](board_machine& m) -> fast_path_switch& { return m.switch_member; }, nullptr,       \
            [](const board_machine& m) -> uint64_t { return m.count; }                            \
    }
// The same for a switch whose device must act when it changes: set through `setter`.
#define BOARD_FAST_PATH_SET(name, runs, switch_member, setter, count)                              \
    board_fast_path {                                                                             \
        name, runs, #switch_member, #setter "(on)", #count,                                       \
            [](board_machine& m) -> fast_path_switch& { return m.switch_member; },                \
            [](board_machine& m, bool on) { m.setter(on); },                                      \
            [](const board_machine& m) -> uint64_t { return m.count; }                            \
    }

// The runs value joins two kinds of bit: which runs take the path, and what the host must offer
// for it to be taken. For instance taken_busy | taken_with_avx2 is 2 + 4 = 6: busy frames only,
// and only on a host with AVX2. The PEXT row is 16 + 8 + 32 = 56, taken by guests alone and
// needing both written code and fast PEXT. The result must fit a uint8_t; a larger constant would
// be a narrowing error inside these braces. The count expression is evaluated on a const board, so
// any accessor it calls, such as esp.code(), must be const.
constexpr board_fast_path rows[] = {
    BOARD_FAST_PATH_SET("main CPU direct pages", taken_both, maincpu.direct_pages, maincpu.set_direct_pages,
                        maincpu.fetch_pages_taken),
    BOARD_FAST_PATH("main CPU idle loops skipped", taken_both, maincpu.idle_loops, maincpu.skipped_passes),
    BOARD_FAST_PATH_SET("sound CPU direct pages", taken_both, audiocpu.direct_pages, audiocpu.set_direct_pages,
                        audiocpu.page_accesses()),
    BOARD_FAST_PATH("audio path's effects inputs converted four and two at once", taken_both, audio.paired_inputs,
                    audio.paired_input_samples),
    BOARD_FAST_PATH("audio path's samples mixed in batches, the effects processor's turns in a row", taken_both,
                    audio.batched_mix, audio.batched_mix_samples),
    BOARD_FAST_PATH("ES5505 catch-ups left out between its frames", taken_both, es5505_quiet_spans,
                    es5505_quiet_skips),
    BOARD_FAST_PATH("ES5505 register-derived values kept", taken_both, es5505.kept_values, es5505.kept_value_frames),
    BOARD_FAST_PATH("ES5505 frames visiting only the voices that play or have an interrupt pending", taken_both,
                    es5505.playing_voices_only, es5505.frames_leaving_voices_out),
    // The light mode's tune plays two voices: too few for eight lanes to pay.
    BOARD_FAST_PATH("ES5505 voices stepped eight at a time", taken_busy | taken_with_avx2, es5505.wide_voices,
                    es5505.wide_frames),
    BOARD_FAST_PATH("ES5510 decoded programs", taken_both, esp.decoded_programs, esp.decoded_samples),
    BOARD_FAST_PATH("ES5510 samples run as code written for the program's steps", taken_both | taken_with_written_code,
                    esp.written_code,
                    esp.code().samples),
    BOARD_FAST_PATH("ES5510 rewrites met again put in as worked out before, or taken back",
                    taken_by_guests | taken_with_written_code, esp.reused_changes, esp.code().changes_reused),
    BOARD_FAST_PATH("ES5510 addresses under a memory size the program writes taken down by one PEXT",
                    taken_by_guests | taken_with_written_code | taken_with_fast_pext, esp.bit_extract,
                    esp.code().addresses_extracted),
    BOARD_FAST_PATH("ES5510 delay addresses compared with the line kept where the program reads the memory size "
                    "but never writes it",
                    taken_by_guests | taken_with_written_code, esp.keep_line, esp.code().addresses_against_kept_line),
    BOARD_FAST_PATH("ES5510 conditions decided as the code is written, for the masks a sample met, where the program "
                    "writes the condition mask",
                    taken_by_guests | taken_with_written_code, esp.speculate_masks, esp.code().mask_checks),
    BOARD_FAST_PATH("ES5510 samples run through the decoded step alone for a spell where the written code cost more "
                    "than it saved",
                    taken_by_guests | taken_with_written_code, esp.code_ledger, esp.code().decoded_spells),
    BOARD_FAST_PATH("ES5510 delay memory's lines spread over the host's cache sets where a sample's accesses crowd one",
                    taken_by_guests, esp.spread_lines, esp.memory_spreads),
    BOARD_FAST_PATH("video mixer walking lines layer by layer", taken_both, video.layer_walk, video.layer_walked_lines),
    BOARD_FAST_PATH("video blend tables kept for the next line group", taken_both, video.reuse_blend_sets,
                    video.blend_sets_reused),
    BOARD_FAST_PATH("video mixer thirty-two columns at a time", taken_both | taken_with_avx2, video.chunk_mix,
                    video.chunk_mixed_lines),
    BOARD_FAST_PATH("video chunk walk loading the runs of zoomed rows", taken_both | taken_with_avx2,
                    video.load_zoomed_runs, video.zoomed_runs_loaded),
    BOARD_FAST_PATH("video sprite strips sixteen columns wide", taken_both | taken_with_avx2, video.wide_sprites,
                    video.wide_sprite_rows),
    BOARD_FAST_PATH("video tiles drawn again only where a graphics write changed them", taken_both,
                    video.bounded_graphics_redraws, video.bounded_redraws),
    BOARD_FAST_PATH("video maps mirrored when flip screen turns", taken_by_guests, video.mirror_flips,
                    video.mirrored_flips),
    BOARD_FAST_PATH("scheduler passes that would run no record left out", taken_both, scheduler.merge_quiet_passes,
                    scheduler.quiet_passes_merged),
};

#undef BOARD_FAST_PATH
#undef BOARD_FAST_PATH_SET

}  // namespace

// The header's extern declaration gives this const object external linkage; without it the name
// would be local to this source. The span only views rows, which live as long as the program, and
// takes its length from the array, so a new row needs no count changed here.
const std::span<const board_fast_path> board_fast_paths{rows};
