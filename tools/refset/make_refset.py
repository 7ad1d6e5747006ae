#!/usr/bin/env python3
"""Builds the reference ROM set, vorthane.zip, from our own programs and patterns.

Each member gets the name, size and CRC-32 of its row in the set table (board/vorthane_set.cpp):
its last four bytes, which nothing reads, are chosen so that the CRC-32 comes out at the
table's value. The set is test data for the runtime's own tests and benchmarks, not game data.

Contents by row:
  0-3    the main program (main.bin, linked at 0), byte lane r of each long in row r
  4-21   graphics: a deterministic pattern per row
  22-23  the sound program (sound.bin, linked at 0xc00000), high bytes in 22, low bytes in 23
  24-26  samples, 8-bit signed, repeating over the whole row: 24 (bank 2 of the sample chip) a
         sine of amplitude 100, 25 (bank 4) a square of amplitude 64, both 256 samples a cycle;
         26 (bank 7) a sine of amplitude 100, 64 samples a cycle
"""
import argparse
import math
import os
import re
import sys
import zipfile
import zlib

ROWS = 27
SIBLINGS = 3
PROGRAM_ROWS = range(0, 4)
GRAPHICS_ROWS = range(4, 22)
SOUND_ROWS = range(22, 24)
SAMPLE_ROWS = range(24, 27)
FIXED_TIME = (2024, 1, 1, 0, 0, 0)


def fail(text):
    sys.exit("make_refset: " + text)


def read_table(path):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    number = r"(0x[0-9a-fA-F]+|[0-9]+)"
    rows = [(m.group(1), int(m.group(2), 0), int(m.group(3), 0))
            for m in re.finditer(r'\{\s*"([^"]+)"\s*,\s*' + number + r"\s*,\s*" + number + r"\s*\}", text)]
    siblings = re.findall(r'\{\s*"([^"]+)"\s*,\s*"([^"]+)"\s*\}', text)
    if len(rows) != ROWS or len(siblings) != SIBLINGS:
        fail("%s: found %d set rows and %d sibling rows, want %d and %d"
             % (path, len(rows), len(siblings), ROWS, SIBLINGS))
    return rows


# CRC-32 as zlib computes it: reflected, polynomial 0xedb88320, register inverted in and out.
TABLE = []
for n in range(256):
    c = n
    for _ in range(8):
        c = (c >> 1) ^ 0xedb88320 if c & 1 else c >> 1
    TABLE.append(c)
# Every table entry has a different top byte, so the top byte names the entry.
BY_TOP_BYTE = {TABLE[n] >> 24: n for n in range(256)}
assert len(BY_TOP_BYTE) == 256


def forced_tail(prefix_crc, target):
    """The four bytes that, appended to data whose CRC-32 is prefix_crc, make it target."""
    # Walk back from the final register: each step's top byte names the table entry it used.
    reg = target ^ 0xffffffff
    entries = []
    for _ in range(4):
        n = BY_TOP_BYTE[reg >> 24]
        entries.append(n)
        reg = ((reg ^ TABLE[n]) << 8) & 0xffffffff
    # Walk forward choosing each byte so that the same entries are used.
    reg = prefix_crc ^ 0xffffffff
    tail = bytearray()
    for n in reversed(entries):
        tail.append((reg ^ n) & 0xff)
        reg = (reg >> 8) ^ TABLE[n]
    return bytes(tail)


def force_crc(data, target):
    body = bytes(data[:-4])
    out = body + forced_tail(zlib.crc32(body), target)
    if zlib.crc32(out) != target:
        fail("CRC-32 forcing failed for target %08x" % target)
    return out


def repeat_to(period, size):
    return (period * (size // len(period) + 1))[:size]


def program_lane(image, lane, lanes, size):
    data = bytearray(size)
    part = image[lane::lanes]
    if len(part) > size - 4:  # the last four bytes are the CRC patch
        fail("program of %d bytes does not fit %d-byte ROMs" % (len(image), size))
    data[:len(part)] = part
    return data


def graphics(row, size):
    period = bytes(((i >> 3) ^ (i >> 9) ^ (i * row) ^ (row * 0x1d)) & 0xff for i in range(0x10000))
    return bytearray(repeat_to(period, size))


SINE, SQUARE = 0, 1
SAMPLE_WAVES = {24: (SINE, 100, 256), 25: (SQUARE, 64, 256), 26: (SINE, 100, 64)}


def samples(row, size):
    shape, amplitude, cycle = SAMPLE_WAVES[row]
    if shape == SINE:
        period = [round(amplitude * math.sin(2 * math.pi * i / cycle)) for i in range(cycle)]
    else:
        period = [amplitude if i < cycle // 2 else -amplitude for i in range(cycle)]
    return bytearray(repeat_to(bytes(v & 0xff for v in period), size))


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--table", required=True)
    ap.add_argument("--main", required=True, help="main program image, linked at 0")
    ap.add_argument("--sound", required=True, help="sound program image, linked at 0xc00000")
    ap.add_argument("--out", required=True)
    args = ap.parse_args()

    rows = read_table(args.table)
    with open(args.main, "rb") as f:
        main_image = f.read()
    with open(args.sound, "rb") as f:
        sound_image = f.read()

    members = []
    for r, (name, size, crc) in enumerate(rows):
        if size < 4:
            fail("row %d (%s) is too small for the CRC patch" % (r, name))
        if r in PROGRAM_ROWS:
            data = program_lane(main_image, r - PROGRAM_ROWS[0], 4, size)
        elif r in SOUND_ROWS:
            data = program_lane(sound_image, r - SOUND_ROWS[0], 2, size)
        elif r in GRAPHICS_ROWS:
            data = graphics(r, size)
        else:
            data = samples(r, size)
        members.append((name, force_crc(data, crc), crc))

    tmp = args.out + ".tmp"
    os.makedirs(os.path.dirname(os.path.abspath(args.out)), exist_ok=True)
    with zipfile.ZipFile(tmp, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data, _ in members:
            info = zipfile.ZipInfo(name, date_time=FIXED_TIME)
            info.compress_type = zipfile.ZIP_DEFLATED
            info.external_attr = 0o644 << 16
            z.writestr(info, data)

    # Read it back: every member whole, at its size and CRC-32.
    with zipfile.ZipFile(tmp) as z:
        if z.testzip() is not None:
            fail("written archive fails its own test")
        for (name, data, crc), info in zip(members, z.infolist()):
            if info.filename != name or info.file_size != len(data) or info.CRC != crc:
                fail("member %s was not written as intended" % name)
    os.replace(tmp, args.out)


if __name__ == "__main__":
    main()
