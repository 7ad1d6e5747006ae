#!/usr/bin/env python3
"""Generates the 68000 execution-state handlers from their step descriptions.

Inputs: the decode list (cpu/m68000/states/decode_list.txt) and the state descriptions
(cpu/m68000/states/*.txt other than the decode list). Outputs, into --out:
  m68000_handlers.inc      declarations of every state_<form> and resume_<form>
  m68000_tables.cpp        decode list, handler tables, resume-point masks, and the
                           placeholder handlers of states not described yet
  m68000_states_<f>.cpp    one per description file: the bodies of its states

Description format (one file per state group; '#' after a space starts a comment,
outside code blocks):

  macro NAME                 a named token list; $1, $2 ... are replaced by the
    tokens ...               arguments of a use written NAME(a,b)
  end

  state N FORM CYCLES        a state; the indented lines below hold its steps
    tokens ...               (CYCLES '-' skips the cycle check: states with branches
                             or data-dependent internal cycles, charged in code blocks)

  handwritten N FORM TOP     a state whose two handlers are written by hand in
                             cpu/m68000/*.cpp (MOVEM, divides and the like); TOP is its
                             highest resume point, so that a loaded state is checked

Tokens, in execution order:
  {C++}          register transfers and operations (one block; fields by name)
  iN             internal step of N cycles, never a stop
  P:k  Pn:k      program word read at fetch_addr (P also sets pc to it); fetch_addr += 2;
                 after the odd-address check the word goes to ir and irc
  Px:k Pb:k      program word / byte read at bus_addr (set by a preceding block)
  R:k  Rb:k      data word / byte read at bus_addr (Rw = R)
  W:k  Wb:k      data word / byte write of data_out at bus_addr (Wb sends the low byte
                 in both halves; Ww = W)
  C:k            interrupt-acknowledge word read in CPU space at bus_addr; take_vector
  An access may name its bus_cycle_kind (P#3a:10) and an alternative resume point taken
  when aux_flag is set (P:4|12). An access that lies on another path of a branch marks
  its point with a star (R:14*); such points are numbered above the main path's.
  @NAME:         a label, the target of a goto in a code block (branches)
  IRD            decode point: ird = next_opcode, then the interrupt latch
  irq            the interrupt latch alone
  PRIV           supervisor check: in user mode, state 7 without any step
  END            end of instruction; internal steps written after it are charged after
                 load_constant_register
  RET            return without an end step (halt)

Checks (a failure stops the build): the decode list is in ascending opcode order, claims
every state 10-1534 once and leaves exactly 11,529 illegal opcodes with the known spot
values; every described state matches its decode-list form; resume points run 2, 4, 6, ...
along the main path, alternatives follow above them, none above 24; the cycle total of
each state equals the sum of its steps.
"""
import argparse
import os
import re
import sys

SPECIAL = ['reset_exception', 'bus_error', 'address_error', 'halt', 'interrupt', 'trace',
           'illegal', 'privilege', 'line_a', 'line_f']
STATE_COUNT = 1535

ACCESS = {
    # token: (space, size, direction, default kind, fetch)
    'P': ('program_space', 'w', 'r', 0x12, 'pc'),
    'Pn': ('program_space', 'w', 'r', 0x12, 'nopc'),
    'Px': ('program_space', 'w', 'r', 0x12, None),
    'Pb': ('program_space', 'b', 'r', 0x12, None),
    'R': ('data_space', 'w', 'r', 0x11, None),
    'Rw': ('data_space', 'w', 'r', 0x11, None),
    'Ww': ('data_space', 'w', 'w', 0x01, None),
    'Rb': ('data_space', 'b', 'r', 0x11, None),
    'W': ('data_space', 'w', 'w', 0x01, None),
    'Wb': ('data_space', 'b', 'w', 0x01, None),
    'C': ('cpu_space', 'w', 'r', 0x1b, None),
}
ACCESS_RE = re.compile(r'^(P|Pn|Px|Pb|R|Rw|Rb|W|Ww|Wb|C)(?:#([0-9a-fA-F]{2}))?:(\d+)(\*)?(?:\|(\d+))?$')


class DescError(Exception):
    pass


def tokenize(text, where):
    toks, i = [], 0
    while i < len(text):
        c = text[i]
        if c.isspace():
            i += 1
        elif c == '{':
            depth, j = 0, i
            while j < len(text):
                if text[j] == '{':
                    depth += 1
                elif text[j] == '}':
                    depth -= 1
                    if depth == 0:
                        break
                j += 1
            if depth:
                raise DescError(f'{where}: unbalanced braces')
            toks.append(text[i:j + 1])
            i = j + 1
        else:
            j = i
            depth = 0
            while j < len(text) and (depth or not text[j].isspace()):
                if text[j] == '(':
                    depth += 1
                elif text[j] == ')':
                    depth -= 1
                j += 1
            toks.append(text[i:j])
            i = j
    return toks


