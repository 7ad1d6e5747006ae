| The reference set's sound-CPU program (plain 68000): a small sound driver, the board's worked
| example of every sound chip. Linked at 0xc00000 where the sound CPU sees its program ROM and
| split over the two sound ROMs (high bytes, low bytes). The board copies the first eight bytes,
| the reset vectors, into sound RAM; the main program releases the CPU.
|
| What it does:
|   start-up   builds its exception vectors in sound RAM; loads the effects processor (a
|              pass-through with a half-level echo 1,500 samples later) and releases it through
|              DUART output bit 6; selects 32 voices (29,761 Hz); puts the volume chip at 0 dB;
|              starts the DUART's counter/timer as a 250 Hz tick on interrupt level 6; then
|              sleeps, waking only for the tick.
|   each tick  acknowledges the DUART, takes a command from the main CPU if one is waiting,
|              moves each voice's volume one step towards its envelope target, and reports.
|
| The tune: voice 0 plays the sine table (bank 2) at 440 Hz on output pair 0, right only (dry);
| voice 1 plays the square table (bank 4) at 220 Hz on output pair 1, left only, which the
| effects processor echoes onto the left output. Both tables are 256 samples a cycle, looped.
|
| Commands, shared RAM byte 0 (the main CPU writes the argument first, then the command):
|   1 play   2 stop (release, then the voices stop)   3 volume (argument: attenuation in
|   0.5 dB steps, 0 = 0 dB, for both output sides)
| The driver clears byte 0 once a command is done. Bytes it reports:
|   byte 2  commands done   byte 3  1 while the tune sounds   byte 4  ticks (low byte)
|
| Sound RAM (0x000000-0x00ffff):
|   0x000000  the exception vectors (256 longs)
|   0x001000  long  ticks taken
|   0x001004  long  0x534e4421 ("SND!") once start-up is done
|   0x001008  long  0, or the PC an unexpected exception stacked (the driver then stops)
|   0x00100c  long  illegal instructions met (the driver then stops)
|   0x001010  byte  envelope level of voice 0, 0x001011 its target; 0x001012-0x001013 voice 1
|   0x001014  byte  1 while a release is stopping the voices

#define STACK_TOP       0x010000            /* the first push lands at 0x00fffc */
#define TICKS           0x001000
#define SIGNATURE       0x001004
#define FAULT           0x001008
#define ILLEGALS        0x00100c
#define ENVELOPES       0x001010            /* level, target per voice */
#define RELEASING       0x001014

#define SHARED          0x140000            /* byte n at SHARED + 2n, upper lane */
#define COMMAND         (SHARED + 0)
#define ARGUMENT        (SHARED + 2)
#define DONE_COUNT      (SHARED + 4)
#define PLAYING         (SHARED + 6)
#define TICK_REPORT     (SHARED + 8)

| ES5505: register r at 0x200000 + 2r (words); the page register picks the voice.
#define ES5505          0x200000
#define V_CONTROL       0x00
#define V_STEP          0x02
#define V_START_HI      0x04
#define V_START_LO      0x06
#define V_END_HI        0x08
#define V_END_LO        0x0a
#define V_K2            0x0c
#define V_K1            0x0e
#define V_LEFT          0x10
#define V_RIGHT         0x12
#define V_ACCUM_HI      0x14
#define V_ACCUM_LO      0x16
#define ACTIVE_VOICES   0x1a
#define PAGE            0x1e
#define BANKS           0x300000            /* bank register of voice n at BANKS + 2n */

| ES5510 host registers: register r at the odd byte 0x260001 + 2r.
#define ESP             0x260001
#define ESP_GPR_DATA    (ESP + 2 * 0)       /* registers 0-2: a 24-bit value, high byte first */
#define ESP_INSTRUCTION (ESP + 2 * 3)       /* registers 3-8: a 48-bit word, high byte first */
#define ESP_WRITE_REG   (ESP + 2 * 0xa0)    /* register n = the value */
#define ESP_WRITE_WORD  (ESP + 2 * 0xc0)    /* program word n = the word */

