| Costly guests for the sound CPU that keep rewriting one part of the effects processor's program
| or of the registers its addresses take, through the host interface as the sound CPU would;
| included by sound_guests.S (its defines, next_random and PASSES are shared) before esp_forms.S,
| whose program setup (form_setup, base_setup, store_base, own_bytes_setup), random entries and
| base_words and own_bytes they share. Each sets the ES5505 to its fewest voices and, but for
| esp_conditions_every_2, writes a random program of 160 words without END first; then each pass
| of its loop stands for a set number of the effects processor's samples.
|   esp_end_every_3     END moved one word on, word after word (159 to 0 and on), as often as
|                       the sound CPU can: one move every 3 samples
|   esp_end_every_20    the same, one move every 20 samples
|   esp_end_two_places  END moved between words 40 and 120, every 20 samples or so
|   esp_end_anywhere    END moved to random words (240 taken in turn, each other than the one
|                       before), back to back: one move every 3.37 samples
|   esp_memory_size_flips  every word reading or writing the delay memory (RAM operation 0 or
|                       1) and none writing registers 244-248; the memory size (register 244)
|                       turned between 0x0000ff and 0x000fff every 7 samples, through the register
|                       data latch and the store-register host register (0xa0)
|   esp_table_bases_turned  every word reading or writing table A or reading table B, none
|                       writing registers 244-248; the memory size 0x00000f (a word every 16
|                       units), and tables A's and B's bases (registers 246, 247) given new block
|                       offsets every 12 samples (a 512-word block of the 2,048 but the first,
|                       random: 256 pairs taken in turn)
|   esp_conditions_every_2  the busy mode's program; the condition bit of words 0-158 (159 is
|                       its END) turned one after another, as fast as the sound CPU stores them:
|                       a word every 2 samples; one round turns them, the next turns them back
|   esp_word_and_register  a random word and a random value for the register of its number
|                       stored at once through host register 0xe0 at a random position (256 of
|                       them taken in turn), every 16 samples
|
| Moving END. Only one word holds END at a time: a move stores the word where END is as it was
| (the latch still holds that word with END in its bits 8-15, so writing its own bits 8-15 back
| to host register 7 makes it whole), then fetches the word at the new place into the latch (host
| register 0x80), writes 0xf0 (END, mux 0) over its bits 8-15 and stores it (host register 0xc0).
| A word's own bits 8-15 are in own_bytes, word 159's again in the byte before them.
|
| The period, counted as esp_forms.S counts it: a sample every 16 clocks of the sound CPU, every
| interrupt masked. MOVE.B from a data register to (An) 8, from (An)+ to (An) 12, MOVE.B (An)+ to
| a data register 8, ADDQ.B and MOVEQ 4, CMP.B of data registers 4, EXG 6 and NOP 4 (each there to
| make a pass a whole number of samples), LEA 8, MOVE.W (An)+ 8, MOVE.L (An)+ 12, MOVEP.W 16,
| MOVEP.L 24, MOVE.B to d16(An) 12, EOR.B of data registers 4; CMPA 6, BCS taken 10, DBRA 10 a
| turn and 14 the last, ADDQ.L to an absolute short address 24, BRA 10:
|   esp_end_every_3     a move 12 + 8 + 4 + 8 + 8 + 8 = 48 clocks, 3 samples; a pass, 160 moves:
|                       LEA 8, 160 x 48, EXG 6, ADDQ.L 24, BRA 10 = 7,728 clocks, 483 samples
|   esp_end_every_20    a move 12 + 8 + 4 + 4 + 10 + 8 + 8 + 8 = 62 clocks with the compare and
|                       its BCS, then EXG 6, MOVEQ 4, DBRA 20 turns 214, ADDQ.L 24, BRA 10: 320
|                       clocks, 20 samples (10 more when END goes from word 159 to 0)
|   esp_end_two_places  5 x 8 + 4 + 26 turns 274 = 318 clocks to one place, 5 x 8 + 4 + 23 turns
|                       244 + 24 + 10 = 322 to the other: a pass of two moves 640 clocks, 40
|                       samples
|   esp_end_anywhere    a move 12 + 8 + 8 + 8 + 8 + 8 = 52 clocks; a pass, 30 moves: 1,560 +
|                       CMPA 6 + BCS 10 + EXG 6 + ADDQ.L 24 + BRA 10 = 1,616 clocks, 101 samples
|                       (6 more when the moves run out and start over)
|   esp_memory_size_flips  EOR.B 4 + 8 + 8 + MOVEQ 4 + DBRA 4 turns 54 + 24 + 10 = 112 clocks,
|                       7 samples
|   esp_table_bases_turned  2 x (8 + 16 + 8) + CMPA 6 + BCS 10 + MOVEQ 4 + DBRA 6 turns 74 + 24
|                       + 10 = 192 clocks, 12 samples (6 more when the pairs start over)
|   esp_conditions_every_2  a word 8 + 12 + 8 + 4 = 32 clocks, 2 samples; a pass, both rounds:
|                       LEA 8, MOVEQ 4, 159 x 32, MOVEQ 4, 159 x 32, EXG 6, NOP 4, NOP 4,
|                       ADDQ.L 24, BRA 10 = 10,240 clocks, 640 samples
|   esp_word_and_register  8 + 12 + 24 + 12 + 24 + 8 + 12 + 8 = 108 clocks of stores, CMPA 6 +
|                       BCS 10 + MOVEQ 4 + DBRA 8 turns 94 + 24 + 10: 256 clocks, 16 samples (6
|                       more when the pool starts over)

