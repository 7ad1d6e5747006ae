// What an operation on the game's files did, for its caller to show. The file operations (save
// states, movies, screenshots) show nothing themselves: they return an Outcome, and the action
// that ran them hands it to the menu (show_outcome), which makes it a toast or the Message page.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>

struct Outcome {
    enum Kind : int32_t { quiet = 0, toast = 1, message = 2 };
    bool ok = false;    // the operation did what was asked
    Kind kind = quiet;  // quiet: nothing to show (what there was to say went to the log)
    char title[64] = "";  // the Message page's title
    char text[700] = "";  // the toast (cut to 159 bytes when shown) or the message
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
}