| DUART: register r at the odd byte 0x280001 + 2r.
#define DUART           0x280001
#define DUART_ACR       (DUART + 2 * 4)
#define DUART_IMR       (DUART + 2 * 5)
#define DUART_CTUR      (DUART + 2 * 6)
#define DUART_CTLR      (DUART + 2 * 7)
#define DUART_IVR       (DUART + 2 * 12)
#define DUART_START     (DUART + 2 * 14)    /* read: start the counter; write: set output bits */
#define DUART_STOP      (DUART + 2 * 15)    /* read: acknowledge the counter; write: clear bits */

| MB87078: the control latch at 0x340000, the data port at 0x340002 (upper lane).
#define VOLUME_CONTROL  0x340000
#define VOLUME_DATA     0x340002

#define TICK_VECTOR     0x40                /* the DUART's vector: user vector 64 */
#define TICK_PRELOAD    500                 /* 4 MHz / 16 / (2 x 500) = 250 Hz */
#define ECHO_DELAY      1500                /* samples */
#define ESP_PROGRAM_WORDS 7                 /* words of esp_program */
#define ENVELOPE_TOP    0xe0                /* volume byte: x 4 */
#define ENVELOPE_STEP   0x10
#define VOICE_COUNT     2                   /* entries of the voice table */
#define VOICE_SIZE      16
#define VOICE_SIDE      14                  /* the entry's volume-register offset */

        .text
        .globl  _start
_start:
        .long   STACK_TOP                   | 0: initial stack pointer
        .long   reset                       | 1: initial program counter

reset:
        move.w  #0x2700,%sr

        | Exception vectors 2-255 in sound RAM: the unexpected handler, then the two the driver uses.
        lea     8,%a0
        move.w  #254 - 1,%d0
1:      move.l  #unexpected,(%a0)+
        dbra    %d0,1b
        move.l  #illegal,4 * 4
        move.l  #tick,4 * TICK_VECTOR

        | Driver variables.
        lea     TICKS,%a0
        moveq   #(0x20 / 4) - 1,%d0
2:      clr.l   (%a0)+
        dbra    %d0,2b

        bsr     load_effects
        move.b  #0x40,DUART_START           | output bit 6: the effects processor runs

        | 32 voices, every one stopped; the output rate is 15,238,090 / (32 x 16).
        lea     ES5505,%a0
        move.w  #31,ACTIVE_VOICES(%a0)
        moveq   #31,%d0
3:      move.w  %d0,PAGE(%a0)
        move.w  #0x0003,V_CONTROL(%a0)
        dbra    %d0,3b

        | Volume chip: both output sides (channel registers 2 and 3) enabled at 0 dB.
        moveq   #0,%d0
        bsr     set_volume

        | The tick: counter/timer in timer mode at 4 MHz / 16, its ready bit on level 6.
        move.b  #TICK_VECTOR,DUART_IVR
        move.b  #TICK_PRELOAD >> 8,DUART_CTUR
        move.b  #TICK_PRELOAD & 0xff,DUART_CTLR
        move.b  #0x70,DUART_ACR
        move.b  DUART_START,%d0
        move.b  #0x08,DUART_IMR

        move.l  #0x534e4421,SIGNATURE
sleep:
        stop    #0x2000                     | wake for the tick, then sleep again
        bra.s   sleep

| Level 6: the DUART's counter/timer.
tick:
        movem.l %d0-%d3/%a0-%a3,-(%sp)
        move.b  DUART_STOP,%d0              | acknowledges the counter-ready bit
        addq.l  #1,TICKS
        move.b  TICKS + 3,TICK_REPORT
        bsr     take_command
        bsr     envelopes
        movem.l (%sp)+,%d0-%d3/%a0-%a3
        rte

take_command:
        move.b  COMMAND,%d0
        beq.s   9f
        cmp.b   #1,%d0
        bne.s   1f
        bsr     play
        bra.s   8f
