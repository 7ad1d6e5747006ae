#!/usr/bin/env python3
"""Builds the 68EC020 pattern table, the handler declarations and the family sources from the
family descriptions (cpu/m68ec020/families/*.txt, whose format is in the README there).

    ec020_gen.py --out DIR [FILE...]         write the generated sources into DIR
    ec020_gen.py [FILE...] --show FORM...    print how the generator expands each form

FORM is a handler's form (add_w_ai_d) or a row's form as written (add_{s}_{ea}_d, all its
handlers). Without FILEs the generator reads every *.txt of cpu/m68ec020/families. A broken
description stops it with "ec020_gen: FILE:LINE: message".

A file holds four kinds of line:

    include <header>...                     headers the generated bodies need
    cycles NAME ITEM,ITEM...                a named cycle set
    sizes NAME b=BITS w=BITS l=BITS         a named size field (the sizes it has)
    <form> <match> <mask> <cycles> [<size>(<cycles>)...] [<body>] [!wins]

A row's placeholders expand it: {s} (or {s:FIELD}, {s:FIELD:SIZES}) over the sizes of a size
field, {cc} (or {cc:2-15}) over the conditions in bits 11-8, {dst} over MOVE's destination modes
in bits 11-6, {ea} over the addressing modes in bits 5-0, whose cycles then come as a list of
items: mode:N pairs, cycle sets (NAME, or NAME+N for N more in each mode), -mode to drop one and
a7 for the byte forms at (A7)+ and -(A7).
"""
import argparse
import glob
import os
import re
import sys

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..'))
FAMILIES = os.path.join(ROOT, 'cpu', 'm68ec020', 'families')

# token: (opcode bits 5-0, register fixed by the pattern), in the order a row expands over them
MODES = {
    'd': (0x00, False), 'a': (0x08, False), 'ai': (0x10, False), 'pi': (0x18, False),
    'pi7': (0x1f, True), 'pd': (0x20, False), 'pd7': (0x27, True), 'di': (0x28, False),
    'ix': (0x30, False), 'aw': (0x38, True), 'al': (0x39, True), 'pcdi': (0x3a, True),
    'pcix': (0x3b, True), 'i': (0x3c, True),
}
# MOVE's destination: (opcode bits 11-6, register fixed by the pattern)
DST_MODES = {
    'd': (0x000, False), 'a': (0x040, False), 'ai': (0x080, False), 'pi': (0x0c0, False),
    'pi7': (0xec0, True), 'pd': (0x100, False), 'pd7': (0xf00, True), 'di': (0x140, False),
    'ix': (0x180, False), 'aw': (0x1c0, True), 'al': (0x3c0, True),
}
# The byte forms at A7, which step A7 by two and cost what (An)+ and -(An) cost.
A7_FORMS = {'pi': 'pi7', 'pd': 'pd7'}
SIZE_BYTES = {'b': 1, 'w': 2, 'l': 4}
SIZE_NAMES = {'b': 'byte', 'w': 'word', 'l': 'long'}
CONDITIONS = ['t', 'f', 'hi', 'ls', 'cc', 'cs', 'ne', 'eq', 'vc', 'vs', 'pl', 'mi', 'ge', 'lt', 'gt', 'le']
NAME = r'[a-z_][a-z0-9_]*'
OVERRIDE = re.compile(r'([bwl]+)\((.*)\)')


class DescError(Exception):
    pass


class Loc:
    def __init__(self, path, line):
        self.path, self.line = path, line

    def __str__(self):
        return f'{self.path}:{self.line}'

    def short(self):
        return f'{os.path.basename(self.path)}:{self.line}'


def fail(loc, msg):
    raise DescError(f'{loc}: {msg}')


def num(text, loc):
    try:
        return int(text, 0)
    except ValueError:
        fail(loc, f'not a number: {text}')


class Row:
    """One handler: an expanded row."""

    def __init__(self, form, match, mask, cycles, body, spec, how):
        self.form, self.match, self.mask, self.cycles, self.body = form, match, mask, cycles, body
        self.wins, self.loc, self.written = spec.wins, spec.loc, spec.form
        self.how = how          # [(what, value)] of the expansion, and 'cycles': [lines] of their origin
        self.weight = bin(mask).count('1')


