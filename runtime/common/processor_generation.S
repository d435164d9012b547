/* The processor probe of the 16-bit start-ups (DOS and 16-bit Windows): rv_processor_generation
   returns in AX 0 for an 8086 or 80186, 2 for an 80286, 3 for an 80386 or later. It runs before
   anything knows the processor, so it uses 8086 instructions only; it leaves FLAGS as it found
   them and every register but AX as it was (the Windows start-up calls it before InitTask, whose
   inputs are in the other registers). Its own object file, so that a test program can link the
   start-up with an answer of its choosing. */
        .code16
        .text
        .globl  rv_processor_generation
rv_processor_generation:
        pushf
        pushw   %dx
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
1:      movw    %dx, %ax
        popw    %dx
        popf
        ret
        /* Padded here with INT 3, a one-byte 8086 instruction that never runs, so that no fill of
           the assembler's or the linker's (386 NOPs) follows the probe: its bytes are 8086 code to
           the end. */
        .p2align 4, 0xcc

        .section .note.GNU-stack, "", @progbits
