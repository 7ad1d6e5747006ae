// An NVRAM image imported as after a ROM loads: the bytes of the file handed to the adapter's
// import, as restore_nvram hands them (restore_nvram itself spends its time hashing the program
// ROM for the file's name, once a start in the program but every input here). What is accepted
// must save back byte for byte.
#include <cstring>
#include <vector>

#include "frontend/frontend_state.h"
#include "fuzz/support/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_board(0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!fe.game->nvram_load(data, size)) return 0;
    uint8_t image[65536];
    const size_t n = fe.game->nvram_save(image, sizeof image);
    if (n != size || std::memcmp(image, data, size) != 0)
        fuzz_finding("an accepted NVRAM image of %zu bytes saves as %zu other bytes", size, n);
    return 0;
}