class Spec:
    """A row as written."""

    def __init__(self, form, match, mask, cycles, overrides, body, wins, loc):
        self.form, self.match, self.mask, self.cycles = form, match, mask, cycles
        self.overrides, self.body, self.wins, self.loc = overrides, body, wins, loc


class Defs:
    """The cycle sets and size fields, shared by every file."""

    def __init__(self):
        self.sets, self.fields = {}, {}   # name -> (text, loc) / ([(letter, bits)], loc)
        self.resolved, self.used = {}, set()

    def define_set(self, name, text, loc):
        if not re.fullmatch(NAME, name) or name in MODES or name == 'a7':
            fail(loc, f'"{name}" cannot name a cycle set')
        if name in self.sets:
            fail(loc, f'cycle set {name} defined twice (first at {self.sets[name][1]})')
        self.sets[name] = (text, loc)

    def define_field(self, name, items, loc):
        if not re.fullmatch(NAME, name):
            fail(loc, f'"{name}" cannot name a size field')
        if name in self.fields:
            fail(loc, f'size field {name} defined twice (first at {self.fields[name][1]})')
        sizes = []
        for item in items:
            letter, eq, bits = item.partition('=')
            if letter not in SIZE_BYTES or not eq:
                fail(loc, f'bad size "{item}" (b=BITS, w=BITS or l=BITS)')
            if letter in dict(sizes):
                fail(loc, f'size field {name} gives {letter} twice')
            sizes.append((letter, num(bits, loc)))
        if not sizes:
            fail(loc, f'size field {name} has no sizes')
        self.fields[name] = (sizes, loc)

    def cycle_set(self, name, loc, stack):
        if name not in self.sets:
            fail(loc, f'unknown cycle set {name}')
        text, where = self.sets[name]
        if name in stack:
            fail(where, f'cycle set {name} refers to itself ({" > ".join(stack + (name,))})')
        self.used.add(('cycles', name))
        if name not in self.resolved:
            values = {}
            if apply_items(values, text, where, self, stack + (name,)):
                fail(where, f'cycle set {name}: a7 belongs in a row, not in a cycle set')
            self.resolved[name] = values
        return self.resolved[name]

    def size_field(self, name, loc):
        if name not in self.fields:
            fail(loc, f'unknown size field {name}')
        self.used.add(('sizes', name))
        return self.fields[name][0]

    def check_used(self):
        for kind, table in (('cycles', self.sets), ('sizes', self.fields)):
            for name, (_, loc) in table.items():
                if (kind, name) not in self.used:
                    fail(loc, f'{"cycle set" if kind == "cycles" else "size field"} {name} is used by no row')


def apply_items(values, text, loc, defs, stack=(), sizes=None):
    """Applies a comma list of cycle items to values (mode -> (cycles, origin)), in order: a later
    item replaces what an earlier one gave its mode; sizes names the override they stand in.
    Returns whether the list names a7."""
    def label(item):
        return f'{sizes}({item})' if sizes else item

    def origin(item):
        return f'{label(item)} at {loc.short()}'

    a7 = False
    for item in text.split(','):
        if item == 'a7':
            a7 = True
            continue
        if item.startswith('-'):
            if item[1:] not in values:
                fail(loc, f'{label(item)}: the list has no mode {item[1:]} to drop')
            del values[item[1:]]
            continue
        m = re.fullmatch(r'([a-z0-9]+):(\d+)', item)
        if m:
            mode, cycles = m.group(1), int(m.group(2))
            if mode in A7_FORMS.values():
                fail(loc, f'{label(item)}: write a7 for the A7 byte forms, which cost what (An)+ and -(An) cost')
            if mode not in MODES:
                fail(loc, f'{label(item)}: no addressing mode {mode}')
            if mode in values and values[mode][0] == cycles:
                fail(loc, f'{label(item)}: the list gives {mode} {cycles} cycles already ({" > ".join(values[mode][1])})')
            values[mode] = (cycles, (origin(item),))
            continue
        m = re.fullmatch(rf'({NAME})(?:\+(\d+))?', item)
        if m:
            more = int(m.group(2) or 0)
            for mode, (cycles, inner) in defs.cycle_set(m.group(1), loc, stack).items():
                values[mode] = (cycles + more, (origin(item),) + inner)
            continue
        fail(loc, f'bad cycles item "{item}" in "{text}"')
    return a7


