// The optional JSON game profile and the feature switches.
#pragma once

#include <cstddef>

#include "frontend/frontend_state.h"

const char* feature_name(int index);
// The first profile file that exists, or false.
bool find_profile(const char* given_path, char* out, size_t cap);
bool load_profile(GameProfile* profile, const char* path);
// Searches, loads and checks the profile, then changes the descriptor copy; logs the outcome.
void apply_profile(const char* given_path);
// Resolves the eight feature switches from the descriptor and the profile and logs them.
void resolve_features();
