// One device's record of the board state, loaded alone into the reference board's device, as the
// board's load reads it. Built once per device (FUZZ_DEVICE names its row in device_rows.cpp).
// A record the device accepts (and the board's checks after its rows pass) must save, load again
// and save to the same bytes; the device then runs for a bounded stretch (device_runs.h), with
// the input's bytes after the record as the run's script, and what it saves after running must
// load again and save to the same bytes too. The device is then put back from the record it had
// before, or the whole board from its state when the run reached past the device, so every input
// meets the same board. A memory the load copies as it is (the ES5510's delay memory) is left out
// of the inputs and put back here.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "board/board_machine.h"
#include "fuzz/support/fuzz_support.h"
#include "fuzz/devices/device_rows.h"

namespace {

const device_row* device_named(const char* target) {
    for (size_t d = 0; d < fuzz_device_count; ++d)
        if (std::strcmp(fuzz_devices[d].target, target) == 0) return &fuzz_devices[d];
    fuzz_finding("no device row for the target %s", target);
}

const device_row& device = *device_named(FUZZ_DEVICE);
std::vector<uint8_t> before;
std::vector<uint8_t> board_before;   // for a row whose run reaches past the device
size_t bulk_at = 0;
std::vector<uint8_t> record;   // the input with the bulk memory put back
// How many records were taken and run, and how many the board's checks after the rows refused.
size_t ran = 0;
size_t refused_after_rows = 0;

void print_counts() {
    std::fprintf(stderr, "%s: %zu records loaded and run, %zu refused by the board's checks after the rows\n",
                 FUZZ_DEVICE, ran, refused_after_rows);
}

// The device's record into out. The buffers are kept from input to input: fresh ones of the
// ES5510's 2 MB would cost page faults every time.
void save_into(const board_machine& m, std::vector<uint8_t>& out) {
    state_writer w;
    w.bytes.swap(out);
    w.bytes.clear();
    device.save(m, w);
    out.swap(w.bytes);
}

// The bytes of the record the load took, or SIZE_MAX when it refused it.
size_t load(board_machine& m, const uint8_t* data, size_t size, char* why, size_t why_size) {
    state_reader r(data, size);
    if (!device.load(m, r, why, why_size) || r.failed) return SIZE_MAX;
    return r.position;
}

// Saved, the device's record loads again and saves to the same bytes.
void check_round_trip(board_machine& m, const char* when) {
    static std::vector<uint8_t> first, again;
    char why[256] = "";
    save_into(m, first);
    if (load(m, first.data(), first.size(), why, sizeof why) == SIZE_MAX)
        fuzz_finding("the %s refuses the record it saved %s: %s", device.name, when, why);
    save_into(m, again);
    if (again != first) fuzz_finding("the %s saves differently once loaded again %s", device.name, when);
}

void put_back(board_machine& m) {
    char why[256] = "";
    if (load(m, before.data(), before.size(), why, sizeof why) == SIZE_MAX)
        fuzz_finding("the %s refuses its reference record: %s", device.name, why);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    board_machine& m = fuzz_board();
    save_into(m, before);
    if (device.bulk_at) bulk_at = device.bulk_at(m);
    if (device.board_wide) m.save_state(board_before);
    std::atexit(print_counts);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    board_machine& m = fuzz_board();
    if (device.bulk_at && size > bulk_at) {
        const auto bulk = before.begin() + ptrdiff_t(bulk_at);
        record.assign(data, data + bulk_at);
        record.insert(record.end(), bulk, bulk + ptrdiff_t(device.bulk_length));
        record.insert(record.end(), data + bulk_at, data + size);
        data = record.data();
        size = record.size();
    }
    char why[256] = "";
    const size_t taken = load(m, data, size, why, sizeof why);
    if (taken == SIZE_MAX) return 0;
    // The board's load refuses, after its rows, what would make a frame cost more than its
    // frames can; such a record never reaches a running board.
    if (!m.check_loaded_work(why, sizeof why)) {
        ++refused_after_rows;
        put_back(m);
        return 0;
    }
    check_round_trip(m, "after an accepted load");
    if (device.run) {
        ++ran;
        device.run(m, data + taken, size - taken);
        check_round_trip(m, "after running");
    }
    if (device.board_wide) {
        std::string message;
        if (!m.load_state(board_before.data(), board_before.size(), message))
            fuzz_finding("the board refuses its own state: %s", message.c_str());
    } else {
        put_back(m);
    }
    return 0;
}
