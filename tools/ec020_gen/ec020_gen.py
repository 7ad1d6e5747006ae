#!/usr/bin/env python3
"""Builds the 68EC020 pattern table and handler declarations from the family descriptions.

Each description file (cpu/m68ec020/families/*.txt) lists handler rows:

    include <header>                       headers the generated bodies need
    <form> <match> <mask> <cycles> [<body>] [!wins]

<form> names the handler op_<form>. A row may carry placeholders that expand it:
    {ea}    over an addressing-mode list given in the cycles field as mode:cycles pairs,
            e.g. d:8,ai:12,pi:12; the mode goes into opcode bits 5-0 (so <match> and <mask>
            leave those bits zero) and the register field is fixed for pi7, pd7, aw, al,
            pcdi, pcix and i.
    {dst}   over a destination mode list in opcode bits 11-6 (register 11-9, mode 8-6), the
            MOVE layout; the cycles field is then <source list>+<destination list> and each
            expanded row costs the source's cycles plus the destination's. The form needs
            {ea} as well.
    {cc}    over the sixteen conditions (or {cc:2-15} for a range), placed in bits 11-8.
In <body>, {ea} and {dst} become the mode tokens and {cc} the condition number. A row with a body gets a
generated definition  void tessel_core::op_<form>() { <body>(*this); }; a row without one is
written by hand in the family's own source file. Every row also gets a plain function
ec020::call_op_<form>(tessel_core&), entry i of the call table the run loop dispatches through:
it holds the generated body (which op_<form> then calls) or calls the hand-written handler.

!wins orders the row after the other rows of equal mask weight; two rows of equal weight that
share an opcode with different handlers are an error unless exactly one of them wins, or a row
with more mask bits claims every opcode they share.
"""
import os
import re
import sys

MODES = {  # token: (mode bits, register fixed by the pattern)
    'd': (0x00, False), 'a': (0x08, False), 'ai': (0x10, False), 'pi': (0x18, False),
    'pi7': (0x1f, True), 'pd': (0x20, False), 'pd7': (0x27, True), 'di': (0x28, False),
    'ix': (0x30, False), 'aw': (0x38, True), 'al': (0x39, True), 'pcdi': (0x3a, True),
    'pcix': (0x3b, True), 'i': (0x3c, True),
}
DST_MODES = {  # token: (bits 11-6, register fixed by the pattern)
    'd': (0x000, False), 'a': (0x040, False), 'ai': (0x080, False), 'pi': (0x0c0, False),
    'pi7': (0xec0, True), 'pd': (0x100, False), 'pd7': (0xf00, True), 'di': (0x140, False),
    'ix': (0x180, False), 'aw': (0x1c0, True), 'al': (0x3c0, True),
}
CONDITIONS = ['t', 'f', 'hi', 'ls', 'cc', 'cs', 'ne', 'eq', 'vc', 'vs', 'pl', 'mi', 'ge', 'lt', 'gt', 'le']


class Row:
    def __init__(self, form, match, mask, cycles, body, wins, where):
        self.form, self.match, self.mask, self.cycles = form, match, mask, cycles
        self.body, self.wins, self.where = body, wins, where
        self.weight = bin(mask).count('1')


def fail(where, msg):
    sys.exit(f'{where}: {msg}')


def num(text, where):
    try:
        return int(text, 0)
    except ValueError:
        fail(where, f'not a number: {text}')


def mode_items(text, table, where):
    """The mode:cycles pairs of a cycles field as (token, bits, fixed, cycles)."""
    items = []
    for item in text.split(','):
        token, _, cyc = item.partition(':')
        if token not in table or not cyc:
            fail(where, f'bad mode:cycles item "{item}"')
        items.append((token, *table[token], num(cyc, where)))
    return items


def expand(form, match, mask, cycles_text, body, wins, where):
    rows = []
    cc_m = re.search(r'\{cc(?::(\d+)-(\d+))?\}', form)
    if cc_m:
        lo, hi = (int(cc_m.group(1)), int(cc_m.group(2))) if cc_m.group(1) else (0, 15)
        if mask & 0x0f00:
            fail(where, 'a {cc} row leaves bits 11-8 out of its mask')
        for cc in range(lo, hi + 1):
            f = form.replace(cc_m.group(0), CONDITIONS[cc])
            b = body.replace('{cc}', str(cc)) if body else body
            rows += expand(f, match | cc << 8, mask | 0x0f00, cycles_text, b, wins, where)
        return rows
    if '{dst}' in form:
        if mask & 0xfc0 or match & 0xfc0 or '{ea}' not in form:
            fail(where, 'a {dst} row leaves bits 11-6 out of its match and mask and has {ea} too')
        src_text, plus, dst_text = cycles_text.partition('+')
        if not plus:
            fail(where, 'a {dst} row gives its cycles as <source list>+<destination list>')
        sources = mode_items(src_text, MODES, where)
        for token, bits, fixed, cyc in mode_items(dst_text, DST_MODES, where):
            summed = ','.join(f'{t}:{c + cyc}' for t, _, _, c in sources)
            b = body.replace('{dst}', token) if body else body
            rows += expand(form.replace('{dst}', token), match | bits, mask | (0xfc0 if fixed else 0x1c0),
                           summed, b, wins, where)
        return rows
    if '{ea}' in form:
        if mask & 0x3f or match & 0x3f:
            fail(where, 'an {ea} row leaves bits 5-0 out of its match and mask')
        for token, bits, fixed, cyc in mode_items(cycles_text, MODES, where):
            m = mask | (0x3f if fixed else 0x38)
            b = body.replace('{ea}', token) if body else body
            rows.append(Row(form.replace('{ea}', token), match | bits, m, cyc, b, wins, where))
        return rows
    return [Row(form, match, mask, num(cycles_text, where), body, wins, where)]


