// The ES5510's samples as x86-64 code written for the program's steps, where the host can run it:
// the one way the chip has past its plain and decoded steps (es5510_pipeline.cpp), giving the
// same results. The chip sees only this header: it tells the code of each program word it writes,
// and asks it to run a sample.
//
// Each step of the sample (word k's, which also lands word k-1's results) has code written from
// its key (es5510_code_facts.h): the code leaves out what the words around it make useless, and
// the steps hand their state on in host registers (es5510_code_writer.h). A rewritten word changes
// the keys of the steps around it alone; each such step gets code kept for its key (the last
// sixteen written for each step stay), or new code, or, while its step keeps changing faster than code
// pays for itself, the chip's decoded step: the code leaves for the chip's fields before it and
// enters again after it. The code is written into memory mapped once per chip and written over.
#pragma once

#include <array>
#include <cstdint>

class es5510_dsp;
class es5510_code_cache;

// What written code keeps in the chip beside the saved fields, so that it reaches them from the
// chip's own address; never saved.
struct es5510_code_area {
    // The conditions of the last two words, by the word's position's parity: each in the low byte
    // of a 32-bit word of its own, as the host forwards a store to a later load by aligned 4-byte
    // words: a load of one condition just after a store to the other in the same word would wait
    // until that store had left the core, every step.
    std::array<uint32_t, 2> executes{};
    // Byte m * 256 + c: whether a conditional word runs with the codes c under the mask m, the
    // index the code keeps in ebp (es5510_code_writer.h); in the chip, so that the code reaches it
    // from the chip's own address.
    std::array<uint8_t, 0x10000> conditions{};
    // By the memory size's count of low ones (0-24; the rows after 24 repeat it, for the code's
    // count): the low mask, the high mask, the increment and the count, as the chip's fields from
    // memory_low_mask on hold them (a word that writes the size stores its row whole).
    std::array<std::array<uint32_t, 4>, 32> memory_sizes{};
    // By the same count: the high mask's lowest 20 ones, which take an offset's bits straight into
    // an address within the delay memory (the bits above them would be masked off after).
    std::array<uint32_t, 32> address_masks{};
    // The one of the memory size as it stands while code runs: the stubs that enter the code set
    // it, and so does every word that writes the size.
    uint32_t address_mask = 0;
    // The delay line's length in units (the increment plus the length) as it stands while code
    // runs, where the program reads the size but no word writes it (the constant line_kept): set
    // by the same stubs, and by every word that writes the length.
    uint32_t line_units = 0;
    // The ADD-type flags (N, CY, V, N XOR V, Z) by the host's flags after the sum: the index has
    // lahf's byte in bits 8-15 (sign 15, zero 14, carry 8; the others ignored) and the overflow in
    // bit 0, as seto and lahf leave them in ax, in bit 16 a carry to turn (the bit 24 of an operand
    // wider than 24 bits), and in bits 1-3 the codes' bits 0-2 where the sum's codes are taken
    // whole from here. Each entry holds the codes in its high byte: loaded sign-extended, it is
    // the codes as a sum reads them, moved up 8 bits. Of its 256 KiB the code reads a few lines.
    std::array<uint16_t, 0x20000> add_flags{};
    es5510_code_area();
};

class es5510_code {
public:
    es5510_code() = default;
    ~es5510_code() { drop(); }
    // A copy writes code of its own when it first runs a sample.
    es5510_code(const es5510_code& other) : left_(other.left_), decoded_sample_(other.decoded_sample_) {}
    es5510_code& operator=(const es5510_code& other) {
        if (this != &other) {
            drop();
            all_written();
            left_ = other.left_;
            decoded_sample_ = other.decoded_sample_;
        }
        return *this;
    }
    // How the chip runs a sample through the decoded step, which run_sample falls back on: given
    // by the chip as it is made, so that the code's files call none of the chip's.
    void take_decoded_sample(void (*decoded_sample)(es5510_dsp& chip)) { decoded_sample_ = decoded_sample; }

    // Whether this build and host write and run code at all.
    static bool available();
    // Runs one sample of the chip, from its start, through written code (and the decoded step at
    // the positions that have none); where it cannot, through the decoded step alone (the chip's
    // way, take_decoded_sample).
    void run_sample(es5510_dsp& chip);
    // Every writer of the program tells of the positions it wrote.
    void word_written(uint8_t position) { changed_[position >> 6] |= uint64_t(1) << (position & 63); }
    // A reset or a state load: every word, and the latches the next sample starts from.
    void all_written() {
        changed_.fill(~uint64_t(0));
        moved_ = true;
    }
    // The chip moved the delay memory's words: every step's code is written anew.
    void memory_moved() {
        drop();
        all_written();
    }
    // The chip ran steps without the code: the next sample starts from latches it did not leave.
    void ran_elsewhere() { moved_ = true; }
    // For the tests: the positions whose steps the decoded step runs, whatever code they could have.
    void leave_to_steps(const std::array<uint64_t, 3>& positions);
    // Steps of the program as it stands that run as written code (0 where there is none).
    unsigned written_steps() const;
    // Whether what the code keeps of the program (each step's facts and the key of its code), kept
    // up through every rewrite, is what the program as it stands gives; for the tests.
    bool facts_hold() const;
    // The samples run with written code, the steps' code written and put back (kept for a key
    // that came back), the steps the decoded step ran in those samples, and the times every step's
    // code was written anew in one piece; since construction, not saved.
    uint64_t samples = 0;
    uint64_t steps_written = 0;
    uint64_t steps_reused = 0;
    uint64_t stepped_words = 0;
    uint64_t layouts = 0;
    // Of those, the layouts made because the steps had run apart from the last one long enough.
    uint64_t layouts_for_steps_apart = 0;
    // The rewrites put in as worked out before, or taken back (the chip's reused_changes).
    uint64_t changes_reused = 0;
    // The addresses the steps' code takes down with PEXT, as written (the chip's bit_extract).
    uint64_t addresses_extracted = 0;
    // The delay addresses the steps' code compares with the line kept, as written (the chip's
    // keep_line).
    uint64_t addresses_against_kept_line = 0;
    // The steps written that check the mask first (the chip's speculate_masks), and the samples
    // that ran through the decoded step to note the masks.
    uint64_t mask_checks = 0;
    uint64_t mask_surveys = 0;
    // The spells in which every sample ran through the decoded step, as the code had cost more
    // than it saved, and the samples they held.
    uint64_t decoded_spells = 0;
    uint64_t spell_samples = 0;

private:
    // A sample that does not go straight in: the first, or one whose program or latches the
    // cache looks at first; through the decoded step where the code cannot run it.
    [[gnu::noinline]] void run_sample_looked_at(es5510_dsp& chip);
    bool run_first_sample(es5510_dsp& chip);
    // The cache goes through the function that made it, so that the chip's files, which hold this
    // class, reach none of the code writer's.
    void drop() {
        if (cache_) free_cache_(cache_);
        cache_ = nullptr;
    }
    es5510_code_cache* cache_ = nullptr;
    void (*free_cache_)(es5510_code_cache*) = nullptr;
    std::array<uint64_t, 3> changed_{~uint64_t(0), ~uint64_t(0), ~uint64_t(0)};
    std::array<uint64_t, 3> left_{};
    bool moved_ = true;
    void (*decoded_sample_)(es5510_dsp& chip) = nullptr;
};
