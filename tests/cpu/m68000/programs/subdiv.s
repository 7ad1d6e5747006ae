| Subtraction, decimal subtraction and division on the sound CPU: a 64-bit subtraction in
| registers and a 96-bit one in memory with SUBX, a four-digit decimal subtraction with
| SBCD, DIVU and DIVS with remainders and an overflow, then a divide by zero caught by its
| handler, which prints the return address it was given and ends the run.
| Values are printed through the output port (a long at 0xffff00); D7 keeps the last value
| printed, so that one EOR turns the port into the next one.
        .macro  print   src
        sub.l   %d6,%d6
        or.l    \src,%d6
        eor.l   %d7,%d6
        eor.l   %d6,(0xffff00).l
        eor.l   %d6,%d7
        .endm

        .equ    minuend, 0x1000         | three longs each
        .equ    subtrahend, 0x1010
        .equ    bcd_big, 0x1020         | two bytes each
        .equ    bcd_small, 0x1030

        .text
        .org    0
        .long   0x00010000              | reset SSP
        .long   0x00000400              | reset PC
        .org    0x14
        .long   zero_divide             | vector 5, divide by zero

        .org    0x400
| 0x00000001_00000000 - 0x00000000_00000001, the low longs first, then the high ones less
| the borrow that the low subtraction left in X.
        or.l    #1,%d0
        or.l    #1,%d3
        sub.l   %d3,%d1
        subx.l  %d2,%d0
        print   %d0                     | 0x00000000
        print   %d1                     | 0xFFFFFFFF

| 2^64 - 1 in three longs of memory, lowest-addressed long the most significant.
        suba.l  #-(minuend + 12),%a0
        suba.l  #-(subtrahend + 12),%a1
        sub.l   %d6,%d6                 | X clear, Z set
        subx.l  -(%a1),-(%a0)
        subx.l  -(%a1),-(%a0)
        subx.l  -(%a1),-(%a0)
        print   (minuend).l             | 0x00000000
        print   (minuend + 4).l         | 0xFFFFFFFF
        print   (minuend + 8).l         | 0xFFFFFFFF

| Decimal: 42 - 17 in registers, 1000 - 1 in memory (two bytes of two digits each).
        or.b    #0x42,%d2
        sub.l   %d3,%d3
        or.b    #0x17,%d3
        sbcd    %d3,%d2
        print   %d2                     | 0x00000025
        suba.l  #-(bcd_big + 2),%a2
        suba.l  #-(bcd_small + 2),%a3
        sub.l   %d6,%d6
        sbcd    -(%a3),-(%a2)
        sbcd    -(%a3),-(%a2)
        print   (bcd_big - 2).l         | 0x00000999

| 100000 / 3 and -100 / 7: remainder in the high word, quotient in the low word;
| 65536 / 1 does not fit a signed word, so D1 stays as it was.
        or.l    #100000,%d4
        divu    #3,%d4
        print   %d4                     | 0x00018235
        or.l    #-100,%d5
        divs    #7,%d5
        print   %d5                     | 0xFFFEFFF2
        sub.l   %d1,%d1
        or.l    #0x10000,%d1
        divs    #1,%d1
        print   %d1                     | 0x00010000

| A zero divisor: the handler prints the return address from the frame and ends the run.
        sub.l   %d6,%d6
        divu    %d6,%d4
after_divide:
        .word   0x4afc                  | never reached

zero_divide:
        print   2(%a7)                  | after_divide
        ori.w   #0x0000,(0xffff04).l

        .org    minuend
        .long   0x00000001, 0x00000000, 0x00000000
        .org    subtrahend
        .long   0x00000000, 0x00000000, 0x00000001
        .org    bcd_big
        .byte   0x10, 0x00
        .org    bcd_small
        .byte   0x00, 0x01
