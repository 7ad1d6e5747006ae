// A variable defined in a header, as a pointer every callback reads: it belongs to wiring.cpp.
#pragma once

inline int wiring_calls = 0;

void wire_callbacks();
