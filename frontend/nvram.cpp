#include "frontend/nvram.h"

#include <cstdio>
#include <cstdlib>

#include "frontend/files.h"
#include "frontend/frontend_state.h"

void nvram_path(char* out, size_t cap) {
    char name[64];
    std::snprintf(name, sizeof name, "%s-%08X.nv", fe.game->id ? fe.game->id : "",
                  fe.game->rom_fingerprint ? fe.game->rom_fingerprint() : 0u);
    path_join(out, cap, fe.nvram_dir, name);
}

void restore_nvram() {
    fe.nvram_file_stale = 0;
    if (!fe.game->nvram_load) return;
    char path[FE_PATH_MAX];
    nvram_path(path, sizeof path);
    // The image the game exports now is as large as its file can be: a larger file is judged
    // by its size alone, unread, and a smaller one is left to nvram_load. Exporting clears the
    // game's changed flag, which nothing here relies on: a restored image clears it as well, and
    // a missing or refused file is written at the next due point whatever the flag says. A game
    // with nothing to export gets any file up to the most an export can hold.
    uint8_t image[nvram_image_capacity];
    const size_t expected = fe.game->nvram_save ? fe.game->nvram_save(image, sizeof image) : 0;
    const uint64_t most = expected ? expected : sizeof image;
    size_t size = 0;
    uint64_t too_large = 0;
    uint8_t* data = read_whole_file(path, &size, most, &too_large);
    if (!data && !too_large) return;
    if (data && fe.game->nvram_load(data, size))
        log_printf("NVRAM restored from %s", path);
    else {
        log_printf("NVRAM file %s ignored (unexpected size %zu)", path, data ? size : static_cast<size_t>(too_large));
        fe.nvram_file_stale = 1;
    }
    std::free(data);
}

int32_t save_nvram() {
    if (!fe.game->nvram_save || !fe.rom_loaded) return 0;
    char path[FE_PATH_MAX];
    nvram_path(path, sizeof path);
    if (is_regular_file(path) && !fe.nvram_file_stale && (!fe.game->nvram_dirty || !fe.game->nvram_dirty()))
        return 0;
    uint8_t image[nvram_image_capacity];
    size_t n = fe.game->nvram_save(image, sizeof image);
    if (n == 0) return 0;
    if (n > sizeof image) n = sizeof image;
    if (!write_file_atomic(path, image, n)) {
        // Exporting cleared the game's changed flag: without this the image would wait for the
        // game's next change, and be lost at exit if none came.
        fe.nvram_file_stale = 1;
        log_printf("NVRAM save failed: %s", path);
        return 0;
    }
    fe.nvram_file_stale = 0;
    return 1;
}
