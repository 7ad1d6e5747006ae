// The FESTATE1 container's checks, in their order.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "fake_game.h"
#include "frontend/file_actions.h"
#include "frontend/frontend_state.h"
#include "frontend/lifecycle.h"
#include "frontend/rewind.h"
#include "frontend/states.h"
#include "support/fe_harness.h"
#include "support/state_files.h"

namespace {
// Puts the global fe and fake_probe into a known state without a session: ROM loaded, fake frame
// 77, a 320 x 224 picture whose pixels depend on their position. The tests' expected numbers come
// from here, so changing one of these values changes what they must expect.
struct container_fixture {
    std::vector<uint32_t> frame = std::vector<uint32_t>(320 * 224);
    container_fixture() {
        fe_bare_state(fake_game_descriptor());
        fake_game_reset_probe();
        // Without a loaded ROM the fake's fingerprint is 0, and the 0x1234ABCD that the layout
        // test expects would not be stored.
        fake_probe.loaded = 1;
        fake_probe.frame = 77;
        // fe only borrows the vector's storage, so containers with a picture are made while the
        // fixture is alive and the vector keeps its size.
        fe.picture.frame_pixels = frame.data();
        for (int y = 0; y < 224; y++)
            for (int x = 0; x < 320; x++) frame[y * 320 + x] = fake_pixel(3, x, y);
        // Wider than 32 bits on purpose of the check: the container has four bytes for the
        // counter, so 0x100000005 is stored as 5.
        fe.frame_counter = 0x100000005ull;
    }
    // Copies the malloc'd container into a vector and frees the block, so a test can edit the
    // bytes freely. It reads fe at the time of the call: descriptor changes made before it show up
    // in the result.
    std::vector<uint8_t> make() {
        size_t size = 0;
        uint8_t* c = write_state_container(&size);
        std::vector<uint8_t> v(c, c + size);
        std::free(c);
        return v;
    }
};

// Recomputes the trailing CRC over the bytes before it. An edit without this stops at the checksum
// check, so a test that aims at a later check must reseal after its last edit. Needs at least four
// bytes.
void reseal(std::vector<uint8_t>& c) {
    le32_put(c.data() + c.size() - 4, static_cast<uint32_t>(crc32(0, c.data(), static_cast<uInt>(c.size() - 4))));
}
// Folds the reader's two results into one string: "ok " and the payload size when a payload
// pointer comes back, otherwise the refusal text. A null slot record is passed, so no thumbnail or
// slot details are asked for.
std::string check(const std::vector<uint8_t>& c) {
    char msg[200] = "";
    size_t payload = 0;
    const uint8_t* p = read_state_container(c.data(), c.size(), nullptr, &payload, msg, sizeof msg);
    return p ? "ok " + std::to_string(payload) : msg;
}

// The container walked field by field, as a reader of the format would.
struct parsed_container {
    // Set only at the very end of parse; an early return on a short container leaves it false,
    // with the fields read so far filled in.
    bool ok = false;
    std::string magic, id, runtime;
    uint32_t version = 0, fingerprint = 0, frame = 0, crc = 0;
    int64_t time = 0;
    uint32_t w = 0, h = 0;
    std::vector<uint16_t> thumb;
    std::vector<uint8_t> payload;
};
// Reads the fields in file order with its own cursor, independent of read_state_container, so that
// a mistake shared by writer and reader still shows. It does not verify the CRC, only returns it.
// The numbers of the fixed 80-byte header are read without a length test, so callers pass at least
// that much.
parsed_container parse(const std::vector<uint8_t>& c) {
    parsed_container p;
    size_t at = 0;
    // The cursor moves on even when the bytes are not there. After one failed take it lies past
    // the end, so later takes fail too instead of picking up misplaced bytes.
    auto take = [&](size_t n) {
        const uint8_t* q = at + n <= c.size() ? &c[at] : nullptr;
        at += n;
        return q;
    };
    // strnlen stops at the first zero or at the field's width, so a field filled to its last byte
    // is still read within its bounds.
    auto text = [&](size_t n) {
        const uint8_t* q = take(n);
        return q ? std::string(reinterpret_cast<const char*>(q), strnlen(reinterpret_cast<const char*>(q), n)) : "";
    };
    p.magic = std::string(reinterpret_cast<const char*>(take(8)), 8);
    p.version = le32_at(take(4));
    p.id = text(16);
    p.runtime = text(32);
    p.fingerprint = le32_at(take(4));
    const uint8_t* t = take(8);
    // The high half must be widened before the shift, because shifting a 32-bit value by 32 is
    // undefined.
    p.time = static_cast<int64_t>(le32_at(t) | static_cast<uint64_t>(le32_at(t + 4)) << 32);
    p.frame = le32_at(take(4));
    const uint8_t* wh = take(4);
    p.w = wh[0] | wh[1] << 8;
    p.h = wh[2] | wh[3] << 8;
    // A thumbnail with a zero side has no pixels, so the payload size then follows directly at
    // offset 80.
    for (uint32_t i = 0; i < p.w * p.h; i++) {
        const uint8_t* q = take(2);
        if (!q) return p;
        p.thumb.push_back(static_cast<uint16_t>(q[0] | q[1] << 8));
    }
    const uint8_t* ps = take(4);
    if (!ps) return p;
    const uint32_t n = le32_at(ps);
    const uint8_t* body = take(n);
    if (!body) return p;
    p.payload.assign(body, body + n);
    const uint8_t* crc = take(4);
    if (!crc) return p;
    p.crc = le32_at(crc);
    // The CRC has to end exactly at the last byte; extra bytes after it make the parse fail.
    p.ok = at == c.size();
    return p;
}

// The expected 16-bit pixel, five bits red, six green, five blue, with the low bits dropped and
// not rounded. 0x00336699 gives 51/8 = 6, 102/4 = 25 and 153/8 = 19, so 6*2048 + 25*32 + 19 =
// 13107, or 0x3333.
uint16_t rgb565(uint32_t xrgb) {
    const uint32_t r = (xrgb >> 16) & 0xff, g = (xrgb >> 8) & 0xff, b = xrgb & 0xff;
    return static_cast<uint16_t>((r / 8) * 2048 + (g / 4) * 32 + b / 8);
}
}  // namespace

