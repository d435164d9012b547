/* BOOTCOM.IMG: the boot sector at 7C00h, as the BIOS loads it, and the rest of the fixture after it. */
SECTIONS {
  . = 0x7c00;
  .boot : { *(.text.boot) }
  . = 0x7e00;
  .rest : { *(.text.rest) *(.text) *(.data) *(.rodata*) *(.bss) }
  /DISCARD/ : { *(.note*) *(.comment) }
}
ASSERT(SIZEOF(.boot) == 512, "the boot sector is not 512 bytes")
ASSERT(SIZEOF(.rest) <= 3 * 512, "the fixture does not fit in its four sectors")
