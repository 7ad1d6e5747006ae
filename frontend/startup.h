// Start-up and shutdown around the main loop.
#pragma once

#include <cstddef>

#include "frontend/frontend.h"

// The per-user application name made from a title: ":" becomes " -" (dropping one space before
// it), the eight characters < > " / \ | ? * become "_", and the text stops at 125 bytes or more.
void app_name_from_title(const char* title, char* out, size_t cap);
// Whether a GL_RENDERER string names a rasterizer that runs on the CPU (Mesa's llvmpipe,
// softpipe, or its classic software rasterizer).
bool software_rasterizer(const char* gl_renderer);
// Steps 1-21 of start-up. Returns -1 when the main loop should run, else the exit status.
int frontend_start(const GameDescriptor* game, int argc, char** argv);
// The shutdown sequence; returns the exit status.
int frontend_shutdown();
