// Helpers for the game profile tests: a temporary folder tree, a captured log and a stand-in game.
#pragma once

#include <string>
#include <vector>

#include "frontend/frontend.h"

// A fresh folder under the system's temporary folder, removed with everything in it on destruction.
class profile_temp_dir {
public:
    profile_temp_dir();
    ~profile_temp_dir();
    profile_temp_dir(const profile_temp_dir&) = delete;
    profile_temp_dir& operator=(const profile_temp_dir&) = delete;

    const std::string& root() const { return root_; }
    // Writes text to root/relative, creating the folders on the way; returns the full path.
    std::string write(const std::string& relative, const std::string& text) const;
    // Creates root/relative and the folders on the way; returns the full path.
    std::string make_dir(const std::string& relative) const;

private:
    std::string root_;
};

// Collects log lines; pass profile_log_capture as the log function and the object as its user.
struct profile_log {
    std::vector<std::string> lines;
};
void profile_log_capture(void* user, const char* line);

// A descriptor with every callback that feature support looks at, id and stem "vorthane".
GameDescriptor profile_test_game();
