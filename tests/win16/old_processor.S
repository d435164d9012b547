/* The start-up's processor probe as an older processor answers it, in place of the run-time's
   (runtime/common/processor_generation.S): 0, an 8086 (AS_8086), or 2, a 286 in real mode
   (otherwise). Only AX changes, as in the real probe. */
        .code16
        .text
        .globl  rv_processor_generation
rv_processor_generation:
#ifdef AS_8086
        movw    $0, %ax
#else
        movw    $2, %ax
#endif
        ret

        .section .note.GNU-stack, "", @progbits
