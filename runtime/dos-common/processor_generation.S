/* The processor probe of the DOS start-up: rv_dos_processor_generation returns in AX 0 for an 8086
   or 80186, 2 for an 80286, 3 for an 80386 or later. It runs before anything knows the processor,
   so it uses 8086 instructions only, and it leaves FLAGS as it found them. Its own object file,
   so that a test program can link the check with an answer of its choosing. */
        .code16
        .text
        .globl  rv_dos_processor_generation
rv_dos_processor_generation:
        pushf
        /* FLAGS bits 12-15: an 8086 keeps them all set, a 286 in real mode keeps bits 12-14
           clear, a 386 lets a program change both. */
        xorw    %dx, %dx
        pushf
        popw    %ax
        andw    $0x0fff, %ax
        pushw   %ax
        popf
        pushf
        popw    %ax
        andw    $0xf000, %ax
        cmpw    $0xf000, %ax
        je      1f
        movb    $2, %dl
        orw     $0x7000, %ax
        pushw   %ax
        popf
        pushf
        popw    %ax
        testw   $0x7000, %ax
        jz      1f
        movb    $3, %dl
1:      popf
        movw    %dx, %ax
        ret

        .section .note.GNU-stack, "", @progbits