def parse(path):
    includes, rows = [], []
    with open(path) as f:
        for n, line in enumerate(f, 1):
            where = f'{path}:{n}'
            line = line.split('#', 1)[0].strip()
            if not line:
                continue
            parts = line.split()
            if parts[0] == 'include':
                includes += parts[1:]
                continue
            wins = '!wins' in parts
            parts = [p for p in parts if p != '!wins']
            if len(parts) < 4:
                fail(where, 'a row needs form, match, mask and cycles')
            form, match, mask, cycles = parts[0], num(parts[1], where), num(parts[2], where), parts[3]
            body = ' '.join(parts[4:]) or None
            rows += expand(form, match, mask, cycles, body, wins, where)
    for r in rows:
        if not re.fullmatch(r'[a-z0-9_]+', r.form):
            fail(r.where, f'bad handler name {r.form}')
        if not (0 < r.mask <= 0xffff) or r.match & ~r.mask:
            fail(r.where, f'{r.form}: match 0x{r.match:04x} outside mask 0x{r.mask:04x}')
        if not 0 <= r.cycles <= 255:
            fail(r.where, f'{r.form}: cycles out of range')
    return includes, rows


def check(rows):
    names = {}
    for r in rows:
        if r.form in names:
            fail(r.where, f'op_{r.form} also described at {names[r.form]}')
        names[r.form] = r.where
    def covered(match, mask, weight):
        # Whether a heavier row claims every opcode of the pattern match/mask.
        return any(r.weight > weight and not r.mask & ~mask and not (r.match ^ match) & r.mask
                   for r in rows)

    by_weight = {}
    for r in rows:
        by_weight.setdefault(r.weight, []).append(r)
    for group in by_weight.values():
        for i, a in enumerate(group):
            for b in group[i + 1:]:
                if (a.match ^ b.match) & a.mask & b.mask:
                    continue
                if a.wins != b.wins:
                    continue
                if covered(a.match | b.match, a.mask | b.mask, a.weight):
                    continue
                fail(a.where, f'op_{a.form} and op_{b.form} ({b.where}) claim the same opcodes '
                     'with equal mask weight')
    if 'illegal' not in names:
        sys.exit('no family describes op_illegal')


def write_if_changed(path, text):
    try:
        with open(path) as f:
            if f.read() == text:
                return
    except OSError:
        pass
    with open(path, 'w') as f:
        f.write(text)


def main():
    if len(sys.argv) < 3:
        sys.exit('usage: ec020_gen.py OUTDIR FAMILY.txt...')
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    families = []
    all_rows = []
    for path in sorted(sys.argv[2:]):
        inc, rows = parse(path)
        families.append((os.path.splitext(os.path.basename(path))[0], inc, rows))
        all_rows += rows
    check(all_rows)
    ordered = sorted(enumerate(all_rows), key=lambda p: (p[1].weight, p[1].wins, p[0]))
    ordered = [r for _, r in ordered]

    head = '// Generated by tools/ec020_gen/ec020_gen.py from cpu/m68ec020/families/*.txt. Do not edit.\n'
    decl = head + ''.join(f'void op_{r.form}();\n' for r in all_rows)
    write_if_changed(os.path.join(out, 'ec020_handlers.inc'), decl)

    illegal = next(i for i, r in enumerate(ordered) if r.form == 'illegal')
    t = [head, '#include "cpu/m68ec020/tessel_core.h"\n\n',
         'const tessel_pattern tessel_core::opcode_pattern_table[] = {\n']
    t += [f'    {{0x{r.match:04x}, 0x{r.mask:04x}, {r.cycles}}},\n' for r in ordered]
    t += ['    {0, 0, 0},\n};\n\n', 'const tessel_core::handler tessel_core::opcode_handler_table[] = {\n']
    t += [f'    &tessel_core::op_{r.form},\n' for r in ordered]
    t += ['};\n\n', 'namespace ec020 {\n']
    t += [f'void call_op_{r.form}(tessel_core& c);\n' for r in ordered]
    t += ['}  // namespace ec020\n\n', 'const tessel_core::handler_call tessel_core::opcode_call_table[] = {\n']
    t += [f'    &ec020::call_op_{r.form},\n' for r in ordered]
    t += ['};\n\n', 'const char* const tessel_core::opcode_handler_names[] = {\n']
    t += [f'    "op_{r.form}",\n' for r in ordered]
    t += ['};\n\n', f'const size_t tessel_core::pattern_count = {len(ordered)};\n',
          f'const uint16_t tessel_core::illegal_entry = {illegal};\n']
    write_if_changed(os.path.join(out, 'ec020_tables.cpp'), ''.join(t))

    for name, inc, rows in families:
        body_rows = [r for r in rows if r.body]
        text = [head, '#include "cpu/m68ec020/tessel_core.h"\n']
        text += [f'#include "{h}"\n' for h in inc]
        # The run loop's entries are plain functions; a generated body lives in its entry, which
        # the member handler calls, so that the code the loop runs is not written out twice.
        text.append('\nnamespace ec020 {\n')
        for r in rows:
            call = f'{r.body}(c)' if r.body else f'c.op_{r.form}()'
            text.append(f'[[gnu::noinline]] void call_op_{r.form}(tessel_core& c) {{ {call}; }}\n')
        text.append('}  // namespace ec020\n\n')
        text += [f'void tessel_core::op_{r.form}() {{ ec020::call_op_{r.form}(*this); }}\n' for r in body_rows]
        write_if_changed(os.path.join(out, f'ec020_family_{name}.cpp'), ''.join(text))


if __name__ == '__main__':
    main()
