/* Stops with every interrupt masked: nothing wakes the core, so the run ends by its cycle
 * budget. */
extern void _start(void);

__attribute__((section(".vectors"), used)) static const unsigned long reset_vectors[2] = {
    0x00fff000, (unsigned long)_start,
};

__asm__(".section .text.start,\"ax\"\n"
        ".globl _start\n"
        "_start:\n"
        "    stop #0x2700\n");
