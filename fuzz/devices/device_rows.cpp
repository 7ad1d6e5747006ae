#include "fuzz/devices/device_rows.h"

#include <iterator>

const device_row fuzz_devices[] = {
    {"68EC020", "ec020_record", [](const board_machine& m, state_writer& w) { m.maincpu.save_state(w); },
     [](board_machine& m, state_reader& r, char* why, size_t n) { return m.maincpu.load_state(r, why, n); }},
    {"68000", "m68000_record", [](const board_machine& m, state_writer& w) { m.audiocpu.save_state(w); },
     [](board_machine& m, state_reader& r, char* why, size_t n) { return m.audiocpu.load_state(r, why, n); }},
    {"MC68681", "duart_state", [](const board_machine& m, state_writer& w) { m.duart.save_state(w); },
     [](board_machine& m, state_reader& r, char* why, size_t n) { return m.duart.load_state(r, why, n); }},
    {"ES5505", "es5505_state", [](const board_machine& m, state_writer& w) { m.es5505.save_state(w); },
     [](board_machine& m, state_reader& r, char* why, size_t n) { return m.es5505.load_state(r, why, n); }},
    {"ES5510", "es5510_state", [](const board_machine& m, state_writer& w) { m.esp.save_state(w); },
     [](board_machine& m, state_reader& r, char* why, size_t n) { return m.esp.load_state(r, why, n); }},
    {"MB87078", "mb87078_state", [](const board_machine& m, state_writer& w) { m.audio.mb87078.save_state(w); },
     [](board_machine& m, state_reader& r, char* why, size_t n) { return m.audio.mb87078.load_state(r, why, n); }},
    {"audio path", "audio_path_state", [](const board_machine& m, state_writer& w) { m.audio.save_state(w); },
     [](board_machine& m, state_reader& r, char* why, size_t n) {
         return m.audio.load_state(r, m.scheduler.now(), why, n);
     }},
    {"video", "video_state", [](const board_machine& m, state_writer& w) { m.video.save_state(w); },
     [](board_machine& m, state_reader& r, char* why, size_t n) { return m.video.load_state(r, why, n); }},
    {"EEPROM", "eeprom_state", [](const board_machine& m, state_writer& w) { m.eeprom.save_state(w); },
     [](board_machine& m, state_reader& r, char* why, size_t n) { return m.eeprom.load_state(r, why, n); }},
};
const size_t fuzz_device_count = std::size(fuzz_devices);
