| Costly guests for the main CPU (68EC020): small programs a hostile save state could carry in
| work RAM. The tests put this image into a state of the reference set's busy mode at GUEST_BASE,
| give the CPU a vector table in work RAM (at VECTORS, a copy of the program ROM's with the two
| frame interrupts, levels 2 and 3, leading to the chosen entry) and load the state into a fresh
| board. The next vertical blank then enters the guest in supervisor state with the interrupt mask
| at 2; a guest that leaves the mask there, or lowers it, is entered again at each later one unless
| it puts its own handler in the table first.
|
| Every guest adds 1 to the long at PASSES on each pass of its loop, so a test can see that it runs.
| What the guests do, one entry each:
|   rewrite_video      charset, text, playfield, palette and pixel-layer RAM rewritten whole,
|                      over and over, each pass with another value
|   rewrite_all_video  the same, and sprite RAM, line RAM and both control blocks with them
|   reset_sound_cpu    the sound CPU's reset asserted and released, over and over
|   flush_cache        the instruction cache on and cleared by MOVEC, over and over
|   trap_loop          TRAP #0, whose handler returns at once, over and over
|   trace_loop         trace on every instruction, the handler returning at once
|   toggle_eeprom      the EEPROM's select, clock and data pins driven through port 4, over and over
|   many_sprites       1,024 full-size (16 x 16) sprites across the screen, written each pass
|   looping_chain      a chain of sprite entries that jump round in a circle, none drawn
|   flip_each_frame    the vertical blank's handler turns flip screen over, every frame
|   one_word_a_frame   the vertical blank's handler rewrites one word of the character RAM and
|                      one of the pixel layer, every frame
|   run_from_line_ram  its loop copied into line RAM and run from there, where every fetch goes
|                      through the board's map
|   blend_each_line    the vertical blank's handler gives every line a blend word of its own,
|                      other ones each frame, so no two lines share their blend settings

#include "guest_marks.h"

#define GUEST_BASE      0x410000            /* where the image is linked and put */
#define VECTORS         GUEST_MAIN_VECTORS
#define PASSES          GUEST_MAIN_PASSES
#define WORK_RAM        0x400000
#define PALETTE         0x440000
#define PORT_EEPROM     0x4a0013            /* byte: port 4's low byte; bits 2-4 data, clock, select */
#define SPRITE_RAM      0x600000
#define PLAYFIELD_RAM   0x610000
#define TEXT_RAM        0x61c000
#define CHARSET_RAM     0x61e000
#define LINE_RAM        0x620000
#define BLEND_WORD      (LINE_RAM + 0x6200)
#define EN_BLEND        (LINE_RAM + 0x0400)
#define PIXEL_RAM       0x630000
#define CONTROL_0       0x660000
#define SOUND_HOLD      0xc80100            /* any write asserts the sound CPU's reset */
#define SOUND_RELEASE   0xc80000            /* any write releases it */

#define VECTOR_TRACE    9
#define VECTOR_LEVEL_2  GUEST_VECTOR_LEVEL_2
#define VECTOR_LEVEL_3  GUEST_VECTOR_LEVEL_3
#define VECTOR_TRAP_0   32

        .text
        .globl  _start
_start:

| Fills the areas of the table from a0 up to a2 (address, longs) with d0, then adds 0x01010101
| to d0. Uses d1 and a1.
fill_areas:
1:      cmp.l   %a2,%a0
        bcc.s   3f
        move.l  (%a0)+,%a1
        move.l  (%a0)+,%d1
        subq.l  #1,%d1
2:      move.l  %d0,(%a1)+
        dbra    %d1,2b
        bra.s   1b
3:      add.l   #0x01010101,%d0
        rts

| The areas the graphics are made from (whatever is written there must be drawn again), which
| rewrite_video fills, then the other video RAMs, which rewrite_all_video fills with them.
graphics_areas:
        .long   CHARSET_RAM, 0x2000 / 4
        .long   TEXT_RAM, 0x2000 / 4
        .long   PLAYFIELD_RAM, 0xc000 / 4
        .long   PALETTE, 0x8000 / 4
        .long   PIXEL_RAM, 0x10000 / 4
