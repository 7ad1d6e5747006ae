#include "frontend/frontend.h"

#include <cstdio>

int frontend_main(const GameDescriptor* game, int argc, char** argv) {
    (void)argc;
    (void)argv;
    std::fprintf(stderr, "%s: no frontend yet\n", game->title);
    return 1;
}
