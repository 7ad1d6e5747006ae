/* The two reset vectors at address 0 (the link places section .vectors there): the initial
 * supervisor stack pointer and _start. */
#ifndef RESET_VECTORS_H
#define RESET_VECTORS_H

extern void _start(void);

#define RESET_VECTORS(ssp)                                                                 \
    __attribute__((section(".vectors"), used)) static const unsigned long reset_vectors[2] = { \
        (ssp), (unsigned long)_start}

#endif
