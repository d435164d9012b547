/* The start-up's FLAGS round trip as an older processor answers it, in place of the run-time's
   (runtime/win16/flags_round_trip.S): bits 12-15 stay set on an 8086 (AS_8086), stay clear on a
   286 in real mode (otherwise). */
        .code16
        .section .text.Win16FlagsRoundTrip, "ax"
        .globl  Win16FlagsRoundTrip
Win16FlagsRoundTrip:
        pushw   %ax
        popf
        pushf
        popw    %ax
#ifdef AS_8086
        orw     $0xf000, %ax
#else
        andw    $0x0fff, %ax
#endif
        ret

        .section .note.GNU-stack, "", @progbits
