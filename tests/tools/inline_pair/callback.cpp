// Reads wiring.h's inline variable: it uses wiring.cpp.
#include "tests/tools/inline_pair/wiring.h"

int callback_seen() { return ++wiring_calls; }
