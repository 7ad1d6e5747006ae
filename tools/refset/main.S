| The reference set's main-CPU program (68EC020), linked at address 0 and split over the four
| program ROMs one byte lane each. It shows that the board runs: it releases the sound CPU, counts
| both vertical-blank interrupts, and on every pass of its loop writes a counter and fixed patterns
| into work RAM and the palette, then waits for the next vertical blank.
|
| Work RAM (0x400000-0x41ffff):
|   0x400000  long  level-2 (vertical blank) interrupts taken
|   0x400004  long  level-3 interrupts taken (10,000 cycles after each vertical blank)
|   0x400008  long  passes of the main loop
|   0x40000c  long  0, or the vector offset of an unexpected exception (the program then stops)
|   0x400010  long  0x49435246 ("ICRF") once start-up is done
|   0x400100  64 longs, long i = i * 0x01010101 + 0x80402010
| Palette RAM (0x440000): 256 longs, long i = i * 0x00010101 (a grey ramp)

#define WORK_RAM        0x400000
#define VBLANK_COUNT    (WORK_RAM + 0x00)
#define IRQ3_COUNT      (WORK_RAM + 0x04)
#define LOOP_COUNT      (WORK_RAM + 0x08)
#define FAULT           (WORK_RAM + 0x0c)
#define SIGNATURE       (WORK_RAM + 0x10)
#define PATTERN         (WORK_RAM + 0x100)
#define STACK_TOP       0x420000            /* the first push lands at 0x41fffc */
#define PALETTE         0x440000
#define SOUND_RELEASE   0xc80000            /* any write lets the sound CPU run from its vectors */

        .text
        .globl  _start
_start:
vectors:
        .long   STACK_TOP                   | 0: initial stack pointer
        .long   reset                       | 1: initial program counter
        .rept   24
        .long   unexpected                  | 2-25: errors, traps of the CPU, spurious, level 1
        .endr
        .long   vblank                      | 26: level 2 autovector
        .long   irq3                        | 27: level 3 autovector
        .rept   256 - 28
        .long   unexpected                  | 28-255: levels 4-7, TRAPs, user vectors
        .endr

reset:
        move.w  #0x2700,%sr
        lea     WORK_RAM,%a0
        moveq   #(0x100 / 4) - 1,%d0
1:      clr.l   (%a0)+
        dbra    %d0,1b
        move.l  #0x49435246,SIGNATURE
        move.l  #0,SOUND_RELEASE
        move.w  #0x2000,%sr                 | take every interrupt level

main_loop:
        addq.l  #1,LOOP_COUNT

        lea     PALETTE,%a0
        moveq   #0,%d0
        move.w  #256 - 1,%d1
2:      move.l  %d0,(%a0)+
        add.l   #0x00010101,%d0
        dbra    %d1,2b

        lea     PATTERN,%a0
        move.l  #0x80402010,%d0
        moveq   #64 - 1,%d1
3:      move.l  %d0,(%a0)+
        add.l   #0x01010101,%d0
        dbra    %d1,3b

        move.l  VBLANK_COUNT,%d2
4:      cmp.l   VBLANK_COUNT,%d2
        beq.s   4b
        bra.s   main_loop

vblank:
        addq.l  #1,VBLANK_COUNT
        rte

irq3:
        addq.l  #1,IRQ3_COUNT
        rte

| The frame's format word holds the vector offset in its low 12 bits.
unexpected:
        move.w  #0x2700,%sr
        move.w  6(%sp),%d0
        and.l   #0x0fff,%d0
        move.l  %d0,FAULT
5:      bra.s   5b
