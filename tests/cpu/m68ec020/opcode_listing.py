#!/usr/bin/env python3
"""Disassembles every 16-bit opcode with the cross binutils' objdump (68020 mode).

Writes one line per opcode in opcode order, "xxxx<TAB>mnemonic operands". Each opcode gets a
slot of 12 words, longer than any 68020 instruction: zero extension words (the forms whose
extension word has fixed zero bits, MULL, CHK2, CAS, MOVES, decode only with those), then NOP
words, so that the disassembler's walk starts every slot on its opcode again. Only the line
at a slot's start is kept.
"""
import os
import subprocess
import sys
import tempfile

SLOT_WORDS = 12
NOP = b'\x4e\x71'


def disassemble(objdump, fill):
    blob = bytearray()
    for op in range(0x10000):
        blob += op.to_bytes(2, 'big') + fill
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, 'opcodes.bin')
        with open(path, 'wb') as f:
            f.write(blob)
        # -z: without it a run of zero bytes is shown as "..." and its slots are lost.
        proc = subprocess.Popen([objdump, '-D', '-z', '-b', 'binary', '-m', 'm68k:68020', path],
                                stdout=subprocess.PIPE, text=True)
        found = {}
        slot_bytes = SLOT_WORDS * 2
        for line in proc.stdout:
            # "   18:\t0001 0002      \torib #2,%d1"
            parts = line.rstrip('\n').split('\t')
            if len(parts) < 3 or not parts[0].rstrip().endswith(':'):
                continue
            try:
                address = int(parts[0].strip()[:-1], 16)
            except ValueError:
                continue
            if address % slot_bytes == 0:
                found[address // slot_bytes] = parts[2].strip()
        if proc.wait() != 0:
            sys.exit('objdump failed')
    if len(found) != 0x10000:
        sys.exit(f'the disassembly lost its place: {len(found)} slot starts of 65536')
    return found


def main():
    if len(sys.argv) != 3:
        sys.exit('usage: opcode_listing.py OBJDUMP OUTPUT')
    objdump, output = sys.argv[1], sys.argv[2]
    # Zeros decode in pairs as ORI.B #0,D0; an odd leftover eats one NOP and the walk is back
    # on word boundaries of the NOP run before the slot ends.
    found = disassemble(objdump, b'\0\0' * 5 + NOP * (SLOT_WORDS - 6))
    tmp_out = output + '.tmp'
    with open(tmp_out, 'w') as f:
        for op in range(0x10000):
            f.write(f'{op:04x}\t{found[op]}\n')
    os.replace(tmp_out, output)


if __name__ == '__main__':
    main()
