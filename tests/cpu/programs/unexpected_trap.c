/* Takes an exception that no test program expects (ILLEGAL) after one line of output: the
 * start file's catch-all prints the frame's vector offset and PC and ends with status 255. */
#include "program.h"

int program_main(void) {
    out(0x600d);
    __asm__ volatile("illegal");
    out(0xbad);
    return 0;
}
