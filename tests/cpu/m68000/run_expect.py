#!/usr/bin/env python3
"""Runs a 68000 program under m68k-run --cpu 68000 --regs and compares what it prints (the
cycle count aside) and its exit status with the expected lines.
Usage: run_expect.py M68K_RUN PROGRAM.elf EXPECTED STATUS"""
import subprocess
import sys


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    m68k_run, elf, expected, status = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
    p = subprocess.run([m68k_run, '--cpu', '68000', '--regs', elf], stdout=subprocess.PIPE, timeout=120)
    got = [l for l in p.stdout.decode(errors='replace').splitlines() if not l.startswith('cycles ')]
    with open(expected) as f:
        want = f.read().splitlines()
    ok = got == want and p.returncode == status
    for i in range(max(len(got), len(want))):
        g = got[i] if i < len(got) else '(none)'
        w = want[i] if i < len(want) else '(none)'
        if g != w:
            print(f'line {i + 1}: printed "{g}", expected "{w}"')
            break
    print(f'status {p.returncode}, expected {status}')
    return 0 if ok else 1


if __name__ == '__main__':
    sys.exit(main())
