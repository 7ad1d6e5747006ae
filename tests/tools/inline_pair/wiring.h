// A variable defined in a header, a count the callback reads and steps: it belongs to wiring.cpp.
#pragma once

inline int wiring_calls = 0;

void wire_callbacks();
