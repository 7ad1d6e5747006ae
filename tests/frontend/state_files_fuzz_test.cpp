// Mutated and cut save states, movies and NVRAM files: every one is refused with a message or
// accepted whole, and none is read past its end (the sanitizer build checks the reads). Each
// input lives in a heap block of exactly its size so that a read past it is caught.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "fake_game.h"
#include "frontend/frontend_state.h"
#include "frontend/movies.h"
#include "frontend/nvram.h"
#include "frontend/states.h"
#include "support/fe_harness.h"
#include "support/state_files.h"
#include "support/text_count.h"

namespace {

constexpr uint32_t fuzz_seed = 0x5eed1108;
constexpr int rounds = 3000;

// A copy of the bytes in a block of exactly their size (one byte for none, never read).
struct exact_block {
    std::unique_ptr<uint8_t[]> bytes;
    size_t size;
    explicit exact_block(const std::vector<uint8_t>& v) : bytes(new uint8_t[v.empty() ? 1 : v.size()]), size(v.size()) {
        if (!v.empty()) std::memcpy(bytes.get(), v.data(), v.size());
    }
};

void reseal(std::vector<uint8_t>& c, size_t from) {
    if (c.size() < from + 4) return;
    le32_put(&c[c.size() - 4], crc32(0, c.data() + from, static_cast<uInt>(c.size() - 4 - from)));
}

// One mutation of a container found at `from` within v: a cut, flipped bytes, a header field set to
// an extreme value, bytes added or removed, a changed game id or a change near the end (the payload
// of a container); the CRC is fixed afterwards half of the time so that the
// later checks are reached.
std::vector<uint8_t> mutate(std::vector<uint8_t> v, size_t from, std::mt19937& rng) {
    auto pick = [&](size_t n) { return n ? static_cast<size_t>(rng() % n) : 0; };
    static const uint32_t extremes[] = {0, 1, 2, 0x7fffffff, 0x80000000u, 0xfffffff0u, 0xffffffffu, 1024, 1025};
    // Offsets of the container's numbers: version, fingerprint, time, frame, thumbnail size, payload size.
    static const size_t fields[] = {8, 60, 64, 72, 76, 78, 80 + 160 * 112 * 2};
    switch (rng() % 7) {
    case 0:
        v.resize(pick(v.size() + 1));
        break;
    case 1:
        // Anywhere, or in the header half of the time.
        for (int i = 0, n = 1 + static_cast<int>(rng() % 8); i < n && !v.empty(); i++) {
            const size_t at = rng() % 2 ? pick(v.size()) : from + pick(88);
            if (at < v.size()) v[at] ^= static_cast<uint8_t>(1 + rng() % 255);
        }
        break;
    case 2: {
        const size_t at = from + fields[rng() % (sizeof fields / sizeof fields[0])];
        const uint32_t x = extremes[rng() % (sizeof extremes / sizeof extremes[0])];
        if (at + 4 <= v.size()) le32_put(&v[at], x);
        break;
    }
    case 3:
        v.insert(v.begin() + static_cast<std::ptrdiff_t>(pick(v.size() + 1)), 1 + rng() % 64,
                 static_cast<uint8_t>(rng()));
        break;
    case 4:
        if (!v.empty()) {
            const size_t at = pick(v.size());
            v.erase(v.begin() + static_cast<std::ptrdiff_t>(at),
                    v.begin() + static_cast<std::ptrdiff_t>(std::min(v.size(), at + 1 + rng() % 300)));
        }
        break;
    case 5:
        if (v.size() > from + 16) v[from + 12 + rng() % 4] = static_cast<uint8_t>(rng());  // the game id
        break;
    default:
        if (v.size() >= 16) v[v.size() - 16 + rng() % 12] ^= static_cast<uint8_t>(1 + rng() % 255);  // the end
        break;
    }
    if (rng() % 2) reseal(v, from);
    return v;
}

// A whole session (so the thumbnail upload to a texture runs too) with the fake's ROM loaded.
struct fuzz_fixture {
    fe_session session{{}};
    std::vector<uint8_t> container;
    fuzz_fixture() {
        fake_probe.frame = 33;
        size_t size = 0;
        uint8_t* c = write_state_container(&size);
        container.assign(c, c + size);
        std::free(c);
    }
};

const std::set<std::string> container_messages = {
    "file is truncated",
    "not a save state",
    "file is damaged (checksum mismatch)",
    "state was made with a different ROM revision",
    "file is damaged (thumbnail)",
    "file is damaged (size mismatch)",
    "not a fake state",
};

bool known_refusal(const std::string& msg) {
    if (msg.rfind("unsupported container version ", 0) == 0) return true;
    if (msg.rfind("state belongs to another game (", 0) == 0) return msg.size() <= 31 + 16 + 1;
    return container_messages.count(msg) != 0;
}

// Reads a container, every other time with a slot record so that its thumbnail is uploaded; an
// accepted one must hand out a payload that lies inside it. True when accepted.
bool read_and_check(const uint8_t* data, size_t size, const char* what, int round,
                    std::set<std::string>* seen = nullptr) {
    char msg[200];
    std::memset(msg, 0, sizeof msg);
    size_t payload_size = 0;
    SlotInfo info{};
    const uint8_t* payload =
        read_state_container(data, size, round % 2 ? &info : nullptr, &payload_size, msg, sizeof msg);
    EXPECT_LE(info.thumb_width, 1024) << what << " " << round;
    EXPECT_LE(info.thumb_height, 1024) << what << " " << round;
    if (info.thumbnail) SDL_DestroyTexture(info.thumbnail);
    if (payload) {
        EXPECT_GE(payload, data) << what << " " << round;
        EXPECT_LE(payload + payload_size, data + size) << what << " " << round;
        EXPECT_EQ(payload_size, 12u) << what << " " << round;
        return true;
    }
    EXPECT_TRUE(known_refusal(msg)) << what << " " << round << ": " << msg;
    if (seen) {
        // One entry per kind of refusal: without the stored id or the version number.
        std::string kind = msg;
        for (const char* prefix : {"state belongs to another game", "unsupported container version"})
            if (kind.rfind(prefix, 0) == 0) kind = prefix;
        seen->insert(kind);
    }
    return false;
}

}  // namespace

