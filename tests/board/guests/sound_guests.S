| Costly guests for the sound CPU (68000): small programs a hostile save state could carry in
| sound RAM. The tests put this image into a state of the reference set's busy mode at GUEST_BASE
| and point the exception vector of the DUART's tick (vector 0x40, in sound RAM) at the chosen
| entry, so the driver's next tick enters the guest in supervisor state with the interrupt mask at
| 6. A guest that wants further interrupts puts its own handler in the vector first.
|
| Every guest adds 1 to the long at PASSES on each pass of its loop, so a test can see that it runs.
| What the guests do, one entry each:
|   clear_delay_memory  the effects processor's host register 18 written with bit 1 set (clear
|                       the delay memory), over and over
|   duart_both_loopback channel A in local loopback at 1,000,000 bit/s, channel B in local
|                       loopback clocked by the counter/timer, the timer at its fastest (4 MHz,
|                       preload 1); both transmitters kept full, both receivers emptied
|   duart_a_loopback    channel A alone the same way, its transmitter kept full
|   duart_timer_irq     the counter/timer at its fastest with its interrupt on; the handler
|                       acknowledges it and returns, so the interrupts come back to back (the
|                       handler counts the passes: the loop it returns to does not get to run)
|   rewrite_effects     the effects processor's 160 program words rewritten, over and over,
|                       each with another word
|   hammer_es5505       registers 0-12 of every voice and filter page of the ES5505 (0-63)
|                       written, over and over, with other values each pass; the active-voice
|                       count kept at 32
|   fewest_voices       the ES5505 set to its fewest voices (one), so its sample rate is at its
|                       highest, then a loop
|   fewest_voices_held  the same with the effects processor held (DUART output bit 6 cleared), so
|                       only the sample chip and the output path run at that rate
|   hammer_mb87078      the volume chip's latch and data port written, over and over
|   trap_loop           TRAP #0, whose handler returns at once, over and over
|   trace_loop          trace on every instruction, the handler returning at once
|   toggle_irq_line     the counter's ready bit left set and the DUART's interrupt mask turned on
|                       and off, so its interrupt line rises and falls, over and over (the CPU's
|                       own mask keeps the interrupt out)
|   read_es5505         all 16 registers of pages 0-95 read, over and over (register 14's read
|                       acknowledges the voices' interrupt)
|   rate_each_pass      the ES5505's active-voice count turned between 32 and 31 voices on each
|                       pass, so its sample rate changes at every rate poll
|   hammer_banks        the ES5505's 32 bank registers written, over and over, each pass with
|                       other values
|   write_and_clear     one word of the effects processor's delay memory written through the host
|                       interface, in another block each pass, and the memory cleared
| The next five set the ES5505 to its fewest voices, as fewest_voices does, so that the effects
| processor runs its program once every 16 clocks of the sound CPU:
|   esp_unplannable     an effects program of 160 words, each of which reads the accumulator and
|                       the condition codes (an ADD of register 250 and an accumulating MAC of
|                       register 242 or 243), then a loop
|   esp_rewrite_word    one word of the effects program (the busy mode's: word 44, a comb's MAC)
|                       rewritten back to back, its Y register turned between its own and 255
|   esp_rewrite_17      the same word rewritten about every 17 samples (272 clocks)
|   esp_toggle_conditions  the condition bit of one word of the effects program after another
|                       (words 0-158, over and over) turned as fast as the sound CPU reads,
|                       turns and stores a word: one word about every 8 samples
|   esp_spread_writes   an effects program of 160 words, each writing 0x7fff into table A 6,144
|                       words (twelve 512-word blocks) after the one before, and the delay memory
|                       cleared, over and over: between any two samples, twice or so
| The guests that keep rewriting the effects program's END, its memory size, its tables' bases,
| its words' conditions, or a word with its register, are in esp_rewrites.S; those that give it
| a new program form now and then in esp_forms.S; both included at the end.

#include "guest_marks.h"

#define GUEST_BASE      0x4000              /* where the image is linked and put */
#define PASSES          GUEST_SOUND_PASSES
#define TICK_VECTOR     GUEST_SOUND_TICK_VECTOR
#define VECTOR_TRACE    9
#define VECTOR_TRAP_0   32

#define ES5505          0x200000
#define ACTIVE_VOICES   0x1a
#define PAGE            0x1e
#define ESP             0x260001
#define ESP_HOST_CONTROL (ESP + 2 * 18)
#define ESP_DRAM_DATA   (ESP + 2 * 12)      /* registers 12-14: the word's 24 bits, high byte first */
#define ESP_DRAM_ADDRESS (ESP + 2 * 15)     /* registers 15-17: the address, high byte first; writing 15 stores */
#define BANKS           0x300000            /* 32 bank registers, a word each */
#define ESP_INSTRUCTION (ESP + 2 * 3)       /* registers 3-8: a 48-bit word, high byte first */
#define ESP_WRITE_WORD  (ESP + 2 * 0xc0)    /* writing n: program word n = the instruction latch */
#define ESP_GPR_DATA    (ESP + 2 * 0)       /* registers 0-2: a 24-bit value, high byte first */
#define ESP_READ_REG    (ESP + 2 * 0x80)    /* writing n: the data latch = register n, and for
                                               n <= 159 the instruction latch = program word n */
#define ESP_WRITE_REG   (ESP + 2 * 0xa0)    /* writing n: register n = the data latch */
#define ESP_WRITE_BOTH  (ESP + 2 * 0xe0)    /* writing n: program word n, then register n */
#define REWRITTEN_WORD  44
#define VOLUME_CONTROL  0x340000
#define VOLUME_DATA     0x340002

#define DUART           0x280001
#define MR_A            (DUART + 2 * 0)
#define SR_A            (DUART + 2 * 1)     /* read: status; write: clock select */
#define CSR_A           (DUART + 2 * 1)
#define CR_A            (DUART + 2 * 2)
#define TB_A            (DUART + 2 * 3)     /* read: receive queue; write: transmit */
#define RB_A            (DUART + 2 * 3)
#define ACR             (DUART + 2 * 4)
#define IMR             (DUART + 2 * 5)
#define CTUR            (DUART + 2 * 6)
#define CTLR            (DUART + 2 * 7)
#define MR_B            (DUART + 2 * 8)
#define SR_B            (DUART + 2 * 9)
#define CSR_B           (DUART + 2 * 9)
#define CR_B            (DUART + 2 * 10)
#define TB_B            (DUART + 2 * 11)
#define RB_B            (DUART + 2 * 11)
#define START_COUNTER   (DUART + 2 * 14)    /* read */
#define STOP_COUNTER    (DUART + 2 * 15)    /* read: also acknowledges the counter */
#define CLEAR_OUTPUT    (DUART + 2 * 15)    /* write: clear output bits */

        .text
        .globl  _start
_start:

        .globl  clear_delay_memory
clear_delay_memory:
        move.w  #0x2700,%sr
1:      move.b  #0x02,ESP_HOST_CONTROL
        addq.l  #1,PASSES
        bra.s   1b

| A channel in local loopback, 8 data bits, no parity, one stop bit, its receiver and
| transmitter on: the channel's mode register at a0, its command register at a1, the clock
| select in d0.
loopback:
        move.b  #0x10,(%a1)                 | mode pointer to MR1
        move.b  #0x13,(%a0)                 | MR1: 8 bits, no parity
        move.b  #0x87,(%a0)                 | MR2: local loopback, one stop bit
        move.b  %d0,2(%a0)                  | clock select (the register after the mode register)
        move.b  #0x05,(%a1)                 | receiver and transmitter on
        rts

| Channel A at the external clock undivided (code 15: 1,000,000 bit/s); channel B clocked by
| the counter/timer (code 13) in timer mode from the 4 MHz clock with a preload of 1.
        .globl  duart_both_loopback
duart_both_loopback:
        move.w  #0x2700,%sr
        move.b  #0x40,ACR                   | timer mode, the crystal's clock
        move.b  #0,CTUR
        move.b  #1,CTLR
        move.b  START_COUNTER,%d0
        lea     MR_A,%a0
        lea     CR_A,%a1
        move.b  #0xff,%d0
        bsr     loopback
        lea     MR_B,%a0
        lea     CR_B,%a1
        move.b  #0xdd,%d0
        bsr     loopback
        moveq   #0,%d2
1:      btst    #2,SR_A                     | transmitter ready: give it the next byte
        beq.s   2f
        move.b  %d2,TB_A
        addq.b  #1,%d2
2:      btst    #0,SR_A
        beq.s   3f
        move.b  RB_A,%d0
3:      btst    #2,SR_B
        beq.s   4f
        move.b  %d2,TB_B
4:      btst    #0,SR_B
        beq.s   5f
        move.b  RB_B,%d0
5:      addq.l  #1,PASSES
        bra.s   1b

        .globl  duart_a_loopback
duart_a_loopback:
        move.w  #0x2700,%sr
        lea     MR_A,%a0
        lea     CR_A,%a1
        move.b  #0xff,%d0
        bsr     loopback
        moveq   #0,%d2
1:      btst    #2,SR_A
        beq.s   2f
        move.b  %d2,TB_A
        addq.b  #1,%d2
2:      btst    #0,SR_A
        beq.s   3f
        move.b  RB_A,%d0
3:      addq.l  #1,PASSES
        bra.s   1b

timer_ack:
        move.b  STOP_COUNTER,%d0
        addq.l  #1,PASSES
        rte

| The driver's tick already comes on this vector; the guest's handler takes its place, and the
| counter-ready interrupt stays on.
        .globl  duart_timer_irq
duart_timer_irq:
        move.w  #0x2700,%sr
        move.l  #timer_ack,4 * TICK_VECTOR
        move.b  #0x40,ACR
        move.b  #0,CTUR
        move.b  #1,CTLR
        move.b  START_COUNTER,%d0
        move.b  #0x08,IMR
        move.w  #0x2000,%sr
1:      addq.l  #1,PASSES
        bra.s   1b

| Words of d3 = d3 x 69069 + 1, 48 bits a program word: the upper word, then the long.
        .globl  rewrite_effects
rewrite_effects:
        move.w  #0x2700,%sr
        moveq   #1,%d3
        lea     ESP_INSTRUCTION,%a0
1:      moveq   #0,%d1
2:      bsr     next_random
        movep.w %d0,0(%a0)
        bsr     next_random
        move.l  %d0,%d2
        bsr     next_random
        swap    %d2
        move.w  %d0,%d2
        movep.l %d2,4(%a0)
        move.b  %d1,ESP_WRITE_WORD
        addq.w  #1,%d1
        cmp.w   #160,%d1
        bcs.s   2b
        addq.l  #1,PASSES
        bra.s   1b

| The next word of the generator in d0 (its state in d3: d3 = d3 x 69069 + 1, the upper half).
| The 68000 multiplies 16 by 16 bits: x 69069 = x 3533 + (x << 16).
next_random:
        move.l  %d3,%d0
        mulu.w  #3533,%d0
        move.l  %d3,%d4
        swap    %d4
        mulu.w  #3533,%d4
        add.w   %d3,%d4
        swap    %d4
        clr.w   %d4
        add.l   %d4,%d0
        addq.l  #1,%d0
        move.l  %d0,%d3
        swap    %d0
        rts

| Pages 0-63, the voices' and their filters', and registers 0-12 of each (reading the page
| register back would only slow it); register 13, one for every page (the active-voice count:
| 31, 32 voices), once a pass.
        .globl  hammer_es5505
hammer_es5505:
        move.w  #0x2700,%sr
        moveq   #1,%d3
        lea     ES5505,%a0
1:      moveq   #0,%d5
2:      move.w  %d5,PAGE(%a0)
        moveq   #0,%d1
3:      bsr     next_random
        move.w  %d0,(%a0,%d1.w)
        addq.w  #2,%d1
        cmp.w   #0x1a,%d1
        bcs.s   3b
        addq.w  #1,%d5
        cmp.w   #64,%d5
        bcs.s   2b
        move.w  #31,ACTIVE_VOICES(%a0)
        addq.l  #1,PASSES
        bra.s   1b

        .globl  fewest_voices
fewest_voices:
        move.w  #0x2700,%sr
        move.w  #0,ES5505 + ACTIVE_VOICES
1:      addq.l  #1,PASSES
        bra.s   1b

        .globl  fewest_voices_held
fewest_voices_held:
        move.w  #0x2700,%sr
        move.b  #0x40,CLEAR_OUTPUT          | output bit 6 off: the effects processor is held
        move.w  #0,ES5505 + ACTIVE_VOICES
1:      addq.l  #1,PASSES
        bra.s   1b

| Each pass writes the latch and then the data port with the next byte, every register in turn.
        .globl  hammer_mb87078
hammer_mb87078:
        move.w  #0x2700,%sr
        moveq   #0,%d0
1:      move.b  %d0,VOLUME_CONTROL
        move.b  %d0,VOLUME_DATA
        addq.b  #7,%d0
        move.b  %d0,VOLUME_CONTROL
        move.b  %d0,VOLUME_DATA
        addq.b  #7,%d0
        addq.l  #1,PASSES
        bra.s   1b

return_at_once:
        rte

        .globl  trap_loop
trap_loop:
        move.w  #0x2700,%sr
        move.l  #return_at_once,4 * VECTOR_TRAP_0
1:      trap    #0
        addq.l  #1,PASSES
        bra.s   1b

| The trace bit is set by an RTE from a frame whose status word holds it.
        .globl  trace_loop
trace_loop:
        move.w  #0x2700,%sr
        move.l  #return_at_once,4 * VECTOR_TRACE
        move.l  #1f,-(%sp)
        move.w  #0xa700,-(%sp)              | trace, supervisor, mask 7
        rte
1:      addq.l  #1,PASSES
        nop
        bra.s   1b

        .globl  toggle_irq_line
toggle_irq_line:
        move.w  #0x2700,%sr
        move.b  #0x40,ACR                   | timer mode: the ready bit is set at the next expiry
        move.b  START_COUNTER,%d0
1:      move.b  #0x08,IMR
        move.b  #0x00,IMR
        addq.l  #1,PASSES
        bra.s   1b

        .globl  read_es5505
read_es5505:
        move.w  #0x2700,%sr
        lea     ES5505,%a0
1:      moveq   #0,%d5
2:      move.w  %d5,PAGE(%a0)
        moveq   #0,%d1
3:      move.w  (%a0,%d1.w),%d0
        addq.w  #2,%d1
        cmp.w   #0x20,%d1
        bcs.s   3b
        addq.w  #1,%d5
        cmp.w   #96,%d5
        bcs.s   2b
        addq.l  #1,PASSES
        bra.s   1b

        .globl  rate_each_pass
rate_each_pass:
        move.w  #0x2700,%sr
1:      move.w  #31,ES5505 + ACTIVE_VOICES
        move.w  #30,ES5505 + ACTIVE_VOICES
        addq.l  #1,PASSES
        bra.s   1b

        .globl  hammer_banks
hammer_banks:
        move.w  #0x2700,%sr
        moveq   #1,%d3
        lea     BANKS,%a0
1:      moveq   #0,%d1
2:      bsr     next_random
        move.w  %d0,(%a0,%d1.w)
        addq.w  #2,%d1
        cmp.w   #64,%d1
        bcs.s   2b
        addq.l  #1,PASSES
        bra.s   1b

| The word 0x1234 at address d1 (bits 0-7 to register 17, 8-15 to 16, 16-19 to 15, which
| stores it), d1 stepping 512 words a pass: into another of the blocks the memory keeps a mark
| for (set when a word other than zero may be in it).
        .globl  write_and_clear
write_and_clear:
        move.w  #0x2700,%sr
        moveq   #0,%d1
        move.b  #0x12,ESP_DRAM_DATA
        move.b  #0x34,ESP_DRAM_DATA + 2
        move.b  #0x00,ESP_DRAM_DATA + 4
1:      move.b  %d1,ESP_DRAM_ADDRESS + 4
        move.l  %d1,%d0
        lsr.l   #8,%d0
        move.b  %d0,ESP_DRAM_ADDRESS + 2
        lsr.l   #8,%d0
        move.b  %d0,ESP_DRAM_ADDRESS
        move.b  #0x02,ESP_HOST_CONTROL
        add.l   #512,%d1
        and.l   #0xfffff,%d1
        addq.l  #1,PASSES
        bra.s   1b

| Word n (d1 = 0-159): ADD, A = 160 + (n mod 32) and B = 250 (the condition codes) into A; the MAC
| X = 160 + ((n + 11) mod 32), Y = 242 + (n mod 2) (the accumulator's low or high half),
| accumulating into X; a delay-memory read.
        .globl  esp_unplannable
esp_unplannable:
        move.w  #0x2700,%sr
        lea     ESP_INSTRUCTION,%a0
        moveq   #0,%d1
1:      move.w  %d1,%d0
        add.w   #11,%d0
        and.w   #31,%d0
        add.w   #160,%d0                    | X
        move.w  %d1,%d2
        and.w   #1,%d2
        add.w   #242,%d2                    | Y
        lsl.w   #8,%d2
        or.w    %d2,%d0
        movep.w %d0,0(%a0)                  | bits 32-47: Y, X
        move.w  %d1,%d0
        and.w   #31,%d0
        add.w   #160,%d0                    | A
        or.w    #0xfa00,%d0                 | B: 250
        swap    %d0
        move.w  #0x0040,%d0                 | ADD, mux 0, accumulate, read the delay memory
        movep.l %d0,4(%a0)                  | bits 0-31
        move.b  %d1,ESP_WRITE_WORD
        addq.w  #1,%d1
        cmp.w   #160,%d1
        bcs.s   1b
        move.w  #0,ES5505 + ACTIVE_VOICES
2:      addq.l  #1,PASSES
        bra.s   2b

| The word into the instruction latch, its Y (bits 40-47, host register 3) in d2; d3 = 255.
rewritten_word:
        move.w  #0,ES5505 + ACTIVE_VOICES
        move.b  #REWRITTEN_WORD,ESP_READ_REG
        move.b  ESP_INSTRUCTION,%d2
        moveq   #-1,%d3
        rts

| The word rewritten with 255 as its Y, then its own, over and over; with a wait of
| 4 + wait x 10 + 14 clocks after each store when wait is not 0.
        .macro  rewrite_loop wait
1:      move.b  %d3,ESP_INSTRUCTION
        move.b  #REWRITTEN_WORD,ESP_WRITE_WORD
        .if     \wait
        moveq   #\wait,%d0
2:      dbra    %d0,2b
        .endif
        move.b  %d2,ESP_INSTRUCTION
        move.b  #REWRITTEN_WORD,ESP_WRITE_WORD
        .if     \wait
        moveq   #\wait,%d0
3:      dbra    %d0,3b
        .endif
        addq.l  #1,PASSES
        bra.s   1b
        .endm

        .globl  esp_rewrite_word
esp_rewrite_word:
        move.w  #0x2700,%sr
        bsr     rewritten_word
        rewrite_loop 0

| Each half of a pass: 16 + 20 clocks of writes, 4 + 22 x 10 + 14 of waiting: 274 clocks, 17.1
| samples at 16 clocks a sample.
        .globl  esp_rewrite_17
esp_rewrite_17:
        move.w  #0x2700,%sr
        bsr     rewritten_word
        rewrite_loop 22

| Word n read into the instruction latch, its bits 0-7 (host register 8) written back with the
| condition bit (bit 7) turned, the word stored; n runs through 0-158 and again, with no wait.
        .globl  esp_toggle_conditions
esp_toggle_conditions:
        move.w  #0x2700,%sr
        move.w  #0,ES5505 + ACTIVE_VOICES
        moveq   #0,%d1
1:      move.b  %d1,ESP_READ_REG
        move.b  ESP_INSTRUCTION + 2 * 5,%d0
        eor.b   #0x80,%d0
        move.b  %d0,ESP_INSTRUCTION + 2 * 5
        move.b  %d1,ESP_WRITE_WORD
        addq.b  #1,%d1
        cmp.b   #159,%d1
        bcs.s   3f
        moveq   #0,%d1
3:      addq.l  #1,PASSES
        bra.s   1b

| Every word: write table A (RAM operation 3), the ALU's MOV of register 254 (0x7fffff) into the
| queue (mux 5), the MAC on register 255; register n = n x 6,144 + 1. Memory size 0 (single
| words), table A's base 0.
        .globl  esp_spread_writes
esp_spread_writes:
        move.w  #0x2700,%sr
        lea     ESP_GPR_DATA,%a0
        moveq   #0,%d0
        movep.w %d0,0(%a0)
        move.b  %d0,4(%a0)
        move.b  #244,ESP_WRITE_REG
        move.b  #246,ESP_WRITE_REG
        lea     ESP_INSTRUCTION,%a1
        move.w  #0xffff,%d0                 | Y, X: 255
        movep.w %d0,0(%a1)
        move.l  #0xfeff9518,%d0             | B 254, A 255, MOV, mux 5, write table A
        movep.l %d0,4(%a1)
        moveq   #0,%d1
        moveq   #1,%d4
1:      move.l  %d4,%d0
        move.b  %d0,4(%a0)                  | bits 0-7
        lsr.l   #8,%d0
        movep.w %d0,0(%a0)                  | bits 16-23, 8-15
        move.b  %d1,ESP_WRITE_BOTH
        add.l   #6144,%d4
        addq.w  #1,%d1
        cmp.w   #160,%d1
        bcs.s   1b
        move.w  #0,ES5505 + ACTIVE_VOICES
        lea     ESP_HOST_CONTROL,%a0
        moveq   #0x02,%d0
2:      .rept   8                           | 8 clocks each: two clears a sample
        move.b  %d0,(%a0)
        .endr
        addq.l  #1,PASSES
        bra.s   2b

#include "esp_rewrites.S"
#include "esp_forms.S"
