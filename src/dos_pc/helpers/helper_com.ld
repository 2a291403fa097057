/* Layout of the small resident helpers: one .COM segment, code and data from
   100h, the resident part first so that everything after __resident_end can
   be given back. */
OUTPUT_FORMAT(binary)
ENTRY(_start)

SECTIONS
{
    . = 0x100;
    .text : {
        *(.text)
        *(.data)
        __resident_end = .;
        __resident_paragraphs = (__resident_end + 15) / 16;
        *(.transient)
    }
    /DISCARD/ : { *(.comment) *(.note*) }
}
