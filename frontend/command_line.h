// The command line: its options, the help text, and a note for every argument that is not used
// as written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct CommandLine {
    const char* rom = nullptr;       // --rom, or the first argument that is no option
    bool rom_from_option = false;    // given with --rom (else positional)
    int fullscreen = -1;             // -1 keep the setting, 0 windowed, 1 full screen
    long scale = 0;                  // used when above 0; at most 16
    int window_w = 0, window_h = 0;  // used when at least 320 x 240
    bool portable = false;
    const char* profile = nullptr;
    const char* state = nullptr;
    bool no_menu = false;
    long rotate = -1;                // used when 0 or more, as N & 3
    uint64_t frames = 0;             // 0: no limit
    const char* screenshot = nullptr;
    // One line for each argument that was ignored, or whose value was taken otherwise than
    // written, in the order of the arguments; what is done is said at the end of the line.
    std::vector<std::string> notes;
};

// The highest --scale that is used as given: the window size is a product of it.
constexpr long max_command_line_scale = 16;

// Parses argv[1..argc-1] into out. Returns false when --help or -h was given, after printing the
// help text to standard output (with the program path and the ROM archive's name).
bool parse_command_line(int argc, char** argv, const char* rom_archive, CommandLine& out);
