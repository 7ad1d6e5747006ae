#!/usr/bin/env python3
"""Runs the program on a ROM set for a fixed number of frames without a menu, under SDL's dummy
drivers and a fresh home folder, and checks that it ends cleanly with a 320x224 screenshot."""
import os
import struct
import subprocess
import sys
import tempfile


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if len(head) < 24 or head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        return None
    return struct.unpack(">II", head[16:24])


def main():
    program, rom = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory() as home:
        shot = os.path.join(home, "out.png")
        env = dict(os.environ, HOME=home, XDG_DATA_HOME=os.path.join(home, "data"),
                   SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
        run = subprocess.run([program, "--rom", rom, "--no-menu", "--frames", "120", "--screenshot", shot],
                             env=env, cwd=home, timeout=240, capture_output=True, text=True)
        if run.returncode != 0:
            print(run.stdout, run.stderr, sep="\n")
            print("exit status %d" % run.returncode)
            return 1
        if not os.path.exists(shot):
            print(run.stderr)
            print("no screenshot written")
            return 1
        size = png_size(shot)
        if size != (320, 224):
            print("screenshot is not a 320x224 PNG: %r" % (size,))
            return 1
    print("ran 120 frames, screenshot 320x224")
    return 0


if __name__ == "__main__":
    sys.exit(main())
