| Loops, subroutine calls and branches on the sound CPU: ADDQ, SUBQ, Scc, DBcc, Bcc, BRA,
| BSR and MOVEQ. A long written at 0xffff00 prints; a write to 0xffff04 ends the run. The
| reset stack pointer is the output port itself, so a BSR made there prints the return
| address it pushes.
        .text
        .org    0
        .long   0x00ffff04              | reset SSP
        .long   0x00000400              | reset PC
        .org    0x400

| A counted loop that prints 1, 2, 3.
        moveq   #2,%d0
1:      addq.l  #1,(0xffff00).l
        dbf     %d0,1b

| Nested counted loops: 3 outer passes of 4 inner ones.
        moveq   #0,%d1
        moveq   #2,%d2
2:      moveq   #3,%d0
3:      addq.w  #1,%d1
        dbf     %d0,3b
        dbf     %d2,2b

| DBEQ: counts D3 down until it is zero, the counter D0 allowing up to 101 passes.
        moveq   #100,%d0
        moveq   #5,%d3
4:      subq.l  #1,%d3
        dbeq    %d0,4b

| Nested calls. The first pushes at the port and prints; the second pushes below it; both
| are dropped and a third call prints again.
        bsr.w   sub1
        .word   0x4afc
sub1:   bsr.s   sub2
        .word   0x4afc
sub2:   addq.l  #8,%sp
        bsr.s   sub3
        .word   0x4afc
sub3:   addq.l  #4,%sp

| Every condition, in both displacement sizes, once with flags that make it hold and once
| with flags that make it fail. A branch taken when it should be sets bit k (byte form) or
| k + 16 (word form) of D5; a fall-through when it should sets the same bit of D4; any
| other outcome sets a bit of D6. MOVEQ #1 clears N, Z, V and C before each ORI to CCR.
        .macro  try cc, size, flags, bit, iftaken, iffalls
        moveq   #1,%d7
        ori     #\flags,%ccr
        b\cc\().\size 5f
        ori.l   #(1 << \bit),\iffalls
        bra.w   6f
5:      ori.l   #(1 << \bit),\iftaken
6:
        .endm

        .macro  cond cc, bit, yes, no
        try     \cc, s, \yes, \bit, %d5, %d6
        try     \cc, w, \yes, (\bit + 16), %d5, %d6
        try     \cc, s, \no, \bit, %d6, %d4
        try     \cc, w, \no, (\bit + 16), %d6, %d4
        .endm

        cond    hi, 2, 0x00, 0x01
        cond    ls, 3, 0x04, 0x00
        cond    cc, 4, 0x00, 0x01
        cond    cs, 5, 0x01, 0x00
        cond    ne, 6, 0x00, 0x04
        cond    eq, 7, 0x04, 0x00
        cond    vc, 8, 0x00, 0x02
        cond    vs, 9, 0x02, 0x00
        cond    pl, 10, 0x00, 0x08
        cond    mi, 11, 0x08, 0x00
        cond    ge, 12, 0x0a, 0x08
        cond    lt, 13, 0x02, 0x00
        cond    gt, 14, 0x0a, 0x04
        cond    le, 15, 0x04, 0x0a

| Scc: D3 is 0 here; SEQ with Z set writes 0xff into its low byte.
        moveq   #1,%d7
        ori     #0x04,%ccr
        seq     %d3
        moveq   #-128,%d7
        ori.w   #0x0000,(0xffff04).l
        .word   0x4afc                  | never reached
