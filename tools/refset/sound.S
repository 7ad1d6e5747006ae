| The reference set's sound-CPU program (plain 68000): a small sound driver, the board's worked
| example of every sound chip. Linked at 0xc00000 where the sound CPU sees its program ROM and
| split over the two sound ROMs (high bytes, low bytes). The board copies the first eight bytes,
| the reset vectors, into sound RAM; the main program releases the CPU.
|
| What it does:
|   start-up   builds its exception vectors in sound RAM; loads the effects processor (a
|              pass-through with a half-level echo 1,500 samples later) and releases it through
|              DUART output bit 6; selects 32 voices (29,761 Hz); puts the volume chip at 0 dB;
|              starts the DUART's counter/timer as a 250 Hz tick on interrupt level 6; then,
|              in the light mode (today's), sleeps, waking only for the tick. Shared byte 5 =
|              0x42, which the main CPU writes before it releases this one, asks for the busy
|              mode instead (below); any other value is the light mode.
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
| The busy mode, a load like a game's: its start-up holds the effects processor, loads it with a
| 160-word stereo reverb (see busy_esp) and releases it, keys all 32 voices (their loops running,
| silent), and goes round the driver loop for good instead of sleeping; the tick becomes:
|   each tick  acknowledges the DUART, takes a command, steps all 32 envelopes and writes each
|              voice's left and right volume; the page register the loop had is given back.
|   the loop   counts its passes; for each tick counted since its last pass, in order, starts
|              the notes that fall due (the next of the voice's four notes into its step
|              register, the envelope to attack with a gate); sets each voice's filter cutoff K1
|              from its level; reads each voice's position into a table; reads the reverb's peak
|              meter into shared byte 6.
| The song: A minor, each voice on its own degree from A1 up, and in four groups of eight:
| a bass every beat (120 ticks), pads that change chord every bar (480), arpeggios every eighth
| (60), bells every half bar (240), each group staggered and spread over all four output pairs
| (pair 0 dry, pairs 1-3 through the reverb) and panned; loops forward or both ways over the sine,
| square and short sine tables. Each envelope rises by its attack rate to a peak, falls by its
| decay rate to a sustain level, and from the end of its gate falls by its release rate to 0.
| The busy song plays on whatever the commands; volume sets the volume chip as in the light mode,
| play and stop are taken and counted without changing the song. Byte 3 reads 1 throughout.
|
| Sound RAM (0x000000-0x00ffff):
|   0x000000  the exception vectors (256 longs)
|   0x001000  long  ticks taken
|   0x001004  long  0x534e4421 ("SND!") once start-up is done
|   0x001008  long  0, or the PC an unexpected exception stacked (the driver then stops)
|   0x00100c  long  illegal instructions met (the driver then stops)
|   0x001010  byte  envelope level of voice 0, 0x001011 its target; 0x001012-0x001013 voice 1
|   0x001014  byte  1 while a release is stopping the voices
|   0x001018  long  busy mode: passes of the driver loop
|   0x00101c  long  busy mode: ticks the loop has handled (the next to handle)
|   0x001100  busy mode: 8 bytes a voice: envelope stage (0 idle, 1 attack, 2 decay, 3 sustain,
|             4 release), level, gate ticks left, notes started, word ticks to the next note
|   0x001200  busy mode: each voice's position (long, accumulator / 4)

#define STACK_TOP       0x010000            /* the first push lands at 0x00fffc */
#define TICKS           0x001000
#define SIGNATURE       0x001004
#define FAULT           0x001008
#define ILLEGALS        0x00100c
#define ENVELOPES       0x001010            /* level, target per voice */
#define RELEASING       0x001014
#define PASSES          0x001018
#define SEEN            0x00101c
#define VOICE_STATE     0x001100
#define POSITIONS       0x001200

#define SHARED          0x140000            /* byte n at SHARED + 2n, upper lane */
#define COMMAND         (SHARED + 0)
#define ARGUMENT        (SHARED + 2)
#define DONE_COUNT      (SHARED + 4)
#define PLAYING         (SHARED + 6)
#define TICK_REPORT     (SHARED + 8)
#define MODE            (SHARED + 10)
#define METER           (SHARED + 12)
#define BUSY_MODE       0x42                /* MODE's value that asks for the busy mode */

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
#define ESP_READ_REG    (ESP + 2 * 0x80)    /* the data latch = register n */
#define ESP_WRITE_BOTH  (ESP + 2 * 0xe0)    /* program word n (n <= 159), then register n */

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

| Busy mode: the voice table's entries (busy_voices) and each voice's variables (VOICE_STATE).
#define BUSY_VOICES     32
#define B_CONTROL       2
#define B_START         4                   /* register pair: sample index x 512 */
#define B_END           8
#define B_K1            12                  /* the filter's base cutoff, 12 bits */
#define B_K2            14
#define B_PAN_LEFT      16                  /* bytes: subtracted from the level on each side */
#define B_PAN_RIGHT     17
#define B_ATTACK        18                  /* bytes: the envelope's rates, peak and sustain */
#define B_PEAK          19
#define B_DECAY         20
#define B_SUSTAIN       21
#define B_RELEASE       22
#define B_GATE          23                  /* ticks from a note's start to its release */
#define B_PERIOD        24                  /* ticks from one note to the next */
#define B_PHASE         26                  /* the tick of the first note */
#define B_NOTES         28                  /* four step-register values, played in turn */
#define BUSY_ENTRY      36
#define S_STAGE         0
#define S_LEVEL         1
#define S_GATE          2
#define S_NOTES         3                   /* notes started */
#define S_COUNTDOWN     4                   /* word: ticks to the next note */
#define STATE_SIZE      8
#define ATTACK          1
#define DECAY           2
#define SUSTAIN         3
#define RELEASE         4

| Busy mode's effects program (busy_esp): registers, constants and field values.
#define R_LIN           160                 /* the left inputs' sum: the dry left */
#define R_RIN           161
#define R_MONO          162                 /* the send */
#define R_CIN           163                 /* the diffused send: the combs' input */
#define R_SUM           164                 /* a side's comb sum */
#define R_ERL           165                 /* early reflections, then a side's output */
#define R_ERR           166
#define R_TMP           167
#define R_APA           168                 /* all-pass chain values */
#define R_APB           169
#define R_APC           170
#define R_APD           171
#define R_LEVEL         172
#define R_LEVEL2        173
#define R_PEAK          174                 /* the meter */
#define K_IN            175                 /* constants, 24 bits: 0x800000 is -1, 0x400000 0.5 */
#define K_DAMP          176
#define K_FEED          177
#define K_AP            178
#define K_NAP           179
#define K_AP2           180
#define K_WET           181
#define K_CROSS         182
#define K_DECAY         183
#define K_ER1           184                 /* 184-189: the early reflections' gains */
#define IN0             235                 /* serial registers: inputs 0-5, outputs 6, 7 */
#define IN1             234
#define IN2             237
#define IN3             236
#define IN4             239
#define IN5             238
#define OUT6            241
#define OUT7            240
#define NO              255                 /* reads 0, ignores writes */
#define RD              0                   /* RAM operations: read the delay memory */
#define WR              1                   /* write it */
#define IO              6                   /* read the I/O port: no memory, gives 0 */
#define ADD             0
#define CMP             4
#define ABS             8
#define MOV             9
#define END             15
#define ACC             0x40                /* the MAC adds to the accumulator */
#define COND            0x80                /* runs when the masked condition codes are set */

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

        bra.w   choose_mode                 | the light mode comes back to sleep
        nop                                 | (not reached: the two keep the code below in place)
        nop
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

| The end of start-up: the busy mode when the main CPU asked for it, else the light mode's sleep.
choose_mode:
        move.l  #0x534e4421,SIGNATURE
        cmp.b   #BUSY_MODE,MODE
        beq.s   busy_start
        jmp     sleep

| Busy mode. Start-up left the tick running and its level masked, so nothing interrupts this.
busy_start:
        move.b  #0x40,DUART_STOP            | output bit 6 off: the effects processor is held
        bsr     load_busy_effects
        move.b  #0x40,DUART_START           | and runs the new program from its next sample
        move.l  #busy_tick,4 * TICK_VECTOR

        lea     VOICE_STATE,%a0
        move.w  #(BUSY_VOICES * STATE_SIZE) / 4 - 1,%d0
1:      clr.l   (%a0)+
        dbra    %d0,1b
        bsr     key_voices
        move.b  #1,PLAYING
        bsr     sequencer                   | tick 0: the notes that start at once
        move.w  #0x2000,%sr

busy_loop:
        addq.l  #1,PASSES
        bsr     sequencer
        bsr     brightness
        bsr     positions
        bsr     meter
        bra.s   busy_loop

| Loads the effects processor through its host registers while it is held: each entry goes to
| the data latch (a register's 24-bit value) and the instruction latch (a 48-bit program word),
| then host register 0xe0 stores program word n (n <= 159) and register n.
load_busy_effects:
        lea     busy_esp,%a1
        lea     ESP_GPR_DATA,%a0
1:      move.w  (%a1)+,%d1                  | the number, or -1 at the end
        bmi.s   9f
        move.l  (%a1)+,%d0                  | the register's value
        move.b  %d0,4(%a0)                  | bits 0-7: host register 2
        lsr.l   #8,%d0
        movep.w %d0,0(%a0)                  | bits 16-23, 8-15: host registers 0, 1
        move.w  (%a1)+,%d0                  | the word's bits 32-47
        movep.w %d0,6(%a0)                  | host registers 3, 4
        move.l  (%a1)+,%d0                  | bits 0-31
        movep.l %d0,10(%a0)                 | host registers 5-8
        move.b  %d1,ESP_WRITE_BOTH
        bra.s   1b
9:      rts

| Every voice running from its loop start at its first note, silent, with its countdown to the
| first note at the voice's phase.
key_voices:
        lea     ES5505,%a0
        lea     busy_voices,%a1
        lea     VOICE_STATE,%a2
        lea     BANKS,%a3
        moveq   #0,%d1
1:      move.w  %d1,PAGE(%a0)
        move.w  (%a1),(%a3)+                | sample bank
        move.w  B_CONTROL(%a1),%d0
        or.w    #0x0003,%d0
        move.w  %d0,V_CONTROL(%a0)          | stopped while it is set up
        move.w  B_NOTES(%a1),V_STEP(%a0)
        move.w  B_START(%a1),V_START_HI(%a0)
        move.w  B_START + 2(%a1),V_START_LO(%a0)
        move.w  B_END(%a1),V_END_HI(%a0)
        move.w  B_END + 2(%a1),V_END_LO(%a0)
        move.w  B_START(%a1),V_ACCUM_HI(%a0)
        move.w  B_START + 2(%a1),V_ACCUM_LO(%a0)
        move.w  B_K1(%a1),%d0
        lsl.w   #4,%d0
        move.w  %d0,V_K1(%a0)
        move.w  B_K2(%a1),%d0
        lsl.w   #4,%d0
        move.w  %d0,V_K2(%a0)
        clr.w   V_LEFT(%a0)
        clr.w   V_RIGHT(%a0)
        move.w  B_CONTROL(%a1),V_CONTROL(%a0)   | running
        move.w  B_PHASE(%a1),S_COUNTDOWN(%a2)
        lea     BUSY_ENTRY(%a1),%a1
        addq.l  #STATE_SIZE,%a2
        addq.w  #1,%d1
        cmp.w   #BUSY_VOICES,%d1
        bne.s   1b
        rts

| Level 6 in busy mode. The main loop may be between a page write and the register it picked,
| so the page is read first and given back.
busy_tick:
        movem.l %d0-%d3/%a0-%a2,-(%sp)
        move.b  DUART_STOP,%d0              | acknowledges the counter-ready bit
        move.w  ES5505 + PAGE,-(%sp)
        addq.l  #1,TICKS
        move.b  TICKS + 3,TICK_REPORT
        bsr     busy_command
        bsr     busy_envelopes
        move.w  (%sp)+,ES5505 + PAGE
        movem.l (%sp)+,%d0-%d3/%a0-%a2
        rte

| The song plays on whatever the command: each is taken and counted, and volume sets the volume
| chip as in the light mode.
busy_command:
        move.b  COMMAND,%d0
        beq.s   9f
        cmp.b   #3,%d0
        bne.s   8f
        move.b  ARGUMENT,%d0
        bsr     set_volume
8:      addq.b  #1,DONE_COUNT
        clr.b   COMMAND
9:      rts

| One envelope step per voice. A gate that runs out releases the note; then the level moves by
| the stage's rate: attack up to the peak, decay down to the sustain level, which holds, release
| down to 0. Each side's volume is the level less the side's pan offset, not below 0.
busy_envelopes:
        lea     ES5505,%a0
        lea     busy_voices,%a1
        lea     VOICE_STATE,%a2
        moveq   #0,%d1
1:      move.w  %d1,PAGE(%a0)
        tst.b   S_GATE(%a2)
        beq.s   2f
        subq.b  #1,S_GATE(%a2)
        bne.s   2f
        tst.b   S_STAGE(%a2)
        beq.s   2f
        move.b  #RELEASE,S_STAGE(%a2)
2:      moveq   #0,%d0
        move.b  S_LEVEL(%a2),%d0
        moveq   #0,%d3
        move.b  S_STAGE(%a2),%d2
        cmp.b   #ATTACK,%d2
        bne.s   3f
        move.b  B_ATTACK(%a1),%d3
        add.w   %d3,%d0
        move.b  B_PEAK(%a1),%d3
        cmp.w   %d3,%d0
        bcs.s   6f                          | still below the peak
        move.w  %d3,%d0
        move.b  #DECAY,S_STAGE(%a2)
        bra.s   6f
3:      cmp.b   #DECAY,%d2
        bne.s   4f
        move.b  B_DECAY(%a1),%d3
        sub.w   %d3,%d0
        move.b  B_SUSTAIN(%a1),%d3
        cmp.w   %d3,%d0
        bgt.s   6f                          | still above the sustain level
        move.w  %d3,%d0
        move.b  #SUSTAIN,S_STAGE(%a2)
        bra.s   6f
4:      cmp.b   #RELEASE,%d2
        bne.s   6f                          | idle and sustain hold their level
        move.b  B_RELEASE(%a1),%d3
        sub.w   %d3,%d0
        bgt.s   6f
        moveq   #0,%d0
        clr.b   S_STAGE(%a2)
6:      move.b  %d0,S_LEVEL(%a2)
        move.w  %d0,%d2
        move.b  B_PAN_LEFT(%a1),%d3
        sub.w   %d3,%d2
        bpl.s   7f
        moveq   #0,%d2
7:      lsl.w   #8,%d2
        move.w  %d2,V_LEFT(%a0)
        move.b  B_PAN_RIGHT(%a1),%d3
        sub.w   %d3,%d0
        bpl.s   8f
        moveq   #0,%d0
8:      lsl.w   #8,%d0
        move.w  %d0,V_RIGHT(%a0)
        lea     BUSY_ENTRY(%a1),%a1
        addq.l  #STATE_SIZE,%a2
        addq.w  #1,%d1
        cmp.w   #BUSY_VOICES,%d1
        bne     1b
        rts

| Every tick the tick handler has counted and this loop has not yet handled, in order: each
| voice's countdown runs to 0, which starts its next note and begins the count again.
sequencer:
        lea     busy_voices,%a1
        lea     VOICE_STATE,%a2
        move.l  SEEN,%d0
        cmp.l   TICKS,%d0
        bhi.s   9f                          | every tick so far handled
        moveq   #0,%d1
1:      tst.w   S_COUNTDOWN(%a2)
        bne.s   2f
        bsr.s   note_on
        move.w  B_PERIOD(%a1),S_COUNTDOWN(%a2)
2:      subq.w  #1,S_COUNTDOWN(%a2)
        lea     BUSY_ENTRY(%a1),%a1
        addq.l  #STATE_SIZE,%a2
        addq.w  #1,%d1
        cmp.w   #BUSY_VOICES,%d1
        bne.s   1b
        addq.l  #1,SEEN
        bra.s   sequencer
9:      rts

| Voice d1 starts its next note (its four notes in turn): the pitch, then the attack and the gate.
| The tick must not step the envelope halfway.
note_on:
        move.w  #0x2700,%sr
        moveq   #0,%d0
        move.b  S_NOTES(%a2),%d0
        addq.b  #1,S_NOTES(%a2)
        and.w   #3,%d0
        add.w   %d0,%d0
        move.w  %d1,ES5505 + PAGE
        move.w  B_NOTES(%a1,%d0.w),ES5505 + V_STEP
        move.b  #ATTACK,S_STAGE(%a2)
        move.b  B_GATE(%a1),S_GATE(%a2)
        move.w  #0x2000,%sr
        rts

| Each voice's filter opens with its level: cutoff = base + 8 x level, at most 0xfff. The level
| is read and the filter written with the tick held off, so they belong to one tick.
brightness:
        lea     ES5505,%a0
        lea     busy_voices,%a1
        lea     VOICE_STATE,%a2
        moveq   #0,%d1
1:      move.w  #0x2700,%sr
        moveq   #0,%d0
        move.b  S_LEVEL(%a2),%d0
        lsl.w   #3,%d0
        add.w   B_K1(%a1),%d0
        cmp.w   #0xfff,%d0
        bls.s   2f
        move.w  #0xfff,%d0
2:      lsl.w   #4,%d0
        move.w  %d1,PAGE(%a0)
        move.w  %d0,V_K1(%a0)
        move.w  #0x2000,%sr
        lea     BUSY_ENTRY(%a1),%a1
        addq.l  #STATE_SIZE,%a2
        addq.w  #1,%d1
        cmp.w   #BUSY_VOICES,%d1
        bne.s   1b
        rts

| Each voice's position into the position table.
positions:
        lea     ES5505,%a0
        lea     POSITIONS,%a2
        moveq   #0,%d1
1:      move.w  %d1,PAGE(%a0)
        move.w  V_ACCUM_HI(%a0),(%a2)+
        move.w  V_ACCUM_LO(%a0),(%a2)+
        addq.w  #1,%d1
        cmp.w   #BUSY_VOICES,%d1
        bne.s   1b
        rts

| The effects processor's peak register, bits 16-23, for the main CPU.
meter:
        move.b  #R_PEAK,ESP_READ_REG
        move.b  ESP_GPR_DATA,METER
        rts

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

| Busy mode's voices, one entry each: bank, control (loop and direction, output pair, filter
| mode), loop start and end (sample index x 512), the filter's base cutoff K1 and K2 (12 bits);
| pan offsets left and right, attack, peak, decay, sustain, release, gate; period and phase in
| ticks; the four notes as step-register values. The notes are the scale of A minor from A1 up,
| voice v starting on its v-th degree: voices 0-7 a bass on every beat (120 ticks), 8-15 pads
| that change chord every bar (480), 16-23 arpeggios on every eighth (60), 24-31 bells every half
| bar (240), each voice of a group (v & 7) one step of its phase later. Pair v & 3, so every
| group sounds on every output pair; pan (v >> 1) & 3 of 0-3, x 8 off the left and (3 - it) x 8
| off the right. A loop from 64 to 192 runs both ways: 256 samples a cycle, as the forward loops
| over a whole table (16 to 48 on the 64-sample table).
busy_voices:
        .word   4, 0x0c08, 0x0000, 0x0000, 0x0002, 0x0000, 0x200, 0xc00    | 0: bass
        .byte   0, 24, 0x30, 0xc8, 6, 0x98, 10, 60
        .word   120, 0, 484, 484, 726, 646    | A1 A1 E2 D2
        .word   2, 0x0d08, 0x0000, 0x0000, 0x0002, 0x0000, 0x200, 0xc00    | 1: bass
        .byte   0, 24, 0x30, 0xc8, 6, 0x98, 10, 60
        .word   120, 15, 544, 544, 770, 726    | B1 B1 F2 E2
        .word   4, 0x0e08, 0x0000, 0x0000, 0x0002, 0x0000, 0x200, 0xc00    | 2: bass
        .byte   8, 16, 0x30, 0xc8, 6, 0x98, 10, 60
        .word   120, 30, 576, 576, 864, 770    | C2 C2 G2 F2
        .word   2, 0x0f08, 0x0000, 0x0000, 0x0002, 0x0000, 0x200, 0xc00    | 3: bass
        .byte   8, 16, 0x30, 0xc8, 6, 0x98, 10, 60
        .word   120, 45, 646, 646, 968, 864    | D2 D2 A2 G2
        .word   4, 0x0c08, 0x0000, 0x0000, 0x0002, 0x0000, 0x200, 0xc00    | 4: bass
        .byte   16, 8, 0x30, 0xc8, 6, 0x98, 10, 60
        .word   120, 60, 726, 726, 1088, 968    | E2 E2 B2 A2
        .word   2, 0x0d08, 0x0000, 0x0000, 0x0002, 0x0000, 0x200, 0xc00    | 5: bass
        .byte   16, 8, 0x30, 0xc8, 6, 0x98, 10, 60
        .word   120, 75, 770, 770, 1152, 1088    | F2 F2 C3 B2
        .word   4, 0x0e08, 0x0000, 0x0000, 0x0002, 0x0000, 0x200, 0xc00    | 6: bass
        .byte   24, 0, 0x30, 0xc8, 6, 0x98, 10, 60
        .word   120, 90, 864, 864, 1294, 1152    | G2 G2 D3 C3
        .word   2, 0x0f08, 0x0000, 0x0000, 0x0002, 0x0000, 0x200, 0xc00    | 7: bass
        .byte   24, 0, 0x30, 0xc8, 6, 0x98, 10, 60
        .word   120, 105, 968, 968, 1452, 1294    | A2 A2 E3 D3
        .word   2, 0x0818, 0x0000, 0x8000, 0x0001, 0x8000, 0x500, 0x800    | 8: pad
        .byte   0, 24, 0x02, 0xc0, 1, 0xb0, 1, 255
        .word   480, 0, 1088, 864, 1294, 968    | B2 G2 D3 A2
        .word   4, 0x0918, 0x0000, 0x8000, 0x0001, 0x8000, 0x500, 0x800    | 9: pad
        .byte   0, 24, 0x02, 0xc0, 1, 0xb0, 1, 255
        .word   480, 4, 1152, 968, 1452, 1088    | C3 A2 E3 B2
        .word   2, 0x0a18, 0x0000, 0x8000, 0x0001, 0x8000, 0x500, 0x800    | 10: pad
        .byte   8, 16, 0x02, 0xc0, 1, 0xb0, 1, 255
        .word   480, 8, 1294, 1088, 1538, 1152    | D3 B2 F3 C3
        .word   4, 0x0b18, 0x0000, 0x8000, 0x0001, 0x8000, 0x500, 0x800    | 11: pad
        .byte   8, 16, 0x02, 0xc0, 1, 0xb0, 1, 255
        .word   480, 12, 1452, 1152, 1726, 1294    | E3 C3 G3 D3
        .word   2, 0x0818, 0x0000, 0x8000, 0x0001, 0x8000, 0x500, 0x800    | 12: pad
        .byte   16, 8, 0x02, 0xc0, 1, 0xb0, 1, 255
        .word   480, 16, 1538, 1294, 1938, 1452    | F3 D3 A3 E3
        .word   4, 0x0918, 0x0000, 0x8000, 0x0001, 0x8000, 0x500, 0x800    | 13: pad
        .byte   16, 8, 0x02, 0xc0, 1, 0xb0, 1, 255
        .word   480, 20, 1726, 1452, 2176, 1538    | G3 E3 B3 F3
        .word   2, 0x0a18, 0x0000, 0x8000, 0x0001, 0x8000, 0x500, 0x800    | 14: pad
        .byte   24, 0, 0x02, 0xc0, 1, 0xb0, 1, 255
        .word   480, 24, 1938, 1538, 2304, 1726    | A3 F3 C4 G3
        .word   4, 0x0b18, 0x0000, 0x8000, 0x0001, 0x8000, 0x500, 0x800    | 15: pad
        .byte   24, 0, 0x02, 0xc0, 1, 0xb0, 1, 255
        .word   480, 28, 2176, 1726, 2586, 1938    | B3 G3 D4 A3
        .word   7, 0x0408, 0x0000, 0x0000, 0x0000, 0x8000, 0x800, 0xf00    | 16: arp
        .byte   0, 24, 0x40, 0xb8, 8, 0x78, 6, 40
        .word   60, 0, 576, 726, 864, 1152    | C4 E4 G4 C5
        .word   7, 0x0518, 0x0000, 0x2000, 0x0000, 0x6000, 0x800, 0xf00    | 17: arp
        .byte   0, 24, 0x40, 0xb8, 8, 0x78, 6, 40
        .word   60, 7, 646, 770, 968, 1294    | D4 F4 A4 D5
        .word   7, 0x0608, 0x0000, 0x0000, 0x0000, 0x8000, 0x800, 0xf00    | 18: arp
        .byte   8, 16, 0x40, 0xb8, 8, 0x78, 6, 40
        .word   60, 14, 726, 864, 1088, 1452    | E4 G4 B4 E5
        .word   7, 0x0718, 0x0000, 0x2000, 0x0000, 0x6000, 0x800, 0xf00    | 19: arp
        .byte   8, 16, 0x40, 0xb8, 8, 0x78, 6, 40
        .word   60, 21, 770, 968, 1152, 1538    | F4 A4 C5 F5
        .word   7, 0x0408, 0x0000, 0x0000, 0x0000, 0x8000, 0x800, 0xf00    | 20: arp
        .byte   16, 8, 0x40, 0xb8, 8, 0x78, 6, 40
        .word   60, 28, 864, 1088, 1294, 1726    | G4 B4 D5 G5
        .word   7, 0x0518, 0x0000, 0x2000, 0x0000, 0x6000, 0x800, 0xf00    | 21: arp
        .byte   16, 8, 0x40, 0xb8, 8, 0x78, 6, 40
        .word   60, 35, 968, 1152, 1452, 1938    | A4 C5 E5 A5
        .word   7, 0x0608, 0x0000, 0x0000, 0x0000, 0x8000, 0x800, 0xf00    | 22: arp
        .byte   24, 0, 0x40, 0xb8, 8, 0x78, 6, 40
        .word   60, 42, 1088, 1294, 1538, 2176    | B4 D5 F5 B5
        .word   7, 0x0718, 0x0000, 0x2000, 0x0000, 0x6000, 0x800, 0xf00    | 23: arp
        .byte   24, 0, 0x40, 0xb8, 8, 0x78, 6, 40
        .word   60, 49, 1152, 1452, 1726, 2304    | C5 E5 G5 C6
        .word   2, 0x0008, 0x0000, 0x0000, 0x0002, 0x0000, 0xa00, 0xf80    | 24: bell
        .byte   0, 24, 0x80, 0xc0, 12, 0x58, 3, 24
        .word   240, 0, 5174, 10346, 7752, 6152    | D5 D6 A5 F5
        .word   7, 0x0108, 0x0000, 0x0000, 0x0000, 0x8000, 0xa00, 0xf80    | 25: bell
        .byte   0, 24, 0x80, 0xc0, 12, 0x58, 3, 24
        .word   240, 30, 1452, 2904, 2176, 1726    | E5 E6 B5 G5
        .word   2, 0x0208, 0x0000, 0x0000, 0x0002, 0x0000, 0xa00, 0xf80    | 26: bell
        .byte   8, 16, 0x80, 0xc0, 12, 0x58, 3, 24
        .word   240, 60, 6152, 12304, 9218, 7752    | F5 F6 C6 A5
        .word   7, 0x0308, 0x0000, 0x0000, 0x0000, 0x8000, 0xa00, 0xf80    | 27: bell
        .byte   8, 16, 0x80, 0xc0, 12, 0x58, 3, 24
        .word   240, 90, 1726, 3452, 2586, 2176    | G5 G6 D6 B5
        .word   2, 0x0008, 0x0000, 0x0000, 0x0002, 0x0000, 0xa00, 0xf80    | 28: bell
        .byte   16, 8, 0x80, 0xc0, 12, 0x58, 3, 24
        .word   240, 120, 7752, 15502, 11614, 9218    | A5 A6 E6 C6
        .word   7, 0x0108, 0x0000, 0x0000, 0x0000, 0x8000, 0xa00, 0xf80    | 29: bell
        .byte   16, 8, 0x80, 0xc0, 12, 0x58, 3, 24
        .word   240, 150, 2176, 4350, 3076, 2586    | B5 B6 F6 D6
        .word   2, 0x0208, 0x0000, 0x0000, 0x0002, 0x0000, 0xa00, 0xf80    | 30: bell
        .byte   24, 0, 0x80, 0xc0, 12, 0x58, 3, 24
        .word   240, 180, 9218, 18436, 13812, 11614    | C6 C7 G6 E6
        .word   7, 0x0308, 0x0000, 0x0000, 0x0000, 0x8000, 0xa00, 0xf80    | 31: bell
        .byte   24, 0, 0x80, 0xc0, 12, 0x58, 3, 24
        .word   240, 210, 2586, 5174, 3876, 3076    | D6 D7 A6 F6

| Busy mode's effects program: a stereo reverb over the three effects pairs, in 160 words.
|   words 0-9      the inputs: each side's three inputs summed (the dry side), their sum x 1/16
|                  the send; the level meter decays
|   10-25          the send into a pre-delay line; its tap at 521 samples feeds the diffusers,
|                  six taps each side (gains 0.7 down to 0.3) are the early reflections
|   26-42          four all-pass diffusers in series (113, 157, 211, 277 samples, gain 0.5)
|   43-74, 92-123  eight combs a side in parallel, each with a low-pass in its feedback:
|                  s = 0.2 s + 0.672 y, where y is the comb's line end, and the line takes the
|                  diffused send + s (a feedback of 0.84 with damping 0.2); the sum of the ends
|   75-91, 124-140 four all-passes in series a side (gain 0.5)
|   141-151        each output: the dry side + 0.25 x (its all-passes + its early reflections)
|                  + 0.15 x the other side's all-passes
|   152-158        the peak meter: the larger of the decaying peak and each output's size
|   159            the end of the sample
| Registers 0-159 hold each word's delay-memory offset (the words that do not touch the memory
| read the I/O port, which gives 0); a comb keeps its state in its second word's register. The
| delay memory is one ring of 32,768 words. An all-pass with gain g keeps w = x + g b (b its line
| end) and gives (1 - g^2) b - g x, which is b - g w.
| Delay-memory offsets: each line takes its delay + 1 words of the ring.
        .set    AT_PRE, 0
        .set    AT_D1, AT_PRE + 521 + 1
        .set    AT_D2, AT_D1 + 113 + 1
        .set    AT_D3, AT_D2 + 157 + 1
        .set    AT_D4, AT_D3 + 211 + 1
        .set    AT_CL, AT_D4 + 277 + 1          | left combs: 751 809 863 919 967 1013 1049 1097
        .set    AT_AL, AT_CL + 7468 + 8         | left all-passes: 373 293 229 151
        .set    AT_CR, AT_AL + 1046 + 4         | right combs: 770 828 882 938 986 1032 1068 1116
        .set    AT_AR, AT_CR + 7620 + 8         | right all-passes: 389 311 241 167
        .set    AT_END, AT_AR + 1108 + 4
        .if     AT_END > 32768
        .error  "the delay lines do not fit the ring"
        .endif

