// The frontend around the fake game, for checks of the whole program without a ROM set.
// FAKE_FAIL_AT=N makes the game stop with an error at frame N.
#include <cstdlib>

#include "fake_game.h"

int main(int argc, char** argv) {
    fake_game_reset_probe();
    if (const char* fail = std::getenv("FAKE_FAIL_AT")) fake_probe.fail_at_frame = std::atoi(fail);
    return frontend_main(fake_game_descriptor(), argc, argv);
}