#define END_PLACE_1     40                  /* the places of esp_end_two_places */
#define END_PLACE_2     120
#define END_MOVES       240                 /* esp_end_anywhere's moves, taken in turn */
#define END_MOVES_A_PASS 30
#define TABLE_TURNS     256                 /* esp_table_bases_turned's pairs of bases */
#define CONDITION_WORDS 159
#define BOTH_POOL       256                 /* esp_word_and_register's words */

| The END guests' first part: form_setup, own_bytes_setup, a4 = the fetch register, a5 = the
| latch's bits 8-15 (host register 7), a6 = own_bytes, d6 = 0xf0 in its low byte (END, mux 0).
end_setup:
        bsr     form_setup
        bsr     own_bytes_setup
        lea     ESP_READ_REG,%a4
        lea     ESP_INSTRUCTION + 2 * 4,%a5
        lea     own_bytes,%a6
        moveq   #-16,%d6
        rts

| END put at word d4, as a move puts it.
put_end:
        move.b  %d4,(%a4)
        move.b  %d6,(%a5)
        move.b  %d4,(%a3)
        rts

| A move of the walk: the word at d4 whole again (its bits 8-15 from (a2)+), END one word on
| (first: from word 159 to word 0).
        .macro  end_step first
        move.b  (%a2)+,(%a5)                | 12: the word's own bits 8-15
        move.b  %d4,(%a3)                   | 8: stored back, no END there
        .if     \first
        moveq   #0,%d4                      | 4: from word 159 to word 0
        .else
        addq.b  #1,%d4                      | 4: the next word
        .endif
        move.b  %d4,(%a4)                   | 8: that word into the latch
        move.b  %d6,(%a5)                   | 8: END in its bits 8-15
        move.b  %d4,(%a3)                   | 8: stored
        .endm

        .globl  esp_end_every_3
esp_end_every_3:
        move.w  #0x2700,%sr
        bsr     end_setup
        move.w  #159,%d4
        bsr     put_end
1:      lea     own_bytes - 1,%a2           | word 159's bits, then those of words 0-158
        end_step 1
        .rept   159
        end_step 0
        .endr
        exg     %d0,%d1
        addq.l  #1,PASSES
        bra.w   1b

        .globl  esp_end_every_20
esp_end_every_20:
        move.w  #0x2700,%sr
        bsr     end_setup
        move.w  #159,%d4
        bsr     put_end
        lea     own_bytes - 1,%a2
        moveq   #-96,%d5                    | 160 in the low byte
