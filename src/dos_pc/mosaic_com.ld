/* Layout of MOSAIC.COM: one 64 KiB segment whose first 256 bytes are the
   program segment prefix; code and data from 100h, the stack at the top. */
OUTPUT_FORMAT(binary)
ENTRY(_start)

SECTIONS
{
    . = 0x100;
    .text : {
        *(.startup)
        *(.text .text.*)
    }
    .rodata : { *(.rodata .rodata.*) }
    .data : {
        __init_array_start = .;
        KEEP(*(.init_array .init_array.*))
        __init_array_end = .;
        *(.data .data.*)
    }
    __image_end = .;
    .bss : {
        __bss_start = .;
        *(.bss .bss.*)
        *(COMMON)
        __bss_end = .;
    }
    __stack_bottom = ALIGN(16);
    __stack_top = 0xfffc;
    ASSERT(__stack_top - __stack_bottom >= 8192, "MOSAIC.COM leaves less than 8 KiB for its stack")
    /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.fini_array*) }
}
