| The reference set's main-CPU program (68EC020), linked at address 0 and split over the four
| program ROMs one byte lane each. It shows that the board runs: it releases the sound CPU, counts
| both vertical-blank interrupts, and on every pass of its loop writes a counter and fixed patterns
| into work RAM and the palette, sends the sound driver its commands when their frames come, then
| waits for the next vertical blank.
|
| Work RAM (0x400000-0x41ffff):
|   0x400000  long  level-2 (vertical blank) interrupts taken
|   0x400004  long  level-3 interrupts taken (10,000 cycles after each vertical blank)
|   0x400008  long  passes of the main loop
|   0x40000c  long  0, or the vector offset of an unexpected exception (the program then stops)
|   0x400010  long  0x49435246 ("ICRF") once start-up is done
|   0x400014  long  the number of sound commands sent
|   0x400100  64 longs, long i = i * 0x01010101 + 0x80402010
| Shared RAM (0xc00000): byte 0 the sound command, byte 1 its argument (see sound.S); the driver
|   clears byte 0 when it has taken the command. The commands: "play" at vertical blank 60,
|   "volume" -6 dB at 240, "stop" at 420.
| Palette RAM (0x440000): 256 longs, long i = i * 0x00010101 (a grey ramp); entries 256-8191 hold
|   groups of 16 colours, each group one hue brightening with the pen
|
| The picture: at start-up it fills the four playfields, the character set, a text frame and the
| pixel layer, and sets up line RAM (one map row a line for every playfield, layer controls, blend
| and sprite words); every frame it scrolls the playfields, moves a per-line scroll wave and two
| clip windows, and moves 24 zoomed sprites. Line by line, front to back:
|   text layer     priority 6, two rows of characters; the pixel layer instead on lines 40-80
|   playfield 1    priority 3, lines 170-239 only, x zoom growing down the lines
|   playfield 2    priority 2, blended through pair A inside the moving window of clip plane 1
|   playfield 3    priority 1, inside the moving window of clip plane 0, a per-line scroll wave
|   playfield 4    priority 0, opaque, scrolling one pixel a frame
|   sprites        groups 0-3 at priorities 1, 3, 5, 7; group 1 blends through pair A

#define WORK_RAM        0x400000
#define VBLANK_COUNT    (WORK_RAM + 0x00)
#define IRQ3_COUNT      (WORK_RAM + 0x04)
#define LOOP_COUNT      (WORK_RAM + 0x08)
#define FAULT           (WORK_RAM + 0x0c)
#define SIGNATURE       (WORK_RAM + 0x10)
#define COMMANDS_SENT   (WORK_RAM + 0x14)
#define PATTERN         (WORK_RAM + 0x100)
#define STACK_TOP       0x420000            /* the first push lands at 0x41fffc */
#define PALETTE         0x440000
#define SHARED          0xc00000
#define SOUND_COMMAND   (SHARED + 0)
#define SOUND_ARGUMENT  (SHARED + 1)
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
        move.w  #0x2700,%sr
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
4:      cmp.l   VBLANK_COUNT,%d2
        beq.s   4b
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
