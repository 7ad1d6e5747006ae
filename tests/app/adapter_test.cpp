/*
 * Checks the game adapter through its descriptor, the table of functions and data the frontend
 * calls, and through the board behind it. Tests on the descriptor alone, or on refusals, run with
 * no game loaded; the others use a fixture that loads the reference set and unloads it afterwards.
 * The descriptor and its board are shared by the whole process, so the tests that expect no game
 * depend on each fixture having unloaded its own. Many tests first put a marker value in a buffer
 * or flag, so that a refused call can be seen to have left it alone.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "app/game_adapter.h"
#include "board/board_machine.h"
#include "board/input_bits.h"
#include "frontend/file_actions.h"
#include "frontend/frontend_state.h"
#include "frontend/states.h"
#include "refset_path.h"
#include "support/saved_state.h"

namespace {

// FNV-1a over whole 32-bit words, written out here from its definition.
template <typename Words>
uint32_t reference_fingerprint(const Words& words) {
    // h stays below 2^32 and the multiplier below 2^25, so the 64-bit product is exact; the mask
    // then brings it back to 32 bits after each word.
    uint64_t h = 2166136261u;
    for (uint32_t w : words) h = ((h ^ w) * 16777619u) & 0xffffffffu;
    return uint32_t(h);
}

// Loads the reference set through the descriptor; unloads at the end of the test.
struct AdapterLoaded : ::testing::Test {
    // A failed ASSERT here skips the test's body, but TearDown still runs, so unload_game has to
    // accept being called when the load went wrong.
    void SetUp() override {
        char msg[512] = {};
        ASSERT_NE(ironclash_game.load_rom(IC_REFSET_ZIP, msg, sizeof msg), 0) << msg;
        board = adapter_board();
        ASSERT_NE(board, nullptr);
    }
    // May be the second unload of a test: FingerprintOfTheLoadedSet has already unloaded the game
    // itself.
    void TearDown() override { ironclash_game.unload_game(); }
    // Borrowed from the adapter and never deleted here. It is fetched once, after the load; a
    // reset keeps the same board (see ResetKeepsEepromWords), so the pointer stays good across
    // reset_game.
    board_machine* board = nullptr;
};

}  // namespace

TEST(AdapterDescriptor, FixedFields) {
    const GameDescriptor& g = ironclash_game;
    EXPECT_STREQ(g.id, "vorthane");
    EXPECT_STREQ(g.rom_archive, "vorthane.zip");
    EXPECT_EQ(g.native_width, 320);
    EXPECT_EQ(g.native_height, 224);
    // Compared bit for bit because the rate lies only 68 steps of the last place below 29761.0,
    // whose bits are 0x40DD104000000000. That is about 2.5e-10, which a printed value or a
    // tolerance would hide.
    EXPECT_EQ(std::bit_cast<uint64_t>(g.audio_rate), 0x40DD103FFFFFFFBCu);
    EXPECT_NE(g.audio_rate, 29761.0);
    EXPECT_EQ(g.max_audio_frames, 1024);
    EXPECT_EQ(g.get_video_frame_rgb555, nullptr);
    EXPECT_EQ(g.dip_switch_count, 0);
    // An ASSERT, not an EXPECT: the loop below indexes 27 rows and must not run over a shorter
    // table.
    ASSERT_EQ(g.input_count, 27);
    // Row n owns bit n; the three coin rows pulse for five frames, nothing else does.
    for (int n = 0; n < 27; ++n) {
        EXPECT_EQ(g.inputs[n].mask, 1u << n) << g.inputs[n].id;
        EXPECT_EQ(g.inputs[n].pulse_frames, (n >= 22 && n <= 24) ? 5 : 0) << g.inputs[n].id;
    }
    EXPECT_STREQ(g.inputs[22].id, "coin1");
    EXPECT_STREQ(g.inputs[25].id, "test");
    ASSERT_EQ(g.readout_count, 1);
    EXPECT_STREQ(g.readouts[0].id, "score_p1");
}

TEST(AdapterDescriptor, TitlesRatesAndSlots) {
    const GameDescriptor& g = ironclash_game;
    EXPECT_STREQ(g.title, "Ironclash");
    EXPECT_STREQ(g.subtitle, "native port");
    EXPECT_STREQ(g.runtime_version, "0.1.0");
    EXPECT_STREQ(g.profile_stem, "vorthane");
    ASSERT_NE(g.about_text, nullptr);
    const std::string about = g.about_text;
    // rfind with position 0 can match only at the very start, so this checks a prefix; the finds
    // below accept their text anywhere.
    EXPECT_EQ(about.rfind("Ironclash  (", 0), 0u) << about;
    EXPECT_NE(about.find("Veltrin"), std::string::npos) << about;
    EXPECT_NE(about.find("68EC020"), std::string::npos) << about;
    EXPECT_NE(about.find("Ensoniq"), std::string::npos) << about;
    EXPECT_NE(about.find("\nNative port 0.1"), std::string::npos) << about;
    EXPECT_EQ(g.display_aspect, 4.0 / 3.0);
    EXPECT_EQ(g.default_rotation, 0);
    // Exact comparison of doubles works here because both sides must come from the same decimal
    // value; a rate computed some other way could differ in its last bits and fail.
    EXPECT_EQ(g.frame_rate, 58.97);
    EXPECT_EQ(g.dip_bank_count, 0);
    EXPECT_EQ(g.player_count, 2);
    EXPECT_EQ(g.dip_switches, nullptr);
    ASSERT_EQ(g.readout_count, 1);
    EXPECT_STREQ(g.readouts[0].label, "Score (Player 1)");
    EXPECT_NE(g.readouts[0].format, nullptr);
    // Every slot but the RGB555 picture is filled.
    EXPECT_TRUE(g.validate_rom && g.load_rom && g.unload_game && g.reset_game && g.apply_dips && g.set_inputs &&
                g.run_frame && g.get_video_frame && g.save_game_state && g.check_game_state &&
                g.load_game_state && g.rom_fingerprint && g.nvram_save && g.nvram_load && g.nvram_dirty);
}

// The default bindings: a key typed wrong is a control the player cannot find. Row n sets bit n
// of the input word, the bit the board's ports read that control from.
TEST(AdapterDescriptor, InputRows) {
    // One expected row. Its place in the table matters as much as its contents: index n is also
    // the bit the control owns, so p1_start in row 10 must have mask 0x400, and a row inserted
    // above it would move the mask of every row below.
    struct input_row {
        const char* id;
        const char* label;
        int32_t player, key, alt_key, pad;
    };
    const input_row rows[] = {
        {"p1_up", "P1 Up", 1, 82, -1, 11},
        {"p1_down", "P1 Down", 1, 81, -1, 12},
        {"p1_left", "P1 Left", 1, 80, -1, 13},
        {"p1_right", "P1 Right", 1, 79, -1, 14},
        {"p1_b1", "P1 Button 1 (bottom left)", 1, 29, 13, 0},
        {"p1_b2", "P1 Button 2 (bottom middle)", 1, 27, 14, 1},
        {"p1_b3", "P1 Button 3 (bottom right)", 1, 6, 15, 10},
        {"p1_b4", "P1 Button 4 (top left)", 1, 4, 24, 2},
        {"p1_b5", "P1 Button 5 (top middle)", 1, 22, 12, 3},
        {"p1_b6", "P1 Button 6 (top right)", 1, 7, 18, 9},
        {"p1_start", "P1 Start", 1, 40, 30, 6},
        {"p2_up", "P2 Up", 2, 96, -1, 11},
        {"p2_down", "P2 Down", 2, 90, -1, 12},
        {"p2_left", "P2 Left", 2, 92, -1, 13},
        {"p2_right", "P2 Right", 2, 94, -1, 14},
        {"p2_b1", "P2 Button 1 (bottom left)", 2, 89, -1, 0},
        {"p2_b2", "P2 Button 2 (bottom middle)", 2, 98, -1, 1},
        {"p2_b3", "P2 Button 3 (bottom right)", 2, 99, -1, 10},
        {"p2_b4", "P2 Button 4 (top left)", 2, 95, -1, 2},
        {"p2_b5", "P2 Button 5 (top middle)", 2, 97, -1, 3},
        {"p2_b6", "P2 Button 6 (top right)", 2, 87, -1, 9},
        {"p2_start", "P2 Start", 2, 31, -1, 6},
        {"coin1", "Coin 1", 1, 34, -1, 4},
        {"coin2", "Coin 2", 2, 35, -1, 4},
        {"service1", "Service Coin", 0, 38, -1, -1},
        {"test", "Service Mode (Test)", 0, 59, -1, -1},
        {"tilt", "Tilt", 0, 23, -1, -1},
    };
    const GameDescriptor& g = ironclash_game;
    // The sizes must agree before the loop, which reads the descriptor's rows by the index of the
    // expected ones.
    ASSERT_EQ(g.input_count, int64_t(std::size(rows)));
    for (size_t n = 0; n < std::size(rows); ++n) {
        const InputDef& d = g.inputs[n];
        const input_row& want = rows[n];
        EXPECT_STREQ(d.id, want.id) << "row " << n;
        EXPECT_STREQ(d.label, want.label) << "row " << n;
        EXPECT_EQ(d.player, want.player) << want.id;
        EXPECT_EQ(d.default_key, want.key) << want.id;
        EXPECT_EQ(d.default_alt_key, want.alt_key) << want.id;
        EXPECT_EQ(d.default_pad, want.pad) << want.id;
        EXPECT_EQ(d.mask, 1u << n) << want.id;
        // Only the coins pulse, each press held for 5 frames.
        const std::string id = want.id;
        // The pulsing rows are picked by name here and by index 22 to 24 in FixedFields, so moving
        // a coin row without its pulse fails one of the two.
        EXPECT_EQ(d.pulse_frames, id == "coin1" || id == "coin2" || id == "service1" ? 5 : 0) << want.id;
    }
}

// Holds the adapter's hash and this file's own reference_fingerprint to the same fixed results,
// because the loaded-set test below uses the second to judge the first.
TEST(AdapterFingerprint, WordWiseFnv1a) {
    struct fingerprint_case {
        std::vector<uint32_t> words;
        uint32_t want;
    };
    // No words at all leave the starting value, 2166136261 or 0x811c9dc5. One zero word still
    // changes it, since the multiplication happens even when the exclusive-or does nothing.
    const fingerprint_case cases[] = {
        {{}, 0x811c9dc5},
        {{0x00000000}, 0x050c5d1f},
        {{0x00001000, 0x00000400}, 0xe9c9bbcd},
        {{0xdeadbeef, 0x01234567, 0xffffffff}, 0x015ad4cc},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fnv1a_words(c.words.data(), c.words.size()), c.want) << c.words.size() << " words";
        EXPECT_EQ(reference_fingerprint(c.words), c.want) << c.words.size() << " words";
    }
    // With no game the fingerprint is 0, not the 0x811c9dc5 that hashing an empty list would give.
    EXPECT_EQ(ironclash_game.rom_fingerprint(), 0u) << "nothing loaded";
}

TEST_F(AdapterLoaded, FingerprintOfTheLoadedSet) {
    EXPECT_EQ(ironclash_game.rom_fingerprint(), reference_fingerprint(board->roms.main_program));
    // The fingerprint must follow the load: after the unload it is 0 again and not a value kept
    // from the set. The board pointer is not used past this point.
    ironclash_game.unload_game();
    EXPECT_EQ(ironclash_game.rom_fingerprint(), 0u);
}

TEST(AdapterAudio, ConversionEdges) {
    const float inf = std::numeric_limits<float>::infinity();
    struct audio_case {
        float in;
        int16_t want;
    };
    // The scale is 32768 and fractions are cut toward zero: 1.9 / 32768 gives 1 and -1.9 / 32768
    // gives -1. Full scale is lopsided: -1.0 fits as -32768, while 1.0 would be 32768 and is held
    // at 32767. Infinities go to the nearer limit and a NaN becomes silence.
    const audio_case cases[] = {
        {0.0f, 0},          {1.5f, 32767},   {-1.5f, -32768},      {0.99999f, 32767}, {-0.5f / 32768, 0},
        {1.0f, 32767},      {-1.0f, -32768}, {0.5f, 16384},        {-0.25f, -8192},   {1.9f / 32768, 1},
        {-1.9f / 32768, -1}, {inf, 32767},    {-inf, -32768},
        {std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (const auto& c : cases) {
        // One stereo frame fills two of the three slots; the third keeps its marker unless the
        // conversion writes too far.
        int16_t out[3] = {0x5555, 0x5555, 0x5555};
        const float in[2] = {c.in, -c.in};
        EXPECT_EQ(convert_audio(in, 1, out), 1u);
        EXPECT_EQ(out[0], c.want) << "input " << c.in;
        EXPECT_EQ(out[2], 0x5555) << "only the frames asked for are written";
    }
    // A frame of 1500 stereo frames gives exactly 1024; the rest is dropped.
    std::vector<float> many(2 * 1500, 0.25f);
    // Room for all 1500 frames, so an overrun shows as a changed marker and not as a write outside
    // the vector. 0.25 becomes 8192; index 2047 is the last sample of frame 1024 and index 2048
    // the first that must stay untouched.
    std::vector<int16_t> out(2 * 1500, 0x5555);
    EXPECT_EQ(convert_audio(many.data(), 1500, out.data()), 1024u);
    EXPECT_EQ(out[2 * 1024 - 1], 8192);
    EXPECT_EQ(out[2 * 1024], 0x5555);
}

TEST(AdapterStates, RefusedWithTheirMessages) {
    // No game: nothing is saved and nothing is taken.
    size_t size = 77;
    // The null result is the only sign of refusal: the size is left as it was, so a caller must
    // not read it after a null.
    EXPECT_EQ(ironclash_game.save_game_state(&size), nullptr);
    EXPECT_EQ(size, 77u);
    const uint8_t bytes[16] = {'Q', 'V', 'R', 'D'};
    char msg[200] = {};
    // The same bytes get two different texts: the check speaks of a different build, the load of a
    // damaged file.
    EXPECT_EQ(ironclash_game.check_game_state(bytes, sizeof bytes, msg, sizeof msg), 0);
    EXPECT_STREQ(msg, "This state was made by a different build of the Ironclash runtime.");
    EXPECT_EQ(ironclash_game.load_game_state(bytes, sizeof bytes, msg, sizeof msg), 0);
    EXPECT_STREQ(msg, "The state file is damaged or from another build.");
    char small[8] = {};
    EXPECT_EQ(ironclash_game.load_game_state(bytes, sizeof bytes, small, sizeof small), 0);
    EXPECT_STREQ(small, "The sta") << "cut to the capacity, terminated";
}

TEST_F(AdapterLoaded, StatesSaveCheckAndLoad) {
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(board->run_frame());
    const std::vector<uint8_t> saved = saved_state();
    const size_t size = saved.size();
    ASSERT_GT(size, 12u);
    // Compared with memcmp because the header holds zero bytes, at which a string comparison would
    // stop. The size check above makes sure that twelve bytes are there to read.
    EXPECT_EQ(std::memcmp(saved.data(), "QVRD\x02\0\0\0\x45\x2e\x76\x4f", 12), 0);

    // Shows that a check or a load that succeeds writes nothing into the message buffer.
    char msg[200] = "untouched";
    EXPECT_EQ(ironclash_game.check_game_state(saved.data(), size, msg, sizeof msg), 1);
    // Moves the board past the saved moment, so that the load has something to undo; otherwise
    // saving the same bytes afterwards would prove nothing.
    ASSERT_TRUE(board->run_frame());
    EXPECT_EQ(ironclash_game.load_game_state(saved.data(), size, msg, sizeof msg), 1);
    EXPECT_STREQ(msg, "untouched");
    EXPECT_TRUE(saved_state() == saved) << "the loaded frame saves the same";

    // Cut short: refused with its message, and the board is as it was. The log has the board's
    // own reason, the player the adapter's words.
    testing::internal::CaptureStderr();
    const uint8_t record_magic[4] = {'Q', 'V', 'P', 'F'};
    // Takes the last match, as the same four bytes could turn up by chance in earlier data. With
    // no match find_end gives the end, record_at equals size, and the ASSERT stops the test before
    // a wrong cut is made.
    const size_t record_at = size_t(std::find_end(saved.begin(), saved.end(), record_magic, record_magic + 4) - saved.begin());
    ASSERT_LT(record_at, size);
    // The two cuts end the data in different sections, so the log must give two different reasons
    // while the player's message stays the same.
    for (size_t cut : {record_at - 100, record_at + 10}) {
        EXPECT_EQ(ironclash_game.load_game_state(saved.data(), cut, msg, sizeof msg), 0);
        EXPECT_STREQ(msg, "The state file is damaged or from another build.");
    }
    // Twelve machine timers where the board has eleven: the count follows 12 header bytes, the
    // scheduler's 25 and three execution records of 4,977.
    std::vector<uint8_t> twelve = saved;
    const uint32_t timers = 12;
    // The offset is 37 + 14,931 = 14,968. The length stays that of the good state, so the refusal
    // comes from the count and not from missing bytes. If a section before the timers changes
    // size, this offset must change too.
    std::memcpy(twelve.data() + 37 + 3 * 4977, &timers, 4);
    EXPECT_EQ(ironclash_game.load_game_state(twelve.data(), size, msg, sizeof msg), 0);
    EXPECT_STREQ(msg, "The state file is damaged or from another build.");
    const std::string log = testing::internal::GetCapturedStderr();
    // The 100 bytes before the drawn record are the video's rows; the record follows them.
    EXPECT_NE(log.find("video state"), std::string::npos) << log;
    EXPECT_NE(log.find("drawn record"), std::string::npos) << log;
    EXPECT_NE(log.find("12 timers where 11 were expected"), std::string::npos) << log;
    // The successful load above left the board at the saved moment, so equality here covers all
    // three refused loads together.
    EXPECT_TRUE(saved_state() == saved);
}

// The frame bitmap is not part of a state: a load draws the loaded moment's picture, which is
// what the frontend fetches next. A refused load leaves the picture alone.
TEST_F(AdapterLoaded, LoadedStateShowsItsOwnPicture) {
    // Fetches the picture the way the frontend does, through the descriptor, into a fresh vector
    // each time so that earlier pictures stay available for comparison.
    auto picture = [] {
        std::vector<uint32_t> p(320 * 224);
        ironclash_game.get_video_frame(p.data());
        return p;
    };
    for (int i = 0; i < 40; ++i) ASSERT_TRUE(board->run_frame());
    const std::vector<uint8_t> saved = saved_state();
    const size_t size = saved.size();
    ASSERT_GT(size, 0u);
    const std::vector<uint32_t> then = picture();
    for (int i = 0; i < 30; ++i) ASSERT_TRUE(board->run_frame());
    const std::vector<uint32_t> now = picture();
    // The two moments must look different, or the comparisons below would hold whatever a load did
    // to the bitmap.
    ASSERT_TRUE(now != then);

    char msg[200] = "";
    testing::internal::CaptureStderr();
    // One byte short is enough to be refused. This load comes before the good one, while the board
    // still shows the later picture.
    EXPECT_EQ(ironclash_game.load_game_state(saved.data(), size - 1, msg, sizeof msg), 0);
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(picture() == now) << "a refused load draws nothing";
    EXPECT_EQ(ironclash_game.load_game_state(saved.data(), size, msg, sizeof msg), 1) << msg;
    EXPECT_TRUE(picture() == then) << "the loaded moment's picture";
}

TEST(AdapterNvram, RefusedWithoutAGame) {
    // 128 bytes is the size both calls accept with a game loaded, so the refusals here come from
    // the missing board and not from the size.
    uint8_t buf[128] = {};
    EXPECT_EQ(ironclash_game.nvram_save(buf, sizeof buf), 0u);
    EXPECT_EQ(ironclash_game.nvram_load(buf, sizeof buf), 0);
    EXPECT_EQ(ironclash_game.nvram_dirty(), 0);
    char text[96] = {};
    EXPECT_EQ(ironclash_game.readouts[0].format(text, sizeof text), 0);
}

TEST_F(AdapterLoaded, NvramExportAndImport) {
    serial_eeprom& e = board->eeprom;
    // Each word has its own value with unlike bytes in most cases: word 3 is 0xa306. Swapped bytes
    // or words out of place therefore show up in the export.
    for (int k = 0; k < 64; ++k) e.words[k] = uint16_t(0x0102 * k + 0xa000);
    e.dirty = 1;
    EXPECT_EQ(ironclash_game.nvram_dirty(), 1);

    uint8_t buf[130];
    std::memset(buf, 0xee, sizeof buf);
    EXPECT_EQ(ironclash_game.nvram_save(buf, 127), 0u) << "a 127-byte buffer is refused";
    EXPECT_EQ(buf[0], 0xee);
    EXPECT_EQ(e.dirty, 1) << "the refused export leaves the flag";

    // The export needs room for at least 128 bytes, 64 words of two, and returns the number
    // written, not the capacity. Bytes past that count stay as they were.
    ASSERT_EQ(ironclash_game.nvram_save(buf, sizeof buf), 128u);
    for (int k = 0; k < 64; ++k) {
        const uint16_t w = uint16_t(0x0102 * k + 0xa000);
        // High byte first: word 3, 0xa306, is stored as 0xa3 and then 0x06, whatever the byte
        // order of the host.
        EXPECT_EQ(buf[2 * k], w >> 8) << "word " << k;
        EXPECT_EQ(buf[2 * k + 1], w & 0xff) << "word " << k;
    }
    EXPECT_EQ(buf[128], 0xee);
    EXPECT_EQ(ironclash_game.nvram_dirty(), 0);

    uint8_t image[129];
    for (int i = 0; i < 129; ++i) image[i] = uint8_t(i * 7 + 1);
    // The export has just cleared the flag. It is set again so that the refused imports can be
    // seen to keep it and the accepted one to clear it.
    e.dirty = 1;
    // The import takes exactly 128 bytes, unlike the export, which accepts a larger buffer. Word 0
    // still has 0xa000 from the loop at the top, which shows that nothing was partly copied.
    for (size_t size : {size_t(0), size_t(127), size_t(129)}) {
        EXPECT_EQ(ironclash_game.nvram_load(image, size), 0) << size << " bytes";
        EXPECT_EQ(e.words[0], 0xa000) << size << " bytes change nothing";
        EXPECT_EQ(e.dirty, 1);
    }
    ASSERT_EQ(ironclash_game.nvram_load(image, 128), 1);
    // The import reads the same high-byte-first order: image bytes 0x01 and 0x08 make word 0 equal
    // to 0x0108.
    for (int k = 0; k < 64; ++k) EXPECT_EQ(e.words[k], image[2 * k] << 8 | image[2 * k + 1]) << "word " << k;
    EXPECT_EQ(e.dirty, 0);
}

TEST_F(AdapterLoaded, InputsCoinLockoutMasking) {
    struct lockout_case {
        uint8_t a, b;
        uint32_t word, want;
    };
    const uint32_t coin1 = input_mask(input_coin1), coin2 = input_mask(input_coin2);
    const uint32_t others = input_mask(input_p1_up) | input_mask(input_p1_start);
    const uint32_t every = 0x07ffffff;   // all 27 controls
    // Each lockout removes only its own coin bit, and only from the word being set; directions and
    // start pass through. The last case sets all 27 bits to show that exactly two are lost.
    const lockout_case cases[] = {
        {0, 0, coin1 | coin2 | others, coin1 | coin2 | others},
        {1, 0, coin1 | coin2 | others, coin2 | others},   // both coins held, A locked: only coin 2 stays
        {0, 1, coin1 | coin2 | others, coin1 | others},
        {1, 1, every, every & ~(coin1 | coin2)},
    };
    for (const auto& c : cases) {
        board->coin_lockout_a = c.a;
        board->coin_lockout_b = c.b;
        ironclash_game.set_inputs(c.word);
        EXPECT_EQ(board->input_word, c.want) << "lockouts " << int(c.a) << int(c.b);
    }
    // The lockouts come from the game's own write to port 1: bit 24 clear locks coin A out.
    board->main_write(0x4a0004, 0x02000000, 0xff000000);
    // The loop's last case left both lockouts on. Since the mask selects only the top byte, 0x02,
    // coin 2 passing here shows that the write released B while A stayed locked.
    ironclash_game.set_inputs(coin1 | coin2);
    EXPECT_EQ(board->input_word, coin2);
}

TEST_F(AdapterLoaded, ResetKeepsEepromWords) {
    serial_eeprom& e = board->eeprom;
    // A pattern that is not all one value, so that a reset that cleared or refilled the words
    // would be noticed.
    for (int k = 0; k < 64; ++k) e.words[k] = uint16_t(0x1111 * (k & 15));
    // Leaves the chip in the middle of a write with protection off, the state furthest from
    // power-on, so both fields have to be restored by the reset while the words survive.
    e.state = serial_eeprom::state_write_data;
    e.write_protected = 0;
    board->work_ram[0] = 0x12345678;
    board->frame_counter = 9;
    ironclash_game.reset_game();
    for (int k = 0; k < 64; ++k) EXPECT_EQ(e.words[k], uint16_t(0x1111 * (k & 15))) << "word " << k;
    EXPECT_EQ(e.state, serial_eeprom::state_idle) << "the protocol restarts";
    EXPECT_EQ(e.write_protected, 1);
    EXPECT_EQ(board->work_ram[0], 0u);
    EXPECT_EQ(board->frame_counter, 0u);
    EXPECT_EQ(adapter_board(), board) << "the same board powers on again";
}

TEST_F(AdapterLoaded, FrameWithoutVerticalBlankStopsTheGame) {
    // A board whose vertical blank never comes again cannot be reported as running frames.
    board->vblank_timer->enable(false);
    std::vector<int16_t> audio(2 * 1024 + 16);
    // Starts at -1 so that the range check below also proves that a failing frame still reports a
    // count.
    int32_t frames = -1;
    char err[300] = {};
    EXPECT_NE(ironclash_game.run_frame(audio.data(), &frames, err, sizeof err), 0);
    EXPECT_NE(err[0], '\0');
    EXPECT_GE(frames, 0);
    EXPECT_LE(frames, 1024);
}

// Each way a frame can fail reaches the player with the board's reason (the frontend shows it
// in its "The game stopped" box).
TEST_F(AdapterLoaded, FrameFailuresReportTheBoardsReason) {
    // One way to break a running board and the text it must produce. The lambdas capture nothing,
    // so they convert to plain function pointers and get the board as an argument.
    struct stop_case {
        const char* what;
        void (*stop)(board_machine&);
        const char* reason;
    };
    const stop_case cases[] = {
        {"no vertical blank", [](board_machine& b) { b.vblank_timer->enable(false); },
         "The board stopped: no vertical blank came within two frames."},
        {"a record that cannot run made to run",
         [](board_machine& b) {
             // Clearing both fields leaves nothing that holds the record back, and rebuilding the
             // list is what makes the scheduler take it up.
             b.esp_exec.suspension = b.esp_exec.pending_suspension = 0;
             b.scheduler.rebuild_execute_list();
         },
         "The board stopped: its scheduler made no progress."},
    };
    for (const stop_case& c : cases) {
        // Powers the board on again, so each case fails for its own reason and not from what the
        // case before it broke.
        ironclash_game.reset_game();
        c.stop(*board);
        std::vector<int16_t> audio(2 * 1024 + 16);
        int32_t frames = -1;
        char err[300] = {};
        EXPECT_NE(ironclash_game.run_frame(audio.data(), &frames, err, sizeof err), 0) << c.what;
        EXPECT_STREQ(err, c.reason) << c.what;
    }
}

TEST_F(AdapterLoaded, ScoreReadout) {
    // The big-endian long at 0x4140b6 straddles two work-RAM longs.
    board->main_write(0x4140b4, 0xaaaa0001, 0xffffffff);
    // The score is the low half of the first long, 0x0001, and the high half of the second,
    // 0xe240: 0x0001e240 is 123456. The 0xaaaa and 0xbbbb halves on either side would spoil the
    // number if the read were two bytes off.
    board->main_write(0x4140b8, 0xe240bbbb, 0xffffffff);
    char text[96] = {};
    ASSERT_EQ(ironclash_game.readouts[0].format(text, sizeof text), 1);
    EXPECT_STREQ(text, "1P    123456");
}

TEST(AdapterLoad, FailedLoadLeavesNothing) {
    int16_t audio[4] = {};
    // Starts at 5 so that the 0 expected below must have been written by the failing call.
    int32_t frames = 5;
    char err[300] = {};
    EXPECT_NE(ironclash_game.run_frame(audio, &frames, err, sizeof err), 0) << "no board to run";
    EXPECT_EQ(frames, 0);

    char msg[512] = {};
    EXPECT_EQ(ironclash_game.validate_rom("/nonexistent/vorthane.zip", msg, sizeof msg), 0);
    EXPECT_NE(msg[0], '\0');
    // Cleared so that the next check sees the text of load_rom and not what validate_rom left
    // behind.
    std::memset(msg, 0, sizeof msg);
    EXPECT_EQ(ironclash_game.load_rom("/nonexistent/vorthane.zip", msg, sizeof msg), 0);
    EXPECT_NE(msg[0], '\0');
    EXPECT_EQ(adapter_board(), nullptr);
    EXPECT_NE(ironclash_game.validate_rom(IC_REFSET_ZIP, msg, sizeof msg), 0);
    EXPECT_EQ(adapter_board(), nullptr) << "validating loads nothing";
}

TEST_F(AdapterLoaded, EndToEndFramesAndPicture) {
    std::vector<int16_t> audio(2 * 1024 + 16);
    int32_t total = 0;
    for (int f = 0; f < 120; ++f) {
        ironclash_game.set_inputs(0);
        int32_t frames = 0;
        char err[300] = {};
        ASSERT_EQ(ironclash_game.run_frame(audio.data(), &frames, err, sizeof err), 0) << err;
        EXPECT_GE(frames, 0);
        EXPECT_LE(frames, 1024);
        // The count of a single frame may vary, as a frame is about 504.7 samples long, so the
        // rate is judged on the sum. The tolerance of 600 is a little more than one frame's worth.
        total += frames;
    }
    // 120 frames at 58.97 Hz are about 60,560 samples at 29,761 Hz.
    EXPECT_NEAR(total, 120 * 29761 / 58.97, 600);
    // The reference program counts vertical-blank interrupts in the first long of work RAM.
    const uint32_t vblanks = board->main_read(0x400000, 0xffffffff);
    // The lower bound allows for up to three of the 120 interrupts going uncounted; there can be
    // no more interrupts than frames run.
    EXPECT_GE(vblanks, 117u);
    EXPECT_LE(vblanks, 120u);
    EXPECT_EQ(board->main_read(0x400010, 0xffffffff), 0x49435246u) << "start-up done";
    EXPECT_EQ(board->main_read(0x40000c, 0xffffffff), 0u) << "no unexpected exception";

    // The filler has a nonzero top byte, so a pixel that get_video_frame left unwritten fails the
    // check below. ASSERT stops at the first bad pixel instead of reporting up to 71,680 of them.
    std::vector<uint32_t> picture(320 * 224, 0xdeadbeef);
    ironclash_game.get_video_frame(picture.data());
    for (size_t i = 0; i < picture.size(); ++i) ASSERT_EQ(picture[i] >> 24, 0u) << "pixel " << i;
}

// The hostile-input run's hang, inside a movie: a movie whose starting state makes the "esp"
// record (which nothing runs) run is refused when it is played, as that state alone is, and the
// board goes on as it was. The same movie with the state untouched plays.
TEST_F(AdapterLoaded, MovieWhoseStateWouldStallTheBoardIsRefused) {
    std::vector<int16_t> audio(2 * 1024 + 16);
    char err[300] = {};
    for (int i = 0; i < 10; ++i) {
        int32_t frames = 0;
        ASSERT_EQ(ironclash_game.run_frame(audio.data(), &frames, err, sizeof err), 0) << err;
    }
    // The frontend's state is global too. It is cleared first and then given only what this test
    // needs: a copy of the descriptor, the pointer to that copy, and the mark that a game is
    // loaded.
    clear_frontend_state();
    fe.descriptor = ironclash_game;
    fe.game = &fe.descriptor;
    fe.rom_loaded = 1;
    size_t size = 0;
    uint8_t* container = write_state_container(&size);
    ASSERT_NE(container, nullptr);
    // The movie: magic, the container's size, the container, three input words.
    std::vector<uint8_t> movie(12 + size + 12, 0);
    std::memcpy(movie.data(), "FEMOVIE1", 8);
    const uint32_t n = uint32_t(size);
    std::memcpy(movie.data() + 8, &n, 4);
    std::memcpy(movie.data() + 12, container, size);
    // The container came from write_state_container as a malloc block owned by this test; the
    // movie has its own copy by now.
    std::free(container);
    // The "esp" record's suspension: the container's 84 bytes and a 160 x 112 RGB565 thumbnail,
    // then the state's 12-byte header, 25 bytes of the scheduler and two 4,977-byte records.
    const size_t esp_suspension = 12 + 84 + 160 * 112 * 2 + 37 + 2 * 4977;
    // Reading the old value first guards the offset, 45,927: if the layout before this field
    // changes, the ASSERT fails here instead of the test zeroing some other field.
    uint32_t suspension = 0;
    std::memcpy(&suspension, movie.data() + esp_suspension, 4);
    ASSERT_EQ(suspension, 16u);
    std::vector<uint8_t> stalling = movie;
    std::memset(stalling.data() + esp_suspension, 0, 4);
    // The container's last four bytes are a CRC-32 of everything before them. It is computed again
    // over size - 4 bytes, so that the changed state reaches the check under test and is not
    // turned away for a wrong checksum.
    const uint32_t crc = uint32_t(crc32(crc32(0, nullptr, 0), stalling.data() + 12, uInt(size - 4)));
    std::memcpy(stalling.data() + 12 + size - 4, &crc, 4);

    std::vector<uint8_t> before;
    board->save_state(before);
    // play_movie is handed a malloc block of its own on each call; the lambda does not free it,
    // and the vectors stay intact for the next use.
    const auto play = [](const std::vector<uint8_t>& bytes) {
        auto* copy = static_cast<uint8_t*>(std::malloc(bytes.size()));
        std::memcpy(copy, bytes.data(), bytes.size());
        return play_movie(copy, bytes.size(), "movie-20260101-000000.femv");
    };
    EXPECT_EQ(play(stalling), 0);
    EXPECT_STREQ(fe.message_title, "Cannot play movie");
    EXPECT_STREQ(fe.message_text, "The state file is damaged or from another build.");
    EXPECT_EQ(fe.movie_data, nullptr);
    std::vector<uint8_t> after;
    board->save_state(after);
    // The whole saved state is compared, so a refusal that had loaded the movie's state and only
    // then failed would be caught.
    EXPECT_TRUE(after == before);

    // Differs from the refused movie only in the four suspension bytes and the checksum, which
    // ties the refusal to them.
    ASSERT_EQ(play(movie), 1);
    uint32_t word = 0;
    int words = 0;
    while (movie_next_word(&word) && fe.movie_data) ++words;
    // The movie ends in 12 zero bytes, which are three 32-bit input words. A count of 3 shows that
    // playback neither drops the last word nor reads beyond it.
    EXPECT_EQ(words, 3);
    end_movies();
}