// Pins each field of a good container to its place and value. The clock is read before and after
// the write, so the stored time is checked as a range and a second that ticks over in between does
// no harm.
TEST(FeStates, ContainerLayout) {
    container_fixture f;
    const int64_t before = static_cast<int64_t>(std::time(nullptr));
    // The fake's inputs are part of its state; this value must come back in the payload compared
    // below.
    fake_probe.last_inputs = 0x13;
    auto c = f.make();
    const int64_t after = static_cast<int64_t>(std::time(nullptr));
    const size_t t = 160 * 112 * 2;
    // 88 bytes are the 80-byte header, the payload size and the CRC; with T = 35840 and P = 12 the
    // file has 35940. An assertion, because parse needs the header to be there.
    ASSERT_EQ(c.size(), 88 + t + 12) << "88 + T + P";
    const parsed_container p = parse(c);
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.magic, "FESTATE1");
    EXPECT_EQ(p.version, 1u);
    EXPECT_EQ(p.id, "fakegame");
    EXPECT_EQ(p.runtime, "fake 1.0");
    EXPECT_EQ(p.fingerprint, 0x1234ABCDu);
    EXPECT_GE(p.time, before);
    EXPECT_LE(p.time, after);
    EXPECT_EQ(p.frame, 5u) << "the low 32 bits of the frame counter";
    EXPECT_EQ(p.w, 160u);
    EXPECT_EQ(p.h, 112u);
    // Thumbnail pixel (x, y) is picture pixel (2x, 2y), not a blend of its block.
    ASSERT_EQ(p.thumb.size(), 160u * 112u);
    // The last thumbnail pixel (159, 111) therefore comes from (318, 222); picture column 319 and
    // row 223 are not sampled.
    for (int y = 0; y < 112; y++)
        for (int x = 0; x < 160; x++)
            ASSERT_EQ(p.thumb[y * 160 + x], rgb565(fake_pixel(3, 2 * x, 2 * y))) << x << "," << y;
    EXPECT_EQ(p.payload, fake_state_bytes(77, 0x13));
    EXPECT_EQ(p.crc, crc32(0, c.data(), static_cast<uInt>(c.size() - 4)));
    EXPECT_EQ(check(c), "ok 12");
    // Both text fields end in zeros.
    for (size_t i = 12 + 8; i < 28; i++) EXPECT_EQ(c[i], 0) << i;
    // Both texts are eight characters long, so the id field is zero from byte 20 to 27 and the
    // runtime field from byte 36 to 59.
    for (size_t i = 28 + 8; i < 60; i++) EXPECT_EQ(c[i], 0) << i;
}

