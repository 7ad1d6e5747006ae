#!/usr/bin/env python3
"""Writes an archive that once held the program for two minutes: 4,096 empty stored members named
m00000..m04095, their directory, and then 2,978 copies of the end record, each stating the whole
directory. A reader that reads a directory for every end record it meets reads 4,096 entries
2,978 times; the program must refuse it at once.

The bytes are those of the archive as it was found (its SHA-256 is checked): usage
    end_records.py <out.zip>
"""
import hashlib
import os
import struct
import sys

MEMBERS = 4096
END_RECORDS = 2978
SHA256 = "cfebe8b65a1d132ba66fca38358350ffdb9339d99380a7392fdd62d702a3c438"


def archive():
    local = bytearray()
    directory = bytearray()
    for i in range(MEMBERS):
        name = b"m%05d" % i
        offset = len(local)
        # Version 2.0, no flags, stored, time and date 0, CRC and sizes 0, no extra field.
        local += struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, 0, 0, 0, 0, 0, 0, len(name), 0) + name
        directory += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, 0, 0, 0, 0, 0, 0, len(name), 0, 0, 0,
                                 0, 0, offset) + name
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, MEMBERS, MEMBERS, len(directory), len(local), 0)
    return bytes(local + directory + end * END_RECORDS)


def main():
    out = sys.argv[1]
    data = archive()
    if hashlib.sha256(data).hexdigest() != SHA256:
        sys.exit("end_records.py: the archive made is not the one found")
    os.makedirs(os.path.dirname(out) or ".", exist_ok=True)
    with open(out, "wb") as f:
        f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
