// Counting occurrences of a text, for checks of log lines.
#pragma once

#include <string>

// How many times `what` occurs in `text`, overlapping occurrences included.
inline int count_in(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}
