#include "frontend/screenshot.h"

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "frontend/files.h"
#include "frontend/frontend_state.h"
#include "frontend/menu.h"

static void put_be32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

// Writes length, type, data and the CRC of type and data; returns the bytes written.
static size_t put_chunk(uint8_t* out, const char* type, const uint8_t* data, uint32_t length) {
    put_be32(out, length);
    std::memcpy(out + 4, type, 4);
    if (length) std::memcpy(out + 8, data, length);
    uLong crc = crc32(0L, out + 4, 4 + length);
    put_be32(out + 8 + length, static_cast<uint32_t>(crc));
    return 12 + static_cast<size_t>(length);
}

bool write_png(const char* path, const uint8_t* rgb, int width, int height) {
    if (width <= 0 || height <= 0) return false;
    const uint64_t row = static_cast<uint64_t>(width) * 3 + 1;
    const uint64_t raw_size = row * static_cast<uint64_t>(height);
    if (raw_size > 0x7fffffffu) return false;
    auto* raw = static_cast<uint8_t*>(std::malloc(raw_size));
    uLongf packed_size = compressBound(static_cast<uLong>(raw_size));
    auto* file = static_cast<uint8_t*>(std::malloc(packed_size + 57));
    if (!raw || !file) {
        std::free(raw);
        std::free(file);
        return false;
    }
    for (int y = 0; y < height; y++) {
        raw[y * row] = 0;
        std::memcpy(raw + y * row + 1, rgb + static_cast<uint64_t>(y) * width * 3, row - 1);
    }
    // The IDAT data goes straight to its place in the file, after signature, IHDR and its header.
    uint8_t* idat_data = file + 8 + 25 + 8;
    int rc = compress2(idat_data, &packed_size, raw, static_cast<uLong>(raw_size), 6);
    std::free(raw);
    if (rc != Z_OK) {
        std::free(file);
        return false;
    }
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    std::memcpy(file, signature, 8);
    uint8_t ihdr[13];
    put_be32(ihdr, static_cast<uint32_t>(width));
    put_be32(ihdr + 4, static_cast<uint32_t>(height));
    ihdr[8] = 8;
    ihdr[9] = 2;
    ihdr[10] = ihdr[11] = ihdr[12] = 0;
    size_t pos = 8 + put_chunk(file + 8, "IHDR", ihdr, 13);
    put_be32(file + pos, static_cast<uint32_t>(packed_size));
    std::memcpy(file + pos + 4, "IDAT", 4);
    put_be32(file + pos + 8 + packed_size, static_cast<uint32_t>(crc32(0L, file + pos + 4, 4 + packed_size)));
    pos += 12 + packed_size;
    pos += put_chunk(file + pos, "IEND", nullptr, 0);
    bool ok = write_file_atomic(path, file, pos);
    std::free(file);
    return ok;
}

// rotation: quarter turns clockwise, as the picture is shown.
static uint8_t* frame_to_rgb(int rotation, int* out_w, int* out_h) {
    const int w = fe.game->native_width, h = fe.game->native_height;
    if (w <= 0 || h <= 0) return nullptr;
    auto* rgb = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(w) * h * 3));
    if (!rgb) return nullptr;
    const bool odd = rotation & 1;
    const int ow = odd ? h : w, oh = odd ? w : h;
    for (int y = 0; y < oh; y++)
        for (int x = 0; x < ow; x++) {
            int sx = x, sy = y;
            switch (rotation & 3) {
            case 1: sx = y; sy = h - 1 - x; break;
            case 2: sx = w - 1 - x; sy = h - 1 - y; break;
            case 3: sx = w - 1 - y; sy = x; break;
            default: break;
            }
            uint32_t p = fe.frame_pixels[static_cast<size_t>(sy) * w + sx];
            uint8_t* o = rgb + (static_cast<size_t>(y) * ow + x) * 3;
            o[0] = static_cast<uint8_t>(p >> 16);
            o[1] = static_cast<uint8_t>(p >> 8);
            o[2] = static_cast<uint8_t>(p);
        }
    *out_w = ow;
    *out_h = oh;
    return rgb;
}

bool write_frame_png(const char* path) {
    int w = 0, h = 0;
    uint8_t* rgb = frame_to_rgb(0, &w, &h);
    if (!rgb) return false;
    bool ok = write_png(path, rgb, w, h);
    std::free(rgb);
    return ok;
}

void take_screenshot() {
    char stamp[64], name[80], path[FE_PATH_MAX];
    std::time_t now = std::time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    std::strftime(stamp, sizeof stamp, "shot-%Y%m%d-%H%M%S", &local);
    std::snprintf(name, sizeof name, "%s-%03u.png", stamp, static_cast<unsigned>(fe.frame_counter % 1000));
    path_join(path, sizeof path, fe.screenshots_dir, name);
    int w = 0, h = 0;
    uint8_t* rgb = frame_to_rgb(fe.settings.rotation, &w, &h);
    if (!rgb) return;
    bool ok = write_png(path, rgb, w, h);
    std::free(rgb);
    if (ok)
        show_toast("Screenshot saved: %s", name);
    else
        show_toast("Screenshot failed: %s", path);
}