def split_dst(text):
    """A {dst} row's cycles, <source items>+<destination items>: the source and destination parts
    (a + before a digit is a set's offset)."""
    parts = re.split(r'\+(?=[a-z_-])', text, maxsplit=1)
    return parts[0], parts[1] if len(parts) > 1 else None


def mode_list(spec, defs, size, sized, part, table, what):
    """The mode -> (cycles, origin) list of one part (0 source, 1 destination) of a row's
    cycles for one size, with the size's overrides and the byte rules applied."""
    loc = spec.loc
    values, a7 = {}, False
    if re.fullmatch(r'\d+', spec.cycles):
        fail(loc, f'cycles "{spec.cycles}": an {{ea}} row gives its cycles by mode')
    base = split_dst(spec.cycles)[part] if part is not None else spec.cycles
    if base:
        a7 = apply_items(values, base, loc, defs)
    for sizes, text in spec.overrides:
        if size in sizes:
            own = split_dst(text)[part] if part is not None else text
            if own:
                if size == 'b' and re.search(r'(^|,)a:', own):
                    fail(loc, f'{sizes}({text}): an address register is never a byte operand')
                a7 |= apply_items(values, own, loc, defs, sizes=sizes)
    if a7 and sized:
        fail(loc, 'a7: the byte forms of a sized row take (A7)+ and -(A7) by themselves')
    if a7 and not any(m in values for m in A7_FORMS):
        fail(loc, 'a7: the list has neither (An)+ nor -(An)')
    why = f'a7 at {loc.short()}'
    if size == 'b' and sized:
        values.pop('a', None)
        a7, why = True, 'a byte row'
    if a7:
        for mode, a7_mode in A7_FORMS.items():
            if mode in values:
                values[a7_mode] = (values[mode][0], (f'{a7_mode} as {mode} ({why})',) + values[mode][1])
    for mode in values:
        if mode not in table:
            fail(loc, f'mode {mode} cannot be {what}')
    if not values:
        fail(loc, f'the row lists no {what} modes')
    return {m: values[m] for m in table if m in values}


def scalar_cycles(spec, size):
    loc = spec.loc
    if not re.fullmatch(r'\d+', spec.cycles):
        fail(loc, f'cycles "{spec.cycles}": a row without {{ea}} gives one number')
    cycles, origin = int(spec.cycles), f'{spec.cycles} at {loc.short()}'
    for sizes, text in spec.overrides:
        if size in sizes:
            if not re.fullmatch(r'\d+', text):
                fail(loc, f'{sizes}({text}): a row without {{ea}} overrides with one number')
            if int(text) == cycles:
                fail(loc, f'{sizes}({text}): the row gives {cycles} cycles already')
            cycles, origin = int(text), f'{sizes}({text}) at {loc.short()}'
    return cycles, [origin]


def placeholders(spec):
    """The form's placeholders by name ('s', 'cc', 'dst', 'ea'), each as written."""
    has = {}
    for p in re.findall(r'\{([^}]*)\}', spec.form):
        if not re.fullmatch(r's(:\w+(:[bwl]+)?)?|cc(:\d+-\d+)?|dst|ea', p):
            fail(spec.loc, f'unknown placeholder {{{p}}} in the form')
        if p.split(':')[0] in has:
            fail(spec.loc, f'the form has {{{p.split(":")[0]}}} twice')
        has[p.split(':')[0]] = p
    if 'dst' in has and 'ea' not in has:
        fail(spec.loc, 'a {dst} row has {ea} too')
    for key, bits in (('cc', 0x0f00), ('dst', 0x0fc0), ('ea', 0x003f)):
        if key in has and (spec.mask | spec.match) & bits:
            fail(spec.loc, f'a {{{key}}} row leaves bits {bits.bit_length() - 1}-{(bits & -bits).bit_length() - 1} '
                           'out of its match and mask')
    return has