TEST(FeStateFuzz, MutatedContainersAreRefusedWithAMessage) {
    fuzz_fixture f;
    ASSERT_NE(fe.renderer, nullptr);
    std::mt19937 rng(fuzz_seed);
    int refused = 0;
    std::set<std::string> seen;
    for (int round = 0; round < rounds; round++) {
        exact_block b(mutate(f.container, 0, rng));
        if (!read_and_check(b.bytes.get(), b.size, "container", round, &seen)) refused++;
    }
    EXPECT_GT(refused, rounds / 2);
    // The mutations reach every check.
    const std::set<std::string> every = {"file is truncated",
                                         "not a save state",
                                         "file is damaged (checksum mismatch)",
                                         "unsupported container version",
                                         "state belongs to another game",
                                         "state was made with a different ROM revision",
                                         "file is damaged (thumbnail)",
                                         "file is damaged (size mismatch)",
                                         "not a fake state"};
    for (const auto& m : every) EXPECT_EQ(seen.count(m), 1u) << m;
}

TEST(FeStateFuzz, MutatedMoviesAreRefusedWithAMessage) {
    fuzz_fixture f;
    std::vector<uint8_t> movie = {'F', 'E', 'M', 'O', 'V', 'I', 'E', '1'};
    le32_append(movie, static_cast<uint32_t>(f.container.size()));
    movie.insert(movie.end(), f.container.begin(), f.container.end());
    for (uint32_t i = 0; i < 30; i++) le32_append(movie, i * 7);
    std::mt19937 rng(fuzz_seed + 1);
    for (int round = 0; round < rounds; round++) {
        std::vector<uint8_t> v = mutate(movie, 12, rng);
        if (rng() % 4 == 0 && v.size() >= 12) le32_put(&v[8], static_cast<uint32_t>(rng()));  // the container size
        exact_block b(v);
        char msg[200] = "";
        size_t n = 0;
        const uint8_t* c = movie_container(b.bytes.get(), b.size, &n, msg, sizeof msg);
        if (!c) {
            EXPECT_TRUE(std::string(msg) == "Movie file is not valid" || std::string(msg) == "Movie file is truncated")
                << round << ": " << msg;
            continue;
        }
        ASSERT_GE(c, b.bytes.get()) << round;
        ASSERT_LE(c + n, b.bytes.get() + b.size) << round;
        read_and_check(c, n, "movie", round);
    }
}

TEST(FeStateFuzz, MutatedNvramFilesAreRestoredOrIgnoredWithALogLine) {
    fuzz_fixture f;
    char path[FE_PATH_MAX];
    nvram_path(path, sizeof path);
    std::vector<uint8_t> image(128);
    for (size_t i = 0; i < image.size(); i++) image[i] = static_cast<uint8_t>(i * 3);
    std::mt19937 rng(fuzz_seed + 2);
    // Each round goes through a file and the log, so fewer of them.
    const int nvram_rounds = rounds / 3;
    int want_restored = 0, want_ignored = 0;
    for (int round = 0; round < nvram_rounds; round++) {
        std::vector<uint8_t> v = mutate(image, 0, rng);
        write_bytes(path, v);
        restore_nvram();
        if (v.size() == 128) {
            want_restored++;
            ASSERT_EQ(std::memcmp(fake_probe.nvram, v.data(), 128), 0) << round;
        } else {
            want_ignored++;
        }
    }
    const std::string log = read_text(fe.log_path);
    EXPECT_EQ(count_in(log, "] NVRAM restored from " + std::string(path) + "\n"), want_restored);
    EXPECT_EQ(count_in(log, "] NVRAM file " + std::string(path) + " ignored (unexpected size "), want_ignored);
    EXPECT_GT(want_ignored, nvram_rounds / 3);
    EXPECT_GT(want_restored, nvram_rounds / 3);
}
