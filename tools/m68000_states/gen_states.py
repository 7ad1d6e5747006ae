#!/usr/bin/env python3
"""Generates the 68000 execution-state handlers from the state table and the descriptions.

The format is documented in cpu/m68000/states/README.md. In short: decode_list.txt is the
state table (number, pattern, mask, form, cycles per path, resume points per path, named
points); every other *.txt holds macros, single states and rows that expand over variables.
The generator numbers each state's accesses itself, walks every path through its branches and
checks cycles and points against the table; any mismatch stops the build.

python3 tools/m68000_states/gen_states.py --show FORM ... (from the project's root) prints the
named states' expanded steps instead: every access with its resume point and kind, every code
block, and the file:line each step comes from with the macros and places that brought it.

Outputs, into --out:
  m68000_handlers.inc        declarations of every state_<form> and resume_<form>
  m68000_tables.cpp          decode list, handler tables, resume-point masks, and the
                             handlers of states not described yet (illegal instruction)
  m68000_states_<k>.cpp      the state bodies, spread over SHARDS translation units
"""
import argparse
import os
import re
import sys

STATE_COUNT = 1535
SHARDS = 8
MAX_POINT = 24

KINDS = {'prog': 0x12, 'read': 0x11, 'write': 0x01, 'stack': 0x09, 'vector': 0x19, 'newpc': 0x1a,
         'ack': 0x1b, 'fault_stack': 0x29, 'fault_vector': 0x39, 'reset': 0x3a}

# base: (space, width, direction, default kind, how the address is set, what follows the tests)
ACCESS = {
    'P': ('program_space', 'w', 'r', 'prog', 'fetch_pc', 'ir_irc'),
    'Pn': ('program_space', 'w', 'r', 'prog', 'fetch', 'ir_irc'),
    'Pi': ('program_space', 'w', 'r', 'prog', None, 'ir_irc'),
    'Px': ('program_space', 'w', 'r', 'prog', None, None),
    'Pw': ('program_space', 'w', 'r', 'prog', None, None),
    'Pb': ('program_space', 'b', 'r', 'prog', None, None),
    'R': ('data_space', 'w', 'r', 'read', None, None),
    'Rw': ('data_space', 'w', 'r', 'read', None, None),
    'Rb': ('data_space', 'b', 'r', 'read', None, None),
    'W': ('data_space', 'w', 'w', 'write', None, None),
    'Ww': ('data_space', 'w', 'w', 'write', None, None),
    'Wb': ('data_space', 'b', 'w', 'write', None, None),
    'Ack': ('cpu_space', 'w', 'r', 'ack', None, 'vector'),
}
ACCESS_RE = re.compile(r'^(P|Pn|Pi|Px|Pw|Pb|R|Rw|Rb|W|Ww|Wb|Ack)(?:\.([a-z_]+))?(?:\|([A-Za-z_]\w*))?(?:=([A-Za-z_]\w*))?$')
KEYWORDS = {'if', 'else', 'endif', 'loop', 'endloop', 'IRD', 'irq', 'PRIV', 'END', 'HALT'}
NAME_RE = re.compile(r'[A-Za-z_]\w*')


class DescError(Exception):
    pass


class Loc:
    """Where a token was written, and the chain of macro calls and the state that brought it."""

    def __init__(self, path, line, stack=()):
        self.path, self.line, self.stack = path, line, tuple(stack)

    def short(self):
        return f'{os.path.basename(self.path)}:{self.line}'

    def describe(self):
        out = self.short()
        for what, where in reversed(self.stack):
            out += f'\n  {what} at {where}'
        return out


def fail(loc, msg):
    if loc is None:
        raise DescError(msg)
    text = loc.describe()
    first, _, rest = text.partition('\n')
    raise DescError(f'{first}: {msg}' + (('\n' + rest) if rest else ''))


# ---------------------------------------------------------------------------------------------
# Reading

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


def tokenize(lines):
    """lines: [(text, Loc)]. Returns [(token, Loc)]; code blocks and calls may span lines."""
    text, starts = '', []
    for t, loc in lines:
        starts.append((len(text), loc))
        text += t + '\n'

    def loc_at(pos):
        best = starts[0][1]
        for s, loc in starts:
            if s <= pos:
                best = loc
            else:
                break
        return best

    toks, i = [], 0
    while i < len(text):
        c = text[i]
        if c.isspace():
            i += 1
            continue
        j, paren, brace = i, 0, 0
        while j < len(text):
            ch = text[j]
            if ch == '{':
                brace += 1
            elif ch == '}':
                brace -= 1
            elif ch == '(' and brace == 0:
                paren += 1
            elif ch == ')' and brace == 0:
                paren -= 1
            elif ch.isspace() and paren == 0 and brace == 0:
                break
            j += 1
            if c == '{' and brace == 0:
                break
        if brace or paren:
            fail(loc_at(i), 'unbalanced ' + ('braces' if brace else 'parentheses'))
        toks.append((text[i:j], loc_at(i)))
        i = j
    return toks


def split_args(s):
    args, depth, cur = [], 0, ''
    for ch in s:
        if ch in '({':
            depth += 1
        elif ch in ')}':
            depth -= 1
        if ch == ',' and depth == 0:
            args.append(cur.strip())
            cur = ''
        else:
            cur += ch
    if cur.strip():
        args.append(cur.strip())
    return args


