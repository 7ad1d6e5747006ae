#!/usr/bin/env python3
"""Plays the reference ROM set for about a minute (3,540 frames at 58.97 per second) under SDL's
dummy drivers and checks the exit line of frontend.log: no audio underruns and no drops. The
dummy audio device takes its samples a little faster than its nominal 48,000 Hz, as a real
device's clock may, so the run holds only when the game's pace follows the device's queue.

A tool, not a test: the device keeps real time, so a host too busy to keep up starves it whatever
the pacing does. Run it on a quiet machine:
    cmake --build build/release --target audio-minute
or directly: tools/audio_minute.py build/release/app/ironclash build/release/refset/vorthane.zip"""
import glob
import os
import re
import subprocess
import sys
import tempfile
import time

FRAMES = 3540


def main():
    program, rom = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory() as home:
        env = dict(os.environ, HOME=home, XDG_DATA_HOME=os.path.join(home, "data"),
                   SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
        started = time.monotonic()
        run = subprocess.run([program, "--rom", rom, "--no-menu", "--frames", str(FRAMES)],
                             env=env, cwd=home, timeout=240, capture_output=True, text=True)
        took = time.monotonic() - started
        if run.returncode != 0:
            print(run.stdout, run.stderr, sep="\n")
            print("exit status %d" % run.returncode)
            return 1
        logs = glob.glob(os.path.join(home, "data", "*", "*", "frontend.log"))
        if len(logs) != 1:
            print("expected one frontend.log, found %r" % logs)
            return 1
        with open(logs[0]) as f:
            log = f.read()
    audio = re.search(r"\] (audio: .*)\n", log)
    end = re.search(r"\] exit: (\d+) frames, (\d+) audio underruns, (\d+) drops\n", log)
    if not audio or not end:
        print(log)
        print("no audio line or no exit line in frontend.log")
        return 1
    frames, underruns, drops = (int(g) for g in end.groups())
    print("%s; %d frames in %.1f s (%.2f per second), %d underruns, %d drops"
          % (audio.group(1), frames, took, frames / took, underruns, drops))
    if frames < FRAMES or underruns or drops:
        print(log)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