// The writer accepts inputs that its own reader then refuses. The id field holds 15 characters and
// a zero, the runtime field 31 and a zero. The reader compares the stored id with the full one in
// the descriptor, so a cut id no longer matches its own game.
TEST(FeStates, LongTextsAreCutAndATinyPictureHasNoThumbnail) {
    container_fixture f;
    fe.descriptor.runtime_version = "a runtime version text of more than thirty-one bytes";
    fe.descriptor.id = "an-id-of-twenty-chars";
    auto c = f.make();
    parsed_container p = parse(c);
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.id, "an-id-of-twenty");
    EXPECT_EQ(p.runtime, "a runtime version text of more ");
    EXPECT_EQ(check(c), "state belongs to another game (an-id-of-twenty)") << "the whole id is compared";

    // The short id has to be back first, or the game check would answer before the thumbnail check
    // is reached.
    fe.descriptor = *fake_game_descriptor();
    // Half of 1 is 0 and half of 224 is 112: a thumbnail of 0 x 112 with no pixel bytes, hence 88
    // + 12 = 100 bytes in all.
    fe.descriptor.native_width = 1;
    fe.descriptor.native_height = 224;
    c = f.make();
    p = parse(c);
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(c.size(), 88u + 12u);
    EXPECT_EQ(p.w, 0u);
    EXPECT_EQ(p.h, 112u);
    EXPECT_EQ(check(c), "file is damaged (thumbnail)");

    // No game state, no container.
    fe.descriptor = *fake_game_descriptor(false);
    // A nonzero start value shows that the failing call itself writes the 0.
    size_t size = 99;
    EXPECT_EQ(write_state_container(&size), nullptr);
    EXPECT_EQ(size, 0u);
}