def sizes_of(spec, defs, has):
    """[(size letter, its opcode bits)] of a row with {s}; [(None, 0)] for one without."""
    loc = spec.loc
    if 's' not in has:
        for sz, text in spec.overrides:
            fail(loc, f'{sz}({text}): a per-size override needs {{s}} in the form')
        return [(None, 0)]
    parts = has['s'].split(':')
    field = defs.size_field(parts[1] if len(parts) > 1 else 'std', loc)
    sizes = [(letter, bits) for letter, bits in field if len(parts) < 3 or letter in parts[2]]
    if len(parts) == 3 and len(sizes) != len(parts[2]):
        fail(loc, f'{{{has["s"]}}}: size field {parts[1]} has only {"".join(l for l, _ in field)}')
    all_bits = 0
    for _, bits in sizes:
        all_bits |= bits
    if all_bits & ~spec.mask or all_bits & spec.match:
        fail(loc, f'the size bits 0x{all_bits:04x} belong in the mask and out of the match')
    letters = ''.join(letter for letter, _ in sizes)
    for sz, text in spec.overrides:
        for letter in sz:
            if letter not in letters:
                fail(loc, f'{sz}({text}): the row has no {SIZE_NAMES[letter]} form (its sizes: {letters})')
    return sizes


def expand(spec, defs):
    """The handlers of a row: one per size, condition, destination and source mode."""
    loc, has = spec.loc, placeholders(spec)
    if 'dst' in has and split_dst(spec.cycles)[1] is None:
        fail(loc, 'a {dst} row gives its cycles as <source items>+<destination items>')
    if 'dst' not in has and '+' in re.sub(r'\+\d', '', spec.cycles):
        fail(loc, 'only a {dst} row has destination cycles')
    conditions = [None]
    if 'cc' in has:
        r = re.fullmatch(r'cc:(\d+)-(\d+)', has['cc'])
        conditions = list(range(int(r.group(1)), int(r.group(2)) + 1)) if r else list(range(16))
    rows = []
    for size, size_bits in sizes_of(spec, defs, has):
        if 'ea' in has:
            sources = mode_list(spec, defs, size, 's' in has, 0 if 'dst' in has else None, MODES, 'a source')
            dests = mode_list(spec, defs, size, 's' in has, 1, DST_MODES, 'a destination') \
                if 'dst' in has else {None: (0, ())}
        else:
            sources, dests = {None: scalar_cycles(spec, size)}, {None: (0, ())}
        for cc in conditions:
            for dst, (dst_cycles, dst_origin) in dests.items():
                for ea, (src_cycles, src_origin) in sources.items():
                    values = {'s': size, 'cc': cc, 'dst': dst, 'ea': ea}
                    rows.append(make_row(spec, has, values, size_bits, src_cycles + dst_cycles,
                                         src_origin, dst_origin))
    for r in rows:
        if r.body and '{' in r.body:
            p = re.search(r'\{[^}]*\}', r.body).group(0)
            if p in ('{n}', '{s}'):
                fail(loc, f'the body\'s {p} needs {{s}} in the form')
            fail(loc, f'the body\'s {p} stands for nothing the form expands')
    return rows


def make_row(spec, has, values, size_bits, cycles, src_origin, dst_origin):
    """One handler of a row, given the value of each of its placeholders."""
    form, body, match, mask, how = spec.form, spec.body or '', spec.match | size_bits, spec.mask, []
    size, cc, dst, ea = values['s'], values['cc'], values['dst'], values['ea']
    words = {'s': size, 'n': SIZE_BYTES.get(size), 'cc': cc, 'dst': dst, 'ea': ea}
    for key, value in words.items():
        if value is not None:
            body = body.replace('{' + key + '}', str(value))
            if key in has:
                form = form.replace('{' + has[key] + '}', CONDITIONS[cc] if key == 'cc' else value)
    if size is not None:
        how.append(('size', size))
    if cc is not None:
        match, mask = match | cc << 8, mask | 0x0f00
        how.append(('condition', CONDITIONS[cc]))
    if dst is not None:
        bits, fixed = DST_MODES[dst]
        match, mask = match | bits, mask | (0xfc0 if fixed else 0x1c0)
        how.append(('destination', dst))
    if ea is not None:
        bits, fixed = MODES[ea]
        match, mask = match | bits, mask | (0x3f if fixed else 0x38)
        how.append(('mode', ea))
    origin = [' > '.join(src_origin)]
    if dst is not None:
        origin = [f'source {ea}: {origin[0]}', f'destination {dst}: {" > ".join(dst_origin)}']
    return Row(form, match, mask, cycles, body or None, spec, how + [('cycles', origin)])


