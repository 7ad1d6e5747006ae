// The board's sound brought to one fixed rate. The board's output rate follows the ES5505's
// active-voice count (the chip's clock shared out over 16 x the voices), while the frontend takes
// a frame's sound at the descriptor's one rate: the converter turns a stream at any of the board's
// rates into that rate, so a frame's sound lasts a frame and plays at the pitch the board made it.
//
// Each output sample is the mean of the input over its own span of time (the input held
// sample by sample): a box filter, whose zeros at the output rate's multiples take most of what
// would fold back when the board runs many times faster. Time is counted in whole units of
// 1 / (input rate x output rate) seconds, an input sample output_rate units and an output
// sample input_rate units long, so that no error gathers however long it runs.
//
// Its state is the output sample it is gathering: nothing of it is in the board or its state.
#pragma once

#include <cstddef>
#include <cstdint>

class audio_rate_converter {
public:
    explicit constexpr audio_rate_converter(uint32_t output_rate) : output_rate_(output_rate) {}

    uint32_t output_rate() const { return output_rate_; }

    // Drops the output sample being gathered (a load, a reset: what came before is another
    // stream).
    void reset() {
        input_rate_ = 0;
        filled_ = 0;
        sum_left_ = sum_right_ = 0.0;
    }

    // No output sample is half gathered: input at the output rate can go straight through.
    bool idle() const { return filled_ == 0; }

    // Converts count interleaved stereo frames at input_rate (above 0) into out, which has room
    // for room stereo frames; returns the frames written. Output beyond the room is dropped.
    size_t convert(const float* in, size_t count, uint32_t input_rate, float* out, size_t room);

    // Ends the output sample being gathered, so that input at the output rate may go straight
    // through from here: written as the mean of what it gathered when that is half a sample or
    // more, else dropped (either way the stream is off by less than half a sample). Returns the
    // frames written (0 or 1).
    size_t settle(float* out, size_t room);

private:
    // A rate change keeps the part of the output sample already gathered, in the new units.
    void take_rate(uint32_t input_rate);

    uint32_t output_rate_;
    uint32_t input_rate_ = 0;    // the rate filled_ and the sums are counted in; 0 before any
    uint64_t filled_ = 0;        // units of the output sample gathered, below input_rate_
    double sum_left_ = 0.0;      // the input over them, each sample times its units
    double sum_right_ = 0.0;
};
