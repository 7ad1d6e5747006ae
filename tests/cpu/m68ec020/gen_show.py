#!/usr/bin/env python3
"""Checks what the 68EC020 family generator shows and marks. Usage:
  gen_show.py GENERATOR FAMILIES_DIR every TABLES_CPP   --show of every row prints every entry
        of the built pattern table once, as the table has it, and each file:line it names holds
        what it says stands there
  gen_show.py GENERATOR FAMILIES_DIR readme              the README's quoted rows stand in their
        files and its --show blocks are what --show prints
  gen_show.py GENERATOR FAMILIES_DIR expansion           one sized row expands as worked out here"""
import os
import re
import subprocess
import sys
import tempfile


def run(gen, args, cwd):
    r = subprocess.run([sys.executable, gen] + args, capture_output=True, text=True, cwd=cwd)
    if r.returncode != 0:
        raise SystemExit(f'ec020_gen.py {" ".join(args)} failed:\n{r.stderr}')
    return r.stdout


def shown_entries(text):
    """{form: (entry, match, mask, cycles, [lines])} of --show's output."""
    out = {}
    for block in re.split(r'\n(?=op_)', text.strip()):
        lines = block.split('\n')
        m = re.fullmatch(r'op_(\w+): match 0x([0-9a-f]{4}), mask 0x([0-9a-f]{4}), (\d+) cycles, pattern entry (\d+)(, !wins)?',
                         lines[0])
        if not m:
            raise SystemExit(f'a --show header reads "{lines[0]}"')
        if m.group(1) in out:
            raise SystemExit(f'op_{m.group(1)} shown twice')
        out[m.group(1)] = (int(m.group(5)), int(m.group(2), 16), int(m.group(3), 16), int(m.group(4)), lines[1:])
    return out


def entry_free(line):
    return re.sub(r'pattern entry \d+', 'pattern entry N', line)


def code(line):
    return ' '.join(line.split('#', 1)[0].split())


def every(gen, families, tables):
    root = os.path.join(families, '..', '..', '..')
    sources = {f: open(os.path.join(families, f)).read().split('\n') for f in os.listdir(families) if f.endswith('.txt')}
    written = [code(l).split()[0] for lines in sources.values() for l in lines
               if code(l) and code(l).split()[0] not in ('include', 'cycles', 'sizes')]
    shown = shown_entries(run(gen, ['--show'] + written, root))
    table = re.findall(r'\{0x([0-9a-f]{4}), 0x([0-9a-f]{4}), (\d+)\},  // (\d+): op_(\w+), ', open(tables).read())
    bad = []
    if len(table) != len(shown):
        bad.append(f'{len(shown)} handlers shown, {len(table)} entries in {tables}')
    for match, mask, cycles, entry, form in table:
        s = shown.get(form)
        if s is None:
            bad.append(f'op_{form} not shown')
        elif s[:4] != (int(entry), int(match, 16), int(mask, 16), int(cycles)):
            bad.append(f'op_{form}: shown {s[:4]}, the table has {(entry, match, mask, cycles)}')
    # Every "TEXT at FILE:LINE" names a line on which TEXT stands.
    for form, (*_, lines) in shown.items():
        row = re.match(r'  row (\S+) at (\S+):(\d+)', lines[0])
        if not row or code(sources[row.group(2)][int(row.group(3)) - 1]).split()[0] != row.group(1):
            bad.append(f'op_{form}: "{lines[0]}" does not point at its row')
        for text, path, n in re.findall(r'([^\s(]+) at (\w+\.txt):(\d+)', '\n'.join(lines[1:])):
            if text not in code(sources[path][int(n) - 1]).replace(' ', ','):
                bad.append(f'op_{form}: {path}:{n} does not hold {text}')
    for b in bad[:20]:
        print(b)
    if bad:
        return 1
    print(f'{len(shown)} handlers shown as the table has them')
    return 0