def parse(path, defs):
    includes, specs = [], []
    family = os.path.splitext(os.path.basename(path))[0]
    with open(path) as f:
        for n, line in enumerate(f, 1):
            loc = Loc(path, n)
            parts = line.split('#', 1)[0].split()
            if not parts:
                continue
            if parts[0] == 'include':
                includes += parts[1:]
                continue
            if parts[0] == 'cycles':
                if len(parts) != 3:
                    fail(loc, 'a cycle set is "cycles NAME ITEM,ITEM..."')
                defs.define_set(parts[1], parts[2], loc)
                continue
            if parts[0] == 'sizes':
                if len(parts) < 3:
                    fail(loc, 'a size field is "sizes NAME b=BITS w=BITS l=BITS"')
                defs.define_field(parts[1], parts[2:], loc)
                continue
            wins = '!wins' in parts
            parts = [p for p in parts if p != '!wins']
            if len(parts) < 4:
                fail(loc, 'a row needs form, match, mask and cycles')
            overrides, rest = [], parts[4:]
            while rest and OVERRIDE.fullmatch(rest[0]):
                overrides.append(OVERRIDE.fullmatch(rest.pop(0)).groups())
            specs.append(Spec(parts[0], num(parts[1], loc), num(parts[2], loc), parts[3], overrides,
                              ' '.join(rest) or None, wins, loc))
    return family, includes, specs


def check(rows):
    names = {}
    for r in rows:
        if not re.fullmatch(r'[a-z0-9_]+', r.form):
            fail(r.loc, f'bad handler name {r.form}')
        if not (0 < r.mask <= 0xffff) or r.match & ~r.mask:
            fail(r.loc, f'{r.form}: match 0x{r.match:04x} outside mask 0x{r.mask:04x}')
        if not 0 <= r.cycles <= 255:
            fail(r.loc, f'{r.form}: cycles out of range')
        if r.form in names:
            fail(r.loc, f'op_{r.form} also described at {names[r.form]}')
        names[r.form] = r.loc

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
                fail(a.loc, f'op_{a.form} and op_{b.form} ({b.loc}) claim the same opcodes '
                     'with equal mask weight')
    if 'illegal' not in names:
        raise DescError('no family describes op_illegal')


def read_all(paths):
    """[(family, includes, [(row as written, its handlers)])] in the files' order, every handler
    in that order, and the handlers in the pattern table's order."""
    defs, parsed = Defs(), []
    for path in sorted(paths):
        parsed.append(parse(path, defs))
    families = [(name, includes, [(spec, expand(spec, defs)) for spec in specs]) for name, includes, specs in parsed]
    defs.check_used()
    handlers = [r for _, _, groups in families for _, rows in groups for r in rows]
    check(handlers)
    # The pattern table: fewest mask bits first, and a !wins row after the others of its weight.
    ordered = [r for _, r in sorted(enumerate(handlers), key=lambda p: (p[1].weight, p[1].wins, p[0]))]
    return families, handlers, ordered


def show(row, entry):
    lines = [f'op_{row.form}: match 0x{row.match:04x}, mask 0x{row.mask:04x}, {row.cycles} cycles, '
             f'pattern entry {entry}' + (', !wins' if row.wins else '')]
    how = [f'{what} {value}' for what, value in row.how if what != 'cycles']
    lines.append(f'  row {row.written} at {row.loc.short()}' + (f' ({", ".join(how)})' if how else ''))
    origin = dict(row.how)['cycles']
    lines.append(f'  cycles {origin[0]}')
    lines += [f'         {o}' for o in origin[1:]]
    lines.append(f'  body {row.body}' if row.body else f'  written by hand: tessel_core::op_{row.form}')
    return '\n'.join(lines)


def write_if_changed(path, text):
    try:
        with open(path) as f:
            if f.read() == text:
                return
    except OSError:
        pass
    with open(path, 'w') as f:
        f.write(text)


