| Costly guests for the sound CPU that give the effects processor a new program form now and
| then, included by sound_guests.S (its defines, next_random and PASSES are shared). Each sets
| the ES5505 to its fewest voices, as fewest_voices does, and writes a random program of 160
| words without END, then goes round a loop: a burst of program words stored through the host
| interface, then a counted wait, so that each pass stands for a set number of the effects
| processor's samples.
|   esp_new_form_50, _300, _1000, _5000  a new form about every 50, 300, 1,000 and 5,000 samples:
|                       2, 4, 8 and 16 words a burst, taken in turn from a pool of 256 random
|                       words at random positions; each pool word's X register is one higher
|                       every time it is stored, so no form comes back
|   esp_six_forms       six forms taken in turn, a new one about every 300 samples: each is the
|                       first program with 4 words of its own put in (random words at random
|                       positions), so a pass stores the 4 words of the form before as they were
|                       and the 4 of the next
|   esp_cycled_forms_500, _1000, _3000  500, 1,000 and 3,000 forms taken in turn, a new one
|                       every 50 samples, so that each comes back after 25,000, 50,000 and
|                       150,000 samples: each is the first program with 4 words given bits 8-15
|                       of their own (an operation, never END, and a mux), the changes made as
|                       this file is assembled (cycled_forms); a pass puts the 4 words of the
|                       form before back as they were (from own_bytes) and changes the 4 of the
|                       next. Each word changed goes through the latch: the word fetched
|                       (host register 0x80), its bits 8-15 written (host register 7) and the
|                       word stored (host register 0xc0)
|
| The period. At the fewest voices the ES5505 makes a frame, and the effects processor runs its
| program once, every 16 clocks of the sound CPU (the sample rate is the CPU's clock / 16), and
| the guests run with every interrupt masked, so only their own clocks count. A pool word's store
| (store_pool_word) takes 8 + 8 + 16 + 16 + 12 + 24 + 8 = 92 clocks, a fixed word's
| (store_fixed_word) 76; the rest of a pass 72 + 10 x wait clocks: CMPA 6, BCS taken 10, MOVE.W #
| 8, DBRA 10 a turn and 14 the last, ADDQ.L to an absolute short address 24, BRA 10 (6 more once
| the pool or the forms run out and start over). A pass of k pool words is then 92 k + 72 +
| 10 wait clocks:
|    50 samples =    800 clocks:  2 words, wait   54:  184 + 72 +    540 =    796
|   300 samples =  4,800 clocks:  4 words, wait  436:  368 + 72 +  4,360 =  4,800
| 1,000 samples = 16,000 clocks:  8 words, wait 1519:  736 + 72 + 15,190 = 15,998
| 5,000 samples = 80,000 clocks: 16 words, wait 7846: 1472 + 72 + 78,460 = 80,004
| and a pass of the six forms 8 x 76 + 72 + 10 x 412 = 4,800 clocks, 300 samples. A pass of the
| cycled forms puts back 4 words at 12 + 8 + 18 + 8 = 46 clocks each (the position MOVE.B from
| d16(An), the fetch, the byte MOVE.B from d8(An,Xn) to (An), the store) and changes 4 at 8 + 8 +
| 12 + 8 = 36: 184 + 144 + 72 + 10 x 40 = 800 clocks, 50 samples. The output clock follows the
| ES5505's rate, so the board has an audio tick, and the effects processor runs a sample, every 16
| clocks here too: each word a burst stores reaches the chip at the next sample (a burst's words
| some 6 samples apart), and a pass stands for N samples.

#define POOL_WORDS      256
#define FORM_WORDS      4                   /* the words each of the six forms puts in */
#define FORMS           6
#define CYCLED_FORMS    3000                /* the most forms a cycled-forms guest takes */
#define CYCLED_FORM_CHANGES 4               /* the words each cycled form changes */

| The entries the guests store from: 8 bytes each, the word's position (a word), its bits 32-47
| (Y, X), its bits 0-31.

| Pool words with the ES5510's instruction latch at a0 and its store-word register at a3.
        .macro  store_pool_word
        move.w  (%a2)+,%d0                  | 8: the position
        move.w  (%a2)+,%d2                  | 8: bits 32-47
        addq.w  #1,-2(%a2)                  | 16: X one higher next time
        movep.w %d2,0(%a0)                  | 16
        move.l  (%a2)+,%d2                  | 12: bits 0-31
        movep.l %d2,4(%a0)                  | 24
        move.b  %d0,(%a3)                   | 8: stored
        .endm

        .macro  store_fixed_word
        move.w  (%a2)+,%d0                  | 8
        move.w  (%a2)+,%d2                  | 8
        movep.w %d2,0(%a0)                  | 16
        move.l  (%a2)+,%d2                  | 12
        movep.l %d2,4(%a0)                  | 24
        move.b  %d0,(%a3)                   | 8
        .endm

| A random word into the entry at a1 (a1 moves past it), at the position in d1; never END
| (operation 15 becomes 14, ASR). Uses d0, d2, d4 and the generator in d3.
random_entry:
        move.w  %d1,(%a1)+
        bsr     next_random
        move.w  %d0,(%a1)+
        bsr     next_random
        move.w  %d0,%d2
        swap    %d2
        bsr     next_random
        move.w  %d0,%d2
        move.w  %d2,%d0
        and.w   #0xf000,%d0
        cmp.w   #0xf000,%d0
        bne.s   1f
        bclr    #12,%d2
1:      move.l  %d2,(%a1)+
        rts

| A random position, 0-159, in d1. Uses d0, d4 and the generator in d3.
random_position:
        bsr     next_random
        moveq   #0,%d1
        move.w  %d0,%d1
        divu.w  #160,%d1
        swap    %d1
        rts

| The first part of every guest here: the ES5505 at its fewest voices, a random program of 160
| words (without END) into base_words and the chip, a0 = the instruction latch, a3 = the
| store-word register, the generator in d3. A guest that gives the words a shape of its own
| first calls base_setup, shapes base_words and then calls store_base.
form_setup:
        bsr     base_setup
        bra     store_base

base_setup:
        move.w  #0,ES5505 + ACTIVE_VOICES
        lea     ESP_INSTRUCTION,%a0
        lea     ESP_WRITE_WORD,%a3
        move.l  #0x2025,%d3
        lea     base_words,%a1
        moveq   #0,%d1
1:      bsr     random_entry
        addq.w  #1,%d1
        cmp.w   #160,%d1
        bcs.s   1b
        rts

store_base:
        lea     base_words,%a2
        move.w  #159,%d7
1:      store_fixed_word
        dbra    %d7,1b
        rts

| Each base word's bits 8-15 (its operation and mux) into own_bytes, in word order, and word
| 159's again in the byte before them.
own_bytes_setup:
        lea     base_words + 6,%a1
        lea     own_bytes,%a2
        move.w  #159,%d7
1:      move.b  (%a1),(%a2)+
        addq.l  #8,%a1
        dbra    %d7,1b
        move.b  -1(%a2),own_bytes - 1
        rts

| The pool: POOL_WORDS random words at random positions.
pool_setup:
        lea     pool_words,%a1
        move.w  #POOL_WORDS - 1,%d7
1:      bsr     random_position
        bsr     random_entry
        dbra    %d7,1b
        rts

        .macro  new_form_guest name, words, wait
        .globl  \name
\name:
        move.w  #0x2700,%sr
        bsr     form_setup
        bsr     pool_setup
        lea     pool_words,%a2
        lea     pool_words + 8 * POOL_WORDS,%a4
1:      .rept   \words
        store_pool_word
        .endr
        cmpa.l  %a4,%a2
        bcs.s   2f
        lea     pool_words,%a2
2:      move.w  #\wait,%d0
3:      dbra    %d0,3b
        addq.l  #1,PASSES
        bra.w   1b
        .endm

        new_form_guest esp_new_form_50, 2, 54
        new_form_guest esp_new_form_300, 4, 436
        new_form_guest esp_new_form_1000, 8, 1519
        new_form_guest esp_new_form_5000, 16, 7846

| The forms' own words into form_words (FORMS x FORM_WORDS entries), then for each form the
| switch into it, from the form before (the last before the first): the entries that put the
| base words back where that form had its own, then the form's own.
six_forms_setup:
        lea     form_words,%a1
        move.w  #FORMS * FORM_WORDS - 1,%d7
1:      bsr     random_position
        bsr     random_entry
        dbra    %d7,1b
        lea     form_switches,%a5
        moveq   #0,%d6
2:      move.w  %d6,%d0
        subq.w  #1,%d0
        bpl.s   3f
        moveq   #FORMS - 1,%d0
3:      mulu.w  #8 * FORM_WORDS,%d0
        lea     form_words,%a1
        adda.w  %d0,%a1
        lea     base_words,%a2
        moveq   #FORM_WORDS - 1,%d7
4:      move.w  (%a1),%d0                   | the position the form before took
        addq.l  #8,%a1
        move.w  %d0,(%a5)+
        lsl.w   #3,%d0
        move.w  2(%a2,%d0.w),(%a5)+         | its base word
        move.l  4(%a2,%d0.w),(%a5)+
        dbra    %d7,4b
        move.w  %d6,%d0
        mulu.w  #8 * FORM_WORDS,%d0
        lea     form_words,%a1
        adda.w  %d0,%a1
        moveq   #2 * FORM_WORDS - 1,%d7
5:      move.l  (%a1)+,(%a5)+
        dbra    %d7,5b
        addq.w  #1,%d6
        cmp.w   #FORMS,%d6
        bcs.s   2b
        rts

        .globl  esp_six_forms
esp_six_forms:
        move.w  #0x2700,%sr
        bsr     form_setup
        bsr     six_forms_setup
        lea     form_switches,%a2
        lea     form_switches + 16 * FORM_WORDS * FORMS,%a4
1:      .rept   2 * FORM_WORDS
        store_fixed_word
        .endr
        cmpa.l  %a4,%a2
        bcs.s   2f
        lea     form_switches,%a2
2:      move.w  #412,%d0
3:      dbra    %d0,3b
        addq.l  #1,PASSES
        bra.w   1b

| The cycled forms: d0 = 0 but for its low byte (the index of own_bytes), a4 = the fetch
| register, a5 = the latch's bits 8-15 (host register 7), a6 = own_bytes; the form before the
| first is the last (its changes copied before the table's first).
        .macro  cycled_forms_guest name, forms
        .globl  \name
\name:
        move.w  #0x2700,%sr
        bsr     form_setup
        bsr     own_bytes_setup
        lea     cycled_forms + 2 * CYCLED_FORM_CHANGES * (\forms - 1),%a1
        lea     cycled_forms - 2 * CYCLED_FORM_CHANGES,%a2
        .rept   CYCLED_FORM_CHANGES / 2
        move.l  (%a1)+,(%a2)+
        .endr
        lea     ESP_READ_REG,%a4
        lea     ESP_INSTRUCTION + 2 * 4,%a5
        lea     own_bytes,%a6
        lea     cycled_forms,%a2
        lea     cycled_forms + 2 * CYCLED_FORM_CHANGES * \forms,%a1
        moveq   #0,%d0
1:      .irp    k, 4, 3, 2, 1
        move.b  -2 * \k(%a2),%d0            | 12: a position of the form before
        move.b  %d0,(%a4)                   | 8: its word into the latch
        move.b  (%a6,%d0.w),(%a5)           | 18: its own bits 8-15
        move.b  %d0,(%a3)                   | 8: stored
        .endr
        .rept   CYCLED_FORM_CHANGES
        move.b  (%a2)+,%d0                  | 8: a position of this form
        move.b  %d0,(%a4)                   | 8
        move.b  (%a2)+,(%a5)                | 12: the form's bits 8-15
        move.b  %d0,(%a3)                   | 8
        .endr
        cmpa.l  %a1,%a2
        bcs.s   2f
        lea     cycled_forms,%a2
2:      move.w  #40,%d7
3:      dbra    %d7,3b
        addq.l  #1,PASSES
        bra.w   1b
        .endm

        cycled_forms_guest esp_cycled_forms_500, 500
        cycled_forms_guest esp_cycled_forms_1000, 1000
        cycled_forms_guest esp_cycled_forms_3000, 3000

| The tables, part of the image (the guests fill them before they read them).
        .balign 4
base_words:
        .space  8 * 160
pool_words:
        .space  8 * POOL_WORDS
form_words:
        .space  8 * FORMS * FORM_WORDS
form_switches:
        .space  16 * FORM_WORDS * FORMS
        .space  1                           | word 159's bits 8-15 again
own_bytes:
        .space  160                         | each base word's bits 8-15

| The cycled forms' changes, CYCLED_FORM_CHANGES of two bytes a form: a position (0-159) and the
| bits 8-15 the form gives the word there (an operation of 0-14, a mux of 0-15), drawn from a
| generator as the file is assembled. The forms before the first: the guest's last form, copied.
        .balign 2
        .space  2 * CYCLED_FORM_CHANGES
cycled_forms:
        .set    form_seed, 2027
        .rept   CYCLED_FORMS * CYCLED_FORM_CHANGES
        .set    form_seed, (form_seed * 1103515245 + 12345) & 0x7fffffff
        .byte   (form_seed >> 16) % 160
        .set    form_seed, (form_seed * 1103515245 + 12345) & 0x7fffffff
        .byte   ((form_seed >> 16) % 15) << 4 | (form_seed >> 24) & 15
        .endr
