// What an operation on the game's files did, for its caller to show. The file operations (save
// states, movies, screenshots) show nothing themselves: they return an Outcome, and the action
// that ran them hands it to the menu (show_outcome), which makes it a toast or the Message page.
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
    char text[700] = "";  // the toast (cut to 159 bytes when shown) or the message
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

// The outcome becomes a toast of `head` followed by a file's name or path, which gives way from
// its left (keeping its end) when the toast is too wide for the window.
inline void set_toast_naming(Outcome& out, const char* head, const char* name) {
    const size_t cap = sizeof out.text;
    size_t n = std::strlen(head);
    if (n > cap - 1) n = cap - 1;
    std::memcpy(out.text, head, n);
    size_t m = std::strlen(name);
    if (m > cap - 1 - n) m = cap - 1 - n;
    std::memcpy(out.text + n, name, m);
    out.text[n + m] = 0;
    out.title[0] = 0;
    out.kind = Outcome::toast;
    out.name_at = n < cap - 1 ? static_cast<int32_t>(n) : -1;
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