graphics_areas_end:
        .long   SPRITE_RAM, 0x10000 / 4
        .long   LINE_RAM, 0x10000 / 4
        .long   CONTROL_0, 0x20 / 4
every_area_end:

        .globl  rewrite_video
rewrite_video:
        move.w  #0x2700,%sr
        moveq   #0,%d0
        lea     graphics_areas_end,%a2
1:      lea     graphics_areas,%a0
        bsr     fill_areas
        addq.l  #1,PASSES
        bra.s   1b

        .globl  rewrite_all_video
rewrite_all_video:
        move.w  #0x2700,%sr
        moveq   #0,%d0
        lea     every_area_end,%a2
1:      lea     graphics_areas,%a0
        bsr     fill_areas
        addq.l  #1,PASSES
        bra.s   1b

        .globl  reset_sound_cpu
reset_sound_cpu:
        move.w  #0x2700,%sr
1:      move.l  %d0,SOUND_HOLD
        move.l  %d0,SOUND_RELEASE
        addq.l  #1,PASSES
        bra.s   1b

        .globl  flush_cache
flush_cache:
        move.w  #0x2700,%sr
        moveq   #9,%d0                      | cache on, and clear it
1:      movec   %d0,%cacr
        addq.l  #1,PASSES
        bra.s   1b

return_at_once:
        rte

        .globl  trap_loop
trap_loop:
        move.w  #0x2700,%sr
        move.l  #return_at_once,VECTORS + 4 * VECTOR_TRAP_0
1:      trap    #0
        addq.l  #1,PASSES
        bra.s   1b

| The trace bit is set by an RTE from a frame whose status word holds it: every instruction
| after it traps, and the handler's RTE returns with the bit set again.
        .globl  trace_loop
trace_loop:
        move.w  #0x2700,%sr
        move.l  #return_at_once,VECTORS + 4 * VECTOR_TRACE
        move.w  #0x0000,-(%sp)              | format 0, vector 0
        move.l  #1f,-(%sp)                  | the PC
        move.w  #0xa700,-(%sp)              | trace, supervisor, mask 7
        rte
1:      addq.l  #1,PASSES
        nop
        bra.s   1b

| Each pass raises and lowers every pin in turn: select, clock, data.
        .globl  toggle_eeprom
toggle_eeprom:
        move.w  #0x2700,%sr
        moveq   #0,%d0
1:      move.b  #0x10,PORT_EEPROM
        move.b  #0x18,PORT_EEPROM
        move.b  #0x1c,PORT_EEPROM
        move.b  #0x14,PORT_EEPROM
        move.b  #0x1c,PORT_EEPROM
        move.b  #0x00,PORT_EEPROM
        addq.l  #1,PASSES
        bra.s   1b

| Entries 0-1023 of bank 0: entry i a 16 x 16 piece (zoom 0) of code 1 + i at x = 46 + 10 (i
| mod 32), y = 31 + 7 (i div 32), absolute, colour i & 0xff (its groups 0-3 by bits 6-7). Entry 0
| is also the walk's control entry (word 3 bit 15), which leaves flip screen and the extra planes
| off.
        .globl  many_sprites
many_sprites:
        move.w  #0x2700,%sr
1:      lea     SPRITE_RAM,%a0
        moveq   #0,%d1
2:      move.w  %d1,%d0
        addq.w  #1,%d0
        move.w  %d0,(%a0)+                  | code
        clr.w   (%a0)+                      | zoom: full size
        move.w  %d1,%d0
        and.w   #31,%d0
        mulu.w  #10,%d0
        add.w   #46,%d0
        or.w    #0x8000,%d0
        move.w  %d0,(%a0)+                  | x, absolute
        move.w  %d1,%d0
        lsr.w   #5,%d0
        mulu.w  #7,%d0
        add.w   #31,%d0
        tst.w   %d1
        bne.s   3f
        or.w    #0x8000,%d0                 | entry 0: control
