/* The client's stack as the DPMI host returns to it (the host's rule: dpmi.inc): left as it is.
   Called on the client's stack as the last step before the host's IRET or far return to it, with
   DS = HOST_DATA; may change any register the return restores, and ESP's high half. A host that
   runs its client at a lower privilege returns to a 16-bit stack segment with ESP[31:16] as its
   own stack left them; a variant of this file that does the same tests the client for it. */
        .code16
        .text
        .globl  rv_dpmi_leave_client_stack
rv_dpmi_leave_client_stack:
        ret

        .section .note.GNU-stack, "", @progbits
