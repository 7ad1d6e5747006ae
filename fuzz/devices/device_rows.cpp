/*
 * Ties each fuzzed device to the calls that save, load and run it, in one table that the device
 * target searches by target name. A row's load and save must walk the same bytes in the same
 * order, since the target saves an accepted record, loads it again and compares. For a row with a
 * bulk memory, the offset is found by probing the live device, and the same offset serves to cut
 * the memory out of a record here and to put it back in the target.
 */
#include "fuzz/devices/device_rows.h"

#include <algorithm>
#include <iterator>

namespace {

// Where the delay memory lies in the ES5510's record: the first byte that changes when its first
// word does.
size_t es5510_dram_at(board_machine& m) {
    const int16_t kept = m.esp.delay_memory_word(0);
    state_writer before, after;
    m.esp.save_state(before);
    // Inverting changes every bit, so both bytes of the word differ whichever is saved first:
    // 0x1234 becomes 0xEDCB. The first mismatch is then the word's first byte, not its second.
    m.esp.set_delay_word(0, int16_t(~kept));
    m.esp.save_state(after);
    // The probe runs on the live board, so the word goes back before anything else reads it.
    m.esp.set_delay_word(0, kept);
    return size_t(std::mismatch(before.bytes.begin(), before.bytes.end(), after.bytes.begin()).first -
                  before.bytes.begin());
}

}  // namespace

const device_row fuzz_devices[] = {
    {"68EC020", "ec020_record", [](const board_machine& m, state_writer& w) { m.maincpu.save_state(w); },
     [](board_machine& m, state_reader& r, char* why, size_t n) { return m.maincpu.load_state(r, why, n); }, nullptr, 0,
     fuzz_run_board_slice, true},
    {"68000", "m68000_record", [](const board_machine& m, state_writer& w) { m.audiocpu.save_state(w); },
     [](board_machine& m, state_reader& r, char* why, size_t n) { return m.audiocpu.load_state(r, why, n); }, nullptr, 0,
     fuzz_run_board_slice, true},
    {"MC68681", "duart_state", [](const board_machine& m, state_writer& w) { m.duart.save_state(w); },
     [](board_machine& m, state_reader& r, char* why, size_t n) { return m.duart.load_state(r, why, n); }, nullptr, 0,
     fuzz_run_duart, false},
    {"ES5505", "es5505_state", [](const board_machine& m, state_writer& w) { m.es5505.save_state(w); },
     [](board_machine& m, state_reader& r, char* why, size_t n) { return m.es5505.load_state(r, why, n); }, nullptr, 0,
     fuzz_run_es5505, false},
    {"ES5510", "es5510_state", [](const board_machine& m, state_writer& w) { m.esp.save_state(w); },
     [](board_machine& m, state_reader& r, char* why, size_t n) { return m.esp.load_state(r, why, n); },
     es5510_dram_at, es5510_dsp::dram_size * 2, fuzz_run_es5510, false},
    {"MB87078", "mb87078_state", [](const board_machine& m, state_writer& w) { m.audio.mb87078.save_state(w); },
     [](board_machine& m, state_reader& r, char* why, size_t n) { return m.audio.mb87078.load_state(r, why, n); }, nullptr, 0,
     fuzz_run_mb87078, false},
    {"audio path", "audio_path_state", [](const board_machine& m, state_writer& w) { m.audio.save_state(w); },
     [](board_machine& m, state_reader& r, char* why, size_t n) {
         // This load also takes the board's time, against which it checks the record's clocks.
         return m.audio.load_state(r, m.scheduler.now(), why, n);
     },
     nullptr, 0, fuzz_run_audio_path, true},
    // The video's rows and the drawn record after them; an accepted pair is drawn, as a load does.
    {"video", "video_state",
     [](const board_machine& m, state_writer& w) {
         m.video.save_state(w);
         m.video.save_drawn(w);
     },
     [](board_machine& m, state_reader& r, char* why, size_t n) {
         // A refused record leaves the video as it was, as the board's rollback would.
         state_writer snapshot;
         m.video.save_state(snapshot);
         m.video.save_drawn(snapshot);
         if (!m.video.load_state(r, why, n)) return false;
         if (!m.video.load_drawn(r, why, n)) {
             // The rows were already replaced when the drawn record was refused, so both are
             // restored. One reader serves both loads in the order they were saved, and neither is
             // given why, which keeps the refusal's reason.
             state_reader back(snapshot.bytes.data(), snapshot.bytes.size());
             m.video.load_state(back);
             m.video.load_drawn(back);
             return false;
         }
         m.video.redraw();
         return true;
     },
     nullptr, 0, fuzz_run_video, false},
    {"EEPROM", "eeprom_state", [](const board_machine& m, state_writer& w) { m.eeprom.save_state(w); },
     [](board_machine& m, state_reader& r, char* why, size_t n) { return m.eeprom.load_state(r, why, n); }, nullptr, 0,
     fuzz_run_eeprom, false},
};
// Counted here because the header declares the array without its length.
const size_t fuzz_device_count = std::size(fuzz_devices);

std::vector<uint8_t> fuzz_device_record(const device_row& d, board_machine& m) {
    state_writer w;
    d.save(m, w);
    if (d.bulk_at) {
        const auto at = w.bytes.begin() + ptrdiff_t(d.bulk_at(m));
        // The bytes after the memory close up: with 1000 bytes cut at 100, old byte 1100 becomes
        // byte 100.
        w.bytes.erase(at, at + ptrdiff_t(d.bulk_length));
    }
    // A member of a local is not moved implicitly, so without std::move the bytes would be copied.
    return std::move(w.bytes);
}