// Each case edits a fresh copy of one good container and names the exact reply. The single faults
// show that a check exists; the pairs of faults show which check comes first.
TEST(FeStates, ContainerChecksInOrder) {
    container_fixture f;
    const auto good = f.make();
    struct edit {
        const char* what;
        // A plain function pointer, so the edits below must be lambdas that capture nothing.
        void (*apply)(std::vector<uint8_t>&);
        const char* want;
    };
    // With a 160 x 112 thumbnail the payload size sits at 80 + 35840 = 35920 and the payload at
    // 35924. Each thumbnail row is 320 bytes: at 113 rows the pixels run past the file and the
    // thumbnail check refuses; at 111 they fit, but the payload size is then read out of the last
    // row's pixels and does not match. Cutting one byte leaves enough length, so the checksum
    // speaks, while 87 bytes is too short.
    const edit cases[] = {
        {"cut by one", [](std::vector<uint8_t>& c) { c.pop_back(); }, "file is damaged (checksum mismatch)"},
        {"87 bytes", [](std::vector<uint8_t>& c) { c.resize(87); }, "file is truncated"},
        {"magic", [](std::vector<uint8_t>& c) { c[0] = 'X'; }, "not a save state"},
        {"a flipped bit", [](std::vector<uint8_t>& c) { c[100] ^= 1; }, "file is damaged (checksum mismatch)"},
        {"version 2", [](std::vector<uint8_t>& c) { le32_put(&c[8], 2), reseal(c); }, "unsupported container version 2"},
        {"other game",
         [](std::vector<uint8_t>& c) { std::memcpy(&c[12], "othergame\0", 10), reseal(c); },
         "state belongs to another game (othergame)"},
        {"16-character id",
         [](std::vector<uint8_t>& c) { std::memcpy(&c[12], "fakegameXXXXXXXX", 16), reseal(c); },
         "state belongs to another game (fakegameXXXXXXXX)"},
        {"fingerprint",
         [](std::vector<uint8_t>& c) { le32_put(&c[60], 1), reseal(c); },
         "state was made with a different ROM revision"},
        {"thumbnail 2000 x 10",
         [](std::vector<uint8_t>& c) { c[76] = 2000 & 0xff, c[77] = 2000 >> 8, c[78] = 10, c[79] = 0, reseal(c); },
         "file is damaged (thumbnail)"},
        {"thumbnail 0 wide", [](std::vector<uint8_t>& c) { c[76] = c[77] = 0, reseal(c); }, "file is damaged (thumbnail)"},
        {"payload size", [](std::vector<uint8_t>& c) { le32_put(&c[80 + 160 * 112 * 2], 13), reseal(c); },
         "file is damaged (size mismatch)"},
        {"payload refused by the game", [](std::vector<uint8_t>& c) { c[84 + 160 * 112 * 2] = 'X', reseal(c); },
         "not a fake state"},
        {"payload size 0xFFFFFFFF", [](std::vector<uint8_t>& c) { le32_put(&c[80 + 160 * 112 * 2], ~0u), reseal(c); },
         "file is damaged (size mismatch)"},
        {"thumbnail 1024 x 1024", [](std::vector<uint8_t>& c) { c[76] = c[78] = 0, c[77] = c[79] = 4, reseal(c); },
         "file is damaged (thumbnail)"},
        {"thumbnail 1025 x 1", [](std::vector<uint8_t>& c) { c[76] = 1, c[77] = 4, c[78] = 1, c[79] = 0, reseal(c); },
         "file is damaged (thumbnail)"},
        {"thumbnail one row taller than the file", [](std::vector<uint8_t>& c) { c[78] = 113, reseal(c); },
         "file is damaged (thumbnail)"},
        {"thumbnail one row shorter", [](std::vector<uint8_t>& c) { c[78] = 111, reseal(c); },
         "file is damaged (size mismatch)"},
        {"runtime version is not compared", [](std::vector<uint8_t>& c) { c[28] = 'Z', reseal(c); }, "ok 12"},
        // Two faults: the earlier check speaks.
        {"magic and checksum", [](std::vector<uint8_t>& c) { c[0] = 'X', c[100] ^= 1; }, "not a save state"},
        {"checksum and version", [](std::vector<uint8_t>& c) { le32_put(&c[8], 2); },
         "file is damaged (checksum mismatch)"},
        {"version and game", [](std::vector<uint8_t>& c) { le32_put(&c[8], 3), c[12] = 'g', reseal(c); },
         "unsupported container version 3"},
        {"game and fingerprint", [](std::vector<uint8_t>& c) { c[12] = 'g', le32_put(&c[60], 1), reseal(c); },
         "state belongs to another game (gakegame)"},
        {"fingerprint and thumbnail", [](std::vector<uint8_t>& c) { le32_put(&c[60], 0), c[76] = c[77] = 0, reseal(c); },
         "state was made with a different ROM revision"},
        {"thumbnail and size", [](std::vector<uint8_t>& c) {
             // Height 0 and a payload size of 13 for 12 bytes: the thumbnail has to be judged
             // first, since its size decides where the payload size is read.
             c[78] = 0, le32_put(&c[80 + 160 * 112 * 2], 13), reseal(c); }, "file is damaged (thumbnail)"},
        {"size and the game's check", [](std::vector<uint8_t>& c) {
             // The game's own check would say "not a fake state"; it must not see a payload whose
             // length is still in doubt.
             le32_put(&c[80 + 160 * 112 * 2], 13), c[84 + 160 * 112 * 2] = 'X', reseal(c); },
         "file is damaged (size mismatch)"},
    };
    for (const auto& e : cases) {
        auto c = good;
        e.apply(c);
        EXPECT_EQ(check(c), e.want) << e.what;
    }
}

