// The message a refused load leaves in the caller's buffer, for base/ and every floor above it
// (the scheduler, the execution records, the board, its EEPROM and the sound devices write
// theirs through it).
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdio>

// Formats the message into error (when there is one) and returns false, so a check reads
// `if (bad) return load_error(error, size, "...", ...);`.
__attribute__((format(printf, 3, 4)))
inline bool load_error(char* error, size_t error_size, const char* fmt, ...) {
    if (error && error_size) {
        va_list args;
        va_start(args, fmt);
        std::vsnprintf(error, error_size, fmt, args);
        va_end(args);
    }
    return false;
}