def strip_comment(line):
    out, depth = [], 0
    for ch in line:
        if ch == '{':
            depth += 1
        elif ch == '}':
            depth -= 1
        elif ch == '#' and depth == 0 and (not out or out[-1].isspace()):
            break
        out.append(ch)
    return ''.join(out).rstrip()


def parse_file(path):
    macros, states = {}, []
    cur = None
    for ln, raw in enumerate(open(path), 1):
        line = strip_comment(raw)
        if not line.strip():
            continue
        where = f'{os.path.basename(path)}:{ln}'
        if not line[0].isspace():
            words = line.split()
            if words[0] == 'macro' and len(words) == 2:
                cur = {'kind': 'macro', 'name': words[1], 'text': '', 'where': where}
                macros[words[1]] = cur
            elif words[0] == 'end' and len(words) == 1:
                cur = None
            elif words[0] == 'handwritten' and len(words) == 4:
                cur = None
                states.append({'kind': 'hand', 'num': int(words[1]), 'form': words[2],
                               'top': int(words[3]), 'where': where})
            elif words[0] == 'state' and len(words) == 4:
                cur = {'kind': 'state', 'num': int(words[1]), 'form': words[2],
                       'cycles': None if words[3] == '-' else int(words[3]), 'text': '', 'where': where}
                states.append(cur)
            else:
                raise DescError(f'{where}: cannot read "{line.strip()}"')
        else:
            if cur is None:
                raise DescError(f'{where}: steps outside a state or macro')
            cur['text'] += ' ' + line.strip()
    return macros, states


def expand(tokens, macros, where, depth=0):
    if depth > 20:
        raise DescError(f'{where}: macros nest too deep')
    out = []
    for t in tokens:
        m = re.fullmatch(r'([A-Za-z_][A-Za-z0-9_]*)(?:\((.*)\))?', t)
        if m and m.group(1) in macros:
            body = macros[m.group(1)]['text']
            args = [a.strip() for a in m.group(2).split(',')] if m.group(2) else []
            for n, a in enumerate(args, 1):
                body = body.replace(f'${n}', a)
            if re.search(r'\$\d', body):
                raise DescError(f'{where}: macro {m.group(1)} lacks an argument')
            out += expand(tokenize(body, where), macros, where, depth + 1)
        else:
            out.append(t)
    return out