| One loader entry: the register's value, and for n <= 159 the program word (Y, X; then B, A,
| ALU operation, mux, flags, RAM operation).
        .set    esp_n, 0
        .macro  esp_op value, ram, mux, op, a, b, x, y, flags
        .word   esp_n
        .long   \value
        .word   ((\y) << 8) + (\x)
        .long   ((\b) << 24) + ((\a) << 16) + ((\op) << 12) + ((\mux) << 8) + (\flags) + ((\ram) << 3)
        .set    esp_n, esp_n + 1
        .endm
        .macro  esp_reg n, value
        .word   \n
        .long   \value
        .word   0
        .long   0
        .endm

| A comb at ring offset at: its line's end into the side's sum (the first comb of a side starts
| the sum) and into its state, then the diffused send + the state into the line.
        .macro  comb at, delay, first
        .set    state, esp_n + 1
        esp_op  \at + \delay, RD, 0, MOV, NO, NO, NO, NO, 0
        esp_op  0, IO, 0, MOV, NO, NO, state, K_DAMP, 0                     | s = 0.2 s
        .if     \first
        esp_op  0, IO, 12, MOV, R_SUM, NO, state, K_FEED, ACC               | + 0.672 y; sum = y
        .else
        esp_op  0, IO, 12, ADD, R_SUM, R_SUM, state, K_FEED, ACC            | + 0.672 y; sum += y
        .endif
        esp_op  \at, WR, 5, ADD, state, R_CIN, NO, NO, 0                    | line = send + s
        .endm

