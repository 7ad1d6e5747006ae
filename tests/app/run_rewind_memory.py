#!/usr/bin/env python3
"""Runs the program on a ROM set for 600 frames with rewind off and then on, under SDL's dummy
drivers and fresh home folders, and checks that the run with rewind holds no more memory at its
peak than the run without, plus the rewind budget and a small constant."""
import os
import subprocess
import sys
import tempfile

BUDGET_MB = 64
SLACK_MB = 16   # the compressor, its output buffer and the ring's two arrays


def peak_kb(program, rom, rewind):
    with tempfile.TemporaryDirectory() as home:
        data = os.path.join(home, "data")
        folder = os.path.join(data, "Lumenfold", "Ironclash")
        os.makedirs(folder)
        with open(os.path.join(folder, "settings.ini"), "w") as f:
            f.write("[ui]\nrewind = %d\nrewind_mb = %d\n" % (rewind, BUDGET_MB))
        env = dict(os.environ, HOME=home, XDG_DATA_HOME=data, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
        p = subprocess.Popen([program, "--rom", rom, "--no-menu", "--frames", "600"], env=env, cwd=home,
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        _, status, usage = os.wait4(p.pid, 0)
        err = p.stderr.read()
        if os.waitstatus_to_exitcode(status) != 0:
            print(err)
            sys.exit("the run with rewind %s failed" % ("on" if rewind else "off"))
        with open(os.path.join(folder, "settings.ini")) as f:
            if ("rewind = %d" % rewind) not in f.read():
                sys.exit("the settings file did not keep rewind = %d" % rewind)
        return usage.ru_maxrss


def main():
    program, rom = sys.argv[1], sys.argv[2]
    off = peak_kb(program, rom, 0)
    on = peak_kb(program, rom, 1)
    print("peak resident memory: rewind off %.1f MiB, rewind on %.1f MiB" % (off / 1024, on / 1024))
    if on > off + (BUDGET_MB + SLACK_MB) * 1024:
        print("rewind holds more than its %d MiB budget and %d MiB besides" % (BUDGET_MB, SLACK_MB))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
