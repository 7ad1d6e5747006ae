// A save-state file as the slot loader reads it: the container, then the board state inside it
// (whose accepted load also draws the loaded picture), whose save must load again and save to the
// same bytes, then two frames through the adapter.
// The container's checksum is recomputed first, so the mutations reach the board state rather
// than stopping at the checksum. A frame that does more than a small multiple of a normal
// frame's work is a finding, as a crash is.
//
// Most of a state is RAM and the effects processor's delay memory, which the load takes as they
// are; so most mutations go to the records around them, where every field is checked.
#include <zlib.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "board/board_machine.h"
#include "frontend/states.h"
#include "fuzz/support/fuzz_support.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t max_size);

namespace {

frame_work limit;
std::vector<uint8_t> sealed;
std::vector<uint8_t> again;
std::vector<uint8_t> twice;

struct span {
    size_t begin, end;   // container offsets
    const char* name;
};
// The records of the reference state's container without the bulk memories, and its length.
std::vector<span> records;
size_t reference_length = 0;
size_t reference_payload = 0;   // where the board state begins

// Where each record lies in a container of the board's own state (thumbnail of the frame's size).
void find_records(const board_machine& m) {
    std::vector<uint8_t> state;
    m.save_state(state);
    const size_t thumbnail = size_t(board_machine::visible_width / 2) * (board_machine::visible_height / 2) * 2;
    const size_t payload = 84 + thumbnail;
    reference_payload = payload;
    reference_length = payload + state.size() + 4;
    const auto length = [](auto save) {
        state_writer w;
        save(w);
        return w.bytes.size();
    };
    size_t at = payload + board_state_header_size;
    const auto add = [&](const char* name, size_t n) {
        records.push_back({at, at + n, name});
        at += n;
    };
    records.push_back({0, 84, "container header"});
    add("scheduler", length([&](state_writer& w) { m.scheduler.save_state(w, m.timers.data(), uint32_t(m.timers.size())); }));
    add("68EC020", length([&](state_writer& w) { m.maincpu.save_state(w); }));
    add("68000", length([&](state_writer& w) { m.audiocpu.save_state(w); }) + 4);
    add("MC68681", length([&](state_writer& w) { m.duart.save_state(w); }));
    add("ES5505", length([&](state_writer& w) { m.es5505.save_state(w); }));
    // The effects processor: its registers and program, the delay memory, then its host latches.
    const size_t esp = length([&](state_writer& w) { m.esp.save_state(w); });
    records.push_back({at, at + 2048, "ES5510 registers"});
    records.push_back({at + esp - 1024, at + esp, "ES5510 latches"});
    at += esp;
    add("EEPROM", length([&](state_writer& w) { m.eeprom.save_state(w); }));
    at += sizeof m.work_ram + sizeof m.sound_ram + sizeof m.shared_ram + sizeof m.palette_ram + sizeof m.sprite_ram +
          sizeof m.playfield_ram + sizeof m.text_ram + sizeof m.charset_ram + sizeof m.line_ram + sizeof m.pixel_ram;
    add("latches and audio path", sizeof m.control_regs_0 + sizeof m.control_regs_1 + 7 +
                                      length([&](state_writer& w) { m.audio.save_state(w); }) + 2 * 16 + 8);
    add("video", length([&](state_writer& w) { m.video.save_state(w); }));
    add("drawn record", length([&](state_writer& w) { m.video.save_drawn(w); }));
    if (at != payload + state.size()) fuzz_finding("the board state's records do not add up to its length");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    board_machine& m = fuzz_board();
    limit = frame_work_limit(m);
    find_records(m);
    return 0;
}

// Three mutations in four, on an input of the reference length, change a few bytes of one record.
extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t max_size, unsigned seed) {
    std::minstd_rand random(seed);
    if (size != reference_length || random() % 4 == 0) return LLVMFuzzerMutate(data, size, max_size);
    const span& r = records[random() % records.size()];
    const size_t window = std::min<size_t>(1 + random() % 8, r.end - r.begin);
    const size_t at = r.begin + random() % (r.end - r.begin - window + 1);
    LLVMFuzzerMutate(data + at, window, window);
    return size;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 88) {
        char message[200];
        load_state_container(data, size, message, sizeof message);
        return 0;
    }
    sealed.assign(data, data + size);
    put_le32(sealed.data() + size - 4, uint32_t(crc32(crc32(0, nullptr, 0), sealed.data(), uInt(size - 4))));
    char message[200];
    if (!load_state_container(sealed.data(), sealed.size(), message, sizeof message)) return 0;

    // An accepted state, saved, loads again and saves to the same bytes.
    board_machine& m = fuzz_board();
    m.save_state(again);
    std::string why;
    if (!m.load_state(again.data(), again.size(), why))
        fuzz_finding("the board refuses the state it saved after an accepted load: %s", why.c_str());
    m.save_state(twice);
    const auto differs = std::mismatch(again.begin(), again.end(), twice.begin(), twice.end());
    if (differs.first != again.end() || differs.second != twice.end()) {
        const size_t at = size_t(differs.first - again.begin()) + reference_payload;
        const span* in = nullptr;
        for (const span& r : records)
            if (at >= r.begin && at < r.end) in = &r;
        fuzz_finding("an accepted state saves differently once loaded again, from byte %zu of its board state (%s)",
                     at - reference_payload, in ? in->name : "memory");
    }
    for (int f = 0; f < 2; ++f) {
        const frame_work w = run_counted_frame(m);
        for (int i = 0; i < frame_work::kinds; ++i)
            if (w.counts[i] > limit.counts[i])
                fuzz_finding("frame %d after the load: %llu %s, over the bound of %llu", f,
                             static_cast<unsigned long long>(w.counts[i]), frame_work_names[i],
                             static_cast<unsigned long long>(limit.counts[i]));
    }
    return 0;
}
