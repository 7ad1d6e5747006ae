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
    fe.nvram_file_refused = 0;
    if (!fe.game->nvram_load) return;
    char path[FE_PATH_MAX];
    nvram_path(path, sizeof path);
    size_t size = 0;
    uint8_t* data = read_whole_file(path, &size);
    if (!data) return;
    if (fe.game->nvram_load(data, size))
        log_printf("NVRAM restored from %s", path);
    else {
        log_printf("NVRAM file %s ignored (unexpected size %zu)", path, size);
        fe.nvram_file_refused = 1;
    }
    std::free(data);
}

int32_t save_nvram() {
    if (!fe.game->nvram_save || !fe.rom_loaded) return 0;
    char path[FE_PATH_MAX];
    nvram_path(path, sizeof path);
    if (is_regular_file(path) && !fe.nvram_file_refused && (!fe.game->nvram_dirty || !fe.game->nvram_dirty()))
        return 0;
    uint8_t image[65536];
    size_t n = fe.game->nvram_save(image, sizeof image);
    if (n == 0) return 0;
    if (n > sizeof image) n = sizeof image;
    if (!write_file_atomic(path, image, n)) {
        log_printf("NVRAM save failed: %s", path);
        return 0;
    }
    fe.nvram_file_refused = 0;
    return 1;
}
