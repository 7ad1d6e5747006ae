| MOVE and MOVEA on the sound CPU: every source mode and destination class in the three
| sizes. Each check prints a long through the output port (a long at 0xffff00); a write
| to 0xffff04 ends the run.
        .text
        .org    0
        .long   0x00010000              | reset SSP
        .long   0x00000400              | reset PC
        .org    0x400
        movea.l #0x2000,%a0             | MOVEA.L #imm
        movea.w #0x3000,%a1             | MOVEA.W #imm, sign-extended: 0x00003000
        movea.w #0xfffc,%a2             | -4
        move.l  %a1,%a3                 | MOVEA.L An
        movea.w %a2,%a4                 | MOVEA.W An: 0xfffffffc
| sources into data registers
        move.l  (%a0),%d0               | 0x11223344
        move.w  (%a0)+,%d1              | 0x00001122, A0 0x2002
        move.b  (%a0)+,%d2              | 0x00000033, A0 0x2003
        move.b  -(%a0),%d3              | A0 0x2002: 0x00000033
        move.w  2(%a0),%d4              | word at 0x2004: 0x00005566
        move.l  10(%a0,%a2.w),%d5       | 0x2002 + 10 - 4 = 0x2008: 0x8899aabb
        move.w  (0x2006).w,%d6          | 0x00007788
        move.l  (0x0000200c).l,%d7      | 0xccddeeff
        move.l  %d0,(0xffff00).l
        move.l  %d1,(0xffff00).l
        move.l  %d2,(0xffff00).l
        move.l  %d3,(0xffff00).l
        move.l  %d4,(0xffff00).l
        move.l  %d5,(0xffff00).l
        move.l  %d6,(0xffff00).l
        move.l  %d7,(0xffff00).l
        move.w  tab(%pc),%d0            | low word 0x1122: 0x11221122
        move.l  %d0,(0xffff00).l
        move.b  (0x00002002).l,%d0      | 0x33: 0x11221133
        move.l  %d0,(0xffff00).l
        move.l  -(%a0),%d1              | A0 0x1ffe: 0x00001122
        move.l  %d1,(0xffff00).l
        move.l  (%a0)+,%d1              | A0 0x2002
        move.l  %a0,(0xffff00).l
        movea.l (%a0)+,%a6              | 0x33445566, A0 0x2006
        move.l  %a6,(0xffff00).l
        movea.w (%a0),%a6               | 0x00007788
        move.l  %a6,(0xffff00).l
        movea.w 2(%a0),%a6              | 0xffff8899
        move.l  %a6,(0xffff00).l
| destinations
        move.l  %d7,(%a1)               | [0x3000] 0xccddeeff
        move.w  %d6,(%a1)+              | 0x7788eeff, A1 0x3002
        move.b  #0x5a,(%a1)+            | 0x77885aff, A1 0x3003
        move.b  %d2,(%a1)+              | 0x77885a33, A1 0x3004
        move.l  (0x3000).w,(0xffff00).l
        move.l  #0xdeadbeef,-(%a1)      | A1 0x3000
        move.b  %d4,-(%a1)              | A1 0x2fff, [0x2fff] 0x66
        move.b  (%a1)+,%d0              | odd byte 0x66: 0x11221166, A1 0x3000
        move.l  %d0,(0xffff00).l
        move.w  %d6,-(%a1)              | A1 0x2ffe, [0x2ffe] 0x7788
        move.l  (%a1),(0xffff00).l      | 0x7788dead
        move.w  #0x1234,4(%a1)          | [0x3002] 0x1234
        move.l  2(%a1),(0xffff00).l     | 0xdead1234
        movea.w #6,%a5
        move.l  %d5,-2(%a1,%a5.w)       | 0x2ffe - 2 + 6 = 0x3002: 0x8899aabb
        move.l  (0x00003000).l,(0xffff00).l   | 0xdead8899
        move.l  (0x3004).w,(0xffff00).l       | 0xaabb0000
        move.b  #0xc3,(0x3007).w
        move.w  %a4,(0x00003008).l      | 0xfffc
        move.l  (0x3006).w,(0xffff00).l       | 0x00c3fffc
        move.w  #2,%d3                  | (a long immediate this small would assemble as MOVEQ)
        move.w  #0x4455,0(%a1,%d3.l)    | long index: 0x2ffe + 2 = 0x3000
        move.l  (0x3000).w,(0xffff00).l       | 0x44558899
        move.b  -(%a3),-(%a3)           | reads 0x88 at 0x2fff, writes it at 0x2ffe
        move.l  (%a3),(0xffff00).l      | 0x88884455
        move.l  %a3,(0xffff00).l        | 0x00002ffe
        move.w  (%a3)+,(%a3)+           | [0x3000] 0x8888, A3 0x3002
        move.l  (0x2ffe).w,(0xffff00).l       | 0x88888888
        move.b  %d2,-(%sp)              | SP 0xfffe, [0xfffe] 0x33
        move.b  (%sp)+,(0x3001).w       | [0x3001] 0x33, SP 0x10000
        move.l  (0x3000).w,(0xffff00).l       | 0x88338899
        move.l  %sp,(0xffff00).l        | 0x00010000
