// Every device the board owns, from one place.
#pragma once

#include "board/standin/devices.h"
#include "sound/audio_path.h"
#include "sound/es5505.h"