def parse_params(s, loc):
    params = []
    for p in split_args(s):
        name, eq, default = p.partition('=')
        name = name.strip()
        if not NAME_RE.fullmatch(name):
            fail(loc, f'bad parameter "{p}"')
        params.append((name, default.strip() if eq else None))
    return params


class Defs:
    """What the description files define, shared by all of them: macros, places and profiles."""

    def __init__(self):
        self.macros, self.places, self.profiles = {}, {}, {}
        self.entries_used = set()   # (profile, place) pairs some state has taken
        self.profiles_used = set()
        self.places_used = set()


def parse_file(path, defs):
    """Adds the file's macros, places and profiles to defs and returns its items:
    ('state', form, lines, loc), ('row', template, vars, lines, loc)."""
    items = []
    cur = None

    def define(table, what, name, loc, item):
        if name in table:
            fail(loc, f'{what} {name} defined twice (first at {table[name]["loc"].short()})')
        table[name] = item
        return item

    for ln, raw in enumerate(open(path), 1):
        line = strip_comment(raw)
        if not line.strip():
            continue
        loc = Loc(path, ln)
        if not line[0].isspace():
            words = line.split()
            head = words[0]
            if head in ('macro', 'place'):
                # a place may be written on one line: "place NAME(params): steps"
                m = (head == 'place' and re.fullmatch(r'place\s+([A-Za-z_]\w*)\s*(?:\(([^)]*)\))?\s*(:)\s*(.*)', line)
                     or re.fullmatch(head + r'\s+([A-Za-z_]\w*)\s*(?:\((.*)\))?()()\s*', line))
                if not m:
                    fail(loc, f'cannot read "{line.strip()}"')
                name = m.group(1)
                if head == 'macro' and (name in KEYWORDS or name in ACCESS or name == 'use'):
                    fail(loc, f'macro {name} would hide a step of that name')
                cur = define(defs.macros if head == 'macro' else defs.places, head, name, loc,
                             {'kind': head, 'name': name, 'params': parse_params(m.group(2) or '', loc),
                              'lines': [(m.group(4), loc)] if m.group(4) else [], 'loc': loc})
                if m.group(3):
                    cur = None
            elif head == 'profile':
                m = re.fullmatch(r'profile\s+([A-Za-z_]\w*)(?:\s+extends\s+([A-Za-z_]\w*))?\s*', line)
                if not m:
                    fail(loc, f'cannot read "{line.strip()}" (profile NAME [extends BASE])')
                cur = define(defs.profiles, 'profile', m.group(1), loc,
                             {'kind': 'profile', 'name': m.group(1), 'base': m.group(2), 'entries': {},
                              'loc': loc, 'last': None})
            elif head == 'end' and len(words) == 1:
                if cur is None or cur['kind'] not in ('macro', 'place', 'profile'):
                    fail(loc, '"end" outside a macro, place or profile')
                cur = None
            elif head == 'state' and len(words) == 2:
                cur = {'kind': 'state', 'form': words[1], 'lines': [], 'loc': loc}
                items.append(cur)
            elif head == 'row' and len(words) >= 2:
                variables = []
                for w in words[2:]:
                    name, eq, vals = w.partition('=')
                    if not eq or not NAME_RE.fullmatch(name) or not vals:
                        fail(loc, f'a row variable is written name=v1,v2,...: "{w}"')
                    variables.append((name, vals.split(',')))
                cur = {'kind': 'row', 'template': words[1], 'vars': variables, 'lines': [], 'loc': loc}
                items.append(cur)
            else:
                fail(loc, f'cannot read "{line.strip()}"')
        elif cur is not None and cur['kind'] == 'profile':
            # "place: steps", then lines that go on with the same entry's steps
            m = re.fullmatch(r'\s*([A-Za-z_]\w*):(?:\s+(.*))?', line)
            if m:
                if m.group(1) in cur['entries']:
                    fail(loc, f'profile {cur["name"]} names place {m.group(1)} twice')
                cur['entries'][m.group(1)] = {'lines': [], 'loc': loc}
                cur['last'] = m.group(1)
                if m.group(2):
                    cur['entries'][m.group(1)]['lines'].append((m.group(2).strip(), loc))
            elif cur['last'] is None:
                fail(loc, f'profile {cur["name"]}: a line names its place first ("place: steps")')
            else:
                cur['entries'][cur['last']]['lines'].append((line.strip(), loc))
        else:
            if cur is None:
                fail(loc, 'steps outside a state, row, macro or place')
            cur['lines'].append((line.strip(), loc))
    if cur is not None and cur['kind'] in ('macro', 'place', 'profile'):
        fail(cur['loc'], f'{cur["kind"]} {cur["name"]} has no "end"')
    return items


def check_defs(defs):
    """Before any state: every profile's base and places exist, and no base chain loops."""
    for name, prof in defs.profiles.items():
        seen, p = {name}, prof
        while p['base'] is not None:
            if p['base'] not in defs.profiles:
                fail(p['loc'], f'profile {p["name"]} extends {p["base"]}, which is not a profile')
            if p['base'] in seen:
                fail(prof['loc'], f'profile {name} extends itself')
            seen.add(p['base'])
            p = defs.profiles[p['base']]
        for place, entry in prof['entries'].items():
            if place not in defs.places:
                fail(entry['loc'], f'profile {name} names place {place}, which no sequence has')