| the remaining pairs for bytes and words, and two more long destinations
        movea.w #0x3100,%a3
        move.w  #0x1234,(%a3)           | [0x3100] 0x1234
        move.b  #0x5a,2(%a3)            | [0x3102] 0x5a
        move.b  (%a3),3(%a3)            | [0x3103] 0x12
        move.l  (%a3),(0xffff00).l      | 0x12345a12
        movea.w #4,%a4
        move.b  1(%a3),0(%a3,%a4.w)     | [0x3104] 0x34
        move.b  (0x3102).w,(0x00003105).l     | [0x3105] 0x5a
        move.b  1(%a3,%a4.w),(%a3)      | byte at 0x3105: [0x3100] 0x5a
        move.w  4(%a3),(0x3106).w       | [0x3106] 0x345a
        move.l  (%a3),(0xffff00).l      | 0x5a345a12
        move.l  4(%a3),(0xffff00).l     | 0x345a345a
        move.w  (0x00003102).l,%d1      | 0x00005a12
        move.w  2(%a3,%a4.w),(%a3)      | word at 0x3106: [0x3100] 0x345a
        move.l  %d1,(0x3108).w          | [0x3108] 0x00005a12
        movea.w #0x310c,%a6
        move.w  -(%a6),(%a3)            | A6 0x310a, word 0x5a12: [0x3100] 0x5a12
        move.l  %d7,(%a6)+              | [0x310a] 0xccddeeff, A6 0x310e
        move.l  (%a3),(0xffff00).l      | 0x5a125a12
        move.l  8(%a3),(0xffff00).l     | 0x0000ccdd
        move.l  12(%a3),(0xffff00).l    | 0xeeff0000
        move.l  %a6,(0xffff00).l        | 0x0000310e
        movea.w #4,%a5
        move.l  near(%pc,%a5.w),(0xffff00).l  | 0x55667788
        move.b  near+1(%pc),%d0         | 0x22: 0x11221122
        move.l  %d0,(0xffff00).l
        move.l  near(%pc),8(%a1)        | [0x3006] 0x11223344
        move.l  (0x3008).w,(0xffff00).l       | [0x3006] 0x11223344: 0x33440000
        move.b  near(%pc,%a5.w),(%a3)   | byte at near+4 = 0x55: [0x3100] 0x55
        move.w  near+2(%pc,%a5.w),%d2   | word at near+6 = 0x7788
        move.l  (%a3),(0xffff00).l      | 0x55125a12
        move.l  %d2,(0xffff00).l        | 0x00007788
        move.w  #0,(0xffff04).l
near:   .long   0x11223344, 0x55667788
        .org    0x2000
tab:    .long   0x11223344, 0x55667788, 0x8899aabb, 0xccddeeff
