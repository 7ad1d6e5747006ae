#include "frontend/frontend.h"

static GameDescriptor ironclash_game = {};

int main(int argc, char** argv) {
    ironclash_game.id = "vorthane";
    ironclash_game.title = "Ironclash";
    ironclash_game.rom_archive = "vorthane.zip";
    return frontend_main(&ironclash_game, argc, argv);
}