def generate(out, families, handlers, ordered):
    os.makedirs(out, exist_ok=True)
    head = '// Generated by tools/ec020_gen/ec020_gen.py from cpu/m68ec020/families/*.txt. Do not edit.\n'
    write_if_changed(os.path.join(out, 'ec020_handlers.inc'),
                     head + ''.join(f'void op_{r.form}();  // {r.loc.short()}\n' for r in handlers))

    illegal = next(i for i, r in enumerate(ordered) if r.form == 'illegal')
    t = [head, '#include "cpu/m68ec020/tessel_core.h"\n\n',
         'const tessel_pattern tessel_core::opcode_pattern_table[] = {\n']
    t += [f'    {{0x{r.match:04x}, 0x{r.mask:04x}, {r.cycles}}},  // {i}: op_{r.form}, {r.loc.short()}\n'
          for i, r in enumerate(ordered)]
    t += ['    {0, 0, 0},\n};\n\n', 'const tessel_core::handler tessel_core::opcode_handler_table[] = {\n']
    t += [f'    &tessel_core::op_{r.form},\n' for r in ordered]
    t += ['};\n\n', 'namespace ec020 {\n']
    t += [f'void call_op_{r.form}(tessel_core& c);\n' for r in ordered]
    t += ['}  // namespace ec020\n\n', 'const tessel_core::handler_call tessel_core::opcode_call_table[] = {\n']
    t += [f'    &ec020::call_op_{r.form},\n' for r in ordered]
    t += ['};\n\n', f'const uint16_t tessel_core::illegal_entry = {illegal};\n']
    write_if_changed(os.path.join(out, 'ec020_tables.cpp'), ''.join(t))

    # The handler of each pattern entry by name, for the tests (the program needs none).
    n = [head, '#include "tests/cpu/m68ec020/support/handler_names.h"\n\n',
         'const char* const ec020_test::handler_names[] = {\n']
    n += [f'    "op_{r.form}",\n' for r in ordered]
    n += ['    nullptr,\n};\n']
    write_if_changed(os.path.join(out, 'ec020_handler_names.cpp'), ''.join(n))

    for name, includes, groups in families:
        text = [head]
        if groups:   # common.txt has none
            text.append('#include "cpu/m68ec020/tessel_core.h"\n')
            text += [f'#include "{h}"\n' for h in includes]
            # The run loop's entries are plain functions; a generated body lives in its entry,
            # which the member handler calls, so that the code the loop runs is not written twice.
            text.append('\nnamespace ec020 {\n')
            for spec, rows in groups:
                text.append(f'// {spec.loc.short()}: {spec.form}\n')
                for r in rows:
                    call = f'{r.body}(c)' if r.body else f'c.op_{r.form}()'
                    text.append(f'[[gnu::noinline]] void call_op_{r.form}(tessel_core& c) {{ {call}; }}\n')
            text.append('}  // namespace ec020\n\n')
            text += [f'void tessel_core::op_{r.form}() {{ ec020::call_op_{r.form}(*this); }}\n'
                     for _, rows in groups for r in rows if r.body]
        write_if_changed(os.path.join(out, f'ec020_family_{name}.cpp'), ''.join(text))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--out', help='where the generated files go')
    ap.add_argument('--show', nargs='+', metavar='FORM', help='print how these forms expand instead')
    ap.add_argument('files', nargs='*', help='the descriptions (default: cpu/m68ec020/families/*.txt)')
    a = ap.parse_args()
    if (a.out is None) == (a.show is None):
        ap.error('give --out or --show')
    files = a.files or sorted(glob.glob(os.path.join(FAMILIES, '*.txt')))
    try:
        families, handlers, ordered = read_all(files)
        if a.show is not None:
            place = {id(r): i for i, r in enumerate(handlers)}
            shown = []
            for form in a.show:
                found = [(i, r) for i, r in enumerate(ordered) if form in (r.form, f'op_{r.form}', r.written)]
                if not found:
                    raise DescError(f'--show: no row makes {form}')
                found.sort(key=lambda p: place[id(p[1])])
                shown += [show(r, i) for i, r in found]
            print('\n'.join(shown))
            return 0
    except DescError as e:
        print(f'ec020_gen: {e}', file=sys.stderr)
        return 1
    generate(a.out, families, handlers, ordered)
    return 0


if __name__ == '__main__':
    sys.exit(main())
