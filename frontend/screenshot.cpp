/*
 * Turns a frame by quarter steps, reduces its pixels to RGB bytes and writes them as a PNG. Both
 * save_frame_png and take_screenshot get their buffer from turned_rgb and hand it to write_turned,
 * which swaps width and height for an odd rotation. The same rotation must reach both steps, or
 * the rows would be written at the wrong width. take_screenshot adds the file name, the folder and
 * the toast.
 */
#include "frontend/screenshot.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "frontend/files.h"
#include "frontend/png_writer.h"

void turn_picture_rgb(const uint32_t* pixels, int width, int height, int rotation, uint8_t* rgb) {
    // Brings a negative or large rotation into 0 to 3: -1 % 4 is -1, and adding 4 gives 3.
    const int r = ((rotation % 4) + 4) % 4;
    const int out_w = (r & 1) ? height : width;
    const int out_h = (r & 1) ? width : height;
    for (int y = 0; y < out_h; ++y) {
        for (int x = 0; x < out_w; ++x) {
            int sx = x, sy = y;
            // Each output pixel looks up its source. For r == 1 and a 320x240 frame, output (239,
            // 0) reads source (0, 0): the top left corner lands at the top right.
            if (r == 1) sx = y, sy = height - 1 - x;
            else if (r == 2) sx = width - 1 - x, sy = height - 1 - y;
            else if (r == 3) sx = width - 1 - y, sy = x;
            const uint32_t v = pixels[size_t(sy) * width + sx];
            uint8_t* o = rgb + (size_t(y) * out_w + x) * 3;
            o[0] = uint8_t(v >> 16);
            o[1] = uint8_t(v >> 8);
            o[2] = uint8_t(v);
        }
    }
}

void screenshot_name(char* out, size_t cap, time_t now, uint64_t frame_counter) {
    char stamp[64] = "";
    struct tm local;
    if (localtime_r(&now, &local)) std::strftime(stamp, sizeof stamp, "shot-%Y%m%d-%H%M%S", &local);
    std::snprintf(out, cap, "%s-%03u.png", stamp, unsigned(frame_counter % 1000));
}

namespace {

// The frame turned and converted; null when the size is unusable or the memory cannot be had.
std::unique_ptr<uint8_t[]> turned_rgb(const uint32_t* pixels, int width, int height, int rotation) {
    if (!pixels || width <= 0 || height <= 0) return nullptr;
    // The size is multiplied in 64 bits because width * height * 3 could overflow an int, and
    // nothrow turns a failed allocation into the null that callers test.
    std::unique_ptr<uint8_t[]> rgb(new (std::nothrow) uint8_t[uint64_t(width) * uint64_t(height) * 3]);
    if (rgb) turn_picture_rgb(pixels, width, height, rotation, rgb.get());
    return rgb;
}

bool write_turned(const char* path, const uint8_t* rgb, int width, int height, int rotation, char* why = nullptr,
                  size_t why_cap = 0) {
    const bool odd = rotation & 1;
    return write_png(path, rgb, odd ? height : width, odd ? width : height, why, why_cap);
}

}  // namespace

bool save_frame_png(const char* path, const uint32_t* pixels, int width, int height, int rotation, char* why,
                    size_t why_cap) {
    const std::unique_ptr<uint8_t[]> rgb = turned_rgb(pixels, width, height, rotation);
    if (!rgb && why && why_cap) copy_text(why, why_cap, "not enough memory");
    return rgb && write_turned(path, rgb.get(), width, height, rotation, why, why_cap);
}

Outcome take_screenshot(const char* screenshots_dir, const uint32_t* pixels, int width, int height,
                        int rotation, uint64_t frame_counter) {
    Outcome out;
    char name[80];
    char path[2048];
    screenshot_name(name, sizeof name, std::time(nullptr), frame_counter);
    const bool joined = path_join(path, sizeof path, screenshots_dir, name);
    // Converted before the folder is made, so a failed conversion leaves nothing behind on disk.
    const std::unique_ptr<uint8_t[]> rgb = turned_rgb(pixels, width, height, rotation);
    if (!rgb) return out;  // no memory for the conversion: nothing to report
    char why[160] = "";
    if (!make_directories(screenshots_dir, why, sizeof why)) {
        set_toast_naming_why(out, "Screenshot failed: cannot make folder ", screenshots_dir, why);
        return out;
    }
    // why is filled in only after make_directories has had its use of it; a path that did not fit
    // is never opened, since joined is tested first below.
    if (!joined) copy_text(why, sizeof why, std::strerror(ENAMETOOLONG));
    out.ok = joined && write_turned(path, rgb.get(), width, height, rotation, why, sizeof why);
    if (out.ok) {
        set_toast_naming(out, "Screenshot saved: ", name);
    } else {
        set_toast_naming_why(out, "Screenshot failed: ", path, why);
    }
    return out;
}
