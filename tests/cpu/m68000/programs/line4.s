| Subroutines, register lists, TRAP and CHK on the sound CPU: a subroutine saves its
| registers with MOVEM, builds a frame with LINK, works, and restores everything; a TRAP
| and an out-of-bounds CHK enter handlers that return with RTE. Each result goes to the
| output port (a long at 0xffff00 prints, a write to 0xffff04 ends the run); only the
| instructions of the line-4 group and ORI are used.
        .text
        .org    0
        .long   0x00010000              | reset SSP
        .long   0x00000400              | reset PC
        .org    0x18
        .long   chk_handler             | vector 6: CHK
        .org    0x80
        .long   trap0                   | TRAP #0
        .org    0x400
start:  clr.l   %d0
        ori.l   #0x00001234,%d0
        clr.l   %d1
        ori.w   #0xfff0,%d1
        lea     0x3000.w,%a0
        jsr     work
        movem.l %d0,(0xffff00).l        | D0 and D1 come back unchanged
        movem.l %d1,(0xffff00).l
        movem.l 0x3000.w,%d2-%d3        | what the subroutine stored
        movem.l %d2,(0xffff00).l
        movem.l %d3,(0xffff00).l
        trap    #0
        movem.l %d4,(0xffff00).l        | set by the trap handler
        clr.l   %d5
        ori.w   #20,%d5
        chk.w   #10,%d5                 | 20 above 10: the CHK handler runs
        movem.l %d6,(0xffff00).l
        chk.w   #30,%d5                 | in bounds: nothing happens
        clr.l   %d7
        ori.b   #0x45,%d7
        nbcd    %d7                     | 100 - 45 - X(1) = 54, X and C set
        movem.l %d7,(0xffff00).l
        ori.w   #0x0000,(0xffff04).l

work:   movem.l %d0-%d1/%a0,-(%sp)
        link    %a6,#-4
        not.l   %d0                     | 0xffffedcb
        neg.w   %d1                     | 0x00000010, X set
        swap    %d1                     | 0x00100000
        movem.l %d0-%d1,(%a0)
        pea     (%a0)
        unlk    %a6
        movem.l (%sp)+,%d0-%d1/%a0
        rts

trap0:  clr.l   %d4
        ori.l   #0x0000beef,%d4
        rte

chk_handler:
        clr.l   %d6
        ori.l   #0x0000c0c0,%d6
        rte