// Runs a whole session through save, load and scan. An empty slot only gets a toast, whereas a
// damaged file opens the menu with a message box; load_slot returns 0 for both.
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
    // The game has to have moved on, or the load below would prove nothing.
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
    // 108 bytes with the right magic: long enough and well marked, so the checksum is the first
    // check to fail.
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

// Slot details are filled once the thumbnail check has passed and before the payload size is
// checked, so a file refused for its size still reports its time, frame and thumbnail dimensions.
TEST(FeStates, InfoIsFilledBeforeTheSizeCheck) {
    container_fixture f;
    auto c = f.make();
    // Low half first: together they read as 0x0123456789abcdef, which a swap of the halves or
    // bytes would change. No reseal here, since each case reseals after its own edits.
    le32_put(&c[64], 0x89abcdef), le32_put(&c[68], 0x01234567);
    struct info_case {
        const char* what;
        uint32_t payload_size;  // written into the container
        uint8_t height;
        bool filled;
    };
    const info_case cases[] = {
        {"good", 12, 112, true},
        {"size mismatch", 13, 112, true},
        {"bad thumbnail", 12, 113, false},
    };
    for (const auto& k : cases) {
        auto v = c;
        le32_put(&v[80 + 160 * 112 * 2], k.payload_size);
        v[78] = k.height;
        reseal(v);
        // Cleared for each case, so a zero afterwards means that the reader left the field alone.
        SlotInfo info{};
        char msg[160] = "";
        size_t payload = 0;
        read_state_container(v.data(), v.size(), &info, &payload, msg, sizeof msg);
        EXPECT_EQ(info.saved_time, k.filled ? 0x0123456789abcdefll : 0) << k.what;
        EXPECT_EQ(info.frame_counter, k.filled ? 5u : 0u) << k.what;
        EXPECT_EQ(info.thumb_width, k.filled ? 160 : 0) << k.what;
        EXPECT_EQ(info.thumb_height, k.filled ? 112 : 0) << k.what;
    }
}

// Both callbacks are optional. The same container is refused and then accepted as its descriptor
// loses them one at a time; with no check callback even a payload the fake would refuse comes
// through.
TEST(FeStates, WithoutAFingerprintTheStoredOneIsNotCompared) {
    container_fixture f;
    auto c = f.make();
    le32_put(&c[60], 0x5555), reseal(c);
    EXPECT_EQ(check(c), "state was made with a different ROM revision");
    fe.descriptor.rom_fingerprint = nullptr;
    EXPECT_EQ(check(c), "ok 12");
    fe.descriptor.check_game_state = nullptr;
    c[84 + 160 * 112 * 2] = 'X', reseal(c);
    EXPECT_EQ(check(c), "ok 12") << "no check callback: the payload goes through as it is";
}

// The folder is the game's id, a dash and the fingerprint as eight hex digits; slot 0 is the
// autosave and the others get two digits.
TEST(FeStates, SlotPaths) {
    temp_dir home;
    container_fixture f;
    copy_text(fe.states_dir, sizeof fe.states_dir, home.file("states").c_str());
    auto path_of = [](int32_t slot) {
        char p[FE_PATH_MAX];
        state_path(slot, p, sizeof p);
        return std::string(p);
    };
    const std::string folder = home.file("states/fakegame-1234ABCD");
    EXPECT_EQ(path_of(0), folder + "/autosave.fest");
    EXPECT_EQ(path_of(1), folder + "/slot01.fest");
    EXPECT_EQ(path_of(10), folder + "/slot10.fest");
    EXPECT_TRUE(std::filesystem::is_directory(folder)) << "state_path makes the game's folder";

    fake_probe.loaded = 0;  // the fake's fingerprint is 0 without a ROM
    EXPECT_EQ(path_of(3), home.file("states/fakegame-00000000/slot03.fest"));
    // No callback gives the same folder as a fingerprint of 0.
    fe.descriptor.rom_fingerprint = nullptr;
    EXPECT_EQ(path_of(3), home.file("states/fakegame-00000000/slot03.fest"));

    // The folder name keeps 31 bytes.
    fe.descriptor.id = "a-game-id-long-enough-to-be-cut-short";
    // The id alone has 37 characters, so the 31 that remain are "a-game-id-long-enough-to-be-cut"
    // and nothing of the fingerprint is left in the name.
    const std::string folder_name = std::string(fe.descriptor.id) + "-00000000";
    EXPECT_EQ(path_of(2), home.file("states/" + folder_name.substr(0, 31) + "/slot02.fest"));
}