def generate_state(st, macros, form_of):
    where = st['where']
    num, form = st['num'], st['form']
    if form_of.get(num) != form:
        raise DescError(f'{where}: state {num} is {form_of.get(num)!r} in the decode list, not {form!r}')
    toks = expand(tokenize(st['text'], where), macros, where)
    body, cycles, main_points, alt_points = [], 0, [], []
    ended = trailing_ok = False
    ind = '    '
    for t in toks:
        if ended:
            m = re.fullmatch(r'i(\d+)', t)
            if m and trailing_ok:
                n = int(m.group(1))
                body.insert(len(body) - 2, f'{ind}cycles_left -= {n};')
                cycles += n
                continue
            if not re.fullmatch(r'@[A-Za-z_][A-Za-z0-9_]*:', t):
                raise DescError(f'{where}: after END only its internal steps or a label may follow, not {t}')
            ended = False
        if t.startswith('{'):
            body.append(f'{ind}{t}')
            continue
        m = re.fullmatch(r'i(\d+)', t)
        if m:
            body.append(f'{ind}cycles_left -= {int(m.group(1))};')
            cycles += int(m.group(1))
            continue
        m = ACCESS_RE.match(t)
        if m:
            kind, code, k, star, alt = m.group(1), m.group(2), int(m.group(3)), m.group(4), m.group(5)
            space, size, dirn, dcode, fetch = ACCESS[kind]
            code = int(code, 16) if code else dcode
            k2 = int(alt) if alt else None
            (alt_points if star else main_points).append(k)
            if k2 is not None:
                alt_points.append(k2)
            cycles += 4
            if fetch:
                body.append(f'{ind}bus_addr = fetch_addr;' + (' pc = fetch_addr;' if fetch == 'pc' else '') +
                            ' fetch_addr += 2;')
            if kind == 'Wb':
                body.append(f'{ind}data_out = uint16_t((data_out & 0xff) * 0x0101);')
            body.append(f'{ind}bus_cycle_kind = 0x{code:02x};')
            labels = f'odd_{k}:' + (f' odd_{k2}:' if k2 else '')
            call = {('w', 'r'): 'read_word', ('b', 'r'): 'read_byte',
                    ('w', 'w'): 'write_word', ('b', 'w'): 'write_byte'}[(size, dirn)]
            body.append(f'{labels}')
            body.append(f'{ind}{call}({space});')
            if kind == 'C':
                body.append(f'{ind}take_vector();')
            body.append(f'{ind}cycles_left -= 4;')
            stop = f'uint16_t(aux_flag ? {k2} : {k})' if k2 else f'{k}'
            body.append(f'{ind}if (cycles_left <= 0) {{ resume_point = {stop}; return; }}')
            body.append(f'at_{k}:' + (f' at_{k2}:' if k2 else ''))
            if size == 'w':
                body.append(f'{ind}if (bus_addr & 1) {{ address_error_exit(); return; }}')
            else:
                body.append(f'{ind};')
            if fetch:
                body.append(f'{ind}ir = irc = data_in;')
            continue
        m = re.fullmatch(r'@([A-Za-z_][A-Za-z0-9_]*):', t)
        if m:
            body.append(f'{m.group(1)}:;')
            continue
        if t == 'IRD':
            body.append(f'{ind}ird = next_opcode; latch_irq();')
        elif t == 'irq':
            body.append(f'{ind}latch_irq();')
        elif t == 'PRIV':
            body.append(f'{ind}if (!(sr & 0x2000)) {{ state_index = 7; return; }}')
        elif t == 'END':
            body.append(f'{ind}load_constant_register();')
            body.append(f'{ind}end_instruction();')
            body.append(f'{ind}return;')
            ended = trailing_ok = True
        elif t == 'RET':
            body.append(f'{ind}return;')
            ended, trailing_ok = True, False
        else:
            raise DescError(f'{where}: unknown step {t!r}')
    if not ended:
        raise DescError(f'{where}: state {num} has no END')
    want = list(range(2, 2 * len(main_points) + 1, 2))
    if main_points != want:
        raise DescError(f'{where}: resume points {main_points} should run {want}')
    top = max(main_points) if main_points else 0
    for n, a in enumerate(sorted(alt_points), 1):
        if a != top + 2 * n:
            raise DescError(f'{where}: alternative points {sorted(alt_points)} should run on from {top + 2}')
    points = main_points + alt_points
    if points and max(points) > 24:
        raise DescError(f'{where}: resume point above 24')
    if st['cycles'] is not None and cycles != st['cycles']:
        raise DescError(f'{where}: state {num} steps sum to {cycles} cycles, not {st["cycles"]}')
    mask = 0
    for p in points:
        mask |= (1 << p) | (1 << (p - 1))
    out = [f'// state {num}: {form}, {st["cycles"] if st["cycles"] is not None else "-"} cycles',
           f'template <> void m68000_device::state_body<{num}>(bool resume) {{']
    if points:
        out.append('    if (resume) {')
        out.append('        switch (resume_point) {')
        out.append('        case 0: break;')
        for p in sorted(points):
            out.append(f'        case {p - 1}: goto odd_{p};')
            out.append(f'        case {p}: goto at_{p};')
        out.append('        default: return;')
        out.append('        }')
        out.append('    }')
    else:
        out.append('    if (resume && resume_point != 0) return;')
    out += body
    out.append('}')
    out.append(f'void m68000_device::state_{form}() {{ state_body<{num}>(false); }}')
    out.append(f'void m68000_device::resume_{form}() {{ state_body<{num}>(true); }}')
    return '\n'.join(out) + '\n', mask


def read_decode_list(path):
    rows = []
    for ln, raw in enumerate(open(path), 1):
        line = raw.split('#')[0].strip()
        if not line:
            continue
        w = line.split()
        if len(w) != 4:
            raise DescError(f'{path}:{ln}: want "state pattern mask form"')
        rows.append((int(w[0]), int(w[1], 16), int(w[2], 16), w[3]))
    return rows