def check_use(defs):
    """After every state: each profile is used, and each of its entries taken by some state."""
    for name, prof in defs.profiles.items():
        if name not in defs.profiles_used and not any(p['base'] == name for p in defs.profiles.values()):
            fail(prof['loc'], f'no state uses profile {name}')
        for place, entry in prof['entries'].items():
            if (name, place) not in defs.entries_used:
                fail(entry['loc'], f'profile {name} names place {place}, which none of its states reaches')
    for name, place in defs.places.items():
        if name not in defs.places_used:
            fail(place['loc'], f'place {name} is in no sequence')


SUBST_RE = re.compile(r'\$\{([A-Za-z_]\w*)\}|\$([A-Za-z_]\w*)')


def substitute(text, values, loc):
    def rep(m):
        name = m.group(1) or m.group(2)
        if name not in values:
            fail(loc, f'unknown ${name}')
        return values[name]
    return SUBST_RE.sub(rep, text)


def bind(what, params, args, loc):
    """The values of a call's parameters from its arguments (by position or name=value)."""
    bound = {}
    names = [p for p, _ in params]
    for n, a in enumerate(args):
        k, eq, v = a.partition('=')
        if eq and NAME_RE.fullmatch(k.strip()) and k.strip() in names:
            bound[k.strip()] = v.strip()
        elif eq and NAME_RE.fullmatch(k.strip()):
            fail(loc, f'{what} has no parameter {k.strip()}')
        else:
            if n >= len(names):
                fail(loc, f'{what} takes {len(names)} arguments, not {len(args)}')
            bound[names[n]] = a
    for p, default in params:
        if p not in bound:
            if default is None:
                fail(loc, f'{what} lacks its argument {p}')
            bound[p] = default
    return bound


CALL_RE = re.compile(r'(@?)([A-Za-z_]\w*)(?:\((.*)\))?', re.S)


def expand(tokens, defs, values, ctx, depth=0):
    """Substitutes $names, expands macro calls and places, takes up "use PROFILE"; returns
    [(token, Loc)]. ctx holds the state's profile."""
    out = []
    pending_use = None
    for tok, loc in tokens:
        tok = substitute(tok, values, loc)
        if pending_use is not None:
            if tok not in defs.profiles:
                fail(loc, f'use {tok}: no profile of that name')
            if ctx['profile'] is not None:
                fail(loc, f'use {tok}: this state already uses profile {ctx["profile"]} '
                          f'(from {ctx["use_loc"].short()})')
            ctx['profile'], ctx['use_loc'] = tok, loc
            defs.profiles_used.add(tok)
            pending_use = None
            continue
        if tok == 'use':
            pending_use = loc
            continue
        if tok.startswith('{'):
            out.append((tok, loc))
            continue
        m = CALL_RE.fullmatch(tok)
        if not m or (not m.group(1) and m.group(2) not in defs.macros):
            out.append((tok, loc))
            continue
        if depth > 30:
            fail(loc, 'macros nest too deep')
        args = split_args(m.group(3)) if m.group(3) is not None else []
        if m.group(1):
            place = defs.places.get(m.group(2))
            if place is None:
                fail(loc, f'@{m.group(2)}: no place of that name')
            defs.places_used.add(place['name'])
            bound = bind(f'place {place["name"]}', place['params'], args, loc)
            # The state's profile, then the profiles it extends, then the place's own steps.
            lines, where, prof = place['lines'], f'place {place["name"]} ({place["loc"].short()})', ctx['profile']
            while prof is not None:
                entry = defs.profiles[prof]['entries'].get(place['name'])
                if entry is not None:
                    defs.entries_used.add((prof, place['name']))
                    lines, where = entry['lines'], f'place {place["name"]} of profile {prof} ({entry["loc"].short()})'
                    break
                prof = defs.profiles[prof]['base']
            call = (f'in {where}, called', loc.short())
        else:
            mac = defs.macros[m.group(2)]
            bound = bind(f'macro {mac["name"]}', mac['params'], args, loc)
            lines = mac['lines']
            call = (f'in macro {mac["name"]} ({mac["loc"].short()}), called', loc.short())
        body = [(t, Loc(l.path, l.line, loc.stack + (call,))) for t, l in lines]
        out += expand(tokenize(body), defs, bound, ctx, depth + 1)
    if pending_use is not None:
        fail(pending_use, '"use" wants the name of a profile')
    return out


# ---------------------------------------------------------------------------------------------
# Steps

class Access:
    def __init__(self, base, kind, alt, name, loc):
        self.base, self.kind, self.alt, self.name, self.loc = base, kind, alt, name, loc
        self.point = None      # its resume point
        self.alt_point = None  # the point stored instead when aux_flag is set
        self.in_else = False