def readme(gen, families):
    root = os.path.join(families, '..', '..', '..')
    lines = open(os.path.join(families, 'README.md')).read().split('\n')
    blocks, cur = [], None
    for line in lines + ['']:
        if line.startswith('    '):
            cur = cur if cur is not None else []
            cur.append(line[4:])
        elif cur is not None and line.strip():
            blocks.append(cur)
            cur = None
        elif cur is not None:
            cur.append('')
    bad, quoted, showed = [], 0, 0
    for block in blocks:
        while block and not block[-1].strip():
            block.pop()
        head = block[0].strip()
        m = re.fullmatch(r'# ec020_gen\.py --show (.+)', head)
        if m:
            showed += 1
            got = run(gen, ['--show'] + m.group(1).split(), root).rstrip('\n').split('\n')
            # The entry numbers move as rows are added; the README's need not follow them.
            if [entry_free(l) for l in block[1:]] != [entry_free(l) for l in got]:
                bad.append(f'the --show {m.group(1)} block differs from what it prints:\n' + '\n'.join(got))
            continue
        if not re.fullmatch(r'# from (\w+\.txt)', head):
            continue
        src, at = None, 0
        for line in block:
            f = re.fullmatch(r'\s*# from (\w+\.txt)', line)
            if f:
                quoted += 1
                path, at = f.group(1), 0
                src = [code(l) for l in open(os.path.join(families, path)).read().split('\n')]
            elif code(line) and code(line) != '...':
                if code(line) not in src[at:]:
                    bad.append(f'{path} does not hold "{line.strip()}" (in this order)')
                    break
                at = src.index(code(line), at) + 1
    for b in bad:
        print(b)
    if bad:
        return 1
    if not quoted or not showed:
        print('the README has no quoted rows or no --show block')
        return 1
    print(f'{quoted} quoted blocks and {showed} --show blocks agree')
    return 0


MINI = '''sizes std b=0x0000 w=0x0040 l=0x0080
cycles rd d:2,ai:6,pi:6,pd:7,i:4
neg_{s}_{ea}  0x4400  0xffc0  rd,a:2  l(i:6)  neg<{n}, ea_{ea}>
illegal       0x4afc  0xffff  4
'''
# NEG.<size> <ea> as the row above gives it: the byte forms without An and with (A7)+ and
# -(A7) at (An)+'s and -(An)'s cost, the long immediate 2 more.
MODES = {'d': (0x00, 0x38, 2), 'a': (0x08, 0x38, 2), 'ai': (0x10, 0x38, 6), 'pi': (0x18, 0x38, 6),
         'pi7': (0x1f, 0x3f, 6), 'pd': (0x20, 0x38, 7), 'pd7': (0x27, 0x3f, 7), 'i': (0x3c, 0x3f, 4)}
SIZES = {'b': (0x00, 1, ['d', 'ai', 'pi', 'pi7', 'pd', 'pd7', 'i']),
         'w': (0x40, 2, ['d', 'a', 'ai', 'pi', 'pd', 'i']),
         'l': (0x80, 4, ['d', 'a', 'ai', 'pi', 'pd', 'i'])}


def expansion(gen):
    want = {}
    for size, (bits, n, modes) in SIZES.items():
        for mode in modes:
            mbits, mmask, cycles = MODES[mode]
            cycles += 2 if (size, mode) == ('l', 'i') else 0
            want[f'neg_{size}_{mode}'] = (0x4400 | bits | mbits, 0xffc0 | mmask, cycles, f'neg<{n}, ea_{mode}>')
    bad = []
    with tempfile.TemporaryDirectory() as tmp:
        mini = os.path.join(tmp, 'mini.txt')
        open(mini, 'w').write(MINI)
        shown = shown_entries(run(gen, [mini, '--show', 'neg_{s}_{ea}'], tmp))
        got = {f: (s[1], s[2], s[3], s[4][-1].replace('  body ', '')) for f, s in shown.items()}
        if got != want:
            bad += [f'op_{f}: shown {got.get(f)}, worked out {want.get(f)}' for f in sorted(set(got) | set(want))
                    if got.get(f) != want.get(f)]
        run(gen, ['--out', os.path.join(tmp, 'out'), mini], tmp)
        family = open(os.path.join(tmp, 'out', 'ec020_family_mini.cpp')).read()
        first = f'void call_op_neg_b_d(tessel_core& c) {{ neg<1, ea_d>(c); }}'
        if f'// mini.txt:3: neg_{{s}}_{{ea}}\n[[gnu::noinline]] {first}' not in family:
            bad.append('the family source does not mark the row\'s handlers with mini.txt:3')
        tables = open(os.path.join(tmp, 'out', 'ec020_tables.cpp')).read()
        if not re.search(r'\{0x441f, 0xffff, 6\},  // \d+: op_neg_b_pi7, mini\.txt:3\n', tables):
            bad.append('the pattern table does not mark op_neg_b_pi7 with mini.txt:3')
    for b in bad:
        print(b)
    if bad:
        return 1
    print(f'{len(want)} handlers as worked out')
    return 0


def main():
    gen, families, what = sys.argv[1:4]
    if what == 'every':
        return every(gen, families, sys.argv[4])
    if what == 'readme':
        return readme(gen, families)
    return expansion(os.path.abspath(gen))


if __name__ == '__main__':
    sys.exit(main())
