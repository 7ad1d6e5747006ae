// One device's record of the board state, loaded alone into the reference board's device, as the
// board's load reads it. Built once per device (FUZZ_DEVICE names its row in device_rows.cpp).
// A record the device accepts must save, load again and save to the same bytes; the device is
// then put back from the record it had before, so every input meets the same device. A memory the
// load copies as it is (the ES5510's delay memory) is left out of the inputs and put back here.
#include <cstdio>
#include <cstring>
#include <iterator>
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
size_t bulk_at = 0;
std::vector<uint8_t> record;   // the input with the bulk memory put back

std::vector<uint8_t> saved(const board_machine& m) {
    state_writer w;
    device.save(m, w);
    return std::move(w.bytes);
}

bool load(board_machine& m, const uint8_t* data, size_t size, char* why, size_t why_size) {
    state_reader r(data, size);
    return device.load(m, r, why, why_size) && !r.failed;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    board_machine& m = fuzz_board();
    before = saved(m);
    if (device.bulk_at) bulk_at = device.bulk_at(m);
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
    if (!load(m, data, size, why, sizeof why)) return 0;
    const std::vector<uint8_t> first = saved(m);
    if (!load(m, first.data(), first.size(), why, sizeof why))
        fuzz_finding("the %s refuses the record it saved after an accepted load: %s", device.name, why);
    if (saved(m) != first) fuzz_finding("the %s saves an accepted record differently once loaded again", device.name);
    if (!load(m, before.data(), before.size(), why, sizeof why))
        fuzz_finding("the %s refuses its reference record: %s", device.name, why);
    return 0;
}