1:      cmp.b   #2,%d0
        bne.s   2f
        clr.b   ENVELOPES + 1               | release: both targets to 0
        clr.b   ENVELOPES + 3
        move.b  #1,RELEASING
        bra.s   8f
2:      cmp.b   #3,%d0
        bne.s   8f                          | an unknown command is dropped
        move.b  ARGUMENT,%d0
        bsr     set_volume
8:      addq.b  #1,DONE_COUNT
        clr.b   COMMAND
9:      rts

| Starts every voice of the tune silent, with its envelope aiming at ENVELOPE_TOP.
play:
        lea     ES5505,%a0
        lea     voices,%a1
        moveq   #0,%d1                      | voice number
        lea     ENVELOPES,%a2
1:      move.w  %d1,PAGE(%a0)
        move.w  (%a1)+,%d0                  | sample bank
        move.w  %d1,%d2
        add.w   %d2,%d2
        lea     BANKS,%a3
        move.w  %d0,(%a3,%d2.w)
        move.w  (%a1)+,%d3                  | control
        move.w  %d3,%d0
        or.w    #0x0003,%d0
        move.w  %d0,V_CONTROL(%a0)          | stopped while it is set up
        move.w  (%a1)+,V_STEP(%a0)
        move.w  (%a1)+,V_START_HI(%a0)
        move.w  (%a1)+,V_START_LO(%a0)
        move.w  (%a1)+,V_END_HI(%a0)
        move.w  (%a1)+,V_END_LO(%a0)
        addq.l  #2,%a1                      | past the side
        move.w  #0xfff0,V_K1(%a0)           | both filter poles fully open
        move.w  #0xfff0,V_K2(%a0)
        clr.w   V_LEFT(%a0)
        clr.w   V_RIGHT(%a0)
        clr.w   V_ACCUM_HI(%a0)
        clr.w   V_ACCUM_LO(%a0)
        move.w  %d3,V_CONTROL(%a0)          | running
        clr.b   (%a2)+                      | level 0
        move.b  #ENVELOPE_TOP,(%a2)+        | target
        addq.w  #1,%d1
        cmp.w   #VOICE_COUNT,%d1
        bne.s   1b
        clr.b   RELEASING
        move.b  #1,PLAYING
        rts

| One envelope step per voice: the level moves ENVELOPE_STEP towards its target and goes to the
| voice's volume register on its side. A release that has brought every level to 0 stops the voices.
envelopes:
        lea     ES5505,%a0
        lea     voices + VOICE_SIDE,%a1
        lea     ENVELOPES,%a2
        moveq   #0,%d1
        moveq   #0,%d3                      | OR of the levels
1:      move.w  %d1,PAGE(%a0)
        move.b  (%a2)+,%d0                  | level
        move.b  (%a2),%d2                   | target
        cmp.b   %d2,%d0
        beq.s   3f
        bcs.s   2f
        sub.b   #ENVELOPE_STEP,%d0          | above the target
        bra.s   3f
2:      add.b   #ENVELOPE_STEP,%d0          | below it
3:      move.b  %d0,-1(%a2)
        or.b    %d0,%d3
        addq.l  #1,%a2
        move.w  (%a1),%d2                   | the volume register of the voice's side
        lsl.w   #8,%d0
        move.w  %d0,(%a0,%d2.w)
        lea     VOICE_SIZE(%a1),%a1
        addq.w  #1,%d1
        cmp.w   #VOICE_COUNT,%d1
        bne.s   1b

        tst.b   RELEASING
        beq.s   9f
        tst.b   %d3
        bne.s   9f
        moveq   #VOICE_COUNT - 1,%d1        | released: stop the voices
4:      move.w  %d1,PAGE(%a0)
        move.w  #0x0003,V_CONTROL(%a0)
        dbra    %d1,4b
        clr.b   RELEASING
        clr.b   PLAYING
9:      rts

| Channel registers 2 and 3 of the volume chip, enabled, at attenuation d0 (0.5 dB steps).
set_volume:
        moveq   #0x3f,%d1
        sub.b   %d0,%d1                     | the chip takes 0x3f for 0 dB
        move.b  #0x06,VOLUME_CONTROL        | enable, channel register 2
        move.b  %d1,VOLUME_DATA
        move.b  #0x07,VOLUME_CONTROL        | enable, channel register 3
        move.b  %d1,VOLUME_DATA
        rts