// Saves after 9 steps, plays 9 more, leaves the game and loads. The game's state goes back to the
// save, while the frontend's frame counter stays at 18 and the rewind ring keeps its entries.
TEST(FeStates, LoadingASlotResumesTheGameAndLeavesTheCountersAlone) {
    fe_session s({"--no-menu"});
    fe.settings.rewind = 1;
    start_game();
    for (int i = 0; i < 9; i++) run_game_step();
    const uint32_t saved_frame = fake_probe.frame;
    save_slot(6);
    for (int i = 0; i < 9; i++) run_game_step();
    const int32_t ring = fe.rewind.count;
    ASSERT_EQ(ring, 4);
    leave_game(0);
    // This and the next lines set values that the load must change: a held key, leftover pacing
    // time, unblocked inputs and a nonzero input word in the game. Without them the checks below
    // could pass on values that were there already.
    fake_clock::keys[SDL_SCANCODE_LCTRL] = 1;
    fe.pacing_accumulator_ms = 9;
    fe.inputs_blocked = 0;
    fake_probe.last_inputs = 0x1f;
    // The count shows that the zero inputs were handed to the game by a call during the load, not
    // merely restored with its state.
    const int set_calls = fake_probe.set_inputs_calls;

    ASSERT_EQ(load_slot(6), 1);
    EXPECT_TRUE(fe.game_running);
    EXPECT_EQ(fake_probe.frame, saved_frame);
    EXPECT_TRUE(fe.inputs_blocked);
    EXPECT_EQ(fe.input_word, 0u);
    EXPECT_EQ(fake_probe.last_inputs, 0u);
    EXPECT_GT(fake_probe.set_inputs_calls, set_calls);
    for (int j = 0; j < 5; j++) EXPECT_EQ(fe.input_was_held[j], 1) << j;
    EXPECT_EQ(audio_waiting(), 0u);
    EXPECT_EQ(fe.pacing_accumulator_ms, 0.0);
    EXPECT_EQ(fe.picture.frame_pixels[9 * 320 + 4], fake_pixel(saved_frame, 4, 9)) << "the picture is fetched";
    EXPECT_EQ(fe.frame_counter, 18u);
    EXPECT_EQ(fe.rewind.count, ring);
    EXPECT_STREQ(fe.toast_text, "Loaded slot 6");
    // The held key stays blocked until it is let go.
    run_game_step();
    // The step reads the keys again with the control key still down, so a block lifted by the load
    // itself would show here as a nonzero word.
    EXPECT_EQ(fake_probe.last_inputs, 0u);
}

