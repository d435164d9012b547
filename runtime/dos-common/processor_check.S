/* The first thing both DOS programs do: rv_dos_require_386 returns on an 80386 or later and
   otherwise ends the program with a message and exit code 250. The compiled code uses 32-bit
   registers, which an 8086 or 80286 cannot run, so the check is made of 8086 instructions only,
   and its caller must not need a 386 before it. */
        .code16
        .text
        .globl  rv_dos_require_386
rv_dos_require_386:
        call    rv_processor_generation
        cmpb    $3, %al
        jb      1f
        ret
1:      movw    $no_386_message, %dx
        movb    $0x09, %ah              /* print string, to standard output */
        int     $0x21
        movw    $0x4c00 + 250, %ax
        int     $0x21
        /* INT 3 fill, as after the probe: no 386 NOP of the linker's follows the check. */
        .p2align 4, 0xcc

        .section .rodata
no_386_message:
        .ascii  "This program needs an 80386 or later.\r\n$"

        .section .note.GNU-stack, "", @progbits
