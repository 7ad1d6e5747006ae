/*
 * Runs the frontend on this game, then destroys any board still loaded.
 */
#include "app/game_adapter.h"

int main(int argc, char** argv) {
    const int status = frontend_main(&ironclash_game, argc, argv);
    adapter_unload();
    return status;
}