def parse_steps(tokens):
    """Turns the token list into a tree: a list of steps, where an 'if' step holds two lists."""
    pos = 0

    def seq(stop):
        nonlocal pos
        out = []
        while pos < len(tokens):
            tok, loc = tokens[pos]
            if tok in stop:
                return out
            pos += 1
            if tok.startswith('{'):
                out.append(('code', tok, loc))
            elif re.fullmatch(r'i\d+', tok):
                n = int(tok[1:])
                if n % 2 or n == 0:
                    fail(loc, f'internal step {tok}: internal steps are whole cycles pairs (i2, i4, ...)')
                out.append(('internal', n, loc))
            elif re.fullmatch(r'iv\(([A-Za-z_]\w*)\)', tok):
                out.append(('variable', tok[3:-1], loc))
            elif tok == 'if':
                if pos >= len(tokens) or not tokens[pos][0].startswith('{'):
                    fail(loc, '"if" wants a condition in braces')
                cond = tokens[pos][0][1:-1].strip()
                pos += 1
                then = seq({'else', 'endif'})
                other = []
                if pos < len(tokens) and tokens[pos][0] == 'else':
                    pos += 1
                    other = seq({'endif', 'else'})
                    if pos < len(tokens) and tokens[pos][0] == 'else':
                        fail(tokens[pos][1], 'a second "else" for one "if"')
                if pos >= len(tokens):
                    fail(loc, '"if" without "endif"')
                pos += 1
                out.append(('if', cond, then, other, loc))
            elif tok == 'loop':
                if pos >= len(tokens) or not tokens[pos][0].startswith('{'):
                    fail(loc, '"loop" wants a condition in braces')
                cond = tokens[pos][0][1:-1].strip()
                pos += 1
                body = seq({'endloop'})
                if pos >= len(tokens):
                    fail(loc, '"loop" without "endloop"')
                pos += 1
                for st in body:
                    if st[0] not in ('code', 'internal', 'access'):
                        fail(st[-1], 'a loop body is straight: code, internal steps and accesses only')
                if not any(st[0] == 'access' for st in body):
                    fail(loc, 'a loop body makes at least one access')
                out.append(('loop', cond, body, loc))
            elif tok in ('IRD', 'irq', 'PRIV', 'HALT'):
                out.append((tok, None, loc))
            elif tok == 'END':
                trailing = []
                while pos < len(tokens) and re.fullmatch(r'i\d+', tokens[pos][0]):
                    trailing.append(int(tokens[pos][0][1:]))
                    pos += 1
                out.append(('END', trailing, loc))
            elif tok in ('else', 'endif'):
                fail(loc, f'"{tok}" without "if"')
            elif tok == 'endloop':
                fail(loc, '"endloop" without "loop"')
            else:
                m = ACCESS_RE.match(tok)
                if not m:
                    fail(loc, f'unknown step {tok!r}')
                base, kind, alt, name = m.groups()
                kind = kind or ACCESS[base][3]
                if kind not in KINDS:
                    fail(loc, f'unknown access kind {kind!r} (kinds: {", ".join(KINDS)})')
                out.append(('access', Access(base, kind, alt, name, loc), loc))
        return out

    return seq(set())


def walk_accesses(steps, in_else=False):
    for st in steps:
        if st[0] == 'access':
            st[1].in_else = in_else
            yield st[1]
        elif st[0] == 'if':
            yield from walk_accesses(st[2], in_else)
            yield from walk_accesses(st[3], True)
        elif st[0] == 'loop':
            yield from walk_accesses(st[2], in_else)


def number_accesses(steps, named, loc):
    accesses = list(walk_accesses(steps))
    plain = [a for a in accesses if a.name is None]
    order = [a for a in plain if not a.in_else] + [a for a in plain if a.in_else]
    for n, a in enumerate(order, 1):
        a.point = 2 * n
    used_names = set()
    for a in accesses:
        if a.name is not None:
            if a.name not in named:
                fail(a.loc, f'point {a.name} has no number in the state table')
            a.point = named[a.name]
            used_names.add(a.name)
        if a.alt is not None:
            if a.alt not in named:
                fail(a.loc, f'alternative point {a.alt} has no number in the state table')
            a.alt_point = named[a.alt]
            used_names.add(a.alt)
    for n in named:
        if n not in used_names:
            fail(loc, f'the state table names point {n}, which no access uses')
    seen = {}
    for a in accesses:
        for p in (a.point, a.alt_point):
            if p is None:
                continue
            if p % 2 or p < 2 or p > MAX_POINT:
                fail(a.loc, f'resume point {p} is not an even number from 2 to {MAX_POINT}')
            if p in seen:
                fail(a.loc, f'resume point {p} names two accesses (the other at {seen[p].short()})')
            seen[p] = a.loc
    return accesses


def walk_paths(steps):
    """Every way through the branches: [(points, fixed cycles, routines, ended)]."""
    def go(seq, i, acc):
        if i == len(seq):
            return [acc]
        st = seq[i]
        kind = st[0]
        pts, cyc, rts = acc
        if kind == 'internal':
            return go(seq, i + 1, (pts, cyc + st[1], rts))
        if kind == 'variable':
            return go(seq, i + 1, (pts, cyc, rts + [st[1]]))
        if kind == 'access':
            return go(seq, i + 1, (pts + [st[1].point], cyc + 4, rts))
        if kind == 'END':
            return [(pts, cyc + sum(st[1]), rts, True)]
        if kind == 'HALT':
            return [(pts, cyc, rts, True)]
        if kind == 'loop':
            # Any number of passes: the body's points in parentheses, its cycles as K per pass.
            body = [b[1].point for b in st[2] if b[0] == 'access']
            per = sum(4 if b[0] == 'access' else b[1] for b in st[2] if b[0] in ('access', 'internal'))
            return go(seq, i + 1, (pts + ['('] + body + [')'], cyc, rts + [f'{per}n']))
        if kind == 'if':
            out = []
            for branch in (st[2], st[3]):
                for p in go(branch, 0, acc):
                    if len(p) == 4:
                        out.append(p)
                    else:
                        out += go(seq, i + 1, p)
            return out
        return go(seq, i + 1, acc)

    paths = []
    for p in go(steps, 0, ([], 0, [])):
        paths.append(p if len(p) == 4 else (p[0], p[1], p[2], False))
    return paths


