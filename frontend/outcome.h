// What an operation on the game's files did, for its caller to show. The file operations (save
// states, movies, screenshots, and reading the NVRAM image and settings.ini) show nothing
// themselves: they return an Outcome, and the action that ran them hands it to the menu
// (show_outcome), which makes it a toast or the Message page.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

struct Outcome {
    enum Kind : int32_t { quiet = 0, toast = 1, message = 2 };
    bool ok = false;    // the operation did what was asked
    Kind kind = quiet;  // quiet: nothing to show (what there was to say went to the log)
    char title[64] = "";  // the Message page's title
    char text[700] = "";  // the toast or the message
    int32_t name_at = -1;  // a toast that ends with a file's name or path: where it begins in text
};

// The outcome becomes a toast: text formatted as show_toast would.
inline void set_toast(Outcome& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
inline void set_toast(Outcome& out, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(out.text, sizeof out.text, format, ap);
    va_end(ap);
    out.title[0] = 0;
    out.kind = Outcome::toast;
    out.name_at = -1;
}

// `head` followed by a file's name or path into out, as much as cap bytes hold: whole when it
// fits; otherwise head, "..." and the name's end from a character's first byte, as the end tells
// one file from another. Where the name (or its "...") begins in out; -1 when head leaves it no
// room, the text then cut at its end.
inline int32_t join_naming(char* out, size_t cap, const char* head, const char* name) {
    const size_t head_n = std::strlen(head), name_n = std::strlen(name);
    const char* dots = "";
    size_t from = 0;
    int32_t name_at = static_cast<int32_t>(head_n);
    if (head_n + 4 >= cap && head_n + name_n >= cap) {
        name_at = -1;
    } else if (head_n + name_n >= cap) {
        dots = "...";
        from = name_n - (cap - 1 - head_n - 3);
        while (from < name_n && (static_cast<unsigned char>(name[from]) & 0xc0) == 0x80) from++;
    }
    size_t used = 0;
    const auto append = [&](const char* part) {
        size_t n = std::strlen(part);
        if (n > cap - 1 - used) n = cap - 1 - used;
        std::memcpy(out + used, part, n);
        used += n;
    };
    append(head);
    append(dots);
    append(name + from);
    out[used] = 0;
    return name_at;
}

// The outcome becomes a toast of `head` followed by a file's name or path, which gives way from
// its left (keeping its end) when the toast is too wide for the window or for the text itself.
inline void set_toast_naming(Outcome& out, const char* head, const char* name) {
    out.name_at = join_naming(out.text, sizeof out.text, head, name);
    out.title[0] = 0;
    out.kind = Outcome::toast;
}

// The same with the reason after the path, in brackets: "<head><path> (<why>)"; a path too long
// gives way before the reason does.
inline void set_toast_naming_why(Outcome& out, const char* head, const char* path, const char* why) {
    char named[4096 + 256];
    std::snprintf(named, sizeof named, "%s (%s)", path, why);
    set_toast_naming(out, head, named);
}

// The outcome becomes the Message page with this title and text.
inline void set_message(Outcome& out, const char* title, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
inline void set_message(Outcome& out, const char* title, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(out.text, sizeof out.text, format, ap);
    va_end(ap);
    std::snprintf(out.title, sizeof out.title, "%s", title);
    out.kind = Outcome::message;
    out.name_at = -1;
}
