| ANDI, SUBI, ADDI, EORI, CMPI, the bit operations and MOVEP on the sound CPU. Results
| stay in registers (MOVEP gathers memory bytes back into them); a MOVEP whose second byte
| goes to the exit port ends the run without touching the flags, so SR shows the last CMPI.
        .text
        .org    0
        .long   0x00010000              | reset SSP
        .long   0x00000400              | reset PC
        .org    0x400
        | Data registers
        ori.l   #0x12345678,%d0         | D0 = 12345678
        andi.l  #0xff00ff00,%d0         | D0 = 12005600
        eori.w  #0xffff,%d0             | D0 = 1200A9FF
        addi.b  #0x01,%d0               | D0 = 1200A900, carry
        subi.w  #0x0001,%d0             | D0 = 1200A8FF
        addi.l  #0x00ffff01,%d0         | D0 = 1300A800, the low word's carry goes up
        subi.l  #0x13000000,%d0         | D0 = 0000A800
        | Memory at 0xff00, 256 below the stack pointer
        ori.l   #0x80000001,-256(%sp)   | 80000001
        addi.l  #0x7fffffff,(0xff00).l  | 00000000, X set
        subi.w  #1,-254(%sp)            | 0000FFFF, X set by the borrow
        eori.b  #0x5a,(0xff01).l        | 005AFFFF
        andi.w  #0x0ff0,-254(%sp)       | 005A0FF0
        cmpi.l  #0x005a0ff0,-256(%sp)
        cmpi.b  #0x5a,(0xff01).l
        cmpi.w  #0x0ff0,-254(%sp)
        movep.l -255(%sp),%d1           | bytes ff01 ff03 ff05 ff07: D1 = 5AF00000
        movep.l %d0,-240(%sp)           | D0's bytes to ff10 ff12 ff14 ff16
        movep.w -236(%sp),%d2           | ff14 ff16: D2 = 0000A800
        | Bit number in a register
        ori.b   #35,%d3                 | 35 counts as 3 on a register
        bset    %d3,%d4                 | D4 = 00000008
        eori.b  #0x30,%d3               | D3 = 13: bit 19, in the high word
        bset    %d3,%d4                 | D4 = 00080008
        bchg    %d3,%d0                 | D0 = 0008A800
        bclr    %d3,%d4                 | D4 = 00000008
        btst    %d3,%d4
        bset    %d3,(0xff01).l          | bit 3 of 5A is already set
        bchg    %d3,-255(%sp)           | 5A becomes 52
        bclr    %d3,(0xff03).l          | bit 3 of F0 is already clear
        btst    %d3,#0x08
        | Bit number in an immediate word
        bset    #31,%d5                 | D5 = 80000000
        bchg    #0,%d5                  | D5 = 80000001
        bclr    #31,%d5                 | D5 = 00000001
        btst    #0,%d5
        bset    #7,-(%sp)               | A7 steps by 2: the byte at FFFE becomes 80
        bchg    #6,(%sp)                | C0
        btst    #6,(%sp)+               | A7 back at 10000
        bclr    #7,-2(%sp)              | 40
        movep.w -2(%sp),%d6             | FFFE and 10000: D6 = 00004000
        movep.w -255(%sp),%d7           | FF01 and FF03: D7 = 000052F0
        andi.w  #0xfeff,%sr             | mask 6
        cmpi.l  #0x0008a800,%d0         | equal: Z, X kept from the SUBI
        movep.w %d2,-254(%a0)           | A0 = 0: FFFF02, then the exit port FFFF04 gets 00
        .word   0x4afc                  | never reached