# ---------------------------------------------------------------------------------------------
# Code

def emit(steps, out, ind, last_loc):
    def note(loc):
        if last_loc[0] != loc.short():
            out.append(f'{ind}// {loc.short()}')
            last_loc[0] = loc.short()

    for st in steps:
        kind, loc = st[0], st[-1]
        if kind == 'code':
            note(loc)
            out.append(f'{ind}{st[1]}')
        elif kind == 'internal':
            out.append(f'{ind}cycles_left -= {st[1]};')
        elif kind == 'variable':
            out.append(f'{ind}cycles_left -= {st[1]}();')
        elif kind == 'access':
            note(loc)
            a = st[1]
            space, width, dirn, _, addr, after = ACCESS[a.base]
            k, k2 = a.point, a.alt_point
            if addr == 'fetch_pc':
                out.append(f'{ind}bus_addr = fetch_addr; pc = fetch_addr; fetch_addr += 2;')
            elif addr == 'fetch':
                out.append(f'{ind}bus_addr = fetch_addr; fetch_addr += 2;')
            if a.base == 'Wb':
                out.append(f'{ind}data_out = uint16_t((data_out & 0xff) * 0x0101);')
            out.append(f'{ind}bus_cycle_kind = 0x{KINDS[a.kind]:02x};')
            out.append(f'odd_{k}:' + (f' odd_{k2}:' if k2 else ''))
            call = {('w', 'r'): 'read_word', ('b', 'r'): 'read_byte',
                    ('w', 'w'): 'write_word', ('b', 'w'): 'write_byte'}[(width, dirn)]
            if space == 'cpu_space':
                call = 'read_cpu_word'
            out.append(f'{ind}{call}({space});')
            if after == 'vector':
                out.append(f'{ind}take_vector();')
            out.append(f'{ind}cycles_left -= 4;')
            stop = f'uint16_t(aux_flag ? {k2} : {k})' if k2 else f'{k}'
            out.append(f'{ind}if (cycles_left <= 0) {{ resume_point = {stop}; return; }}')
            out.append(f'at_{k}:' + (f' at_{k2}:' if k2 else ''))
            if width == 'w':
                out.append(f'{ind}if (bus_addr & 1) {{ address_error_exit(); return; }}')
            else:
                out.append(f'{ind};')
            if after == 'ir_irc':
                out.append(f'{ind}ir = irc = data_in;')
        elif kind == 'IRD':
            out.append(f'{ind}ird = next_opcode; latch_irq();')
        elif kind == 'irq':
            out.append(f'{ind}latch_irq();')
        elif kind == 'PRIV':
            out.append(f'{ind}if (!(sr & 0x2000)) {{ state_index = 7; return; }}')
        elif kind == 'END':
            for n in st[1]:
                out.append(f'{ind}cycles_left -= {n};')
            out.append(f'{ind}end_instruction();')
            out.append(f'{ind}return;')
        elif kind == 'HALT':
            out.append(f'{ind}return;')
        elif kind == 'loop':
            note(loc)
            out.append(f'{ind}while ({st[1]}) {{')
            emit(st[2], out, ind + '    ', last_loc)
            out.append(f'{ind}}}')
        elif kind == 'if':
            note(loc)
            out.append(f'{ind}if ({st[1]}) {{')
            emit(st[2], out, ind + '    ', last_loc)
            if st[3]:
                out.append(f'{ind}}} else {{')
                emit(st[3], out, ind + '    ', last_loc)
            out.append(f'{ind}}}')


def fmt_cycles(fixed, routines):
    return '+'.join([str(fixed)] + sorted(routines))


def fmt_points(pts):
    # a loop's points in parentheses: 2,(4,6),8
    text = ','.join(str(p) for p in pts) if pts else '-'
    return text.replace('(,', '(').replace(',)', ')')


def analyse_state(num, form, row, tokens, loc):
    """The state's steps, numbered and checked against its table row: (steps, accesses, cycles)."""
    steps = parse_steps(tokens)
    if not steps:
        fail(loc, f'state {num} {form} has no steps')
    accesses = number_accesses(steps, row['named'], loc)
    paths = walk_paths(steps)
    for pts, cyc, rts, ended in paths:
        if not ended:
            fail(loc, f'state {num} {form}: a path ends without END (points {fmt_points(pts)})')
    got_cycles = [fmt_cycles(c, r) for _, c, r, _ in paths]
    got_points = [fmt_points(p) for p, _, _, _ in paths]
    want_cycles = [fmt_cycles(c, r) for c, r in row['cycles']]
    want_points = [fmt_points(p) for p in row['points']]
    if len(paths) != len(row['cycles']) or len(paths) != len(row['points']):
        fail(loc, f'state {num} {form} has {len(paths)} paths ({"|".join(got_cycles)} cycles, points '
                  f'{"|".join(got_points)}); the state table gives {len(row["cycles"])} cycle totals and '
                  f'{len(row["points"])} point lists')
    if got_cycles != want_cycles:
        fail(loc, f'state {num} {form}: its steps take {"|".join(got_cycles)} cycles, '
                  f'the state table says {"|".join(want_cycles)}')
    if got_points != want_points:
        fail(loc, f'state {num} {form}: its accesses make points {"|".join(got_points)}, '
                  f'the state table says {"|".join(want_points)}')
    return steps, accesses, want_cycles, want_points


