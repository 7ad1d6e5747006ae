// Lists of calls on the chip (tools/es5510_calls) held to the plain steps: the lists kept in
// lists/, each a program whose written code once differed from the plain steps, and lists made
// from fixed bytes as the differential fuzz target makes them.
#include "tools/es5510_calls/es5510_calls.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "sound/es5510/es5510.h"

namespace {

std::vector<es5510_calls::list> lists_in(const std::filesystem::path& file) {
    std::ifstream f(file, std::ios::binary);
    std::stringstream text;
    text << f.rdbuf();
    std::vector<es5510_calls::list> lists;
    std::string why;
    EXPECT_TRUE(es5510_calls::parse(text.str(), lists, why)) << file << ": " << why;
    return lists;
}

}  // namespace

// Each kept list, with the written code on and off, runs as the plain steps, sample by sample.
TEST(Es5510KeptLists, RunAsThePlainSteps) {
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(IC_ES5510_KEPT_LISTS)) {
        ++files;
        for (const es5510_calls::list& l : lists_in(entry.path())) {
            for (const bool written : {true, false}) {
                const es5510_calls::outcome o = es5510_calls::run_against_plain(l, written);
                EXPECT_FALSE(o.differs) << entry.path().filename() << ", written code " << (written ? "on" : "off")
                                        << ": line " << o.line << ": " << o.what;
                EXPECT_GT(o.samples, 0) << entry.path().filename();
            }
        }
    }
    EXPECT_GE(files, 3);
}

// Lists made from fixed random bytes: the written code runs them as the plain steps, and each
// list's text reads back as the same list.
TEST(Es5510KeptLists, MadeListsRunAsThePlainSteps) {
    std::mt19937 draw(20261217);
    int samples = 0;
    for (int n = 0; n < 60; ++n) {
        std::vector<uint8_t> bytes(64 + draw() % 1024);
        for (uint8_t& b : bytes) b = uint8_t(draw());
        const es5510_calls::list l = es5510_calls::made_from(bytes.data(), bytes.size());
        const es5510_calls::outcome o = es5510_calls::run_against_plain(l, true);
        ASSERT_FALSE(o.differs) << "list " << n << " at call " << o.index << ": " << o.what << "\n"
                                << es5510_calls::format(l);
        samples += o.samples;
        std::vector<es5510_calls::list> back;
        std::string why;
        ASSERT_TRUE(es5510_calls::parse(es5510_calls::format(l), back, why)) << why;
        ASSERT_EQ(back.size(), 1u);
        EXPECT_EQ(es5510_calls::format(back[0]), es5510_calls::format(l)) << "list " << n;
    }
    EXPECT_GT(samples, 60 * 50);
}

// A list that differs is found where it differs: the plain chip against a chip whose program was
// changed behind the list's back (a word the list never wrote) differs at the first sample.
TEST(Es5510KeptLists, ADifferenceIsReportedAtItsCall) {
    std::vector<es5510_calls::list> lists;
    std::string why;
    ASSERT_TRUE(es5510_calls::parse("T 1 1 1 1 0 0\nW 2 5\nW 160 1\nP\nH\nH\n", lists, why)) << why;
    EXPECT_FALSE(es5510_calls::run_against_plain(lists[0], true).differs);
    auto a = es5510_calls::make_chip(lists[0].how, true), b = es5510_calls::make_chip(lists[0].how, false);
    EXPECT_EQ(es5510_calls::differing_fields(*a, *b), "");
    a->write_register(1, 5);
    EXPECT_NE(es5510_calls::differing_fields(*a, *b).find("gpr 1 (000005, plain 000000)"), std::string::npos);
    b->set_delay_word(77, 3);
    EXPECT_EQ(es5510_calls::differing_memory(*a, *b), "delay memory at 0004d (0, plain 3)");
}

// Lines the reader refuses, each with its line number.
TEST(Es5510KeptLists, BadLinesAreRefusedWithTheirLine) {
    const struct {
        const char* text;
        const char* why;
    } cases[] = {
        {"W 1 2\n", "line 1: a call before the first T line"},
        {"T 1 1 1 1 0\n", "line 1: T takes six numbers"},
        {"T 1 1 1 1 0 0\nW 1 256\n", "line 2: W takes a register and a byte"},
        {"T 1 1 1 1 0 0\nI 160x 5\n", "line 2: I takes a position and a word in hex"},
        {"T 1 1 1 1 0 0\nS 8 1\n", "line 2: S takes a channel 0-7 and a 16-bit value"},
        {"T 1 1 1 1 0 0\nS 1 40000\n", "line 2: S takes a channel 0-7 and a 16-bit value"},
        {"T 1 1 1 1 0 0\nR 0\n", "line 2: R takes a count of samples"},
        {"T 1 1 1 1 0 0\n# a note\nQ\n", "line 3: no such call"},
    };
    for (const auto& c : cases) {
        std::vector<es5510_calls::list> lists;
        std::string why;
        EXPECT_FALSE(es5510_calls::parse(c.text, lists, why)) << c.text;
        EXPECT_EQ(why.rfind(c.why, 0), 0u) << c.text << " gave: " << why;
    }
}
