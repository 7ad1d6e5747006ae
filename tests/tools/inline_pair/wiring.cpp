// Wires the callback, which reads this file's inline variable back: a circle of two.
#include "tests/tools/inline_pair/wiring.h"

int callback_seen();

void wire_callbacks() { wiring_calls = callback_seen(); }