| An all-pass from register x to register y at ring offset at. Its output is finished by the
| next word that names it (the next all-pass's second word, or esp_finish), from y = b and the
| accumulator's -g x; the word between adds nothing to the accumulator.
        .macro  allpass at, delay, x, y, previous
        esp_op  \at + \delay, RD, 0, MOV, NO, NO, NO, NO, ACC
        esp_op  0, IO, 0, MOV, NO, NO, \previous, K_AP2, ACC                | previous y done
        esp_op  0, IO, 12, MOV, \y, NO, R_TMP, K_AP, 0                      | y = b; tmp = g b
        esp_op  \at, WR, 7, ADD, R_TMP, \x, \x, K_NAP, 0                    | w = tmp + x; -g x
        .endm
        .macro  esp_finish y
        esp_op  0, IO, 0, MOV, NO, NO, \y, K_AP2, ACC
        .endm

busy_esp:
        esp_reg 244, 0                      | memory size: single words
        esp_reg 245, 32767                  | a ring of 32,768
        esp_reg 248, 0                      | delay base
        esp_reg 251, 0x84                   | condition mask: N (a CMP's A < B)
        esp_reg K_IN, 0x080000              | 0.0625
        esp_reg K_DAMP, 0x19999a            | 0.2
        esp_reg K_FEED, 0x560419            | 0.672
        esp_reg K_AP, 0x400000              | 0.5
        esp_reg K_NAP, 0xc00000             | -0.5
        esp_reg K_AP2, 0x600000             | 0.75
        esp_reg K_WET, 0x200000             | 0.25
        esp_reg K_CROSS, 0x133333           | 0.15
        esp_reg K_DECAY, 0x7fef9e           | 0.9995
        esp_reg K_ER1, 0x59999a             | 0.7
        esp_reg K_ER1 + 1, 0x4ccccd         | 0.6
        esp_reg K_ER1 + 2, 0x400000         | 0.5
        esp_reg K_ER1 + 3, 0x35c28f         | 0.42
        esp_reg K_ER1 + 4, 0x2ccccd         | 0.35
        esp_reg K_ER1 + 5, 0x266666         | 0.3

        esp_op  0, IO, 0, MOV, R_LIN, IN0, NO, NO, 0                        | 0
        esp_op  0, IO, 0, ADD, R_LIN, IN2, NO, NO, 0
        esp_op  0, IO, 0, ADD, R_LIN, IN4, NO, NO, 0
        esp_op  0, IO, 0, MOV, R_RIN, IN1, NO, NO, 0
        esp_op  0, IO, 0, ADD, R_RIN, IN3, NO, NO, 0
        esp_op  0, IO, 0, ADD, R_RIN, IN5, NO, NO, 0
        esp_op  0, IO, 0, MOV, R_MONO, R_LIN, NO, NO, 0
        esp_op  0, IO, 0, ADD, R_MONO, R_RIN, NO, NO, 0
        esp_op  0, IO, 0, MOV, NO, NO, R_PEAK, K_DECAY, 0                   | 8
        esp_op  0, IO, 0, MOV, NO, NO, R_MONO, K_IN, 0
        esp_op  AT_PRE, WR, 5, MOV, NO, R_MONO, NO, NO, 0                   | 10: the send in
        esp_op  AT_PRE + 521, RD, 0, MOV, NO, NO, NO, NO, 0
        esp_op  AT_PRE + 127, RD, 0, MOV, NO, NO, NO, NO, 0                 | the left taps
        esp_op  AT_PRE + 199, RD, 9, MOV, R_CIN, NO, NO, NO, 0              | cin = tap 521
        esp_op  AT_PRE + 263, RD, 3, MOV, NO, NO, R_ERL, K_ER1, 0           | 14: erl = the taps x their gains
        esp_op  AT_PRE + 337, RD, 3, MOV, NO, NO, R_ERL, K_ER1 + 1, ACC
        esp_op  AT_PRE + 409, RD, 3, MOV, NO, NO, R_ERL, K_ER1 + 2, ACC
        esp_op  AT_PRE + 467, RD, 3, MOV, NO, NO, R_ERL, K_ER1 + 3, ACC
        esp_op  AT_PRE + 139, RD, 3, MOV, NO, NO, R_ERL, K_ER1 + 4, ACC     | the right taps
        esp_op  AT_PRE + 211, RD, 3, MOV, NO, NO, R_ERL, K_ER1 + 5, ACC
        esp_op  AT_PRE + 283, RD, 3, MOV, NO, NO, R_ERR, K_ER1, 0           | 20: err likewise
        esp_op  AT_PRE + 353, RD, 3, MOV, NO, NO, R_ERR, K_ER1 + 1, ACC
        esp_op  AT_PRE + 431, RD, 3, MOV, NO, NO, R_ERR, K_ER1 + 2, ACC
        esp_op  AT_PRE + 487, RD, 3, MOV, NO, NO, R_ERR, K_ER1 + 3, ACC
        esp_op  0, IO, 3, MOV, NO, NO, R_ERR, K_ER1 + 4, ACC
        esp_op  0, IO, 3, MOV, NO, NO, R_ERR, K_ER1 + 5, ACC

        allpass AT_D1, 113, R_CIN, R_APA, NO                                | 26: the diffusers
        allpass AT_D2, 157, R_APA, R_APB, R_APA
        allpass AT_D3, 211, R_APB, R_APA, R_APB
        allpass AT_D4, 277, R_APA, R_CIN, R_APA
        esp_finish R_CIN

        comb    AT_CL, 751, 1                                               | 43: left combs
        comb    AT_CL + 752, 809, 0
        comb    AT_CL + 1562, 863, 0
        comb    AT_CL + 2426, 919, 0
        comb    AT_CL + 3346, 967, 0
        comb    AT_CL + 4314, 1013, 0
        comb    AT_CL + 5328, 1049, 0
        comb    AT_CL + 6378, 1097, 0
        allpass AT_AL, 373, R_SUM, R_APA, NO                                | 75
        allpass AT_AL + 374, 293, R_APA, R_APB, R_APA
        allpass AT_AL + 668, 229, R_APB, R_APA, R_APB
        allpass AT_AL + 898, 151, R_APA, R_APB, R_APA
        esp_finish R_APB

        comb    AT_CR, 770, 1                                               | 92: right combs
        comb    AT_CR + 771, 828, 0
        comb    AT_CR + 1600, 882, 0
        comb    AT_CR + 2483, 938, 0
        comb    AT_CR + 3422, 986, 0
        comb    AT_CR + 4409, 1032, 0
        comb    AT_CR + 5442, 1068, 0
        comb    AT_CR + 6511, 1116, 0
        allpass AT_AR, 389, R_SUM, R_APC, NO                                | 124
        allpass AT_AR + 390, 311, R_APC, R_APD, R_APC
        allpass AT_AR + 702, 241, R_APD, R_APC, R_APD
        allpass AT_AR + 944, 167, R_APC, R_APD, R_APC
        esp_finish R_APD

        esp_op  0, IO, 0, MOV, R_LEVEL, R_APB, R_APB, K_WET, 0              | 141: the outputs
        esp_op  0, IO, 0, MOV, R_LEVEL2, R_APD, R_ERL, K_WET, ACC
        esp_op  0, IO, 0, MOV, NO, NO, R_APD, K_WET, 0
        esp_op  0, IO, 0, MOV, NO, NO, R_ERR, K_WET, ACC
        esp_op  0, IO, 0, MOV, NO, NO, R_LEVEL2, K_CROSS, 0
        esp_op  0, IO, 0, ADD, R_ERL, R_LEVEL2, R_LEVEL, K_CROSS, 0
        esp_op  0, IO, 0, ADD, R_ERR, R_LEVEL, NO, NO, 0
        esp_op  0, IO, 0, ADD, R_ERL, R_LIN, NO, NO, 0
        esp_op  0, IO, 0, ADD, R_ERR, R_RIN, NO, NO, 0
        esp_op  0, IO, 0, MOV, OUT6, R_ERL, NO, NO, 0
        esp_op  0, IO, 0, MOV, OUT7, R_ERR, NO, NO, 0
        esp_op  0, IO, 0, ABS, R_LEVEL, R_ERL, NO, NO, 0                    | 152: the meter
        esp_op  0, IO, 0, CMP, R_PEAK, R_LEVEL, NO, NO, 0
        esp_op  0, IO, 0, ABS, R_LEVEL2, R_ERR, NO, NO, 0
        esp_op  0, IO, 0, MOV, R_PEAK, R_LEVEL, NO, NO, COND
        esp_op  0, IO, 0, CMP, R_PEAK, R_LEVEL2, NO, NO, 0
        esp_op  0, IO, 0, MOV, NO, NO, NO, NO, 0
        esp_op  0, IO, 0, MOV, R_PEAK, R_LEVEL2, NO, NO, COND
        esp_op  0, IO, 0, END, NO, NO, NO, NO, 0                            | 159
        .if     esp_n != 160
        .error  "the busy effects program is not 160 words"
        .endif
        .word   -1
