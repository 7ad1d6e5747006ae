#include "frontend/nvram.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>

#include "frontend/files.h"
#include "frontend/frontend_state.h"

void nvram_path(char* out, size_t cap) {
    char name[64];
    std::snprintf(name, sizeof name, "%s-%08X.nv", fe.game->id ? fe.game->id : "",
                  fe.game->rom_fingerprint ? fe.game->rom_fingerprint() : 0u);
    path_join(out, cap, fe.nvram_dir, name);
}

Outcome restore_nvram() {
    Outcome out;
    out.ok = true;
    fe.nvram_file_stale = 0;
    fe.nvram_file_kept = 0;
    if (!fe.game->nvram_load) return out;
    char path[FE_PATH_MAX];
    nvram_path(path, sizeof path);
    // The image the game exports now is as large as its file can be: a larger file is judged
    // by its size alone, unread, and a smaller one is left to nvram_load. Exporting clears the
    // game's changed flag, which nothing here relies on: a restored image clears it as well, and
    // a missing file, or a refused one once moved aside, is written at the next due point
    // whatever the flag says (one that cannot be read or moved is never written). A game with
    // nothing to export gets any file up to the most an export can hold.
    uint8_t image[nvram_image_capacity];
    const size_t expected = fe.game->nvram_save ? fe.game->nvram_save(image, sizeof image) : 0;
    const uint64_t most = expected ? expected : sizeof image;
    size_t size = 0;
    uint64_t too_large = 0;
    int unreadable = 0;
    uint8_t* data = read_whole_file(path, &size, most, &too_large, &unreadable);
    const char* name = path_file_name(path);
    if (!data && unreadable) {
        // It may hold the only copy of the game's records: left alone, and not written over.
        fe.nvram_file_kept = 1;
        log_printf("NVRAM file %s cannot be read (%s): not restored, and left as it is", path, std::strerror(unreadable));
        set_toast(out, "%s cannot be read: the NVRAM starts afresh, and the file is not written over", name);
        out.ok = false;
        return out;
    }
    if (!data && !too_large) return out;
    const bool restored = data && fe.game->nvram_load(data, size);
    const size_t file_size = data ? size : static_cast<size_t>(too_large);
    std::free(data);
    if (restored) {
        log_printf("NVRAM restored from %s", path);
        // One the user may not write (made read-only, say) is kept as it stands, as one that
        // cannot be read is.
        char why[128];
        if (unwritable_file(path, why, sizeof why)) {
            fe.nvram_file_kept = 1;
            log_printf("NVRAM file %s cannot be written (%s): restored, and left as it is", path, why);
            set_toast(out, "%s cannot be written (%s): the game's records are not saved", name, why);
        }
        return out;
    }
    log_printf("NVRAM file %s ignored (unexpected size %zu)", path, file_size);
    out.ok = false;
    // Refused, the file is moved out of the way of the image written in its place.
    char aside[FE_PATH_MAX];
    if (move_aside(path, aside, sizeof aside)) {
        fe.nvram_file_stale = 1;
        log_printf("NVRAM file %s kept as %s", path, aside);
        set_toast(out, "%s was refused: kept as %s", name, path_file_name(aside));
    } else {
        fe.nvram_file_kept = 1;
        log_printf("NVRAM file %s could not be moved aside (%s), so it is not written over", path,
                   std::strerror(errno));
        set_toast(out, "%s was refused and cannot be moved aside: it is not written over", name);
    }
    return out;
}

int32_t save_nvram() {
    if (!fe.game->nvram_save || !fe.rom_loaded || fe.nvram_file_kept) return 0;
    char path[FE_PATH_MAX];
    nvram_path(path, sizeof path);
    if (is_regular_file(path) && !fe.nvram_file_stale && (!fe.game->nvram_dirty || !fe.game->nvram_dirty()))
        return 0;
    uint8_t image[nvram_image_capacity];
    size_t n = fe.game->nvram_save(image, sizeof image);
    if (n == 0) return 0;
    if (n > sizeof image) n = sizeof image;
    char why[160] = "";
    if (!write_file_atomic(path, image, n, why, sizeof why)) {
        // Exporting cleared the game's changed flag: without this the image would wait for the
        // game's next change, and be lost at exit if none came.
        fe.nvram_file_stale = 1;
        log_printf("NVRAM save failed: %s (%s)", path, why);
        return 0;
    }
    fe.nvram_file_stale = 0;
    return 1;
}