1:      move.b  (%a2)+,(%a5)
        move.b  %d4,(%a3)
        addq.b  #1,%d4
        cmp.b   %d5,%d4
        bcs.s   2f
        moveq   #0,%d4                      | from word 159 to word 0
        lea     own_bytes,%a2
2:      move.b  %d4,(%a4)
        move.b  %d6,(%a5)
        move.b  %d4,(%a3)
        exg     %d0,%d1
        moveq   #20,%d0
3:      dbra    %d0,3b
        addq.l  #1,PASSES
        bra.w   1b

        .globl  esp_end_two_places
esp_end_two_places:
        move.w  #0x2700,%sr
        bsr     end_setup
        moveq   #END_PLACE_1,%d4
        moveq   #END_PLACE_2,%d2
        move.b  own_bytes + END_PLACE_1,%d5
        move.b  own_bytes + END_PLACE_2,%d1
        bsr     put_end
1:      move.b  %d5,(%a5)                   | the first place's word whole again
        move.b  %d4,(%a3)
        move.b  %d2,(%a4)                   | END at the second
        move.b  %d6,(%a5)
        move.b  %d2,(%a3)
        moveq   #26,%d0
2:      dbra    %d0,2b
        move.b  %d1,(%a5)                   | the second place's word whole again
        move.b  %d2,(%a3)
        move.b  %d4,(%a4)                   | END at the first
        move.b  %d6,(%a5)
        move.b  %d4,(%a3)
        moveq   #23,%d0
3:      dbra    %d0,3b
        addq.l  #1,PASSES
        bra.w   1b

