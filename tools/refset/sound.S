| The reference set's sound-CPU program (plain 68000), linked at 0xc00000 where the sound CPU sees
| its program ROM, and split over the two sound ROMs (high bytes, low bytes). The board copies its
| first eight bytes, the reset vectors, into sound RAM; the main program releases the CPU.
|
| Sound RAM (0x000000-0x00ffff):
|   0x001000  long  the loop counter, incremented and stored on every pass
|   0x001004  long  0x534e4421 ("SND!") once start-up is done
| Shared RAM: byte 0 (0x140000 here, 0xc00000 for the main CPU) holds the counter's low byte.

#define STACK_TOP       0x010000            /* the first push lands at 0x00fffc */
#define COUNTER         0x001000
#define SIGNATURE       0x001004
#define SHARED_BYTE0    0x140000

        .text
        .globl  _start
_start:
        .long   STACK_TOP                   | 0: initial stack pointer
        .long   reset                       | 1: initial program counter

reset:
        move.w  #0x2700,%sr
        lea     STACK_TOP,%sp
        moveq   #0,%d0
        move.l  %d0,COUNTER
        move.l  #0x534e4421,SIGNATURE
loop:
        addq.l  #1,%d0
        move.l  %d0,COUNTER
        move.b  %d0,SHARED_BYTE0
        bra.s   loop
