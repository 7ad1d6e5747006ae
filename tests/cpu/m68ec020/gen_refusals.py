#!/usr/bin/env python3
"""Runs the 68EC020 family generator on a small description with one broken line and checks
that it refuses with the message the case expects (a generator that fails for another reason
does not pass). Usage: gen_refusals.py GENERATOR FAMILIES_DIR CASE; CASE 'accepts' wants the
small description accepted as it is, 'ShowUnknownForm' runs --show on the real families."""
import os
import re
import subprocess
import sys
import tempfile

# Lines 1-4; a case's own lines follow from line 5.
BASE = '''sizes std b=0x0000 w=0x0040 l=0x0080
cycles rd d:2,ai:6,pi:6,pd:7,i:4
neg_{s}_{ea}  0x4400  0xffc0  rd,a:2  l(i:6)  neg<{n}, ea_{ea}>
illegal       0x4afc  0xffff  4
'''
AT = r'mini\.txt:5: '

CASES = {
    'accepts': ('', None),
    # cycle sets
    'UnknownCycleSet': ('one_{ea}  0x1000 0xffc0  nothere  op<ea_{ea}>', AT + 'unknown cycle set nothere'),
    'CycleSetDefinedTwice': ('cycles rd d:4', AT + r'cycle set rd defined twice \(first at \S*mini\.txt:2\)'),
    'CycleSetRefersToItself': ('cycles x y+2\ncycles y d:2,x\none_{ea}  0x1000 0xffc0  x  op<ea_{ea}>',
                               AT + r'cycle set x refers to itself \(x > y > x\)'),
    'CycleSetUnused': ('cycles spare d:2', AT + 'cycle set spare is used by no row'),
    'UnknownMode': ('one_{ea}  0x1000 0xffc0  rd,zz:4  op<ea_{ea}>', AT + 'zz:4: no addressing mode zz'),
    'DropsAModeTheListLacks': ('one_{ea}  0x1000 0xffc0  rd,-pcdi  op<ea_{ea}>', AT + '-pcdi: the list has no mode pcdi to drop'),
    'RestatesAModesCycles': ('one_{ea}  0x1000 0xffc0  rd,ai:6  op<ea_{ea}>',
                             AT + r'ai:6: the list gives ai 6 cycles already \(rd at mini\.txt:5 > ai:6 at mini\.txt:2\)'),
    'ModeNotADestination': ('mv_{ea}_{dst}  0x1000 0xf000  rd+d:0,pcdi:7  mv<ea_{ea},ea_{dst}>', AT + 'mode pcdi cannot be a destination'),
    'DestinationWithoutPlus': ('mv_{ea}_{dst}  0x1000 0xf000  rd  mv<ea_{ea},ea_{dst}>',
                               AT + r'a \{dst\} row gives its cycles as <source items>\+<destination items>'),
    'NumberForAnEaRow': ('one_{ea}  0x1000 0xffc0  4  op<ea_{ea}>', AT + r'cycles "4": an \{ea\} row gives its cycles by mode'),
    'ListForARowWithoutEa': ('one_d  0x1000 0xfff8  rd', AT + r'cycles "rd": a row without \{ea\} gives one number'),
    # the A7 byte forms
    'A7FormWrittenOut': ('one_{ea}  0x1000 0xffc0  rd,pi7:6  op<ea_{ea}>', AT + 'pi7:6: write a7 for the A7 byte forms'),
    'A7InASizedRow': ('one_{s}_{ea}  0x1000 0xf1c0  rd,a7  op<{n},ea_{ea}>',
                      AT + r'a7: the byte forms of a sized row take \(A7\)\+ and -\(A7\) by themselves'),
    'A7WithoutPostincrementOrPredecrement': ('one_{ea}  0x1000 0xffc0  d:2,ai:6,a7  op<ea_{ea}>',
                                             AT + r'a7: the list has neither \(An\)\+ nor -\(An\)'),
    'A7InACycleSet': ('cycles x rd,a7\none_{ea}  0x1000 0xffc0  x  op<ea_{ea}>', AT + 'cycle set x: a7 belongs in a row'),
    # sizes
    'UnknownSizeField': ('one_{s:nothere}_d  0x1000 0xf1f8  2', AT + 'unknown size field nothere'),
    'SizeTheFieldLacks': ('sizes addr w=0x0000 l=0x0100\none_{s:addr:bl}_d  0x1000 0xfef8  2  op<{n}>',
                          r'mini\.txt:6: \{s:addr:bl\}: size field addr has only wl'),
    'SizeBitsOutsideTheMask': ('one_{s}_d  0x1000 0xff38  2  op<{n}>', AT + r'the size bits 0x00c0 belong in the mask'),
    'SizeFieldUnused': ('sizes spare w=0x0000 l=0x0100', AT + 'size field spare is used by no row'),
    'OverrideForASizeTheRowLacks': ('sizes addr w=0x0000 l=0x0100\none_{s:addr}_{ea}_a  0xd0c0 0xf1c0  rd  b(d:4)  op<{n},ea_{ea}>',
                                    r'mini\.txt:6: b\(d:4\): the row has no byte form \(its sizes: wl\)'),
    'OverrideWithoutSizes': ('one_{ea}  0x1000 0xffc0  rd  l(d:4)  op<ea_{ea}>', AT + r'l\(d:4\): a per-size override needs \{s\} in the form'),
    'OverrideRestatesTheRow': ('one_{s}_{ea}  0x1000 0xf1c0  rd  l(d:2)  op<{n},ea_{ea}>',
                               AT + r'l\(d:2\): the list gives d 2 cycles already'),
    'OverrideRestatesTheNumber': ('one_{s}_d  0x1000 0xf1f8  2  l(2)  op<{n}>', AT + r'l\(2\): the row gives 2 cycles already'),
    'ByteAddressRegister': ('one_{s}_{ea}  0x1000 0xf1c0  rd  b(a:2)  op<{n},ea_{ea}>',
                            AT + r'b\(a:2\): an address register is never a byte operand'),
    'ByteCountWithoutSizes': ('one_{ea}  0x1000 0xffc0  rd  op<{n},ea_{ea}>', AT + r"the body's \{n\} needs \{s\} in the form"),
    # forms
    'UnknownPlaceholder': ('one_{size}_d  0x1000 0xf1f8  2', AT + r'unknown placeholder \{size\} in the form'),
    'HandlerDescribedTwice': ('neg_w_d  0x4440 0xfff8  2', AT + r'op_neg_w_d also described at \S*mini\.txt:3'),
}


def main():
    gen, families, case = sys.argv[1:4]
    with tempfile.TemporaryDirectory() as tmp:
        if case == 'ShowUnknownForm':
            cmd, want = [gen, '--show', 'add_q_d'], r'--show: no row makes add_q_d'
        else:
            text, want = CASES[case]
            mini = os.path.join(tmp, 'mini.txt')
            with open(mini, 'w') as f:
                f.write(BASE + text + '\n')
            cmd = [gen, '--out', os.path.join(tmp, 'out'), mini]
        r = subprocess.run([sys.executable] + cmd, capture_output=True, text=True, cwd=os.path.join(families, '..', '..', '..'))
    if want is None:
        ok = r.returncode == 0
    else:  # refused, by the generator's own check, with the case's message
        ok = r.returncode != 0 and r.stderr.startswith('ec020_gen: ') and re.search(want, r.stderr) is not None
    print(r.stderr.strip() or 'accepted')
    if not ok:
        print(f'wanted: {"the description accepted" if want is None else "a refusal matching " + want}')
    return 0 if ok else 1


if __name__ == '__main__':
    sys.exit(main())
