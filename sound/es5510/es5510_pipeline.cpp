// The ES5510's pipeline as the plain and the decoded steps run it: construction, single steps, a
// sample (through the written code where it runs, or surveyed for its accesses, which may spread
// the delay memory's lines) and the ALU on its own. The step itself is in es5510_step.h, an
// instruction word taken apart in es5510_decode.cpp.
#include "sound/es5510/es5510.h"
#include "sound/es5510/es5510_step.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <exception>
#include <random>

#include <unistd.h>

namespace {

// Each delay-memory page's (2,048 words') order of lines, as bits 5-10 to turn in its addresses,
// drawn once a run so that no program can know which of its addresses share a host cache set.
using page_orders = std::array<uint16_t, es5510_dsp::dram_size / 2048>;
const page_orders& page_line_orders() {
    static const page_orders orders = [] {
        // A host without a random device still gets a draw of its own, from the clock.
        uint32_t seed;
        try {
            seed = std::random_device{}();
        } catch (const std::exception&) {
            seed = uint32_t(std::chrono::steady_clock::now().time_since_epoch().count());
        }
        std::mt19937 draw(seed);
        page_orders o{};
        for (uint16_t& v : o) v = uint16_t((draw() & 63) << 5);
        return o;
    }();
    return orders;
}

// The ways of a set of the host's level-1 data cache, as the system reports them (8 where it
// does not).
unsigned data_cache_ways() {
    static const unsigned ways = [] {
        const long reported = sysconf(_SC_LEVEL1_DCACHE_ASSOC);
        return reported >= 4 && reported <= 64 ? unsigned(reported) : 8u;
    }();
    return ways;
}

}  // namespace

// Construction is here, above decode (es5510_decode.cpp), which it calls: the registers' source calls
// nothing above it.
es5510_dsp::es5510_dsp() : dram(dram_size, 0) {
    code_.take_decoded_sample([](es5510_dsp& chip) { chip.run_decoded_sample(); });
    // An entry as constructed is not word 0 taken apart, yet it holds word 0: decode them all.
    for (int i = 0; i < program_size; ++i) decode(uint8_t(i));
}

uint32_t es5510_dsp::alu(uint8_t operation, uint32_t a, uint32_t b, uint8_t& cc) {
    return alu_operation(operation, a, b, cc);
}

void es5510_dsp::run_steps() {
    if (steps_left > 0) code_.ran_elsewhere();
    while (steps_left > 0) {
        if (decoded_programs) step<true>();
        else step<false>();
        --steps_left;
    }
}

void es5510_dsp::run_sample() {
    // Every way out a jump, so that the sample that goes to the written code saves no register here.
    if (--samples_to_survey_ == 0) [[unlikely]] return survey_sample();
    if (!decoded_programs) [[unlikely]] return run_plain_sample();
    ++decoded_samples;
    if (written_code) [[likely]] return code_.run_sample(*this);
    run_decoded_sample();
}

void es5510_dsp::run_decoded_sample() {
    code_.ran_elsewhere();
    run_sample_from<true>();
}

void es5510_dsp::run_plain_sample() {
    code_.ran_elsewhere();
    run_sample_from<false>();
}

void es5510_dsp::survey_sample() {
    samples_to_survey_ = survey_interval;
    if (!spread_lines || dram_spread_) {
        run_sample();
        return;
    }
    ++surveyed_samples;
    code_.ran_elsewhere();
    if (decoded_programs) {
        ++decoded_samples;
        run_sample_noting_lines<true>();
    } else {
        run_sample_noting_lines<false>();
    }
}

// A sample as run_sample_from runs it, with the address of every access noted. When more distinct
// host lines fall in one set than it has ways, and the order drawn for the run would leave the
// fullest set at most half as full, the memory's lines are spread. (A program whose addresses
// are as good as random crowds a set of eight ways now and then, and a drawn order crowds one
// as often: spreading would cost it four host instructions an access and buy nothing.)
template <bool Decoded> void es5510_dsp::run_sample_noting_lines() {
    std::array<uint32_t, program_size + 2> addresses;
    size_t noted = 0;
    run_sample_from<Decoded>([&] {
        const es5510_ram_stage& s = ram_stages[0];
        if (!s.io && noted < addresses.size()) addresses[noted++] = s.address & (dram_size - 1);
    });
    // The most distinct lines in one set, the words kept where `place` puts them.
    const auto fullest_set = [&](auto place) {
        std::array<uintptr_t, program_size + 2> lines;
        for (size_t k = 0; k < noted; ++k) lines[k] = reinterpret_cast<uintptr_t>(&dram[place(addresses[k])]) >> 6;
        std::sort(lines.begin(), lines.begin() + ptrdiff_t(noted));
        const auto end = std::unique(lines.begin(), lines.begin() + ptrdiff_t(noted));
        std::array<unsigned, 64> in_set{};
        unsigned most = 0;
        for (auto line = lines.begin(); line != end; ++line) most = std::max(most, ++in_set[*line & 63]);
        return most;
    };
    const unsigned now = fullest_set([this](uint32_t address) { return dram_index(address); });
    if (now <= (cache_ways ? cache_ways : data_cache_ways())) return;
    const page_orders& orders = page_line_orders();
    const unsigned spread = fullest_set([&](uint32_t address) { return address ^ orders[address >> dram_page_shift]; });
    if (2 * spread <= now) spread_delay_memory();
}

void es5510_dsp::spread_delay_memory() {
    if (dram_spread_) return;
    // The words are in address order: each page's lines go to their places, and so do the log's
    // addresses and the blocks' bits.
    const std::vector<int16_t> words = delay_memory();
    const auto& orders = page_line_orders();
    for (size_t page = 0; page < dram_lines_.size(); ++page) dram_lines_[page] = orders[page % orders.size()];
    put_delay_memory(reinterpret_cast<const uint8_t*>(words.data()));
    for (uint32_t k = 0; k < nonzero_logged_; ++k) nonzero_log_[k] = dram_index(nonzero_log_[k]);
    const auto marked = nonzero_blocks_;
    nonzero_blocks_.fill(0);
    for (uint32_t block = 0; block < dram_blocks; ++block) {
        if (!((marked[block / 64] >> (block % 64)) & 1)) continue;
        const uint32_t to = dram_index(block << dram_block_shift) >> dram_block_shift;
        nonzero_blocks_[to / 64] |= uint64_t(1) << (to % 64);
    }
    dram_spread_ = true;
    ++memory_spreads;
    code_.memory_moved();
}
