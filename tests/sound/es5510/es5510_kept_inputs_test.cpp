// Records the ES5510's fuzz target found running differently from the decoded program than with
// the plain steps, kept as seeds of that target (fuzz/devices/target_seeds/es5510_state/): each
// loads, and the plain steps, the decoded words and the written code then leave the same outputs
// and the same saved state after every sample.
#include "base/state_io.h"
#include "sound/es5510/es5510.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> file_bytes(const std::string& path) {
    std::vector<uint8_t> bytes;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        uint8_t buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
        std::fclose(f);
    }
    return bytes;
}

void save_into(const es5510_dsp& dsp, state_writer& w) {
    w.bytes.clear();
    dsp.save_state(w);
}

// The fuzz target's inputs leave the delay memory out (it puts the reference board's back): it
// goes between the program and the host latches, here filled with words of its own.
constexpr size_t dram_at = 4 + 1 + 1 + 4 + 192 * 4 + 8 * 2 + 8 + 1 + 4 * 4 + 1 + 6 * 4 + 1 + 1 + 2 * 4 + 4 + 160 * 8;

std::vector<uint8_t> with_delay_memory(const std::vector<uint8_t>& input) {
    std::vector<int16_t> dram(es5510_dsp::dram_size);
    std::mt19937 rng(5510);
    for (uint32_t k = 0; k < es5510_dsp::dram_size; k += 3) dram[k] = int16_t(rng());
    std::vector<uint8_t> record(input.begin(), input.begin() + ptrdiff_t(dram_at));
    const auto* words = reinterpret_cast<const uint8_t*>(dram.data());
    record.insert(record.end(), words, words + dram.size() * sizeof(int16_t));
    record.insert(record.end(), input.begin() + ptrdiff_t(dram_at), input.end());
    return record;
}

struct path {
    const char* name;
    bool decoded, written;
};
const path paths[] = {{"plain steps", false, false}, {"decoded words", true, false}, {"written code", true, true}};

const char* const kept_inputs[] = {"planned-differs.bin", "reserved-stage-byte.bin"};

}  // namespace

TEST(Es5510KeptInputs, RunAlikeOnEveryPath) {
    for (const char* name : kept_inputs) {
        const std::vector<uint8_t> input = file_bytes(std::string(IC_ES5510_KEPT_INPUTS) + "/" + name);
        ASSERT_EQ(input.size(), es5510_dsp::state_size - es5510_dsp::dram_size * 2) << name;
        const std::vector<uint8_t> record = with_delay_memory(input);

        std::unique_ptr<es5510_dsp> chips[std::size(paths)];
        state_writer plain, got;
        for (size_t p = 0; p < std::size(paths); ++p) {
            chips[p] = std::make_unique<es5510_dsp>();
            chips[p]->decoded_programs = paths[p].decoded;
            chips[p]->written_code = paths[p].written;
            state_reader r(record.data(), record.size());
            char why[200] = "";
            ASSERT_TRUE(chips[p]->load_state(r, why, sizeof why)) << name << ": " << why;
            save_into(*chips[p], got);
            EXPECT_TRUE(got.bytes == record) << name << ": the record saves as it loaded";
        }
        std::mt19937 rng(59);
        for (int sample = 0; sample < 32; ++sample) {
            int16_t in[6];
            for (int16_t& v : in) v = int16_t(rng());
            for (auto& chip : chips) {
                for (int i = 0; i < 6; ++i) chip->write_serial(i, in[i]);
                chip->run_sample();
            }
            save_into(*chips[0], plain);
            for (size_t p = 1; p < std::size(paths); ++p) {
                ASSERT_EQ(chips[p]->read_serial(6), chips[0]->read_serial(6)) << name << ", " << paths[p].name << ", sample " << sample;
                ASSERT_EQ(chips[p]->read_serial(7), chips[0]->read_serial(7)) << name << ", " << paths[p].name << ", sample " << sample;
                save_into(*chips[p], got);
                if (got.bytes == plain.bytes) continue;
                const auto at = std::mismatch(got.bytes.begin(), got.bytes.end(), plain.bytes.begin()).first;
                FAIL() << name << ", " << paths[p].name << ", sample " << sample << ": the saved state differs from byte "
                       << (at - got.bytes.begin());
            }
        }
    }
}
