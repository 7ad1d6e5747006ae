// es5510-replay --made COUNT SEED: makes COUNT lists from random bytes drawn from SEED, as the
// differential fuzz target makes them, runs each with the written code against the plain steps, and
// prints each one that differs (shrunk), with the counts of lists and of the programs they loaded.
// es5510-replay [--shrink] FILE...: runs each list of calls on an ES5510
// (tools/es5510_calls/es5510_calls.h) twice, with the chip's written code on and off, each against
// the plain steps, and prints where the chips first differ. With --shrink, a list whose written
// code differs is cut down to calls it cannot do without (each kept call needed for the difference
// to show) and printed, for a look at the fault. Exit status 0 when every run matched the plain
// steps, 1 when one differed, 2 when a file cannot be read.
#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>
#include <fstream>
#include <sstream>

#include "tools/es5510_calls/es5510_calls.h"

namespace {

// The list without the calls it can do without: chunks of calls taken out, halving the chunk
// until single calls, as long as the written code still differs from the plain steps.
es5510_calls::list shrunk(es5510_calls::list l) {
    for (size_t chunk = l.calls.size() / 2; chunk >= 1; chunk /= 2) {
        for (size_t at = 0; at < l.calls.size();) {
            es5510_calls::list trial = l;
            const size_t n = std::min(chunk, trial.calls.size() - at);
            trial.calls.erase(trial.calls.begin() + std::ptrdiff_t(at), trial.calls.begin() + std::ptrdiff_t(at + n));
            if (es5510_calls::run_against_plain(trial, true).differs) l = std::move(trial);
            else at += n;
        }
    }
    return l;
}

}  // namespace

// Lists made from random bytes, each run against the plain steps.
int run_made(unsigned long count, unsigned long seed) {
    std::mt19937_64 draw(seed);
    unsigned long differing = 0, programs = 0;
    for (unsigned long n = 0; n < count; ++n) {
        std::vector<uint8_t> bytes(64 + draw() % 2048);
        for (uint8_t& b : bytes) b = uint8_t(draw());
        const es5510_calls::list l = es5510_calls::made_from(bytes.data(), bytes.size());
        const es5510_calls::outcome o = es5510_calls::run_against_plain(l, true);
        programs += l.programs;
        if (!o.differs) continue;
        ++differing;
        std::printf("list %lu of seed %lu differs at call %zu: %s\n%s", n, seed, o.index, o.what.c_str(),
                    es5510_calls::format(shrunk(l)).c_str());
        std::fflush(stdout);
    }
    std::printf("%lu lists made from seed %lu (%lu programs), %lu differing from the plain steps\n", count, seed, programs,
                differing);
    return differing ? 1 : 0;
}

int main(int argc, char** argv) {
    // Each list makes chips of a few megabytes: kept in the heap between them, not given back to
    // the system and faulted in again for the next.
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    if (argc == 4 && std::string(argv[1]) == "--made")
        return run_made(std::strtoul(argv[2], nullptr, 10), std::strtoul(argv[3], nullptr, 10));
    bool shrink = argc > 1 && std::string(argv[1]) == "--shrink";
    if (argc < 2 + shrink) {
        std::fprintf(stderr, "usage: es5510-replay [--shrink] FILE...\n");
        return 2;
    }
    int status = 0;
    for (int i = 1 + shrink; i < argc; ++i) {
        std::ifstream f(argv[i], std::ios::binary);
        if (!f) {
            std::fprintf(stderr, "%s: cannot be opened\n", argv[i]);
            return 2;
        }
        std::stringstream text;
        text << f.rdbuf();
        std::vector<es5510_calls::list> lists;
        std::string why;
        if (!es5510_calls::parse(text.str(), lists, why)) {
            std::fprintf(stderr, "%s: %s\n", argv[i], why.c_str());
            return 2;
        }
        for (const es5510_calls::list& l : lists) {
            for (const bool written : {true, false}) {
                const es5510_calls::outcome o = es5510_calls::run_against_plain(l, written);
                std::printf("%s: list %u, written code %s: %d samples, %d compares, ", argv[i], l.how.id,
                            written ? "on" : "off", o.samples, o.compares);
                if (o.differs) {
                    std::printf("differs from the plain steps at line %d: %s\n", o.line, o.what.c_str());
                    status = 1;
                    if (shrink && written) std::printf("%s", es5510_calls::format(shrunk(l)).c_str());
                } else {
                    std::printf("as the plain steps\n");
                }
            }
        }
    }
    return status;
}
