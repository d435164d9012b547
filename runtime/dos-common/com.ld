/* A .COM program: one segment, loaded at offset 100h after the program segment prefix, with code,
   data and stack together. The ELF file keeps the symbols; objcopy makes the .COM of it. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

SECTIONS
{
  . = 0x100;
  .text : { KEEP(*(.text.start)) *(.text .text.*) }
  .rodata : { *(.rodata .rodata.*) }
  .data : { *(.data .data.*) }
  __image_end = .;
  .bss (NOLOAD) : {
    __bss_start = .;
    *(.bss .bss.*) *(COMMON)
    __bss_end = .;
  }
  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.init_array*) *(.fini_array*) }
}

/* The whole program lives in its one 64 KiB segment: DOS loads a .COM file of at most FF00h bytes
   and puts the stack at the top of the segment, below which the bss must leave it room. */
__stack_size = 0x1000;
ASSERT(__image_end <= 0x10000, "the program image does not fit in a .COM file (at most FF00h bytes)")
ASSERT(__bss_end + __stack_size <= 0x10000, "image, bss and a 4 KiB stack do not fit in the 64 KiB segment")