// A successful autosave writes a log line and no toast, but loading it does speak, and a failed
// load shows the box. The second half checks that both a damaged file and a payload the game
// refuses leave the running game alone.
TEST(FeStates, TheAutosaveSpeaksOnlyInTheLog) {
    fe_session s({"--no-menu"});
    run_game_step();
    // Emptied first, so that text left by an earlier action is not taken for the autosave's.
    fe.toast_text[0] = 0;
    save_slot(0);
    EXPECT_STREQ(fe.toast_text, "");
    char path[FE_PATH_MAX];
    state_path(0, path, sizeof path);
    EXPECT_TRUE(log_has_line("autosaved to " + std::string(path)));
    EXPECT_EQ(load_slot(0), 1);
    EXPECT_STREQ(fe.toast_text, "Continued from autosave");

    auto damaged = file_bytes(path);
    // Byte 90 lies in the thumbnail, which starts at 80. The CRC is left as it was, so the file
    // fails on its checksum.
    damaged[90] ^= 1;
    write_bytes(path, damaged);
    const uint32_t frame = fake_probe.frame;
    run_game_step();
    EXPECT_EQ(load_slot(0), 0);
    EXPECT_STREQ(fe.message_title, "Cannot load state");
    EXPECT_STREQ(fe.message_text,
                 "The autosave  could not be loaded:\nfile is damaged (checksum mismatch)\n\nThe running game was not "
                 "changed.");
    // Only the one step made after reading the frame number counts; the failed load neither
    // restored nor advanced anything.
    EXPECT_EQ(fake_probe.frame, frame + 1) << "the running game goes on as it was";
    EXPECT_TRUE(fe.game_running);

    // The game refuses the payload: the box carries its reason.
    auto refused = file_bytes(path);
    // The file on disk still holds the flipped bit; flipping it again restores the good bytes, so
    // that the next line's edit is the only fault.
    refused[90] ^= 1;
    // The last 16 bytes are the 12-byte payload and the CRC, so this is the payload's first byte.
    // The CRC is then renewed to let the file reach the game's check.
    refused[refused.size() - 16] = 'X';  // into "FKST"
    le32_put(&refused[refused.size() - 4], crc32(0, refused.data(), static_cast<uInt>(refused.size() - 4)));
    state_path(3, path, sizeof path);
    write_bytes(path, refused);
    EXPECT_EQ(load_slot(3), 0);
    EXPECT_STREQ(fe.message_text, "Slot 3 could not be loaded:\nnot a fake state\n\nThe running game was not changed.");
}

// Two ways to fail: a game that yields no state, and a path that cannot be written. Each has its
// own block so that the first session ends before the second begins.
TEST(FeStates, FailedSaves) {
    {
        fe_session s({"--no-menu"}, false, fake_game_descriptor(false));
        save_slot(2);
        EXPECT_STREQ(fe.toast_text, "Save failed: could not serialize the game state");
    }
    {
        fe_session s({"--no-menu"});
        char path[FE_PATH_MAX];
        state_path(4, path, sizeof path);
        // A folder in the way of the file: the write fails and says where and why.
        std::filesystem::create_directories(path);
        // Cleared so that the check below sees the save set it: a failed write marks the slots for
        // a new scan as well.
        fe.slots_dirty = 0;
        save_slot(4);
        EXPECT_EQ(std::string(fe.toast_text), "Save failed: cannot write " + std::string(path) + " (Is a directory)");
        EXPECT_TRUE(fe.slots_dirty);
        EXPECT_TRUE(std::filesystem::is_directory(path));
    }
}

// Thumbnails are textures, so this needs a session with a renderer. A scan fills them for files it
// finds, and a later scan drops the one whose file has gone.
TEST(FeStates, ScanningKeepsThumbnailsOnlyForFilesThatExist) {
    fe_session s({"--no-menu"});
    run_game_step();
    save_slot(3);
    save_slot(0);
    ASSERT_NE(fe.renderer, nullptr);
    fe.slots_dirty = 1;
    scan_slots();
    EXPECT_FALSE(fe.slots_dirty);
    for (int slot : {0, 3}) {
        EXPECT_TRUE(fe.slots[slot].exists) << slot;
        EXPECT_TRUE(fe.slots[slot].valid) << slot;
        EXPECT_EQ(fe.slots[slot].frame_counter, 1u) << slot;
        EXPECT_NE(fe.slots[slot].thumbnail, nullptr) << slot;
    }
    char path[FE_PATH_MAX];
    state_path(3, path, sizeof path);
    std::remove(path);
    // Scans again directly, without setting slots_dirty: the flag is not needed for a direct call
    // to notice the removed file.
    scan_slots();
    EXPECT_FALSE(fe.slots[3].exists);
    EXPECT_EQ(fe.slots[3].thumbnail, nullptr);
    for (int slot = 1; slot <= 10; slot++) EXPECT_FALSE(fe.slots[slot].exists) << slot;
}
