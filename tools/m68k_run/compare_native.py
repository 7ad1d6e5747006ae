#!/usr/bin/env python3
"""Runs one test program under m68k-run and natively; passes when both print the same lines
and end with the same status. Usage: compare_native.py M68K_RUN CPU PROGRAM.elf NATIVE_EXE"""
import subprocess
import sys


def run(cmd):
    p = subprocess.run(cmd, stdout=subprocess.PIPE, timeout=600)
    return p.stdout.decode(errors='replace').splitlines(), p.returncode


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    m68k_run, cpu, elf, native = sys.argv[1:]
    got, got_status = run([m68k_run, '--cpu', cpu, elf])
    want, want_status = run([native])
    if got == want and got_status == want_status:
        print(f'{len(want)} lines and status {want_status} agree')
        return 0
    for i in range(max(len(got), len(want))):
        g = got[i] if i < len(got) else '(none)'
        w = want[i] if i < len(want) else '(none)'
        if g != w:
            print(f'line {i + 1}: {cpu} printed "{g}", native "{w}"')
            break
    print(f'status: {cpu} {got_status}, native {want_status}')
    return 1


if __name__ == '__main__':
    sys.exit(main())
