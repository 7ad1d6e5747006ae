// Whether two chips would save the same bytes, for the tests that run one chip down each path
// and compare them as they go; the buffers are kept from call to call.
#pragma once

#include "base/state_io.h"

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