3:      move.w  %d0,(%a0)+                  | y
        move.w  %d1,%d0
        and.w   #0xff,%d0
        move.w  %d0,(%a0)+                  | colour
        clr.w   (%a0)+
        clr.l   (%a0)+
        addq.w  #1,%d1
        cmp.w   #1024,%d1
        bcs.s   2b
        addq.l  #1,PASSES
        bra.s   1b

| Entries 0-3 jump to the next and entry 3 back to entry 0; none has a code, so the walk draws
| nothing however often it goes round.
        .globl  looping_chain
looping_chain:
        move.w  #0x2700,%sr
        lea     SPRITE_RAM,%a0
        moveq   #4 - 1,%d1
        moveq   #1,%d2
1:      clr.l   (%a0)+                      | code 0, zoom 0
        clr.l   (%a0)+                      | x, y
        clr.l   (%a0)+                      | colour, word 5
        move.w  %d2,%d0
        and.w   #3,%d0
        or.w    #0x8000,%d0
        move.w  %d0,(%a0)+                  | jump to entry (i + 1) mod 4
        clr.w   (%a0)+
        addq.w  #1,%d2
        dbra    %d1,1b
2:      addq.l  #1,PASSES
        bra.s   2b

| Sprite entry 0 is the walk's control entry; its word 5 bit 13 is flip screen.
flip_handler:
        eor.w   #0x2000,SPRITE_RAM + 10
        rte

        .globl  flip_each_frame
flip_each_frame:
        move.w  #0x2700,%sr
        move.w  #0x8000,SPRITE_RAM + 6
        move.l  #flip_handler,VECTORS + 4 * VECTOR_LEVEL_2
        move.l  #return_at_once,VECTORS + 4 * VECTOR_LEVEL_3
        move.w  #0x2000,%sr
1:      addq.l  #1,PASSES
        bra.s   1b

| Character 1's first word and the pixel layer's element 5's first word, turned over.
one_word_handler:
        not.w   CHARSET_RAM + 32
        not.w   PIXEL_RAM + 5 * 32
        rte

        .globl  one_word_a_frame
one_word_a_frame:
        move.w  #0x2700,%sr
        move.l  #one_word_handler,VECTORS + 4 * VECTOR_LEVEL_2
        move.l  #return_at_once,VECTORS + 4 * VECTOR_LEVEL_3
        move.w  #0x2000,%sr
1:      addq.l  #1,PASSES
        bra.s   1b

| The loop below, copied to the end of line RAM (the lines' areas there are not used).
        .globl  run_from_line_ram
run_from_line_ram:
        move.w  #0x2700,%sr
        lea     line_ram_loop,%a0
        lea     LINE_RAM + 0xff00,%a1
        moveq   #(line_ram_loop_end - line_ram_loop) / 2 - 1,%d0
1:      move.w  (%a0)+,(%a1)+
        dbra    %d0,1b
        jmp     LINE_RAM + 0xff00

line_ram_loop:
        moveq   #0,%d1
1:      addq.l  #1,%d1
        add.l   %d1,%d2
        addq.l  #1,PASSES
        bra.s   1b
line_ram_loop_end:

| Line u's blend word: 0x0111 u + 0x0203 f for the handler's f-th frame (d7 counts them).
blend_handler:
        movem.l %d0-%d1/%a0,-(%sp)
        addq.w  #1,%d7
        move.w  %d7,%d0
        mulu.w  #0x0203,%d0
        lea     BLEND_WORD,%a0
        move.w  #256 - 1,%d1
1:      move.w  %d0,(%a0)+
        add.w   #0x0111,%d0
        dbra    %d1,1b
        movem.l (%sp)+,%d0-%d1/%a0
        rte

        .globl  blend_each_line
blend_each_line:
        move.w  #0x2700,%sr
        lea     EN_BLEND,%a0                | the blend word's enable bit on every line
        move.w  #256 - 1,%d1
1:      or.w    #0x0002,(%a0)+
        dbra    %d1,1b
        moveq   #0,%d7
        move.l  #blend_handler,VECTORS + 4 * VECTOR_LEVEL_2
        move.l  #return_at_once,VECTORS + 4 * VECTOR_LEVEL_3
        move.w  #0x2000,%sr
2:      addq.l  #1,PASSES
        bra.s   2b
