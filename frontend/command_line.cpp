/*
 * Turns argv into a CommandLine, with notes on the arguments it ignored or altered.
 * parse_command_line walks the arguments once, setting flags directly and passing values that need
 * checking to a take_ function, which stores a result or leaves the field alone. Mistakes do not
 * stop the parse; a false result means help was printed. The ROM path is kept as a pointer into
 * argv, so those strings must outlive the result.
 */
#include "frontend/command_line.h"

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
// The attribute lets the compiler check calls against their format: argument 2 is the format,
// argument 3 the first value.
void note(CommandLine& cl, const char* format, ...) __attribute__((format(printf, 2, 3)));
// A note longer than 1023 characters is cut to fit the buffer.
void note(CommandLine& cl, const char* format, ...) {
    char line[1024];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(line, sizeof line, format, ap);
    va_end(ap);
    cl.notes.emplace_back(line);
}

// A number as strtoll reads it (leading blanks and a sign allowed): `digits` when it read any,
// `fits` unless it was cut to the type's range, `whole` when nothing followed the digits and it fitted.
struct number_text {
    long long value;
    bool digits;
    bool fits;
    bool whole;
    const char* end;
};
// strtoll sets errno on overflow but does not clear it on success, so it is zeroed first. "12x"
// gives 12 with digits and fits but not whole, and end at the x; a value out of range gives the
// nearest limit with fits false.
number_text read_number(const char* text) {
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(text, &end, 10);
    const bool digits = end != text;
    const bool fits = errno != ERANGE;
    return {value, digits, fits, digits && fits && *end == '\0', end};
}

// Digits are tested first because text without a number also reads as 0. "2.5" is taken as 2 with
// a note, and a number too large for long long ends in the clamp. An ignored value leaves an
// earlier --scale in force.
void take_scale(CommandLine& cl, const char* text) {
    const number_text n = read_number(text);
    if (!n.digits) return note(cl, "--scale %s: not a number; ignored", text);
    if (n.value <= 0) return note(cl, "--scale %s: not above 0; ignored", text);
    if (n.value > max_command_line_scale) {
        note(cl, "--scale %s: above %ld; clamped to %ld", text, max_command_line_scale, max_command_line_scale);
        cl.scale = max_command_line_scale;
        return;
    }
    if (!n.whole) note(cl, "--scale %s: not a whole number; taken as %lld", text, n.value);
    cl.scale = static_cast<long>(n.value);
}

void take_rotate(CommandLine& cl, const char* text) {
    const number_text n = read_number(text);
    if (!n.digits) {
        note(cl, "--rotate %s: not a number; taken as 0", text);
        cl.rotate = 0;
        return;
    }
    if (n.value < 0) return note(cl, "--rotate %s: below 0; ignored", text);
    // Keeps the low two bits, since four quarter turns are a full circle: 5 becomes 1 and 7
    // becomes 3. Negative values have already been turned away.
    const long quarter_turns = static_cast<long>(n.value & 3);
    if (n.value > 3)
        note(cl, "--rotate %s: not 0-3; taken as %ld", text, quarter_turns);
    else if (!n.whole)
        note(cl, "--rotate %s: not a whole number; taken as %ld", text, quarter_turns);
    cl.rotate = quarter_turns;
}

// Unlike take_scale and take_window it stores a result for any text, so a bad value undoes an
// earlier --frames. The first test that matches picks the note: a negative number out of range is
// reported as below 0, not as too large.
void take_frames(CommandLine& cl, const char* text) {
    const number_text n = read_number(text);
    cl.frames = n.value > 0 ? static_cast<uint64_t>(n.value) : 0;
    if (!n.digits)
        note(cl, "--frames %s: not a number; taken as 0 (no frame limit)", text);
    else if (n.value < 0)
        note(cl, "--frames %s: below 0; taken as 0 (no frame limit)", text);
    else if (!n.fits)
        note(cl, "--frames %s: too large; taken as %llu", text, static_cast<unsigned long long>(cl.frames));
    else if (!n.whole)
        note(cl, "--frames %s: not a whole number; taken as %llu", text, static_cast<unsigned long long>(cl.frames));
}