def generate_state(num, form, row, tokens, loc):
    steps, accesses, want_cycles, _ = analyse_state(num, form, row, tokens, loc)
    points = sorted([a.point for a in accesses] + [a.alt_point for a in accesses if a.alt_point])
    label = {}
    for a in accesses:
        label[a.point] = a.point
        if a.alt_point:
            label[a.alt_point] = a.point
    out = [f'// state {num}: {form}, {"|".join(want_cycles)} cycles ({loc.short()})',
           f'template <> [[gnu::always_inline]] inline void m68000_device::state_body<{num}>(bool resume) {{']
    if num >= 6:
        # An instruction's state latches its opcode and address on entry from its first step.
        out.append('    if (!resume) {')
        out.append('        instr_pc = pc - 2;')
        out.append('        running_opcode = ird;')
        out.append('    }')
    if points:
        out.append('    if (resume) {')
        out.append('        switch (resume_point) {')
        out.append('        case 0: break;')
        for p in points:
            out.append(f'        case {p - 1}: goto odd_{label[p]};')
            out.append(f'        case {p}: goto at_{label[p]};')
        out.append('        default: return;')
        out.append('        }')
        out.append('    }')
    else:
        out.append('    if (resume && resume_point != 0) return;')
    emit(steps, out, '    ', [None])
    out.append('}')
    out.append(f'void m68000_device::state_{form}(m68000_device& d) {{ d.state_body<{num}>(false); }}')
    out.append(f'void m68000_device::resume_{form}(m68000_device& d) {{ d.state_body<{num}>(true); }}')
    mask = 0
    for p in points:
        mask |= (1 << p) | (1 << (p - 1))
    return '\n'.join(out) + '\n', mask


# ---------------------------------------------------------------------------------------------
# --show: one state's steps as the generator expands them

# What each access does besides the read or write itself (the table of the README).
ACCESS_DOES = {
    'P': 'bus_addr = pc = fetch_addr, fetch_addr += 2; then ir = irc = data_in',
    'Pn': 'bus_addr = fetch_addr, fetch_addr += 2; then ir = irc = data_in',
    'Pi': 'at bus_addr; then ir = irc = data_in',
    'Px': 'at bus_addr', 'Pw': 'at bus_addr', 'Pb': 'byte at bus_addr',
    'R': 'word at bus_addr', 'Rw': 'word at bus_addr', 'Rb': 'byte at bus_addr',
    'W': 'data_out at bus_addr', 'Ww': 'data_out at bus_addr', 'Wb': 'the low byte of data_out at bus_addr',
    'Ack': 'interrupt acknowledge at bus_addr; then take_vector',
}


STEP_DOES = {'IRD': 'ird = next_opcode, the interrupt latch', 'irq': 'the interrupt latch',
             'PRIV': 'user mode: the privilege state', 'HALT': 'return'}


def chain_of(loc):
    """The macros and places that brought a step, outermost first (a place as NAME[profile]
    where the state's profile named it)."""
    chain = []
    for what, _ in loc.stack:
        m = re.match(r'in (?:macro|place) (\w+)(?: of profile (\w+))?', what)
        if m:
            chain.append(m.group(1) + (f'[{m.group(2)}]' if m.group(2) else ''))
    return ' > '.join(chain)


def show_state(num, form, row, tokens, loc, profile):
    steps, _, cycles, points = analyse_state(num, form, row, tokens, loc)
    named = ''.join(f' {n}={v}' for n, v in row['named'].items())
    out = [f'state {num} {form}: cycles {"|".join(cycles)}, points {"|".join(points)}{named}',
           f'  described at {loc.short()}' + (f', profile {profile}' if profile else '')]

    def line(ind, text, src):
        chain = chain_of(src)
        out.append(f'  {src.short():<24} {"  " * ind}{text}' + (f'    # {chain}' if chain else ''))

    def walk(seq, ind):
        for st in seq:
            kind, src = st[0], st[-1]
            if kind == 'code':
                line(ind, re.sub(r'\s+', ' ', st[1]), src)
            elif kind == 'internal':
                line(ind, f'i{st[1]}', src)
            elif kind == 'variable':
                line(ind, f'iv({st[1]})', src)
            elif kind == 'access':
                a = st[1]
                text = f'{a.base} point {a.point}'
                if a.alt_point:
                    text += f' ({a.alt}: {a.alt_point})'
                text += f', {a.kind} 0x{KINDS[a.kind]:02x}: {ACCESS_DOES[a.base]}'
                line(ind, text, src)
            elif kind == 'END':
                line(ind, 'END' + ''.join(f' i{n}' for n in st[1]) + ': the constant register, the next state', src)
            elif kind in STEP_DOES:
                line(ind, f'{kind}: {STEP_DOES[kind]}', src)
            elif kind == 'loop':
                line(ind, f'loop {{{st[1]}}}', src)
                walk(st[2], ind + 1)
                line(ind, 'endloop', src)
            elif kind == 'if':
                line(ind, f'if {{{st[1]}}}', src)
                walk(st[2], ind + 1)
                if st[3]:
                    line(ind, 'else', src)
                    walk(st[3], ind + 1)
                line(ind, 'endif', src)

    walk(steps, 0)
    return '\n'.join(out) + '\n'