| Loads the effects processor through its host registers while it is held: delay memory in
| single words, a ring of 2,048, then the program. MOVEP puts a register's bytes on every other
| address, which is how the host registers sit on the bus.
load_effects:
        lea     esp_registers,%a1
1:      move.w  (%a1)+,%d1                  | register number, or -1 at the end
        bmi.s   2f
        move.l  (%a1)+,%d0                  | its 24-bit value
        move.b  %d0,ESP_GPR_DATA + 4        | bits 0-7: host register 2
        lsr.l   #8,%d0
        lea     ESP_GPR_DATA,%a0
        movep.w %d0,0(%a0)                  | bits 16-23, 8-15: host registers 0, 1
        move.b  %d1,ESP_WRITE_REG
        bra.s   1b
2:      lea     esp_program,%a1
        lea     ESP_INSTRUCTION,%a0
        moveq   #0,%d1                      | program word number
3:      move.w  (%a1)+,%d0                  | bits 32-47
        movep.w %d0,0(%a0)                  | host registers 3, 4
        move.l  (%a1)+,%d0                  | bits 0-31
        movep.l %d0,4(%a0)                  | host registers 5-8
        move.b  %d1,ESP_WRITE_WORD
        addq.w  #1,%d1
        cmp.w   #ESP_PROGRAM_WORDS,%d1
        bne.s   3b
        rts

| Vector 4.
illegal:
        addq.l  #1,ILLEGALS
        bra.s   stopped

| Every other exception: the PC in its frame is kept and the driver stops.
unexpected:
        move.l  2(%sp),FAULT
stopped:
        move.w  #0x2700,%sr
5:      bra.s   5b

        .section .rodata
        .balign 2

| The tune's voices: bank, control (output pair, filter mode 3, loop), step, start and end
| (register pairs holding sample index x 512: the end, 256, is 0x0002:0000), the offset of the
| volume register on the voice's side.
| A step of 1,024 is one sample a tick; a 256-sample cycle at 29,761 Hz is 116.25 Hz.
voices:
        .word   2, 0x0c08, 3876, 0, 0, 2, 0, V_RIGHT    | sine, pair 0: 440.0 Hz
        .word   4, 0x0d08, 1938, 0, 0, 2, 0, V_LEFT     | square, pair 1: 220.0 Hz

| Effects-processor registers: number, value. 244: memory size (0: single words); 245: delay
| length (a ring of length + 1 words); 248: delay base; 1: the echo's read offset.
esp_registers:
        .word   244
        .long   0
        .word   245
        .long   2047
        .word   248
        .long   0
        .word   1
        .long   ECHO_DELAY
        .word   -1

| The effects program, one 48-bit word each (Y, X in the first word; B, A, ALU op, mux, flags,
| RAM op in the long). Serial register 235 is input 0 (output pair 1 left), 241 is output 6
| (the left side). A MOV or ASR writes its B operand's result to register A; 255 is no register.
        .macro  esp_word ram, mux, op, a, b, x, y
        .word   (\y << 8) + \x
        .long   (\b << 24) + (\a << 16) + (\op << 12) + (\mux << 8) + (\ram << 3)
        .endm
esp_program:
        esp_word 1,5,9,255,235,255,255   | 0: queue input 0, write it at offset 0
        esp_word 0,0,9,255,255,255,255   | 1: read the delay line at offset 1,500
        esp_word 0,0,9,255,255,255,255   | 2: (the read reaches the data latch)
        esp_word 0,9,14,2,255,255,255    | 3: r2 = delayed / 2
        esp_word 0,0,0,2,235,255,255     | 4: r2 = r2 + input 0
        esp_word 0,0,9,241,2,255,255     | 5: output 6 = r2
        esp_word 0,0,15,255,255,255,255  | 6: end of the sample
