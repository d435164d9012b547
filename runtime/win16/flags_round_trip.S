/* uint16 AX Win16FlagsRoundTrip(uint16 AX): loads AX into FLAGS and reads FLAGS back, the one
   place where the processor check meets the processor. 8086 instructions only; changes AX and
   FLAGS, keeps every other register (the start-up calls it before InitTask, whose inputs are in
   the other registers). A near 16-bit call. */
        .code16
        .section .text.Win16FlagsRoundTrip, "ax"
        .globl  Win16FlagsRoundTrip
Win16FlagsRoundTrip:
        pushw   %ax
        popf
        pushf
        popw    %ax
        ret

        .section .note.GNU-stack, "", @progbits
