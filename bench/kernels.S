/* Reference kernels: one round of the benchmark's counting (255 x 255 x 255 x 255 increments of
   the innermost counter, each followed by its comparison with 255), written by hand, one per
   counter placement and one with checked arithmetic. x86-64, System V; no arguments. Each
   innermost loop starts on a 16-byte boundary, as a compiler places it.

     kernel_registers   the four counters in registers: add, cmp, jne
     kernel_memory      the four counters in static memory: every increment a read-modify-write
     kernel_stack       the four counters in the routine's stack frame, the same way, at the
                        bottom of a 1 KiB frame as a routine with locals has them: on the AMD
                        EPYC (family 25) measured, counters just below the return address
                        count up to 12 % slower
     kernel_checked     static counters, each increment a 32-bit add checked for overflow (jo)
                        and for the range 0..255 (ja) before the store
     kernel_memory_absolute, kernel_checked_absolute
                        the same two at absolute addresses, the 32-bit programs' form: on AMD
                        family 26 a counter addressed relative to RIP costs no more than one in
                        a register, one at an absolute address several times as much
     kernel_segment     static counters through a segment whose base is not zero (GS, its base
                        set by the caller with arch_prctl to `segment_counters`), as the 16-bit
                        Windows programs address theirs through SS

   KERNEL_BOUND (255 unless defined) is each level's step count; the instruction counter's test
   builds the kernels with a small one and works their counts out by hand, and KERNEL_EXTRA_STEP
   gives the register loop one instruction more a step.                                        */

#ifndef KERNEL_BOUND
#define KERNEL_BOUND 255
#endif

        .text

        .globl  kernel_registers
        .type   kernel_registers, @function
kernel_registers:
        xorl    %esi, %esi              /* B4 */
1:      xorl    %ecx, %ecx              /* B3 */
2:      xorl    %edx, %edx              /* B2 */
3:      xorl    %eax, %eax              /* B1 */
        .p2align 4
4:      addl    $1, %eax
#ifdef KERNEL_EXTRA_STEP
        nop                             /* the test's program that does one instruction more a step */
#endif
        cmpb    $KERNEL_BOUND, %al
        jne     4b
        addl    $1, %edx
        cmpb    $KERNEL_BOUND, %dl
        jne     3b
        addl    $1, %ecx
        cmpb    $KERNEL_BOUND, %cl
        jne     2b
        addl    $1, %esi
        cmpb    $KERNEL_BOUND, %sil
        jne     1b
        ret
        .size   kernel_registers, .-kernel_registers

/* Memory placements: every increment reads the byte, adds one and writes it back (incb), and the
   comparison reads it again. */
.macro memory_round b1, b2, b3, b4
        movb    $0, \b4
1:      movb    $0, \b3
2:      movb    $0, \b2
3:      movb    $0, \b1
        .p2align 4
4:      incb    \b1
        cmpb    $KERNEL_BOUND, \b1
        jne     4b
        incb    \b2
        cmpb    $KERNEL_BOUND, \b2
        jne     3b
        incb    \b3
        cmpb    $KERNEL_BOUND, \b3
        jne     2b
        incb    \b4
        cmpb    $KERNEL_BOUND, \b4
        jne     1b
.endm

        .globl  kernel_memory
        .type   kernel_memory, @function
kernel_memory:
        memory_round counters+0(%rip), counters+1(%rip), counters+2(%rip), counters+3(%rip)
        ret
        .size   kernel_memory, .-kernel_memory

        .globl  kernel_stack
        .type   kernel_stack, @function
kernel_stack:
        subq    $1032, %rsp
        memory_round 0(%rsp), 1(%rsp), 2(%rsp), 3(%rsp)
        addq    $1032, %rsp
        ret
        .size   kernel_stack, .-kernel_stack

/* Checked: load the byte widened to 32 bits, add 1 checked for overflow, check 0..255 unsigned,
   store the byte, compare it with 255. */
.macro checked_step counter
        movzbl  \counter, %eax
        addl    $1, %eax
        jo      overflow
        cmpl    $255, %eax
        ja      range
        movb    %al, \counter
        cmpb    $KERNEL_BOUND, \counter
.endm

.macro checked_round b1, b2, b3, b4
        movb    $0, \b4
1:      movb    $0, \b3
2:      movb    $0, \b2
3:      movb    $0, \b1
        .p2align 4
4:      checked_step \b1
        jne     4b
        checked_step \b2
        jne     3b
        checked_step \b3
        jne     2b
        checked_step \b4
        jne     1b
        ret
.endm

        .globl  kernel_checked
        .type   kernel_checked, @function
kernel_checked:
        checked_round counters+0(%rip), counters+1(%rip), counters+2(%rip), counters+3(%rip)
        .size   kernel_checked, .-kernel_checked

/* The 32-bit Windows programs' form: the same loops on counters at absolute addresses (the program
   is linked at a fixed address), four bytes apart as the program's variables are. */
        .globl  kernel_memory_absolute
        .type   kernel_memory_absolute, @function
kernel_memory_absolute:
        memory_round absolute+0, absolute+4, absolute+8, absolute+12
        ret
        .size   kernel_memory_absolute, .-kernel_memory_absolute

        .globl  kernel_checked_absolute
        .type   kernel_checked_absolute, @function
kernel_checked_absolute:
        checked_round absolute+0, absolute+4, absolute+8, absolute+12
        .size   kernel_checked_absolute, .-kernel_checked_absolute

/* GS is free in a Linux x86-64 process (the C library's thread pointer is FS). */
        .globl  kernel_segment
        .type   kernel_segment, @function
kernel_segment:
        memory_round %gs:0, %gs:1, %gs:2, %gs:3
        ret
        .size   kernel_segment, .-kernel_segment

overflow:
        ud2
range:
        ud2

        .bss
counters:
        .zero   4
        .p2align 2
absolute:
        .zero   16
        .globl  segment_counters
        .p2align 6
segment_counters:
        .zero   64

        .section .note.GNU-stack, "", @progbits
