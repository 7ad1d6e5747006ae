#!/usr/bin/env python3
"""Runs the state generator on a broken copy of the state table or the descriptions and checks
that it refuses with the message the case expects. Usage: gen_refusals.py GENERATOR STATES_DIR CASE
(CASE 'accepts' runs the copy unbroken and wants success)."""
import os
import re
import shutil
import subprocess
import sys
import tempfile

MINI = '''
state ori_b_i_d
  {imm_latch = irc;} P {next_opcode = data_in;} IRD P END
'''

# name: (table rows to change {state: the columns after the form, or '=' and a whole row},
# description text or None for the real ones, the message wanted)
CASES = {
    'accepts': ({}, None, None),
    'WrongTotal': ({10: '10  2-4'}, None, r'immediate\.txt:\d+: state 10 ori_b_i_d: its steps take 8 cycles, the state table says 10'),
    'PointsOutOfOrder': ({15: '22  2,6,4,8,10  long_index=12'}, None,
                         r'state 15 ori_b_i_ix: its accesses make points 2,4,6,8,10, the state table says 2,6,4,8,10'),
    'MissingEnd': ({}, MINI.replace(' END', ''), r'mini\.txt:1: state 10 ori_b_i_d: a path ends without END'),
    'UnknownStep': ({}, MINI.replace('IRD', 'IRQ'), r"mini\.txt:2: unknown step 'IRQ'\n  in state ori_b_i_d at mini\.txt:1"),
    'Overlap': ({11: '=11 0004 fffc ori_b_i_ai'}, None, r'state 11 ori_b_i_ai overlaps state 10 ori_b_i_d, which is not a narrower case of it'),
    'DecodeRowWithoutPattern': ({10: '=10 - - ori_b_i_d  8  2-4'}, None, r'decode_list\.txt:\d+: state 10 has no pattern'),
    # ORI.B #,Dn loses its description (the mini file stands in for it) but keeps its numbers.
    'UndescribedStateWithNumbers': ({}, '# orz: nothing described here\n', r'state 10 ori_b_i_d has cycles in the state table but no description'),
    'DescribedStateWithoutNumbers': ({10: ''}, None, r'state 10 ori_b_i_d has no cycles and points in the state table'),
    'ErrorInsideAMacro': ({}, '''macro broken(x)
  {imm_latch = irc;}
  P Q$x
end
state ori_b_i_d
  broken(1)
''', r'mini\.txt:3: unknown step \'Q1\'\n  in macro broken \(mini\.txt:1\), called at mini\.txt:6\n  in state ori_b_i_d at mini\.txt:5'),
    'MissingArgument': ({}, '''macro m(a, b)
  P END
end
state ori_b_i_d
  m(1)
''', r'mini\.txt:5: macro m lacks its argument b'),
    'UnknownParameter': ({}, '''macro m(a)
  P END
end
state ori_b_i_d
  m(c=1)
''', r'macro m has no parameter c'),
    'IfWithoutEndif': ({}, MINI.replace('IRD', 'if {aux_flag} IRD'), r'"if" without "endif"'),
    'NamedPointMissing': ({15: '22  2-10'}, None, r'alternative point long_index has no number in the state table'),
    'PointNamedTwice': ({15: '22  2-10  long_index=10'}, None, r'resume point 10 names two accesses'),
    'PathsDiffer': ({}, '''state ori_b_i_d
  {imm_latch = irc;} P
  if {aux_flag} i2 else i4 endif
  IRD P END
''', r'state 10 ori_b_i_d has 2 paths \(10\|12 cycles, points 2,4\|2,4\); the state table gives 1 cycle totals'),
    'FormNotInTheTable': ({}, 'row orz_${s}  s=b\n  P END\n', r'form orz_b is not in the state table'),
    'DescribedTwice': ({}, MINI + MINI, r'mini\.txt:4: state 10 ori_b_i_d described twice \(first at mini\.txt:1\)'),
    'LoopWithoutEndloop': ({}, MINI.replace('IRD', 'loop {aux_flag == 0} P IRD'), r'"loop" without "endloop"'),
    'LoopThatBranches': ({}, MINI.replace('IRD', 'loop {aux_flag == 0} if {aux_flag} P endif endloop IRD'),
                         r'a loop body is straight'),
    'LoopCounted': ({10: '8+4n  2,(4),6'}, '''state ori_b_i_d
  {imm_latch = irc;} P {next_opcode = data_in;}
  loop {aux_flag == 0} i2 Px endloop
  IRD P END
''', r'state 10 ori_b_i_d: its steps take 8\+6n cycles, the state table says 8\+4n'),
    # Places and profiles: a state's profile names what its places do.
    'UnknownProfile': ({}, MINI.replace('{imm_latch = irc;}', 'use nothere {imm_latch = irc;}'),
                       r'mini\.txt:2: use nothere: no profile of that name'),
    'TwoProfiles': ({}, MINI.replace('{imm_latch = irc;}', 'use quick use line4 {imm_latch = irc;}'),
                    r'use line4: this state already uses profile quick'),
    'UnknownPlace': ({}, MINI.replace('IRD', '@nowhere IRD'), r'@nowhere: no place of that name'),
    'PlaceLacksArgument': ({}, MINI.replace('IRD', '@address IRD'), r'place address lacks its argument size'),
    'PlaceDefinedTwice': ({}, 'place read:\n' + MINI, r'place read defined twice \(first at \w+\.txt:\d+\)'),
    'PlaceInNoSequence': ({}, 'place nowhere:\n' + MINI, r'mini\.txt:1: place nowhere is in no sequence'),
    'ProfileNamesUnknownPlace': ({}, 'profile p\n  nowhere: {}\nend\n' + MINI,
                                 r'mini\.txt:2: profile p names place nowhere, which no sequence has'),
    'ProfileExtendsUnknown': ({}, 'profile p extends q\nend\n' + MINI, r'profile p extends q, which is not a profile'),
    'ProfileUnused': ({}, 'profile p\n  read: {}\nend\n' + MINI, r'mini\.txt:1: no state uses profile p'),
    'ProfileEntryUnreached': ({}, 'profile p\n  read: {irc = data_in;}\nend\n' +
                              MINI.replace('{imm_latch = irc;}', 'use p {imm_latch = irc;}'),
                              r'mini\.txt:2: profile p names place read, which none of its states reaches'),
    # A profile's steps stand in for the place's own (here two more cycles), also through
    # "extends".
    'ProfileEntryTaken': ({}, 'place extra:\nprofile p\n  extra: i2\nend\nprofile q extends p\nend\n' +
                          MINI.replace('{imm_latch = irc;}', 'use q {imm_latch = irc;} @extra'),
                          r'state 10 ori_b_i_d: its steps take 10 cycles, the state table says 8'),
}


