// A ROM archive as the program checks and loads one, through the same functions and with the
// game's own member names. Loading the whole set extracts some four megabytes, too slow for a
// fuzzer, so the table the load is driven by holds each member cut to its first bytes, with
// those bytes' CRC-32; the build's seed is the reference archive cut the same way. The game's
// own table checks every input too.
#include <zlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "board/romset.h"
#include "board/zip_archive.h"
#include "fuzz/support/fuzz_support.h"
#include "refset_path.h"

namespace {

constexpr uint32_t cut_size = 64;

std::string path;
rom_set_table cut_set;
rom_regions regions;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_frontend();
    path = fuzz_folder() + "/vorthane.zip";
    cut_set = vorthane_rom_set;
    zip_archive reference;
    if (!reference.open(IC_REFSET_ZIP)) fuzz_finding("cannot open the reference set");
    for (rom_set_row& row : cut_set.rows) {
        std::vector<uint8_t> bytes;
        const int64_t index = reference.find(row.name);
        if (index < 0 || !reference.read(index, row.size, bytes)) fuzz_finding("the reference set lacks %s", row.name);
        row.size = std::min<uint32_t>(row.size, cut_size);
        row.crc = uint32_t(crc32(crc32(0, nullptr, 0), bytes.data(), row.size));
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_write_file(path, data, size);
    std::string message;
    check_rom_archive(path.c_str(), message, vorthane_rom_set);
    message.clear();
    const bool checked = check_rom_archive(path.c_str(), message, cut_set);
    if (!checked && message.empty()) fuzz_finding("an archive was refused without a message");
    // A file refused as no archive is refused for a reason, named after that sentence.
    if (!checked && message.ends_with("as a zip archive."))
        fuzz_finding("an archive was refused as none without a reason: %s", message.c_str());
    message.clear();
    const bool loaded = load_rom_set(path.c_str(), regions, message, cut_set);
    if (loaded != checked && !(checked && !message.empty()))
        fuzz_finding("the check %s the archive but the load %s it", checked ? "passed" : "refused",
                     loaded ? "took" : "refused");
    return 0;
}
