#!/usr/bin/env python3
"""Copies a ROM archive with every member cut to its first 64 bytes, names and order kept.

The ROM-set fuzz target loads against a table of the cut members, so its seed is the reference
archive cut the same way: usage  cut_archive.py <archive> <out.zip>
"""
import os
import sys
import zipfile

CUT = 64


def main():
    source, out = sys.argv[1], sys.argv[2]
    os.makedirs(os.path.dirname(out), exist_ok=True)
    with zipfile.ZipFile(source) as zin, zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as zout:
        for info in zin.infolist():
            with zin.open(info) as member:
                head = member.read(CUT)
            cut = zipfile.ZipInfo(info.filename, date_time=info.date_time)
            cut.compress_type = zipfile.ZIP_DEFLATED
            zout.writestr(cut, head)
    return 0


if __name__ == "__main__":
    sys.exit(main())
