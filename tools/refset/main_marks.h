/* The reference main program's marks in work RAM that the tests read, named once for the program
   (main.S includes this through the C preprocessor) and the tests. Plain #defines with C
   comments, so that the assembler's preprocessing and C++ both read it. */
#ifndef IC_REFSET_MAIN_MARKS_H
#define IC_REFSET_MAIN_MARKS_H

#define REFSET_WORK_RAM        0x400000
#define REFSET_LOOP_COUNT      (REFSET_WORK_RAM + 0x08)   /* long: passes of the main loop */
#define REFSET_COMMANDS_SENT   (REFSET_WORK_RAM + 0x14)   /* long: sound commands sent */
#define REFSET_BUSY_MODE       (REFSET_WORK_RAM + 0x18)   /* long: REFSET_BUSY_MARK in the busy mode, else 0 */
#define REFSET_BUSY_MARK       0x42555359                 /* "BUSY" */

#endif