# ---------------------------------------------------------------------------------------------
# The state table

def parse_point_list(text, loc):
    if text == '-':
        return []
    pts = []
    for part in text.split(','):
        m = re.fullmatch(r'(\(?)(\d+)(?:-(\d+))?(\)?)', part)
        if not m:
            fail(loc, f'cannot read points "{text}"')
        a = int(m.group(2))
        b = int(m.group(3)) if m.group(3) else a
        if b < a or (b - a) % 2:
            fail(loc, f'cannot read point range "{part}"')
        pts += (['('] if m.group(1) else []) + list(range(a, b + 1, 2)) + ([')'] if m.group(4) else [])
    return pts


def read_table(path):
    rows = []
    for ln, raw in enumerate(open(path), 1):
        line = raw.split('#')[0].strip()
        if not line:
            continue
        loc = Loc(path, ln)
        w = line.split()
        if len(w) < 4 or len(w) == 5:
            fail(loc, 'want "state pattern mask form [cycles points [name=N ...]]"')
        row = {'state': int(w[0]), 'form': w[3], 'loc': loc, 'cycles': None, 'points': None, 'named': {}}
        if w[1] == '-':
            row['pattern'] = row['mask'] = None
        else:
            row['pattern'], row['mask'] = int(w[1], 16), int(w[2], 16)
        if len(w) >= 6:
            cycles = []
            for c in w[4].split('|'):
                parts = c.split('+')
                if not parts[0].isdigit() or not all(NAME_RE.fullmatch(p) or re.fullmatch(r'\d+n', p)
                                                     for p in parts[1:]):
                    fail(loc, f'cannot read cycles "{w[4]}"')
                cycles.append((int(parts[0]), parts[1:]))
            row['cycles'] = cycles
            row['points'] = [parse_point_list(p, loc) for p in w[5].split('|')]
            for extra in w[6:]:
                m = re.fullmatch(r'([A-Za-z_]\w*)=(\d+)', extra)
                if not m:
                    fail(loc, f'cannot read named point "{extra}"')
                row['named'][m.group(1)] = int(m.group(2))
        rows.append(row)
    return rows


def check_table(rows, path):
    states = [r['state'] for r in rows]
    if states != list(range(STATE_COUNT)):
        raise DescError(f'{os.path.basename(path)}: states must run 0-{STATE_COUNT - 1} once each, in order')
    for r in rows[:10]:
        if r['pattern'] is not None:
            fail(r['loc'], f'special state {r["state"]} has no pattern (write "-")')
    decode = rows[10:]
    for r in decode:
        if r['pattern'] is None:
            fail(r['loc'], f'state {r["state"]} has no pattern')
    for a, b in zip(decode, decode[1:]):
        if b['pattern'] < a['pattern']:
            fail(b['loc'], f'state {b["state"]} pattern {b["pattern"]:04x} below state {a["state"]}')
    forms = {}
    for r in rows:
        if r['form'] in forms:
            fail(r['loc'], f'form {r["form"]} is also state {forms[r["form"]]}')
        forms[r['form']] = r['state']
        if r['pattern'] is not None and r['pattern'] & ~r['mask'] & 0xffff:
            fail(r['loc'], f'state {r["state"]} pattern has bits outside its mask')
    table = [6] * 65536
    extra = [{'state': 8, 'pattern': 0xa000, 'mask': 0xf000, 'loc': None},
             {'state': 9, 'pattern': 0xf000, 'mask': 0xf000, 'loc': None}]
    for r in decode + extra:
        p, m = r['pattern'], r['mask']
        free = (~m) & 0xffff
        sub, claimed, shadowed_by = 0, 0, set()
        while True:
            v = p | sub
            if table[v] == 6:
                table[v] = r['state']
                claimed += 1
            else:
                shadowed_by.add(table[v])
            sub = (sub - free) & free
            if sub == 0:
                break
        if r['loc'] is None:
            continue
        # An earlier row may take opcodes of a later one only when it is a narrower case of
        # it (the word-displacement branches inside the byte-displacement ones).
        for s in shadowed_by:
            e = rows[s]
            if not (e['mask'] & m) == m or (e['pattern'] & m) != p:
                fail(r['loc'], f'state {r["state"]} {r["form"]} overlaps state {s} {e["form"]}, which is not '
                               f'a narrower case of it')
        if claimed == 0:
            fail(r['loc'], f'state {r["state"]} {r["form"]} claims no opcode')
    spots = {0x0000: 10, 0x6000: 981, 0x6001: 982, 0x4afc: 6, 0xa123: 8, 0xf123: 9, 0xe7f9: 1534}
    for op, s in spots.items():
        if table[op] != s:
            raise DescError(f'decode list: opcode {op:04x} decodes to {table[op]}, not {s}')
    if table.count(6) != 11529:
        raise DescError(f'decode list: {table.count(6)} illegal opcodes, not 11529')


# ---------------------------------------------------------------------------------------------

def expand_row(item):
    if not item['vars']:
        fail(item['loc'], 'a row wants at least one variable (use "state" for a single form)')
    combos = [{}]
    for n, vals in item['vars']:
        combos = [dict(c, **{n: v}) for c in combos for v in vals]
    out = []
    for c in combos:
        form = substitute(item['template'], c, item['loc'])
        out.append((form, c))
    return out


