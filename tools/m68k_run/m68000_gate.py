#!/usr/bin/env python3
"""Lists the instruction forms a 68000 program uses that the 68000 core does not run yet.

The core's state table (cpu/m68000/states/decode_list.txt) says, row by row, which opcodes make
which state and whether the state is described; an opcode of a state not described yet takes
the illegal-instruction state. This tool disassembles a program's code, decodes every opcode
word by the table, and names the forms still missing.

  m68000_gate.py --table T --objdump OBJDUMP [--from SYMBOL] [--out FILE] ELF
      writes the missing forms, one a line, to FILE (or prints them); exit status 0
  m68000_gate.py --table T --objdump OBJDUMP [--from SYMBOL] ELF -- COMMAND...
      runs COMMAND when nothing is missing; otherwise says why and exits with status 77,
      which CTest takes as "skipped"
"""
import argparse
import re
import subprocess
import sys

SKIP_STATUS = 77


def read_table(path):
    """The decode rows in order: (pattern, mask, form, described)."""
    rows = []
    with open(path, encoding='utf-8') as f:
        for line in f:
            fields = line.split('#', 1)[0].split()
            if len(fields) < 4 or fields[1] == '-':
                continue
            rows.append((int(fields[1], 16), int(fields[2], 16), fields[3], len(fields) > 4))
    if not rows:
        sys.exit(f'm68000_gate: no decode rows in {path}')
    return rows


def opcodes(objdump, elf, start_symbol):
    """Each instruction's first word, from the disassembly of the program's code sections."""
    cmd = [objdump, '-d', '-m', 'm68k:68000', elf]
    if start_symbol:
        nm = subprocess.run([objdump.replace('objdump', 'nm'), elf], stdout=subprocess.PIPE, check=True)
        found = [l.split()[0] for l in nm.stdout.decode().splitlines() if l.split()[-1:] == [start_symbol]]
        if not found:
            sys.exit(f'm68000_gate: {elf} has no symbol {start_symbol}')
        cmd.insert(2, f'--start-address=0x{found[0]}')
    text = subprocess.run(cmd, stdout=subprocess.PIPE, check=True).stdout.decode(errors='replace')
    words = set()
    for line in text.splitlines():
        parts = line.split('\t')
        # "  addr:<TAB>hex words<TAB>mnemonic"; a wrapped instruction's tail has no mnemonic.
        if len(parts) >= 3 and re.match(r'^\s*[0-9a-f]+:$', parts[0]) and parts[2].strip():
            first = parts[1].split()
            if first and re.fullmatch(r'[0-9a-f]{4}', first[0]):
                words.add(int(first[0], 16))
    return words


def missing_forms(rows, words):
    # Words that match no row are the illegal instruction itself, which the core runs; data
    # among the code (jump tables) may look like anything, so only undescribed rows count.
    missing = {}
    for w in sorted(words):
        for pattern, mask, form, described in rows:
            if w & mask == pattern:
                if not described:
                    missing.setdefault(form, w)
                break
    return [f'{form} (opcode {w:04x})' for form, w in sorted(missing.items())]


def main():
    argv = sys.argv[1:]
    command = []
    if '--' in argv:
        command = argv[argv.index('--') + 1:]
        argv = argv[:argv.index('--')]
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument('--table', required=True)
    ap.add_argument('--objdump', required=True)
    ap.add_argument('--from', dest='start', default=None)
    ap.add_argument('--out', default=None)
    ap.add_argument('elf')
    a = ap.parse_args(argv)
    missing = missing_forms(read_table(a.table), opcodes(a.objdump, a.elf, a.start))
    if not command:
        text = ''.join(m + '\n' for m in missing)
        if a.out:
            with open(a.out, 'w', encoding='utf-8') as f:
                f.write(text)
        else:
            sys.stdout.write(text)
        return 0
    if missing:
        print(f'skipped: the 68000 does not run yet {len(missing)} forms this program uses: ' + ', '.join(missing))
        return SKIP_STATUS
    sys.stdout.flush()
    return subprocess.run(command).returncode


if __name__ == '__main__':
    sys.exit(main())