def check_decode_list(rows):
    states = [r[0] for r in rows]
    if states != list(range(10, STATE_COUNT)):
        raise DescError('decode list: states must run 10-1534 once each, in order')
    for (s0, p0, _, _), (s1, p1, _, _) in zip(rows, rows[1:]):
        if p1 < p0:
            raise DescError(f'decode list: state {s1} pattern {p1:04x} below state {s0}')
    for s, p, m, f in rows:
        if p & ~m & 0xffff:
            raise DescError(f'decode list: state {s} pattern has bits outside its mask')
    table = [6] * 65536
    for s, p, m, _ in rows + [(8, 0xa000, 0xf000, ''), (9, 0xf000, 0xf000, '')]:
        free = (~m) & 0xffff
        sub = 0
        while True:
            v = p | sub
            if table[v] == 6:
                table[v] = s
            sub = (sub - free) & free
            if sub == 0:
                break
    spots = {0x0000: 10, 0x6000: 981, 0x6001: 982, 0x4afc: 6, 0xa123: 8, 0xf123: 9, 0xe7f9: 1534}
    for op, s in spots.items():
        if table[op] != s:
            raise DescError(f'decode list: opcode {op:04x} decodes to {table[op]}, not {s}')
    if table.count(6) != 11529:
        raise DescError(f'decode list: {table.count(6)} illegal opcodes, not 11529')


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--decode', required=True)
    ap.add_argument('--out', required=True)
    ap.add_argument('descriptions', nargs='*')
    a = ap.parse_args()
    try:
        rows = read_decode_list(a.decode)
        check_decode_list(rows)
        form_of = {i: n for i, n in enumerate(SPECIAL)}
        form_of.update({s: f for s, _, _, f in rows})
        defined, masks = {}, [0] * STATE_COUNT
        files = {}
        all_macros = {}
        parsed = []
        for path in sorted(a.descriptions):
            macros, states = parse_file(path)
            for name, mac in macros.items():
                if name in all_macros:
                    raise DescError(f'{mac["where"]}: macro {name} defined twice')
                all_macros[name] = mac
            parsed.append((path, states))
        for path, states in parsed:
            chunks = []
            for st in states:
                if st['num'] in defined:
                    raise DescError(f'{st["where"]}: state {st["num"]} described twice')
                if st['kind'] == 'hand':
                    if form_of.get(st['num']) != st['form'] or not 0 <= st['top'] <= 24 or st['top'] % 2:
                        raise DescError(f'{st["where"]}: handwritten state {st["num"]} {st["form"]} does not fit')
                    defined[st['num']] = path
                    masks[st['num']] = (1 << (st['top'] + 1)) - 2 if st['top'] else 0
                    continue
                code, mask = generate_state(st, all_macros, form_of)
                defined[st['num']] = path
                masks[st['num']] = mask
                chunks.append(code)
            stem = os.path.splitext(os.path.basename(path))[0]
            files[f'm68000_states_{stem}.cpp'] = (
                '// Generated from cpu/m68000/states/' + os.path.basename(path) + '; do not edit.\n'
                '#include "cpu/m68000/m68000_device.h"\n\n'
                '#pragma GCC diagnostic ignored "-Wunused-label"\n\n' + '\n'.join(chunks))
    except DescError as e:
        print(f'gen_states: {e}', file=sys.stderr)
        return 1

    inc = ['// Generated; do not edit.']
    for s in range(STATE_COUNT):
        inc.append(f'void state_{form_of[s]}(); void resume_{form_of[s]}();')
    files['m68000_handlers.inc'] = '\n'.join(inc) + '\n'

    t = ['// Generated; do not edit.', '#include "cpu/m68000/m68000_device.h"', '',
         'const m68000_device::decode_row m68000_device::decode_list[] = {']
    for s, p, m, f in rows:
        t.append(f'    {{0x{p:04x}, 0x{m:04x}, {s}}},  // {f}')
    t += ['    {0xa000, 0xf000, 8},  // line A', '    {0xf000, 0xf000, 9},  // line F',
          '    {0, 0, 0},', '};', '',
          '// States not built yet take the illegal-instruction state.']
    for s in range(STATE_COUNT):
        if s not in defined:
            t.append(f'void m68000_device::state_{form_of[s]}() {{ state_index = 6; }}')
            t.append(f'void m68000_device::resume_{form_of[s]}() {{ state_index = 6; resume_point = 0; }}')
    t += ['', 'const m68000_device::handler m68000_device::full_handler_table[state_count] = {']
    t += [f'    &m68000_device::state_{form_of[s]},' for s in range(STATE_COUNT)]
    t += ['};', '', 'const m68000_device::handler m68000_device::resume_handler_table[state_count] = {']
    t += [f'    &m68000_device::resume_{form_of[s]},' for s in range(STATE_COUNT)]
    t += ['};', '', 'const uint32_t m68000_device::resume_point_masks[state_count] = {']
    t += [f'    0x{masks[s]:07x},  // {s} {form_of[s]}' for s in range(STATE_COUNT)]
    t += ['};']
    files['m68000_tables.cpp'] = '\n'.join(t) + '\n'

    os.makedirs(a.out, exist_ok=True)
    for name, text in files.items():
        path = os.path.join(a.out, name)
        old = open(path).read() if os.path.exists(path) else None
        if old != text:
            with open(path, 'w') as f:
                f.write(text)
    return 0


if __name__ == '__main__':
    sys.exit(main())