def main():
    gen, states, case = sys.argv[1:4]
    rows, text, want = CASES[case]
    with tempfile.TemporaryDirectory() as tmp:
        table = []
        for line in open(os.path.join(states, 'decode_list.txt')):
            w = line.split()
            if w and not line.startswith('#') and int(w[0]) in rows:
                new = rows[int(w[0])]
                if new.startswith('='):  # a whole new row
                    line = new[1:] + '\n'
                else:
                    line = ' '.join(w[:4]) + ('  ' + new if new else '') + '\n'
            table.append(line)
        open(os.path.join(tmp, 'decode_list.txt'), 'w').writelines(table)
        if text is None:
            descs = [os.path.join(states, f) for f in os.listdir(states)
                     if f.endswith('.txt') and f != 'decode_list.txt']
        else:
            descs = [os.path.join(tmp, 'mini.txt')]
            open(descs[0], 'w').write(text.lstrip('\n'))
            # every other described state keeps its description; ORI.B #,Dn leaves the
            # immediate rows, so that the case can describe it itself
            descs += [os.path.join(states, f) for f in os.listdir(states)
                      if f.endswith('.txt') and f not in ('decode_list.txt', 'immediate.txt')]
            if 'ori_b_i_d' in text or 'orz' in text:
                imm = open(os.path.join(states, 'immediate.txt')).read()
                row = 'row ${op}i_${s}_i_d  op=or,and,sub,add,eor  s=b,w'
                if row not in imm:
                    # Without this the real ORI.B #,Dn would stay described and a case could
                    # pass on its refusal instead of the case's own.
                    print(f'immediate.txt no longer has "{row}"; the fixture cannot take ORI.B #,Dn out')
                    return 1
                imm = imm.replace(row, 'state ori_w_i_d\n  imm_bw_d(w, or)\n\n'
                                       'row ${op}i_${s}_i_d  op=and,sub,add,eor  s=b,w')
                open(os.path.join(tmp, 'immediate.txt'), 'w').write(imm)
                descs.append(os.path.join(tmp, 'immediate.txt'))
            else:
                descs.append(os.path.join(states, 'immediate.txt'))
        r = subprocess.run([sys.executable, gen, '--decode', os.path.join(tmp, 'decode_list.txt'),
                            '--out', os.path.join(tmp, 'out')] + descs, capture_output=True, text=True)
        msg = r.stderr
        if want is None:
            if r.returncode != 0:
                print(f'refused an unbroken copy:\n{msg}')
                return 1
            print('accepted')
            return 0
        if r.returncode == 0:
            print('accepted what it should refuse')
            return 1
        if not re.search(want, msg):
            print(f'refused, but not with the expected message.\nwanted: {want}\ngot:\n{msg}')
            return 1
        print(f'refused as expected:\n{msg}')
        return 0


if __name__ == '__main__':
    sys.exit(main())