STATES_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'cpu', 'm68000', 'states')


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--decode', help='the state table (default: the one in cpu/m68000/states)')
    ap.add_argument('--out', help='where the generated files go')
    ap.add_argument('--show', nargs='+', metavar='FORM',
                    help='print these states\' expanded steps instead of generating the code')
    ap.add_argument('descriptions', nargs='*')
    a = ap.parse_args()
    if a.decode is None:
        a.decode = os.path.normpath(os.path.join(STATES_DIR, 'decode_list.txt'))
        if not a.descriptions:
            a.descriptions = sorted(os.path.join(os.path.dirname(a.decode), f)
                                    for f in os.listdir(os.path.dirname(a.decode))
                                    if f.endswith('.txt') and f != 'decode_list.txt')
    if a.out is None and a.show is None:
        ap.error('--out is needed to generate the code')
    shown = {}
    try:
        rows = read_table(a.decode)
        check_table(rows, a.decode)
        by_form = {r['form']: r for r in rows}
        defs, parsed = Defs(), []
        for path in sorted(a.descriptions):
            parsed += parse_file(path, defs)
        check_defs(defs)
        bodies, masks, described = {}, [0] * STATE_COUNT, {}
        for item in parsed:
            if item['kind'] == 'row':
                instances = expand_row(item)
            else:
                instances = [(item['form'], {})]
            for form, values in instances:
                loc = item['loc']
                row = by_form.get(form)
                if row is None:
                    fail(loc, f'form {form} is not in the state table')
                num = row['state']
                if num in described:
                    fail(loc, f'state {num} {form} described twice (first at {described[num].short()})')
                if row['cycles'] is None:
                    fail(loc, f'state {num} {form} has no cycles and points in the state table')
                described[num] = loc
                where = (f'in state {form}', loc.short())
                lines = [(t, Loc(l.path, l.line, (where,))) for t, l in item['lines']]
                ctx = {'profile': None}
                tokens = expand(tokenize(lines), defs, values, ctx)
                if a.show is not None:
                    if form in a.show:
                        shown[form] = show_state(num, form, row, tokens, loc, ctx['profile'])
                    else:
                        analyse_state(num, form, row, tokens, loc)
                    continue
                bodies[num], masks[num] = generate_state(num, form, row, tokens, loc)
        check_use(defs)
        for r in rows:
            if r['cycles'] is not None and r['state'] not in described:
                fail(r['loc'], f'state {r["state"]} {r["form"]} has cycles in the state table but no description')
        for form in a.show or []:
            if form not in by_form:
                raise DescError(f'--show: {form} is not a form of the state table')
            if form not in shown:
                raise DescError(f'--show: state {by_form[form]["state"]} {form} is not described')
    except DescError as e:
        print(f'gen_states: {e}', file=sys.stderr)
        return 1
    if a.show is not None:
        print('\n'.join(shown[f] for f in a.show), end='')
        return 0

    forms = [r['form'] for r in rows]
    files = {}
    inc = ['// Generated; do not edit.']
    for s in range(STATE_COUNT):
        inc.append(f'static void state_{forms[s]}(m68000_device& d); static void resume_{forms[s]}(m68000_device& d);')
    files['m68000_handlers.inc'] = '\n'.join(inc) + '\n'

    t = ['// Generated; do not edit.', '#include "cpu/m68000/m68000_device.h"', '',
         'const m68000_device::decode_row m68000_device::decode_list[] = {']
    for r in rows[10:]:
        t.append(f'    {{0x{r["pattern"]:04x}, 0x{r["mask"]:04x}, {r["state"]}}},  // {r["form"]}')
    t += ['    {0xa000, 0xf000, 8},  // line A', '    {0xf000, 0xf000, 9},  // line F',
          '    {0, 0, 0},', '};', '',
          '// States not described yet take the illegal-instruction state.']
    for s in range(STATE_COUNT):
        if s not in described:
            t.append(f'void m68000_device::state_{forms[s]}(m68000_device& d) {{ d.state_index = 6; }}')
            t.append(f'void m68000_device::resume_{forms[s]}(m68000_device& d) {{ d.state_index = 6; d.resume_point = 0; }}')
    t += ['', 'const m68000_device::handler m68000_device::full_handler_table[state_count] = {']
    t += [f'    &m68000_device::state_{forms[s]},' for s in range(STATE_COUNT)]
    t += ['};', '', 'const m68000_device::handler m68000_device::resume_handler_table[state_count] = {']
    t += [f'    &m68000_device::resume_{forms[s]},' for s in range(STATE_COUNT)]
    t += ['};', '', 'const uint32_t m68000_device::resume_point_masks[state_count] = {']
    t += [f'    0x{masks[s]:07x},  // {s} {forms[s]}' for s in range(STATE_COUNT)]
    t += ['};']
    files['m68000_tables.cpp'] = '\n'.join(t) + '\n'

    # Contiguous runs of equal size, so a parallel build shares the work out evenly.
    nums = sorted(bodies)
    for k in range(SHARDS):
        part = nums[k * len(nums) // SHARDS:(k + 1) * len(nums) // SHARDS]
        files[f'm68000_states_{k}.cpp'] = (
            '// Generated from cpu/m68000/states/*.txt; do not edit.\n'
            '#include "cpu/m68000/m68000_device.h"\n\n'
            '#pragma GCC diagnostic ignored "-Wunused-label"\n\n' + '\n'.join(bodies[n] for n in part))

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
