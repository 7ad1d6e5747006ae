// Every device the board owns, from one place.
#pragma once

#include "cpu/m68000/m68000_device.h"
#include "cpu/m68ec020/tessel_core.h"
#include "sound/audio_path.h"
#include "sound/es5505.h"
#include "sound/es5510/es5510.h"
#include "sound/mc68681.h"
#include "video/pell_video.h"
