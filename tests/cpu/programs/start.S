/* Start file of the compiled test programs: the vector table, then _start, which clears
 * .bss, calls program_main and writes its result to the harness's exit port. The linker
 * script (programs.ld) places .vectors at 0 and this code first in .text. A program takes
 * no exceptions, so every other vector leads to _unexpected, which prints the frame's
 * vector offset and PC and ends the run with status 255: a line the native build never
 * prints. */
    .section .vectors,"a"
    .long   __stack_top
    .long   _start
    .rept   254
    .long   _unexpected
    .endr

    .section .text.start,"ax"
    .globl  _start
_start:
    lea     __bss_start,%a0
    lea     __bss_end,%a1
1:  cmpa.l  %a1,%a0
    jbcc    2f
    clr.b   (%a0)+
    jbra    1b
2:  jsr     program_main
    move.l  %d0,0x00ffff04
3:  jbra    3b

_unexpected:
    moveq   #0,%d0
    move.w  6(%sp),%d0
    or.l    #0xeeee0000,%d0
    move.l  %d0,0x00ffff00
    move.l  2(%sp),0x00ffff00
    move.l  #255,0x00ffff04
4:  jbra    4b

    .section .note.GNU-stack,"",%progbits
