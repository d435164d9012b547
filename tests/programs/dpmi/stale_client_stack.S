/* The DPMI host's return to its client's stack as a host that runs its client at a lower
   privilege makes it, for STALEESP.COM and STALESS.COM, the resident copies of the host, in place
   of runtime/dpmi/client_stack.S. An IRET or far return to a lower privilege and a 16-bit stack
   segment loads only SP: ESP[31:16] keep what the host's own stack had there. Here they become
   8000h, a 32-bit host's stack in the upper half of the address space; a big stack segment gets
   ESP whole, as from the processor. What makes an access through such an ESP fault is the guard's
   (page_guard.S or limit_guard.S), set up before each return. */
#include "dpmi.inc"
        .set    STALE_HIGH_HALF, 0x8000

        .code16
        .text
        .globl  rv_dpmi_leave_client_stack
rv_dpmi_leave_client_stack:
        call    rv_test_guard_client
        xorl    %eax, %eax
        movw    %ss, %ax
        larl    %eax, %eax
        testl   $SEGMENT_BIG << 16, %eax
        jnz     1f
        orl     $STALE_HIGH_HALF << 16, %esp
1:      ret

        .section .note.GNU-stack, "", @progbits
