// The FESTATE1 container's checks, in their order.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <vector>

#include "fake_game.h"
#include "frontend/frontend_state.h"
#include "frontend/states.h"
#include "support/fe_harness.h"

namespace {
struct container_fixture {
    std::vector<uint32_t> frame = std::vector<uint32_t>(320 * 224);
    container_fixture() {
        fe_bare_state(fake_game_descriptor());
        fake_game_reset_probe();
        fake_probe.loaded = 1;
        fake_probe.frame = 77;
        fe.picture.frame_pixels = frame.data();
        for (int y = 0; y < 224; y++)
            for (int x = 0; x < 320; x++) frame[y * 320 + x] = fake_pixel(3, x, y);
        fe.frame_counter = 0x100000005ull;
    }
    std::vector<uint8_t> make() {
        size_t size = 0;
        uint8_t* c = write_state_container(&size);
        std::vector<uint8_t> v(c, c + size);
        std::free(c);
        return v;
    }
};

uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
void put_le32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; i++) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void reseal(std::vector<uint8_t>& c) {
    put_le32(c.data() + c.size() - 4, static_cast<uint32_t>(crc32(0, c.data(), static_cast<uInt>(c.size() - 4))));
}
std::string check(const std::vector<uint8_t>& c) {
    char msg[200] = "";
    size_t payload = 0;
    const uint8_t* p = read_state_container(c.data(), c.size(), nullptr, &payload, msg, sizeof msg);
    return p ? "ok " + std::to_string(payload) : msg;
}
}  // namespace

TEST(FeStates, ContainerLayout) {
    container_fixture f;
    auto c = f.make();
    const size_t t = 160 * 112 * 2;
    ASSERT_EQ(c.size(), 88 + t + 12);
    EXPECT_EQ(std::memcmp(c.data(), "FESTATE1", 8), 0);
    EXPECT_EQ(le32(&c[8]), 1u);
    EXPECT_STREQ(reinterpret_cast<const char*>(&c[12]), "fakegame");
    EXPECT_STREQ(reinterpret_cast<const char*>(&c[28]), "fake 1.0");
    EXPECT_EQ(le32(&c[60]), 0x1234ABCDu);
    EXPECT_EQ(le32(&c[72]), 5u) << "the low 32 bits of the frame counter";
    EXPECT_EQ(c[76] | c[77] << 8, 160);
    EXPECT_EQ(c[78] | c[79] << 8, 112);
    // Thumbnail pixel (x, y) is picture pixel (2x, 2y) in RGB565.
    for (int y : {0, 50, 111})
        for (int x : {0, 77, 159}) {
            uint32_t p = fake_pixel(3, 2 * x, 2 * y);
            uint16_t want = static_cast<uint16_t>(((p >> 19) & 31) << 11 | ((p >> 10) & 63) << 5 | ((p >> 3) & 31));
            const uint8_t* q = &c[80 + 2 * (y * 160 + x)];
            EXPECT_EQ(q[0] | q[1] << 8, want) << x << "," << y;
        }
    EXPECT_EQ(le32(&c[80 + t]), 12u);
    EXPECT_EQ(std::memcmp(&c[84 + t], "FKST", 4), 0);
    EXPECT_EQ(le32(&c[c.size() - 4]), crc32(0, c.data(), static_cast<uInt>(c.size() - 4)));
    EXPECT_EQ(check(c), "ok 12");
}

TEST(FeStates, ContainerChecksInOrder) {
    container_fixture f;
    const auto good = f.make();
    struct edit {
        const char* what;
        void (*apply)(std::vector<uint8_t>&);
        const char* want;
    };
    const edit cases[] = {
        {"cut by one", [](std::vector<uint8_t>& c) { c.pop_back(); }, "file is damaged (checksum mismatch)"},
        {"87 bytes", [](std::vector<uint8_t>& c) { c.resize(87); }, "file is truncated"},
        {"magic", [](std::vector<uint8_t>& c) { c[0] = 'X'; }, "not a save state"},
        {"a flipped bit", [](std::vector<uint8_t>& c) { c[100] ^= 1; }, "file is damaged (checksum mismatch)"},
        {"version 2", [](std::vector<uint8_t>& c) { put_le32(&c[8], 2), reseal(c); }, "unsupported container version 2"},
        {"other game",
         [](std::vector<uint8_t>& c) { std::memcpy(&c[12], "othergame\0", 10), reseal(c); },
         "state belongs to another game (othergame)"},
        {"16-character id",
         [](std::vector<uint8_t>& c) { std::memcpy(&c[12], "fakegameXXXXXXXX", 16), reseal(c); },
         "state belongs to another game (fakegameXXXXXXXX)"},
        {"fingerprint",
         [](std::vector<uint8_t>& c) { put_le32(&c[60], 1), reseal(c); },
         "state was made with a different ROM revision"},
        {"thumbnail 2000 x 10",
         [](std::vector<uint8_t>& c) { c[76] = 2000 & 0xff, c[77] = 2000 >> 8, c[78] = 10, c[79] = 0, reseal(c); },
         "file is damaged (thumbnail)"},
        {"thumbnail 0 wide", [](std::vector<uint8_t>& c) { c[76] = c[77] = 0, reseal(c); }, "file is damaged (thumbnail)"},
        {"payload size", [](std::vector<uint8_t>& c) { put_le32(&c[80 + 160 * 112 * 2], 13), reseal(c); },
         "file is damaged (size mismatch)"},
        {"payload refused by the game", [](std::vector<uint8_t>& c) { c[84 + 160 * 112 * 2] = 'X', reseal(c); },
         "not a fake state"},
    };
    for (const auto& e : cases) {
        auto c = good;
        e.apply(c);
        EXPECT_EQ(check(c), e.want) << e.what;
    }
}

TEST(FeStates, SlotsSaveLoadAndScan) {
    fe_session s({"--no-menu"});
    fake_clock::advance_ms(100);
    s.pass();
    const uint32_t saved_frame = fake_probe.frame;
    ASSERT_GT(saved_frame, 0u);
    save_slot(3);
    EXPECT_STREQ(fe.toast_text, "Saved to slot 3");
    fake_clock::advance_ms(100);
    s.pass();
    ASSERT_NE(fake_probe.frame, saved_frame);
    EXPECT_EQ(load_slot(3), 1);
    EXPECT_EQ(fake_probe.frame, saved_frame);
    EXPECT_STREQ(fe.toast_text, "Loaded slot 3");
    EXPECT_EQ(load_slot(4), 0);
    EXPECT_STREQ(fe.toast_text, "Slot 4 is empty");
    EXPECT_EQ(load_slot(0), 0);
    EXPECT_STREQ(fe.toast_text, "No autosave yet");

    char path[FE_PATH_MAX];
    state_path(5, path, sizeof path);
    write_text(path, "FESTATE1" + std::string(100, 'x'));
    scan_slots();
    EXPECT_TRUE(fe.slots[3].exists && fe.slots[3].valid);
    EXPECT_EQ(fe.slots[3].thumb_width, 160);
    EXPECT_TRUE(fe.slots[5].exists);
    EXPECT_FALSE(fe.slots[5].valid);
    EXPECT_STREQ(fe.slots[5].error, "file is damaged (checksum mismatch)");
    EXPECT_FALSE(fe.slots[4].exists);
    EXPECT_EQ(load_slot(5), 0);
    ASSERT_TRUE(fe.menu_open);
    EXPECT_STREQ(fe.message_title, "Cannot load state");
    EXPECT_STREQ(fe.message_text,
                 "Slot 5 could not be loaded:\nfile is damaged (checksum mismatch)\n\nThe running game was not changed.");
}