// WxH as "%dx%d" reads it: two numbers joined by one "x".
void take_window(CommandLine& cl, const char* text) {
    const number_text w = read_number(text);
    // The height is read only after a lower-case x, so h has no digits when either part is missing
    // and one test covers both. For 1280x800, w.end points at the x.
    const number_text h =
        w.digits && *w.end == 'x' ? read_number(w.end + 1) : number_text{0, false, false, false, w.end};
    if (!h.digits) return note(cl, "--window %s: not WxH; ignored", text);
    // Must come before the casts to int below; negative sizes fall to the minimum test instead.
    if (!w.fits || !h.fits || w.value > INT_MAX || h.value > INT_MAX)
        return note(cl, "--window %s: too large; ignored", text);
    if (w.value < 320 || h.value < 240) return note(cl, "--window %s: smaller than 320x240; ignored", text);
    cl.window_w = static_cast<int>(w.value);
    cl.window_h = static_cast<int>(h.value);
    if (!h.whole) note(cl, "--window %s: not exactly WxH; taken as %dx%d", text, cl.window_w, cl.window_h);
}

// An explicit --rom beats a bare path whatever their order: after --rom a.zip a bare b.zip is
// ignored, while a bare a.zip gives way to a later --rom b.zip. Of two --rom options the later
// wins, and of two bare paths the first.
void take_rom(CommandLine& cl, const char* path, bool from_option) {
    if (cl.rom && !from_option)
        return note(cl, "%s: a second ROM archive; ignored (the ROM archive is %s)", path, cl.rom);
    if (cl.rom) note(cl, "%s%s: replaced by the later --rom %s", cl.rom_from_option ? "--rom " : "", cl.rom, path);
    cl.rom = path;
    cl.rom_from_option = from_option;
}

void print_help(const char* argv0, const char* rom_archive) {
    std::printf(
        "%s\n"
        "  --rom PATH        ROM archive (%s)\n"
        "  --fullscreen      start fullscreen\n"
        "  --windowed        start in a window\n"
        "  --scale N         window size multiple\n"
        "  --window WxH      exact window size (e.g. 1280x800 to preview Steam Deck)\n"
        "  --portable        keep settings and saves beside the executable\n"
        "  --state FILE      load a save-state file at start\n"
        "  --no-menu         start the game immediately\n"
        "  --rotate N        picture rotation in quarter turns (0-3; default: original)\n"
        "  --frames N        quit after N frames (automated checks)\n"
        "  --screenshot FILE write a PNG of the last frame at exit\n"
        "  --profile FILE    use this game profile (JSON) instead of profiles/<id>.json\n",
        argv0, rom_archive ? rom_archive : "");
}

// The options that take a value: the value is the next argument, whatever it looks like.
const char* const valued_options[] = {"--rom",    "--scale",  "--window", "--profile",
                                      "--state",  "--rotate", "--frames", "--screenshot"};
}  // namespace

bool parse_command_line(int argc, char** argv, const char* rom_archive, CommandLine& out) {
    out = CommandLine{};
    for (int i = 1; i < argc; i++) {
        const char* a = argv[i];
        auto is = [a](const char* name) { return std::strcmp(a, name) == 0; };
        if (is("--help") || is("-h")) {
            print_help(argc > 0 ? argv[0] : "", rom_archive);
            return false;
        }
        if (is("--fullscreen")) {
            out.fullscreen = 1;
        } else if (is("--windowed")) {
            out.fullscreen = 0;
        } else if (is("--portable")) {
            out.portable = true;
        } else if (is("--no-menu")) {
            out.no_menu = true;
        } else if (a[0] != '-') {
            take_rom(out, a, false);
        } else {
            bool valued = false;
            // The list decides whether the next argument is consumed. A name added to it needs its
            // own branch below, or its value ends up in screenshot.
            for (const char* name : valued_options) valued = valued || is(name);
            if (!valued) {
                note(out, "%s: unknown option; ignored", a);
            } else if (i + 1 >= argc) {
                note(out, "%s: no value follows; ignored", a);
            } else {
                // Advancing i keeps the value from being read as an option itself: in --state
                // --help the second word is a file name, and no help is printed.
                const char* value = argv[++i];
                if (is("--rom")) take_rom(out, value, true);
                else if (is("--scale")) take_scale(out, value);
                else if (is("--window")) take_window(out, value);
                else if (is("--profile")) out.profile = value;
                else if (is("--state")) out.state = value;
                else if (is("--rotate")) take_rotate(out, value);
                else if (is("--frames")) take_frames(out, value);
                else out.screenshot = value;
            }
        }
    }
    return true;
}
