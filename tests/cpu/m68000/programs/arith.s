| AND, EXG, ABCD, MULU, MULS, ADD, ADDA, ADDX and the shifts and rotates on the sound CPU,
| with registers and memory loaded by ORI and ADDA. A long written to 0xffff00 prints (the
| port keeps it, so the second print is the sum of both); a write to 0xffff04 ends the run.
        .text
        .org    0
        .long   0x00010000              | reset SSP
        .long   0x00000400              | reset PC
        .org    0x400
        ori.l   #0x12345678,%d0
        ori.l   #0x0000ff0f,%d1
        and.l   %d1,%d0                 | d0 = 00005608
        ori.w   #0x00ff,%d2
        .word   0xc43c, 0x003c          | and.b #0x3c,%d2 (the assembler would make it ANDI): d2 = 0000003c
        exg     %d0,%d2                 | d0 = 0000003c, d2 = 00005608
        adda.l  #0x3000,%a0
        adda.w  #0x3100,%a1
        exg     %a0,%a1                 | a0 = 00003100, a1 = 00003000
        exg     %d2,%a1                 | d2 = 00003000, a1 = 00005608
        add.l   %d0,(%a0)               | (3100) = 0000003c
        and.w   %d1,2(%a0)              | (3102) = 003c & ff0f = 000c
        add.l   (%a0),%d0               | d0 = 3c + c = 00000048
        mulu.w  #0x1234,%d0             | d0 = 00051ea0
        muls.w  %d1,%d0                 | 0x1ea0 x -241: d0 = ffe32b60
        add.l   %d0,(0xffff00).l        | out ffe32b60
        ori.b   #0x47,%d3
        ori.b   #0x38,%d4
        abcd    %d4,%d3                 | d3 = 85, X clear
        adda.w  #0x3204,%a2
        ori.b   #0x99,(0x3203).w
        ori.b   #0x01,(0x30ff).w
        abcd    -(%a0),-(%a2)           | (3203) = 01 + 99 = 00, X set; a0 = 30ff, a2 = 3203
        addx.l  %d1,%d5                 | d5 = ff0f + X = 0000ff10
        ori.b   #0x40,(0x3202).w
        ori.b   #0x02,(0x3201).w
        addx.b  -(%a2),-(%a2)           | (3201) = 02 + 40 = 42, a2 = 3201
        add.b   %d3,%d5                 | d5 = 0000ff95
        adda.l  %d5,%a3                 | a3 = 0000ff95
        adda.w  %d1,%a3                 | a3 = ff95 + ffffff0f = 0000fea4
        asl.l   #4,%d1                  | d1 = 000ff0f0
        asr.w   #2,%d1                  | d1 = 000ffc3c
        lsr.b   #3,%d1                  | d1 = 000ffc07, X set
        roxl.w  #1,%d1                  | d1 = 000ff80f, X set
        rol.l   #8,%d1                  | d1 = 0ff80f00
        ror.w   #4,%d1                  | d1 = 0ff800f0
        roxr.b  #1,%d1                  | d1 = 0ff800f8, X clear
        lsl.l   #8,%d1                  | d1 = f800f800, X set
        ori.b   #0x41,%d6
        lsr.l   %d6,%d1                 | a count of 65 is one step: d1 = 7c007c00
        rol.b   %d6,%d4                 | d4 = 00000070
        asl.w   %d7,%d4                 | a count of 0: d4 unchanged
        adda.w  #0x3102,%a4
        lsl.w   (%a4)                   | (3102) = 0018
        asr.w   (%a4)+                  | (3102) = 000c, a4 = 3104
        asl.w   -(%a4)                  | (3102) = 0018, a4 = 3102
        ror.w   (%a4)                   | (3102) = 000c
        ori.w   #0x8001,(0x3104).w
        rol.w   2(%a4)                  | (3104) = 0003
        lsr.w   (0x3102).w              | (3102) = 0006
        roxr.w  (0x3102).l              | (3102) = 0003
        roxl.w  (0,%a4,%d7.w)           | (3102) = 0006
        add.l   %d1,(0xffff00).l        | out ffe32b60 + 7c007c00 = 7be3a760
        add.l   (0x3100).l,%d7          | d7 = 00000006
        ori.w   #0x0000,(0xffff04).l
        .word   0x4afc                  | never reached
