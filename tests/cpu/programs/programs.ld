/* Memory map of the compiled test programs on m68k-run's flat 16 MiB memory: the reset
 * vectors at 0, code from 0x1000, the stack growing down from 0xfff000 below the harness's
 * ports at 0xffff00. No ELF header is loaded, so the image at 0 is the vectors alone. */
ENTRY(_start)

SECTIONS
{
    .vectors 0 : { KEEP(*(.vectors)) }
    .text 0x1000 : { KEEP(*(.text.start)) *(.text .text.*) }
    .rodata : { *(.rodata .rodata.*) }
    .data : { *(.data .data.*) }
    .bss : {
        __bss_start = .;
        *(.bss .bss.* COMMON)
        . = ALIGN(4);
        __bss_end = .;
    }
    __stack_top = 0x00fff000;
    ASSERT(__bss_end <= 0x00800000, "test program too large for its half of the memory")
    /DISCARD/ : { *(.comment) *(.note .note.*) *(.eh_frame .eh_frame_hdr) }
}
