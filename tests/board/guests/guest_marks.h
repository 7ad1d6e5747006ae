/* Where the costly guests and the tests that put them in meet, named once for both: the guests'
   sources include this through the C preprocessor, the tests' support (costly_guests.h) through
   C++. Plain #defines with C comments, so that both read it. */
#ifndef IC_GUEST_MARKS_H
#define IC_GUEST_MARKS_H

/* The main CPU's guest, in work RAM. */
#define GUEST_MAIN_VECTORS      0x40fc00    /* the vector table the tests give the CPU */
#define GUEST_MAIN_PASSES       0x40f800    /* long: passes of the guest's loop */
#define GUEST_VECTOR_LEVEL_2    26          /* the frame interrupts' vectors, which lead to it */
#define GUEST_VECTOR_LEVEL_3    27

/* The sound CPU's guest, in sound RAM. */
#define GUEST_SOUND_PASSES      0x3ff0      /* long: passes of the guest's loop */
#define GUEST_SOUND_TICK_VECTOR 0x40        /* the DUART's tick, whose vector leads to it */

#endif
