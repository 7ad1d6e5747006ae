// Whether two chips would save the same bytes, for the tests that run one chip down each path
// and compare them as they go; the buffers are kept from call to call. Also the bytes one chip
// saves, for the tests that keep or change them.
#pragma once

#include "base/state_io.h"

#include <cstdint>
#include <vector>

template <class Chip>
std::vector<uint8_t> saved_state(const Chip& chip) {
    state_writer w;
    chip.save_state(w);
    return w.bytes;
}

template <class Chip>
class state_match {
public:
    bool operator()(const Chip& a, const Chip& b) {
        a_.bytes.clear();
        b_.bytes.clear();
        a.save_state(a_);
        b.save_state(b_);
        return a_.bytes == b_.bytes;
    }

private:
    state_writer a_, b_;
};