| esp_end_anywhere's moves into end_moves: END_MOVES entries of two bytes, the own bits 8-15 of
| the word the entry before moved END to (the last entry's, for the first) and a random word,
| never the one before (nor, for the last, the first's). d5 ends as the last entry's word.
end_moves_setup:
        lea     end_moves,%a1
        move.w  #END_MOVES - 1,%d7
        moveq   #-1,%d5                     | the word before: none yet
1:      bsr     random_position
2:      cmp.b   %d5,%d1
        beq.s   3f
        tst.w   %d7
        bne.s   4f
        cmp.b   end_moves + 1,%d1
        bne.s   4f
3:      addq.w  #1,%d1
        cmp.w   #160,%d1
        bcs.s   2b
        moveq   #0,%d1
        bra.s   2b
4:      move.b  %d1,1(%a1)
        addq.l  #2,%a1
        move.b  %d1,%d5
        dbra    %d7,1b
        lea     end_moves,%a1
        moveq   #0,%d0
        move.b  %d5,%d0
        move.w  #END_MOVES - 1,%d7
5:      move.b  (%a6,%d0.w),(%a1)+
        move.b  (%a1)+,%d0
        dbra    %d7,5b
        rts

        .macro  end_move
        move.b  (%a2)+,(%a5)                | 12: the own bits 8-15 of the word at d4
        move.b  %d4,(%a3)                   | 8: stored back
        move.b  (%a2)+,%d4                  | 8: the next word
        move.b  %d4,(%a4)                   | 8: into the latch
        move.b  %d6,(%a5)                   | 8: END
        move.b  %d4,(%a3)                   | 8: stored
        .endm

        .globl  esp_end_anywhere
esp_end_anywhere:
        move.w  #0x2700,%sr
        bsr     end_setup
        bsr     end_moves_setup
        move.b  %d5,%d4                     | END first at the last move's word
        bsr     put_end
        lea     end_moves,%a2
        lea     end_moves + 2 * END_MOVES,%a1
1:      .rept   END_MOVES_A_PASS
        end_move
        .endr
        cmpa.l  %a1,%a2
        bcs.s   2f
        lea     end_moves,%a2
2:      exg     %d0,%d1
        addq.l  #1,PASSES
        bra.w   1b

| The destinations of the base word whose entry is at a1 (A, bits 16-23, at 5(a1); X, bits 32-39,
| at 3(a1)) kept off registers 244-248 (the memory size, the delay line's length, the three
| bases): one there is moved 128 down, to a general register. Uses d0.
keep_off_controls:
        move.b  3(%a1),%d0
        bsr.s   1f
        move.b  %d0,3(%a1)
        move.b  5(%a1),%d0
        bsr.s   1f
        move.b  %d0,5(%a1)
        rts
1:      cmp.b   #244,%d0
        bcs.s   2f
        cmp.b   #248,%d0
        bhi.s   2f
        sub.b   #128,%d0
2:      rts

| Every base word reading or writing the delay memory (RAM operation 0 or 1: its bits 4 and 5
| cleared), its destinations kept off 244-248.
delay_words:
        lea     base_words,%a1
        move.w  #159,%d7
1:      and.b   #0xcf,7(%a1)
        bsr     keep_off_controls
        addq.l  #8,%a1
        dbra    %d7,1b
        rts

| Every base word reading table A, writing table A or reading table B (RAM operations 2, 3 and 4,
| one after another), its destinations kept off 244-248.
table_words:
        lea     base_words,%a1
        move.w  #159,%d7
        moveq   #2 << 3,%d2
1:      move.b  7(%a1),%d0
        and.b   #0xc7,%d0
        or.b    %d2,%d0
        move.b  %d0,7(%a1)
        addq.b  #1 << 3,%d2
        cmp.b   #4 << 3,%d2
        bls.s   2f
        moveq   #2 << 3,%d2
2:      bsr     keep_off_controls
        addq.l  #8,%a1
        dbra    %d7,1b
        rts

        .globl  esp_memory_size_flips
esp_memory_size_flips:
        move.w  #0x2700,%sr
        bsr     base_setup
        bsr     delay_words
        bsr     store_base
        lea     ESP_GPR_DATA,%a0
        moveq   #0,%d1
        move.b  %d1,(%a0)                   | bits 16-23
        move.b  %d1,2(%a0)                  | bits 8-15
        move.b  #0xff,4(%a0)                | bits 0-7: the latch holds 0x0000ff
        lea     2(%a0),%a1
        lea     ESP_WRITE_REG,%a4
        moveq   #-12,%d7                    | 244 in the low byte
        moveq   #15,%d5
1:      eor.b   %d5,%d1                     | bits 8-15: 0x0f, then 0x00, ...
        move.b  %d1,(%a1)
        move.b  %d7,(%a4)                   | the memory size = the latch
        moveq   #4,%d0
2:      dbra    %d0,2b
        addq.l  #1,PASSES
        bra.w   1b

| TABLE_TURNS pairs of words into table_bases, the bits 8-23 of a base for table A and one for
| table B: a random block of 512 words at 16 units a word, bits 13-23, never the first (where the
| busy mode leaves both bases).
table_bases_setup:
        lea     table_bases,%a1
        move.w  #2 * TABLE_TURNS - 1,%d7
1:      bsr     next_random
        and.w   #0xffe0,%d0
        bne.s   2f
        moveq   #0x20,%d0                   | the second block
2:      move.w  %d0,(%a1)+
        dbra    %d7,1b
        rts

        .globl  esp_table_bases_turned
esp_table_bases_turned:
        move.w  #0x2700,%sr
        bsr     base_setup
        bsr     table_words
        bsr     store_base
        bsr     table_bases_setup
        lea     ESP_GPR_DATA,%a0
        lea     ESP_WRITE_REG,%a4
        moveq   #0,%d0
        movep.w %d0,0(%a0)
        move.b  #15,4(%a0)
        move.b  #244,(%a4)                  | the memory size 0x00000f
        move.b  %d0,4(%a0)                  | the bases' bits 0-7
        moveq   #-10,%d6                    | 246 in the low byte
        moveq   #-9,%d7                     | 247
        lea     table_bases,%a2
        lea     table_bases + 4 * TABLE_TURNS,%a1
1:      move.w  (%a2)+,%d2
        movep.w %d2,0(%a0)                  | the latch's bits 16-23 and 8-15
        move.b  %d6,(%a4)                   | table A's base = the latch
        move.w  (%a2)+,%d2
        movep.w %d2,0(%a0)
        move.b  %d7,(%a4)                   | table B's
        cmpa.l  %a1,%a2
        bcs.s   2f
        lea     table_bases,%a2
2:      moveq   #6,%d0
3:      dbra    %d0,3b
        addq.l  #1,PASSES
        bra.w   1b

| A word's condition turned: the word at d1 into the latch, its bits 0-7 from (a2)+ (host
| register 8), stored; d1 on to the next word.
        .macro  condition_turn
        move.b  %d1,(%a4)                   | 8
        move.b  (%a2)+,(%a5)                | 12
        move.b  %d1,(%a3)                   | 8
        addq.b  #1,%d1                      | 4
        .endm

| condition_bytes: the bits 0-7 of words 0-158 with the condition bit (7) turned, then as they are.
        .globl  esp_conditions_every_2
esp_conditions_every_2:
        move.w  #0x2700,%sr
        move.w  #0,ES5505 + ACTIVE_VOICES
        lea     ESP_READ_REG,%a4
        lea     ESP_INSTRUCTION + 2 * 5,%a5
        lea     ESP_WRITE_WORD,%a3
        lea     condition_bytes,%a1
        moveq   #0,%d1
1:      move.b  %d1,(%a4)
        move.b  (%a5),%d0
        move.b  %d0,CONDITION_WORDS(%a1)
        eor.b   #0x80,%d0
        move.b  %d0,(%a1)+
        addq.b  #1,%d1
        cmp.b   #CONDITION_WORDS,%d1
        bcs.s   1b
2:      lea     condition_bytes,%a2
        moveq   #0,%d1
        .rept   CONDITION_WORDS
        condition_turn
        .endr
        moveq   #0,%d1
        .rept   CONDITION_WORDS
        condition_turn
        .endr
        exg     %d0,%d2
        nop
        nop
        addq.l  #1,PASSES
        bra.w   2b

| BOTH_POOL entries of 12 bytes into both_pool: a random position (a word); the register's 24
| bits and the word's bits 40-47 (Y), random; its bits 8-39 (X, B, A, the operation and mux),
| random but never END; a word whose low byte is its bits 0-7, random.
both_pool_setup:
        lea     both_pool,%a1
        move.w  #BOTH_POOL - 1,%d7
1:      bsr     random_position
        move.w  %d1,(%a1)+
        bsr     next_random
        move.w  %d0,(%a1)+
        bsr     next_random
        move.w  %d0,(%a1)+
        bsr     next_random
        move.w  %d0,(%a1)+
        bsr     next_random
        move.w  %d0,%d2
        and.w   #0x00f0,%d2
        cmp.w   #0x00f0,%d2
        bne.s   2f
        bclr    #4,%d0                      | operation 15 becomes 14, ASR
2:      move.w  %d0,(%a1)+
        bsr     next_random
        move.w  %d0,(%a1)+
        dbra    %d7,1b
        rts

        .globl  esp_word_and_register
esp_word_and_register:
        move.w  #0x2700,%sr
        bsr     form_setup
        bsr     both_pool_setup
        lea     ESP_GPR_DATA,%a0
        lea     ESP_WRITE_BOTH,%a3
        lea     both_pool,%a2
        lea     both_pool + 12 * BOTH_POOL,%a1
1:      move.w  (%a2)+,%d0                  | the position
        move.l  (%a2)+,%d2
        movep.l %d2,0(%a0)                  | host registers 0-3: the register's bits, Y
        move.l  (%a2)+,%d2
        movep.l %d2,8(%a0)                  | 4-7: X, B, A, the operation and mux
        move.w  (%a2)+,%d2
        move.b  %d2,16(%a0)                 | 8: bits 0-7
        move.b  %d0,(%a3)                   | the word and its register stored
        cmpa.l  %a1,%a2
        bcs.s   2f
        lea     both_pool,%a2
2:      moveq   #8,%d7
3:      dbra    %d7,3b
        addq.l  #1,PASSES
        bra.w   1b

| The tables, part of the image (the guests fill them before they read them).
        .balign 4
end_moves:
        .space  2 * END_MOVES
table_bases:
        .space  4 * TABLE_TURNS
condition_bytes:
        .space  2 * CONDITION_WORDS
        .balign 4
both_pool:
        .space  12 * BOTH_POOL
