| The reference set's main-CPU program (68EC020), linked at address 0 and split over the four
| program ROMs one byte lane each. It has two modes, chosen at power-on by the test switch ("Service
| Mode (Test)"): released, the light mode; held, the busy mode.
|
| The light mode shows that the board runs: it releases the sound CPU, counts both vertical-blank
| interrupts, and on every pass of its loop writes a counter and fixed patterns into work RAM and
| the palette, sends the sound driver its commands when their frames come, then waits for the next
| vertical blank, which is most of the frame.
|
| The busy mode keeps the main CPU working as a game does, most of every frame (about 88 % of its
| cycles outside the wait for the vertical blank), and draws as much as a game: each frame it moves
| 224 objects bouncing about the screen, sorts them into drawing order by their hit boxes (an
| insertion sort from the last frame's order), finds every pair whose hit boxes overlap, writes a
| zoomed sprite for each object, fills line RAM's scroll, zoom, clip, blend and layer tables for
| every line, shows the pair count in the text layer and sends the sound commands; then it waits.
| Before it releases the sound CPU it writes 0x42 to shared-RAM byte 5 so that the driver knows the
| mode; the light mode leaves that byte at 0. Where the formulas are: busy_setup, advance_objects,
| move_objects and build_lines.
|
| Work RAM (0x400000-0x41ffff):
|   0x400000  long  level-2 (vertical blank) interrupts taken
|   0x400004  long  level-3 interrupts taken (10,000 cycles after each vertical blank)
|   0x400008  long  passes of the main loop
|   0x40000c  long  0, or the vector offset of an unexpected exception (the program then stops)
|   0x400010  long  0x49435246 ("ICRF") once start-up is done
|   0x400014  long  the number of sound commands sent
|   0x400018  long  busy mode: 0x42555359 ("BUSY"); 0 in the light mode
|   0x40001c  long  busy mode: t, the vertical-blank count its last pass worked for
|   0x400020  long  busy mode: pairs of objects whose hit boxes overlapped in that pass
|   0x400024  long  busy mode: passes whose work ran past the next vertical blank
|   0x400100  light mode: 64 longs, long i = i * 0x01010101 + 0x80402010
|   0x401000  busy mode: 224 object records of 32 bytes: words hit box top, index (the two make
|             the sort key), x, width, height, zoom (y << 8 | x), y, hit box bottom, left, right,
|             code, colour (with the flips), place on the x path, place on the y path
|   0x403000  busy mode: the drawing order, record offsets (words)
|   0x405c00  busy mode: 0xff for each place in the drawing order whose object is hit, else 0
| Shared RAM (0xc00000): byte 0 the sound command, byte 1 its argument (see sound.S); the driver
|   clears byte 0 when it has taken the command. The commands: "play" at vertical blank 60,
|   "volume" -6 dB at 240, "stop" at 420, in both modes. Byte 5: 0x42 in the busy mode.
| Palette RAM (0x440000): 256 longs, long i = i * 0x00010101 (a grey ramp); entries 256-8191 hold
|   groups of 16 colours, each group one hue brightening with the pen
|
| The light mode's picture: at start-up it fills the four playfields, the character set, a text
| frame and the pixel layer, and sets up line RAM (one map row a line for every playfield, layer
| controls, blend and sprite words); every frame it scrolls the playfields, moves a per-line
| scroll wave and two clip windows, and moves 24 zoomed sprites. Line by line, front to back:
|   text layer     priority 6, two rows of characters; the pixel layer instead on lines 40-80
|   playfield 1    priority 3, lines 170-239 only, x zoom growing down the lines
|   playfield 2    priority 2, blended through pair A inside the moving window of clip plane 1
|   playfield 3    priority 1, inside the moving window of clip plane 0, a per-line scroll wave
|   playfield 4    priority 0, opaque, scrolling one pixel a frame
|   sprites        groups 0-3 at priorities 1, 3, 5, 7; group 1 blends through pair A
|
| The busy mode's picture starts from the same set-up; every frame every playfield gets its own
| scroll wave and x zoom on each line and a y zoom, the clip windows and the blend word move line
| by line, and the sprites are the objects'. Line by line, front to back:
|   text layer     priority 6, the light mode's two rows with the pair count in row 6; no pixel layer
|   playfield 1    priority 3, on a band of 40 lines in every 128 that moves up a line a frame
|   playfield 2    priority 2, blended through pair A inside the moving window of clip plane 1
|   playfield 3    priority 1, inside the moving window of clip plane 0
|   playfield 4    priority 0
|   sprites        224, one for each object, groups 0-3 at priorities 1, 3, 5, 7; group 1 blends
|                  through pair A

#include "main_marks.h"

#define WORK_RAM        REFSET_WORK_RAM
#define VBLANK_COUNT    (WORK_RAM + 0x00)
#define IRQ3_COUNT      (WORK_RAM + 0x04)
#define LOOP_COUNT      REFSET_LOOP_COUNT
#define FAULT           (WORK_RAM + 0x0c)
#define SIGNATURE       (WORK_RAM + 0x10)
#define COMMANDS_SENT   REFSET_COMMANDS_SENT
#define BUSY_MODE       REFSET_BUSY_MODE
#define BUSY_FRAME      (WORK_RAM + 0x1c)
#define PAIRS           (WORK_RAM + 0x20)
#define OVERRUNS        (WORK_RAM + 0x24)
#define ZOOM_Y          (WORK_RAM + 0x28)   /* 4 words */
#define ZOOM_LOW        (WORK_RAM + 0x30)   /* 4 words */
#define LAST_FRAME      (WORK_RAM + 0x38)
#define PATTERN         (WORK_RAM + 0x100)
#define OBJECTS         0x401000
#define ORDER           0x403000
#define PARAMS          0x403400
#define BOXES           0x405400
#define HITS            0x405c00
#define SCROLL_WAVE     0x405d00
#define SIZES           0x405f00
#define OBJECT_COUNT    224
#define OBJECT_SIZE     32
#define PARAM_SIZE      32
#define RANDOM_SEED     0x2024
#define STACK_TOP       0x420000            /* the first push lands at 0x41fffc */
#define PALETTE         0x440000
#define PORT_STATUS     0x4a0000            /* byte: port 0's status byte; bit 1 reads 0 while the test switch is held */
#define SHARED          0xc00000
#define SOUND_COMMAND   (SHARED + 0)
#define SOUND_ARGUMENT  (SHARED + 1)
#define SOUND_MODE      (SHARED + 5)        /* 0x42 in the busy mode */
#define SOUND_RELEASE   0xc80000            /* any write lets the sound CPU run from its vectors */
#define SPRITE_RAM      0x600000
#define PLAYFIELD_RAM   0x610000
#define TEXT_RAM        0x61c000
#define CHARSET_RAM     0x61e000
#define LINE_RAM        0x620000
#define PIXEL_RAM       0x630000
#define CONTROL_0       0x660000
#define CONTROL_1       0x660010

| Line RAM: enable words and areas, one word a line.
#define EN_PLANES       (LINE_RAM + 0x0200)
#define EN_BLEND        (LINE_RAM + 0x0400)
#define EN_LAYER4       (LINE_RAM + 0x0600)
#define EN_ZOOM         (LINE_RAM + 0x0800)
#define EN_SCROLL       (LINE_RAM + 0x0c00)
#define EN_CONTROL      (LINE_RAM + 0x0e00)
#define PLANE_0         (LINE_RAM + 0x5000)
#define PLANE_1         (LINE_RAM + 0x5200)
#define SPRITE_BLEND    (LINE_RAM + 0x6000)
#define BLEND_WORD      (LINE_RAM + 0x6200)
#define TEXT_CONTROL    (LINE_RAM + 0x7200)
#define SPRITE_PRIO     (LINE_RAM + 0x7600)
#define ZOOM_1          (LINE_RAM + 0x8000)
#define SCROLL_1        (LINE_RAM + 0xa000)
#define SCROLL_3        (LINE_RAM + 0xa400)
#define CONTROL_PF1     (LINE_RAM + 0xb000)
#define CONTROL_PF2     (LINE_RAM + 0xb200)
#define CONTROL_PF3     (LINE_RAM + 0xb400)
#define CONTROL_PF4     (LINE_RAM + 0xb600)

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
        bra.w   power_on                    | picks the mode; the light one goes on below
light_reset:
        lea     WORK_RAM,%a0
        moveq   #(0x100 / 4) - 1,%d0
1:      clr.l   (%a0)+
        dbra    %d0,1b
        bsr     setup_scene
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

        bsr     animate
        bsr     send_sound_command

        move.l  VBLANK_COUNT,%d2
light_wait:
4:      cmp.l   VBLANK_COUNT,%d2
        beq.s   4b
light_wait_end:
        bra.s   main_loop

vblank:
        addq.l  #1,VBLANK_COUNT
        rte

| Fills d1 + 1 words from a0 on with d0, a word every 2 bytes (one line RAM area).
fill_words:
1:      move.w  %d0,(%a0)+
        dbra    %d1,1b
        rts

setup_scene:
        | Colours 256-8191: a hue per group of 16, brighter with every pen.
        lea     PALETTE + 256 * 4,%a0
        move.l  #0x00304050,%d3             | the group's base colour
        move.w  #(8192 - 256) / 16 - 1,%d2
1:      move.l  %d3,%d0
        moveq   #16 - 1,%d1
2:      move.l  %d0,(%a0)+
        add.l   #0x00070707,%d0
        dbra    %d1,2b
        add.l   #0x00356a1f,%d3
        and.l   #0x007f7f7f,%d3
        dbra    %d2,1b

        | Playfields 1-4: 4096 tiles, attribute (colour) in the high word, code in the low one.
        lea     PLAYFIELD_RAM,%a0
        moveq   #0,%d1
        move.w  #4096 - 1,%d2
3:      move.l  %d1,%d0
        mulu.w  #7,%d0
        addq.l  #1,%d0
        and.l   #0x3fff,%d0
        move.l  %d1,%d3
        lsr.l   #3,%d3
        and.l   #0xff,%d3
        add.l   #16,%d3                     | above the grey ramp's colours
        swap    %d3
        or.l    %d3,%d0
        move.l  %d0,(%a0)+
        addq.l  #1,%d1
        dbra    %d2,3b

        | Characters 1-255: a box in pen (c & 15) + 1; character 0 stays empty.
        lea     CHARSET_RAM + 32,%a0
        moveq   #1,%d1
        move.w  #255 - 1,%d2
4:      move.l  %d1,%d0
        and.l   #15,%d0
        addq.l  #1,%d0
        and.l   #15,%d0
        bne.s   5f
        moveq   #1,%d0
5:      move.l  %d0,%d3                     | the pen in all eight columns of a row
        move.l  %d3,%d4
        lsl.l   #4,%d4
        or.l    %d4,%d3
        move.l  %d3,%d4
        lsl.l   #8,%d4
        or.l    %d4,%d3
        move.l  %d3,%d4
        swap    %d4
        or.l    %d4,%d3
        move.l  %d3,%d4                     | the middle rows: only some columns
        and.l   #0xf00ff00f,%d4
        move.l  %d3,(%a0)+
        moveq   #6 - 1,%d5
6:      move.l  %d4,(%a0)+
        dbra    %d5,6b
        move.l  %d3,(%a0)+
        addq.l  #1,%d1
        dbra    %d2,4b

        | Text: character rows 6 and 27 hold characters 1-64, colours 16-23.
        lea     TEXT_RAM + 6 * 128,%a0
        bsr     text_row
        lea     TEXT_RAM + 27 * 128,%a0
        bsr     text_row

        | Pixel layer: stripes, a row of pens per long.
        lea     PIXEL_RAM,%a0
        moveq   #0,%d0
        move.w  #0x4000 - 1,%d2
7:      move.l  %d0,(%a0)+
        add.l   #0x11111111,%d0
        dbra    %d2,7b

        | Line RAM, constant parts.
        lea     EN_ZOOM,%a0                 | every zoom word on every line
        move.w  #0x000f,%d0
        move.w  #256 - 1,%d1
        bsr     fill_words
        lea     ZOOM_1,%a0                  | one map row a line, no x zoom
        move.w  #0x0080,%d0
        move.w  #4 * 256 - 1,%d1
        bsr     fill_words
        lea     ZOOM_1 + 170 * 2,%a0        | playfield 1: x zoom growing down its lines
        move.w  #0x0080,%d0
        move.w  #70 - 1,%d1
8:      move.w  %d0,(%a0)+
        add.w   #0x0100,%d0
        dbra    %d1,8b

        lea     EN_CONTROL,%a0
        move.w  #0x000f,%d0
        move.w  #256 - 1,%d1
        bsr     fill_words
        lea     CONTROL_PF1 + 170 * 2,%a0   | playfield 1 on lines 170-239 only
        move.w  #0x2003,%d0
        move.w  #70 - 1,%d1
        bsr     fill_words
        lea     CONTROL_PF2,%a0             | pair A, priority 2, inside plane 1
        move.w  #0x6222,%d0
        move.w  #256 - 1,%d1
        bsr     fill_words
        lea     CONTROL_PF3,%a0             | priority 1, inside plane 0
        move.w  #0x2111,%d0
        move.w  #256 - 1,%d1
        bsr     fill_words
        lea     CONTROL_PF4,%a0
        move.w  #0x2000,%d0
        move.w  #256 - 1,%d1
        bsr     fill_words

        lea     EN_LAYER4,%a0               | text control and sprite priority
        move.w  #0x000a,%d0
        move.w  #256 - 1,%d1
        bsr     fill_words
        lea     TEXT_CONTROL,%a0
        move.w  #0x2006,%d0
        move.w  #256 - 1,%d1
        bsr     fill_words
        lea     SPRITE_PRIO,%a0
        move.w  #0x7531,%d0
        move.w  #256 - 1,%d1
        bsr     fill_words

        lea     EN_BLEND,%a0                | sprite blend and blend words
        move.w  #0x0003,%d0
        move.w  #256 - 1,%d1
        bsr     fill_words
        lea     SPRITE_BLEND,%a0            | sprite group 1 through pair A
        move.w  #0x0004,%d0
        move.w  #256 - 1,%d1
        bsr     fill_words
        lea     SPRITE_BLEND + 40 * 2,%a0   | lines 40-80 show the pixel layer
        move.w  #0xa004,%d0
        move.w  #41 - 1,%d1
        bsr     fill_words
        lea     BLEND_WORD,%a0
        move.w  #0x0a03,%d0
        move.w  #128 - 1,%d1
        bsr     fill_words
        move.w  #0x6c27,%d0
        move.w  #128 - 1,%d1
        bsr     fill_words

        lea     EN_PLANES,%a0               | clip planes 0 and 1
        move.w  #0x0003,%d0
        move.w  #256 - 1,%d1
        bsr     fill_words
        lea     EN_SCROLL,%a0               | playfield 3's line scroll
        move.w  #0x0004,%d0
        move.w  #256 - 1,%d1
        bsr     fill_words

        | Sprite entry 0 sets the walk's options: no extra planes, no flip.
        move.w  #0x8000,SPRITE_RAM + 6
        rts

| 64 characters from a0: character n + 1, colour 16 + (n & 7).
text_row:
        moveq   #0,%d1
        moveq   #64 - 1,%d2
1:      move.l  %d1,%d0
        and.w   #7,%d0
        add.w   #16,%d0
        lsl.w   #8,%d0
        add.w   %d0,%d0                     | colour in bits 9-14
        move.w  %d1,%d3
        addq.w  #1,%d3
        or.w    %d3,%d0
        move.w  %d0,(%a0)+
        addq.l  #1,%d1
        dbra    %d2,1b
        rts

| Once a frame: scrolls, the line scroll wave, the clip windows and the sprites follow the
| vertical-blank count.
animate:
        move.l  VBLANK_COUNT,%d7
        move.w  %d7,%d0
        lsl.w   #6,%d0
        move.w  %d0,CONTROL_0 + 6           | playfield 4: one pixel a frame
        neg.w   %d0
        add.w   %d0,%d0
        move.w  %d0,CONTROL_0 + 4           | playfield 3: two pixels a frame the other way
        move.w  %d7,%d0
        lsl.w   #6,%d0
        move.w  %d0,CONTROL_0 + 10          | playfield 2: half a row a frame down

        | Line u: playfield 3 scrolls by (u + frame) & 31; plane 0 spans 40 + ((u + frame) & 63)
        | to 200 + ((u - frame) & 7); plane 1 spans 20 + (frame & 63) to 140 + (frame & 63).
        lea     SCROLL_3,%a0
        lea     PLANE_0,%a1
        lea     PLANE_1,%a2
        move.l  %d7,%d4
        and.w   #63,%d4
        move.w  %d4,%d5
        add.w   #47 + 20,%d4                | plane 1 left + 47
        add.w   #48 + 140,%d5               | plane 1 right + 48
        lsl.w   #8,%d5
        or.w    %d4,%d5
        moveq   #0,%d1
        move.w  #256 - 1,%d2
1:      move.w  %d1,%d0
        add.w   %d7,%d0
        and.w   #31,%d0
        lsl.w   #6,%d0
        move.w  %d0,(%a0)+
        move.w  %d1,%d0
        add.w   %d7,%d0
        and.w   #63,%d0
        add.w   #47 + 40,%d0
        move.w  %d1,%d3
        sub.w   %d7,%d3
        and.w   #7,%d3
        add.w   #48 + 200,%d3
        lsl.w   #8,%d3
        or.w    %d3,%d0
        move.w  %d0,(%a1)+
        move.w  %d5,(%a2)+
        addq.w  #1,%d1
        dbra    %d2,1b

        | Sprites 1-24: code 1 + 3i, colour 11i (groups 0-3), zoom 16i & 0x7f, moving.
        lea     SPRITE_RAM + 16,%a0
        moveq   #0,%d1
        moveq   #24 - 1,%d2
2:      move.w  %d1,%d0
        mulu.w  #3,%d0
        addq.w  #1,%d0
        move.w  %d0,(%a0)                   | code
        move.w  %d1,%d0
        lsl.w   #4,%d0
        and.w   #0x7f,%d0
        move.w  %d0,%d3
        lsl.w   #8,%d3
        or.w    %d3,%d0
        move.w  %d0,2(%a0)                  | zoom, the same both ways
        move.w  %d1,%d0
        mulu.w  #13,%d0
        add.w   %d7,%d0
        and.w   #255,%d0
        add.w   #60,%d0
        or.w    #0x8000,%d0                 | an absolute position
        move.w  %d0,4(%a0)
        move.w  %d1,%d0
        mulu.w  #29,%d0
        add.w   %d7,%d0
        add.w   %d7,%d0
        and.w   #127,%d0
        add.w   #50,%d0
        move.w  %d0,6(%a0)
        move.w  %d1,%d0
        mulu.w  #11,%d0
        and.w   #0xff,%d0
        move.w  %d0,8(%a0)                  | colour; priority group = colour >> 6
        clr.w   10(%a0)
        clr.l   12(%a0)
        lea     16(%a0),%a0
        addq.w  #1,%d1
        dbra    %d2,2b
        rts

irq3:
        addq.l  #1,IRQ3_COUNT
        rte

| Sends the next sound command once its vertical blank has come and the driver has taken the
| last one: the argument first, then the command byte the driver looks at.
send_sound_command:
        move.l  COMMANDS_SENT,%d0
        lsl.l   #3,%d0
        lea     sound_commands,%a0
        add.l   %d0,%a0
        move.l  (%a0),%d1                   | its vertical blank; 0 ends the table
        beq.s   1f
        cmp.l   VBLANK_COUNT,%d1
        bhi.s   1f                          | not yet
        tst.b   SOUND_COMMAND
        bne.s   1f                          | the driver has not taken the last one
        move.b  5(%a0),SOUND_ARGUMENT
        move.b  4(%a0),SOUND_COMMAND
        addq.l  #1,COMMANDS_SENT
1:      rts

| Vertical blank, command (1 play, 2 stop, 3 volume), argument (for volume: 0.5 dB steps).
sound_commands:
        .long   60
        .byte   1, 0, 0, 0
        .long   240
        .byte   3, 12, 0, 0
        .long   420
        .byte   2, 0, 0, 0
        .long   0

| The frame's format word holds the vector offset in its low 12 bits.
unexpected:
        move.w  #0x2700,%sr
        move.w  6(%sp),%d0
        and.l   #0x0fff,%d0
        move.l  %d0,FAULT
5:      bra.s   5b

| ---------------------------------------------------------------- power-on and the busy mode

| The test switch held at power-on (bit 1 of port 0's status byte reads 0) starts the busy mode;
| otherwise the light program above runs as it always has. The reset's first instruction
| branches here, and the move to the status register that begins both start-ups is made here:
| the light program's code stays where it is.
power_on:
        move.w  #0x2700,%sr
        btst    #1,PORT_STATUS
        bne.w   light_reset

busy_reset:
        lea     WORK_RAM,%a0
        moveq   #(0x100 / 4) - 1,%d0
1:      clr.l   (%a0)+
        dbra    %d0,1b
        bsr     setup_scene
        bsr     busy_setup
        move.l  #-2,LAST_FRAME              | no frame before the first
        move.l  #REFSET_BUSY_MARK,BUSY_MODE
        move.l  #0x49435246,SIGNATURE
        move.b  #0x42,SOUND_MODE            | the driver reads it once it runs
        move.l  #0,SOUND_RELEASE
        move.w  #0x2000,%sr

busy_loop:
        addq.l  #1,LOOP_COUNT
        move.l  VBLANK_COUNT,%d7
        move.l  %d7,BUSY_FRAME
        bsr     advance_objects
        bsr     move_objects
        bsr     sort_objects
        bsr     collide_objects
        bsr     build_sprites
        bsr     build_lines
        bsr     show_pairs
        bsr     send_sound_command
        move.l  BUSY_FRAME,%d2
        cmp.l   VBLANK_COUNT,%d2
        beq.s   busy_wait
        addq.l  #1,OVERRUNS                 | the vertical blank came before the work was done
busy_wait:
        cmp.l   VBLANK_COUNT,%d2
        beq.s   busy_wait
busy_wait_end:
        bra.w   busy_loop

| The generator's next number modulo n, in d0 (a long).
        .macro  random_below n
        bsr     next_random
        divu.w  #\n,%d0
        clr.w   %d0
        swap    %d0
        .endm

| The busy scene's constant parts over the light one's, and the objects' start values.
busy_setup:
        lea     PALETTE,%a0                 | the grey ramp, once
        moveq   #0,%d0
        move.w  #256 - 1,%d1
1:      move.l  %d0,(%a0)+
        add.l   #0x00010101,%d0
        dbra    %d1,1b

        lea     SPRITE_BLEND,%a0            | sprite group 1 through pair A, no pixel layer
        move.w  #0x0004,%d0
        move.w  #256 - 1,%d1
        bsr     fill_words
        lea     EN_SCROLL,%a0               | every playfield's line scroll
        move.w  #0x000f,%d0
        move.w  #256 - 1,%d1
        bsr     fill_words

        | Tables. With T(p) the triangle wave, p for p < 128 and 255 - p above: the line scroll
        | wave T(p) x 16 for p = 0-255, and the drawn size (264 - z) >> 4 of a sprite zoom
        | z = 0-127, both words.
        lea     SCROLL_WAVE,%a0
        moveq   #0,%d0
        move.w  #256 - 1,%d1
2:      moveq   #0,%d2
        move.b  %d0,%d2
        bpl.s   3f
        not.b   %d2
3:      lsl.w   #4,%d2
        move.w  %d2,(%a0)+
        addq.b  #1,%d0
        dbra    %d1,2b
        lea     SIZES,%a0
        move.w  #264,%d0
        moveq   #128 - 1,%d1
4:      move.w  %d0,%d2
        lsr.w   #4,%d2
        move.w  %d2,(%a0)+
        subq.w  #1,%d0
        dbra    %d1,4b

        | Object i takes five numbers r1-r5 of the generator (next_random), in that order:
        | x0 = r1 mod 608, vx = 1 + r2 mod 7, y0 = r3 mod 416, vy = 1 + r4 mod 3, zoom phase
        | r5 & 0xff; code 41i + 7, colour 37i & 0xff with flip x for odd i and flip y for i = 2
        | mod 4.
        lea     PARAMS,%a0
        lea     OBJECTS,%a1
        lea     ORDER,%a2
        move.l  #RANDOM_SEED,%d3
        moveq   #0,%d1
5:      random_below 608
        move.l  %d0,(%a0)
        random_below 7
        addq.l  #1,%d0
        move.l  %d0,4(%a0)
        random_below 416
        move.l  %d0,8(%a0)
        random_below 3
        addq.l  #1,%d0
        move.l  %d0,12(%a0)
        bsr     next_random
        and.w   #0xff,%d0
        move.w  %d0,16(%a0)
        move.w  %d1,%d0
        mulu.w  #41,%d0
        addq.w  #7,%d0
        move.w  %d0,20(%a1)
        move.w  %d1,%d0
        mulu.w  #37,%d0
        and.w   #0xff,%d0
        btst    #0,%d1
        beq.s   6f
        or.w    #0x0100,%d0                 | flip x
6:      move.w  %d1,%d2
        and.w   #3,%d2
        cmp.w   #2,%d2
        bne.s   7f
        or.w    #0x0200,%d0                 | flip y
7:      move.w  %d0,22(%a1)
        lea     PARAM_SIZE(%a0),%a0
        move.w  %d1,2(%a1)                  | the record's index, the low half of its sort key
        lea     OBJECT_SIZE(%a1),%a1
        move.w  %d1,%d0
        lsl.w   #5,%d0
        move.w  %d0,(%a2)+                  | the drawing order starts as the objects' order
        addq.w  #1,%d1
        cmp.w   #OBJECT_COUNT,%d1
        bcs.w   5b
        rts

| The generator's next number, 0-65535, in d0: its state d3 = d3 x 1103515245 + 12345, and
| the number is the state's upper half.
next_random:
        mulu.l  #1103515245,%d3
        add.l   #12345,%d3
        move.l  %d3,%d0
        clr.w   %d0
        swap    %d0
        rts

| The place on a path of `span` steps (word `path` of the record at a1) moved on by the speed
| (word `speed` of the parameters at a0, the low half of a long).
        .macro  step_on_path path, speed, span
        move.w  \path(%a1),%d0
        add.w   \speed(%a0),%d0
        cmp.w   #\span,%d0
        bcs.s   9f
        sub.w   #\span,%d0
9:      move.w  %d0,\path(%a1)
        .endm

| The place afresh: (start + speed x (t mod span)) mod span, with the long `start` and the
| speed's low word `start` + 6 of the parameters, and t mod span in `t_mod`.
        .macro  place_on_path path, start, t_mod, span
        move.w  \t_mod,%d0
        mulu.w  \start + 6(%a0),%d0
        add.l   \start(%a0),%d0
        divu.w  #\span,%d0
        swap    %d0                         | the remainder
        move.w  %d0,\path(%a1)
        .endm

| Object i at frame t is at px = (x0 + vx t) mod 608 and py = (y0 + vy t) mod 416 on its
| paths: worked out afresh at the first frame and after a frame that was skipped (as only t mod
| 608 and mod 416 count, the products stay within a word), else moved on by one step.
advance_objects:
        move.l  %d7,%d0
        sub.l   LAST_FRAME,%d0
        move.l  %d7,LAST_FRAME
        lea     PARAMS,%a0
        lea     OBJECTS,%a1
        move.w  #OBJECT_COUNT - 1,%d6
        subq.l  #1,%d0
        bne.s   2f
1:      step_on_path 24, 6, 608
        step_on_path 26, 14, 416
        lea     PARAM_SIZE(%a0),%a0
        lea     OBJECT_SIZE(%a1),%a1
        dbra    %d6,1b
        rts
2:      move.l  %d7,%d0
        divul.l #608,%d4:%d0                | t mod 608
        move.l  %d7,%d0
        divul.l #416,%d5:%d0                | t mod 416
3:      place_on_path 24, 0, %d4, 608
        place_on_path 26, 8, %d5, 416
        lea     PARAM_SIZE(%a0),%a0
        lea     OBJECT_SIZE(%a1),%a1
        dbra    %d6,3b
        rts

| Along one axis of the object record at a1: from the place on the path (word `path`, 0 to
| 2 half), the position edge + place while place <= half, else edge + 2 half - place (word
| `position`); then the hit box from it and the size (word `size`), three eighths of the size
| (rounded down) in from each side (words `first` and `last`). Uses d0, d1 and d4.
        .macro  bounce path, half, edge, position, size, first, last
        move.w  \path(%a1),%d0
        cmp.w   #\half,%d0
        bls.s   9f
        neg.w   %d0
        add.w   #2 * \half,%d0
9:      add.w   #\edge,%d0
        move.w  %d0,\position(%a1)
        move.w  \size(%a1),%d1
        move.w  %d1,%d4
        add.w   %d1,%d1
        add.w   %d4,%d1
        lsr.w   #3,%d1
        add.w   %d1,%d0
        move.w  %d0,\first(%a1)
        sub.w   %d1,%d0
        add.w   \size(%a1),%d0
        sub.w   %d1,%d0
        move.w  %d0,\last(%a1)
        .endm

| Object i bounces between the screen's edges: x = 46 + px while px <= 304, else 46 + 608 - px;
| y likewise with 208 and 31. Zoom: x = (phase + 2t) & 0x7f, y = (phase + 3t + 0x40) & 0x7f;
| the drawn size is (264 - zoom) >> 4. The hit box is the middle of the sprite: three eighths
| of its size (rounded down) off each side.
move_objects:
        move.w  %d7,%d3
        add.w   %d3,%d3                     | 2t
        move.w  %d3,%d2
        add.w   %d7,%d2
        add.w   #0x40,%d2                   | 3t + 0x40
        lea     PARAMS,%a0
        lea     OBJECTS,%a1
        lea     SIZES,%a5
        move.w  #OBJECT_COUNT - 1,%d6
1:      move.w  16(%a0),%d0
        move.w  %d0,%d1
        add.w   %d3,%d0
        add.w   %d2,%d1
        and.w   #0x7f,%d0                   | x zoom
        and.w   #0x7f,%d1                   | y zoom
        move.w  (%a5,%d0.w*2),6(%a1)        | width
        move.w  (%a5,%d1.w*2),8(%a1)        | height
        lsl.w   #8,%d1
        or.w    %d1,%d0
        move.w  %d0,10(%a1)                 | zoom word: y high, x low

        bounce  24, 304, 46, 4, 6, 16, 18   | x, the hit box's left and right
        bounce  26, 208, 31, 12, 8, 0, 14   | y, the hit box's top (the sort key's high half) and bottom
        lea     PARAM_SIZE(%a0),%a0
        lea     OBJECT_SIZE(%a1),%a1
        dbra    %d6,1b
        rts

| Insertion sort of the drawing order (record offsets) by the records' keys, the hit box's top
| then the index: each frame starts from the last frame's order, which objects moving a few
| lines change little.
sort_objects:
        lea     OBJECTS,%a2
        lea     ORDER,%a0
        moveq   #1,%d6
1:      move.w  (%a0,%d6.w*2),%d0
        move.l  (%a2,%d0.w),%d1
        move.w  %d6,%d5
        subq.w  #1,%d5
2:      move.w  (%a0,%d5.w*2),%d2
        cmp.l   (%a2,%d2.w),%d1
        bcc.s   3f
        move.w  %d2,2(%a0,%d5.w*2)
        dbra    %d5,2b
3:      move.w  %d0,2(%a0,%d5.w*2)
        addq.w  #1,%d6
        cmp.w   #OBJECT_COUNT,%d6
        bcs.s   1b
        rts

| Every pair of objects whose hit boxes overlap: both are marked hit (by their place in the
| drawing order) and the pair is counted. The boxes are first copied in drawing order: top,
| bottom, left, right. Down that order an object is checked against those after it until one
| starts below it.
collide_objects:
        lea     ORDER,%a0
        lea     OBJECTS,%a2
        lea     BOXES,%a1
        lea     HITS,%a3
        move.w  #OBJECT_COUNT - 1,%d6
1:      move.w  (%a0)+,%d0
        lea     (%a2,%d0.w),%a4
        move.w  (%a4),(%a1)+
        move.w  14(%a4),(%a1)+
        move.l  16(%a4),(%a1)+
        clr.b   (%a3)+
        dbra    %d6,1b

        moveq   #0,%d4
        lea     BOXES,%a0
        move.l  %a0,%a6
        lea     HITS,%a3
        move.l  %a3,%a5
        move.w  #OBJECT_COUNT - 1,%d6
2:      move.w  2(%a0),%d1                  | the object's bottom
        movem.w 4(%a0),%d2-%d3              | its left and right
        addq.l  #8,%a0
        move.l  %a0,%a4
        move.w  %d6,%d5
        bra.s   5f
3:      cmp.w   (%a4),%d1
        bls.s   6f                          | this one and all after it start below
        cmp.w   4(%a4),%d3
        bls.s   4f
        cmp.w   6(%a4),%d2
        bcc.s   4f
        st      (%a3)                       | both hit
        move.l  %a4,%d0
        sub.l   %a6,%d0
        lsr.l   #3,%d0
        st      (%a5,%d0.l)
        addq.l  #1,%d4
4:      addq.l  #8,%a4
5:      dbra    %d5,3b
6:      addq.l  #1,%a3
        dbra    %d6,2b
        move.l  %d4,PAIRS
        rts

| Sprite entries 1 on, in the drawing order: one zoomed piece per object, at an absolute
| position, its colour's bit 5 flipped while it is hit.
build_sprites:
        lea     ORDER,%a0
        lea     OBJECTS,%a2
        lea     HITS,%a6
        lea     SPRITE_RAM + 16,%a1
        move.w  #OBJECT_COUNT - 1,%d6
1:      move.w  (%a0)+,%d0
        lea     (%a2,%d0.w),%a4
        move.w  20(%a4),(%a1)+              | code
        move.w  10(%a4),(%a1)+              | zoom
        move.w  4(%a4),%d0
        or.w    #0x8000,%d0
        move.w  %d0,(%a1)+                  | x, absolute
        move.w  12(%a4),(%a1)+              | y
        move.w  22(%a4),%d0                 | colour and flips
        tst.b   (%a6)+
        beq.s   2f
        eor.w   #0x0020,%d0
2:      move.w  %d0,(%a1)+
        clr.w   (%a1)+
        clr.l   (%a1)+
        dbra    %d6,1b
        rts

| Line u of frame t, with T the triangle wave of busy_setup:
|   playfield k (0-3) scroll   T((u (k + 1) + t (k + 2)) & 255) x 16 (a quarter pixel a step)
|   playfield k x zoom         (u + t (k + 1) + 16 k) & 63
|   playfield k y zoom         0x70 + (T((t + 32 k) & 255) >> 3), the same on every line
|   clip plane 0               40 + ((u + t) & 63) to 100 columns further
|   clip plane 1               16 + ((t - u) & 63) to 110 columns further
|   blend word                 0x0a03 while (u + t) & 64, else 0x0c05
|   playfield 1                on (priority 3) while (u + t) & 127 < 40, else off
| The control block scrolls playfields 1-4 by t, -2t, 3t and -t pixels across and t / 4,
| t / 2, 3t / 4 and t rows down.
build_lines:
        lea     SCROLL_WAVE,%a5
        lea     SCROLL_1,%a0                | scroll areas of playfields 1-4 follow each other
        move.w  #0x1fe,%d5                  | phases are kept doubled: word offsets
        moveq   #0,%d4                      | k
1:      move.w  %d4,%d1
        addq.w  #2,%d1
        mulu.w  %d7,%d1
        add.w   %d1,%d1                     | the phase of line 0
        move.w  %d4,%d2
        addq.w  #1,%d2
        add.w   %d2,%d2                     | its step down the lines
        move.w  #256 - 1,%d6
2:      move.w  %d1,%d0
        and.w   %d5,%d0
        move.w  (%a5,%d0.w),(%a0)+
        add.w   %d2,%d1
        dbra    %d6,2b
        addq.w  #1,%d4
        cmp.w   #4,%d4
        bcs.s   1b

        | The frame's y zooms of playfields 1-4, then the order in which the zoom words take
        | them: 1, 4, 3, 2.
        lea     ZOOM_Y,%a1
        moveq   #0,%d0
        moveq   #4 - 1,%d6
3:      move.w  %d7,%d1
        add.w   %d0,%d1
        add.w   %d1,%d1
        and.w   %d5,%d1
        move.w  (%a5,%d1.w),%d1             | T x 16
        lsr.w   #7,%d1
        add.w   #0x70,%d1
        move.w  %d1,(%a1)+
        add.w   #32,%d0
        dbra    %d6,3b
        move.w  ZOOM_Y + 0,ZOOM_LOW + 0
        move.w  ZOOM_Y + 6,ZOOM_LOW + 2
        move.w  ZOOM_Y + 4,ZOOM_LOW + 4
        move.w  ZOOM_Y + 2,ZOOM_LOW + 6

        | Zoom words: playfield k's x zoom in the high byte, its phase kept there too.
        lea     ZOOM_1,%a0
        lea     ZOOM_LOW,%a1
        move.w  #0x3f00,%d5
        move.w  #0x0100,%d3
        moveq   #0,%d4                      | k
4:      move.w  %d4,%d1
        addq.w  #1,%d1
        mulu.w  %d7,%d1
        move.w  %d4,%d0
        lsl.w   #4,%d0
        add.w   %d0,%d1
        lsl.w   #8,%d1                      | the phase of line 0
        move.w  (%a1)+,%d2
        move.w  #256 - 1,%d6
5:      move.w  %d1,%d0
        and.w   %d5,%d0
        or.w    %d2,%d0
        move.w  %d0,(%a0)+
        add.w   %d3,%d1
        dbra    %d6,5b
        addq.w  #1,%d4
        cmp.w   #4,%d4
        bcs.s   4b

        | Clip planes 0 and 1: left edge + 47 in the low byte, right edge + 48 in the high one,
        | so a left edge of base + s gives s x 0x101 + (base + 47) + (base + width + 48) x 256.
        lea     PLANE_0,%a0
        lea     PLANE_1,%a1
        moveq   #63,%d4
        move.w  %d7,%d1                     | u + t
        move.w  %d7,%d2                     | t - u
        move.w  #256 - 1,%d6
6:      move.w  %d1,%d0
        and.w   %d4,%d0
        move.w  %d0,%d3
        lsl.w   #8,%d3
        or.w    %d3,%d0
        add.w   #(40 + 47) + (40 + 100 + 48) * 256,%d0
        move.w  %d0,(%a0)+
        move.w  %d2,%d0
        and.w   %d4,%d0
        move.w  %d0,%d3
        lsl.w   #8,%d3
        or.w    %d3,%d0
        add.w   #(16 + 47) + (16 + 110 + 48) * 256,%d0
        move.w  %d0,(%a1)+
        addq.w  #1,%d1
        subq.w  #1,%d2
        dbra    %d6,6b

        lea     BLEND_WORD,%a0
        lea     CONTROL_PF1,%a1
        move.w  %d7,%d1                     | u + t
        move.w  #256 - 1,%d6
7:      move.w  #0x0c05,%d0
        btst    #6,%d1
        beq.s   8f
        move.w  #0x0a03,%d0
8:      move.w  %d0,(%a0)+
        move.w  #0x0003,%d0                 | playfield 1 off
        move.w  %d1,%d2
        and.w   #127,%d2
        cmp.w   #40,%d2
        bcc.s   9f
        move.w  #0x2003,%d0                 | on, priority 3
9:      move.w  %d0,(%a1)+
        addq.w  #1,%d1
        dbra    %d6,7b

        move.w  %d7,%d0
        lsl.w   #6,%d0
        move.w  %d0,CONTROL_0 + 0           | x scrolls: one pixel is 64
        neg.w   %d0
        move.w  %d0,CONTROL_0 + 6
        add.w   %d0,%d0
        move.w  %d0,CONTROL_0 + 2
        move.w  %d7,%d0
        mulu.w  #3 << 6,%d0
        move.w  %d0,CONTROL_0 + 4
        move.w  %d7,%d0
        lsl.w   #5,%d0
        move.w  %d0,CONTROL_0 + 8           | y scrolls: one row is 128
        add.w   %d0,%d0
        move.w  %d0,CONTROL_0 + 10
        move.w  %d7,%d0
        mulu.w  #96,%d0
        move.w  %d0,CONTROL_0 + 12
        move.w  %d7,%d0
        lsl.w   #7,%d0
        move.w  %d0,CONTROL_0 + 14
        rts

| The pair count's low 16 bits as four characters 0x30 + digit, colour 20, in text row 6 from
| column 8, the most significant digit first.
show_pairs:
        move.l  PAIRS,%d0
        lea     TEXT_RAM + 6 * 128 + 8 * 2 + 4 * 2,%a0
        moveq   #4 - 1,%d6
1:      move.w  %d0,%d1
        and.w   #15,%d1
        add.w   #(20 << 9) + 0x30,%d1
        move.w  %d1,-(%a0)
        lsr.l   #4,%d0
        dbra    %d6,1b
        rts
