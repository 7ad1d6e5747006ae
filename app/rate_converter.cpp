#include "app/rate_converter.h"

#include <algorithm>

void audio_rate_converter::take_rate(uint32_t input_rate) {
    if (input_rate == input_rate_) return;
    if (filled_ != 0 && input_rate_ != 0) {
        // A unit is 1 / (input rate x output rate) seconds: the same time counts
        // input_rate / input_rate_ times as many of the new ones (below the new rate, as it was
        // below the old), less the fraction of one. The sums keep their mean over it.
        const uint64_t filled = filled_ * input_rate / input_rate_;
        const double scale = double(filled) / double(filled_);
        sum_left_ *= scale;
        sum_right_ *= scale;
        filled_ = filled;
    }
    input_rate_ = input_rate;
}

size_t audio_rate_converter::convert(const float* in, size_t count, uint32_t input_rate, float* out, size_t room) {
    if (input_rate == 0 || output_rate_ == 0) return 0;   // no stream has such a rate: nothing to make of it
    take_rate(input_rate);
    const uint64_t whole = input_rate;     // units of an output sample
    const uint64_t step = output_rate_;    // units of an input sample
    size_t made = 0;
    for (size_t i = 0; i < count; ++i) {
        const double left = in[2 * i], right = in[2 * i + 1];
        uint64_t rest = step;
        // Each pass either ends an output sample or uses the input sample up: at most
        // step / whole + 2 of them.
        while (rest != 0) {
            const uint64_t take = std::min(rest, whole - filled_);
            sum_left_ += left * double(take);
            sum_right_ += right * double(take);
            filled_ += take;
            rest -= take;
            if (filled_ == whole) {
                if (made < room) {
                    out[2 * made] = float(sum_left_ / double(whole));
                    out[2 * made + 1] = float(sum_right_ / double(whole));
                    ++made;
                }
                filled_ = 0;
                sum_left_ = sum_right_ = 0.0;
            }
        }
    }
    return made;
}

size_t audio_rate_converter::settle(float* out, size_t room) {
    if (filled_ == 0) return 0;
    size_t made = 0;
    if (2 * filled_ >= input_rate_ && room > 0) {
        out[0] = float(sum_left_ / double(filled_));
        out[1] = float(sum_right_ / double(filled_));
        made = 1;
    }
    filled_ = 0;
    sum_left_ = sum_right_ = 0.0;
    return made;
}
