/* A 16-bit Windows program: one image that the NE describes twice, as its code segment and as its
   data segment (DGROUP), so that code, data and stack offsets agree as g++ -m16 assumes. The image
   starts at 10h because InitTask writes the first 16 bytes of the data segment. The stack and the
   local heap follow the BSS in DGROUP; tools/ne/mkne.py checks that all of it fits in 64 KiB.
   .ne_imports and .ne_exports are not loaded: they tell mkne.py where the far calls to Windows are
   and which entry points to export. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

SECTIONS
{
  . = 0x10;
  .text : { KEEP(*(.text.start)) *(.text .text.*) }
  .rodata : { *(.rodata .rodata.*) }
  .data : { *(.data .data.*) }
  __image_end = .;
  .bss (NOLOAD) : {
    __bss_start = .;
    *(.bss .bss.*) *(COMMON)
    __bss_end = .;
  }
  .ne_imports 0 (INFO) : { KEEP(*(.ne_imports)) }
  .ne_exports 0 (INFO) : { KEEP(*(.ne_exports)) }
  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.init_array*) *(.fini_array*) }
}
