/*
 * Checks written PNG files by reading them back: pixels go through write_png, save_frame_png or
 * take_screenshot into a temporary folder, and the decoded result is compared with the source. The
 * fixture gives each of its tests a fresh folder, so leftovers can be looked for. The screenshot
 * tests share a generated frame whose four corners have different colours, which makes a wrong
 * turn or a mirrored image visible. The file name test runs without the fixture but changes the
 * process's time zone, so it puts the old one back at its end.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "frontend/picture.h"
#include "frontend/png_writer.h"
#include "frontend/screenshot.h"
#include "support/fe_harness.h"
#include "support/png_decode.h"

namespace fs = std::filesystem;

namespace {

// A fresh folder under the system's temporary folder, removed afterwards.
class FePng : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X's in place, so the template has to be a writable array and
        // not a pointer to a literal.
        char tmpl[] = "/tmp/fe-png-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string path(const char* name) const { return dir + "/" + name; }
    // A failed decode is recorded with its reason but still returns, so the caller's own checks
    // run as well.
    decoded_png decode(const std::string& file) {
        decoded_png png;
        std::string why;
        EXPECT_TRUE(decode_png(read_png_file_bytes(file), png, why)) << why;
        return png;
    }
    std::string dir;
};

// A 320 x 224 frame in which every pixel differs from its neighbours, top byte set.
std::vector<uint32_t> test_frame(int w = 320, int h = 224) {
    std::vector<uint32_t> f(size_t(w) * h);
    // x runs past 255, so red wraps: x = 319 gives 63, and bit 24 of the shifted x falls on a bit
    // that 0xa5 already has set. Pixel (319, 223) is 0x3fdf0c without its top byte: red 63, green
    // 223, blue 5132 & 0xff = 12.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) f[size_t(y) * w + x] = 0xa5000000u | uint32_t(x) << 16 | uint32_t(y) << 8 | uint32_t((x * 7 + y * 13) & 0xff);
    return f;
}

// Drops the top byte, which the decoded 24-bit pixels do not have.
uint32_t rgb_of(uint32_t v) { return v & 0xffffff; }

using FePngWriter = FePng;
using FePngScreenshot = FePng;

}  // namespace

TEST_F(FePngWriter, WritesEightBitRgbThatDecodesExactly) {
    const int w = 37, h = 5;
    std::vector<uint8_t> rgb(size_t(w) * h * 3);
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint8_t(i * 31 + 7);
    const std::string file = path("a.png");
    ASSERT_TRUE(write_png(file.c_str(), rgb.data(), w, h));
    const std::vector<uint8_t> bytes = read_png_file_bytes(file);
    decoded_png png = decode(file);
    EXPECT_EQ(png.width, 37u);
    EXPECT_EQ(png.height, 5u);
    EXPECT_EQ(png.bit_depth, 8);
    EXPECT_EQ(png.colour_type, 2);
    EXPECT_EQ(png.compression, 0);
    EXPECT_EQ(png.filter, 0);
    EXPECT_EQ(png.interlace, 0);
    EXPECT_EQ(png.rgb, rgb);
    // One IDAT right after IHDR, and the file is its length plus 57.
    ASSERT_GT(bytes.size(), 57u);
    // The signature takes 8 bytes and the IHDR chunk 25 (length 4, type 4, data 13, CRC 4), so the
    // IDAT length starts at byte 33, high byte first. The 57 is those 33 bytes plus 12 of framing
    // for IDAT and 12 for IEND; a second IDAT would break the sum.
    const uint32_t n = uint32_t(bytes[33]) << 24 | bytes[34] << 16 | bytes[35] << 8 | bytes[36];
    EXPECT_EQ(std::memcmp(&bytes[37], "IDAT", 4), 0);
    EXPECT_EQ(bytes.size(), n + 57u);
    static const uint8_t iend[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xae, 0x42, 0x60, 0x82};
    EXPECT_EQ(std::memcmp(&bytes[bytes.size() - 12], iend, 12), 0);
    EXPECT_EQ(temporaries_beside(file), std::vector<std::string>{});
}

TEST_F(FePngWriter, FailureLeavesNoFile) {
    const uint8_t rgb[3] = {1, 2, 3};
    struct bad_case { const char* name; std::string file; int w, h; };
    const bad_case cases[] = {
        {"zero width", path("w.png"), 0, 1},
        {"negative height", path("h.png"), 1, -1},
        {"folder missing", path("missing/x.png"), 1, 1},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(write_png(c.file.c_str(), rgb, c.w, c.h)) << c.name;
        EXPECT_FALSE(fs::exists(c.file)) << c.name;
        EXPECT_EQ(temporaries_beside(c.file), std::vector<std::string>{}) << c.name;
    }
    EXPECT_FALSE(write_png(path("n.png").c_str(), nullptr, 1, 1));
    // A failed write over an old file keeps the old file: a name so long that no temporary
    // beside it can be made.
    const std::string old = path((std::string(246, 'o') + ".png").c_str());
    const uint8_t other[3] = {4, 5, 6};
    // The old file is written under a short name and then renamed, since write_png cannot write to
    // the long one.
    ASSERT_TRUE(write_png(path("any.png").c_str(), other, 1, 1));
    fs::rename(path("any.png"), old);
    EXPECT_FALSE(write_png(old.c_str(), rgb, 1, 1));
    EXPECT_EQ(decode(old).rgb, std::vector<uint8_t>(other, other + 3));
    EXPECT_EQ(temporaries_beside(old), std::vector<std::string>{});
}

TEST_F(FePngScreenshot, TurnedByTheRotation) {
    const std::vector<uint32_t> f = test_frame();
    const uint32_t top_left = rgb_of(f[0]), top_right = rgb_of(f[319]);
    const uint32_t bottom_left = rgb_of(f[223 * 320]), bottom_right = rgb_of(f[223 * 320 + 319]);
    // The size and three corners settle the orientation. For rotation 1, output (0, 0) is source
    // (0, 223), the bottom left; output (223, 0) is source (0, 0); output (0, 319) is source (319,
    // 223).
    struct turn_case { int rotation; uint32_t w, h; uint32_t tl, tr, bl; };
    const turn_case cases[] = {
        {0, 320, 224, top_left, top_right, bottom_left},
        {1, 224, 320, bottom_left, top_left, bottom_right},  // turned clockwise
        {2, 320, 224, bottom_right, bottom_left, top_right},
        {3, 224, 320, top_right, bottom_right, top_left},
    };
    for (const auto& c : cases) {
        const std::string file = path("turn.png");
        ASSERT_TRUE(save_frame_png(file.c_str(), f.data(), 320, 224, c.rotation));
        const decoded_png png = decode(file);
        ASSERT_EQ(png.width, c.w) << "rotation " << c.rotation;
        ASSERT_EQ(png.height, c.h) << "rotation " << c.rotation;
        EXPECT_EQ(png.at(0, 0), c.tl) << "rotation " << c.rotation;
        EXPECT_EQ(png.at(c.w - 1, 0), c.tr) << "rotation " << c.rotation;
        EXPECT_EQ(png.at(0, c.h - 1), c.bl) << "rotation " << c.rotation;
    }
    // Unturned, every pixel is the frame's red, green and blue.
    ASSERT_TRUE(save_frame_png(path("flat.png").c_str(), f.data(), 320, 224, 0));
    const decoded_png flat = decode(path("flat.png"));
    for (int y = 0; y < 224; ++y)
        for (int x = 0; x < 320; ++x) ASSERT_EQ(flat.at(x, y), rgb_of(f[y * 320 + x])) << x << "," << y;
    // Rotation 1: output (x, y) is source (y, H - 1 - x).
    ASSERT_TRUE(save_frame_png(path("one.png").c_str(), f.data(), 320, 224, 1));
    const decoded_png one = decode(path("one.png"));
    // For example, output (5, 7) is source (7, 218), which is f[218 * 320 + 7].
    for (int y = 0; y < 320; y += 7)
        for (int x = 0; x < 224; x += 5) ASSERT_EQ(one.at(x, y), rgb_of(f[(223 - x) * 320 + y])) << x << "," << y;
}

TEST(FePngName, TimeAndFrameCounter) {
    const char* old_tz = std::getenv("TZ");
    // A later setenv may invalidate the pointer from getenv, so the text is copied first. After
    // that old_tz only tells an unset variable from an empty one.
    const std::string saved = old_tz ? old_tz : "";
    setenv("TZ", "UTC", 1);
    tzset();
    struct name_case { time_t when; uint64_t frame; const char* want; };
    // The name takes the frame counter modulo 1000: 123456 gives 456 and 1000 gives 000. 951782400
    // is the leap day of the year 2000.
    static const name_case cases[] = {
        {0, 0, "shot-19700101-000000-000.png"},
        {1700000000, 7, "shot-20231114-221320-007.png"},
        {1700000000, 123456, "shot-20231114-221320-456.png"},
        {951782400, 1000, "shot-20000229-000000-000.png"},
    };
    for (const auto& c : cases) {
        char name[80];
        screenshot_name(name, sizeof name, c.when, c.frame);
        EXPECT_STREQ(name, c.want);
    }
    if (old_tz) setenv("TZ", saved.c_str(), 1);
    else unsetenv("TZ");
    // The C library has to be told again, or later tests in this process could go on with UTC.
    tzset();
}

TEST_F(FePngScreenshot, SavedFromTheFrameWithoutTheColourTable) {
    PictureState pic;
    pic.native_width = 320;
    pic.native_height = 224;
    std::vector<uint32_t> frame = test_frame(), display(frame.size());
    pic.frame_pixels = frame.data();
    pic.display_pixels = display.data();
    upload_picture(pic, 50, 180);  // no texture: only the mapping
    // The displayed colour must differ from the raw one at pixel (1, 1), or the comparison below
    // could not tell a mapped image from an unmapped one.
    ASSERT_NE(rgb_of(display[321]), rgb_of(frame[321]));

    const Outcome saved = take_screenshot(dir.c_str(), frame.data(), 320, 224, 0, 42);
    ASSERT_TRUE(saved.ok);
    EXPECT_EQ(saved.kind, Outcome::toast);
    const std::string t = saved.text;
    ASSERT_EQ(t.rfind("Screenshot saved: shot-", 0), 0u) << t;
    const std::string name = t.substr(std::strlen("Screenshot saved: "));
    // The time comes from the clock and cannot be predicted, so only the length of the name and
    // its counter are checked.
    EXPECT_EQ(name.size(), std::strlen("shot-YYYYmmdd-HHMMSS-042.png")) << name;
    EXPECT_EQ(name.substr(name.size() - 8), "-042.png");
    const decoded_png png = decode(path(name.c_str()));
    ASSERT_EQ(png.width, 320u);
    // 97 shares no factor with 320, so the samples spread over the columns instead of returning to
    // a few of them.
    for (int k = 0; k < 320 * 224; k += 97) ASSERT_EQ(png.at(k % 320, k / 320), rgb_of(frame[k])) << k;

    // A folder that is gone is made again; one that cannot be made is named, with the reason.
    const std::string gone = dir + "/gone";
    const Outcome remade = take_screenshot(gone.c_str(), frame.data(), 320, 224, 1, 42);
    EXPECT_TRUE(remade.ok) << remade.text;
    write_text(dir + "/a-file", "");
    // A regular file stands where a parent folder is needed, so making the folder fails with
    // ENOTDIR, whose text ends the message.
    const std::string blocked = dir + "/a-file/shots";
    const Outcome failed = take_screenshot(blocked.c_str(), frame.data(), 320, 224, 1, 42);
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.kind, Outcome::toast);
    EXPECT_EQ(std::string(failed.text), "Screenshot failed: cannot make folder " + blocked + " (Not a directory)");
}
