/* The start-up's FLAGS round trip as an older processor answers it, in place of the run-time's
   (runtime/win16/flags_round_trip.S), without touching FLAGS: the value given back with bits
   12-15 set on an 8086 (AS_8086), clear on a 286 in real mode (otherwise). */
        .code16
        .section .text.Win16FlagsRoundTrip, "ax"
        .globl  Win16FlagsRoundTrip
Win16FlagsRoundTrip:
#ifdef AS_8086
        orw     $0xf000, %ax
#else
        andw    $0x0fff, %ax
#endif
        ret

        .section .note.GNU-stack, "", @progbits
