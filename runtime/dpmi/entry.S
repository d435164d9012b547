/* How a client enters the DPMI host (the host's rule: dpmi.inc): the answer the stub takes when
   interrupt 2Fh, AX = 1687h, finds no host loaded, and the mode-switch entry it gives. */
#include "dpmi.inc"
        .code16
        .text
/* Answers as interrupt 2Fh, AX = 1687h does for a loaded host: AX = 0, the mode-switch entry in
   ES:DI, no private data (SI = 0), 16-bit clients only (BX = 0), a 386 (CL = 3), DPMI 0.90. */
        .globl  rv_dpmi_own_host_entry
rv_dpmi_own_host_entry:
        xorw    %ax, %ax
        xorw    %bx, %bx
        movb    $3, %cl
        movw    $0x005a, %dx
        xorw    %si, %si
        movw    %cs, %di
        movw    %di, %es
        movw    $mode_switch_entry, %di
        ret

/* Far-called in real mode by the client with AX = 0; returns in protected mode with CF clear, CS,
   DS and SS selectors for the caller's segments and ES the PSP's. */
mode_switch_entry:
        testw   $1, %ax
        jz      1f
        stc
        lret
1:      movb    $0x62, %ah              /* the client's PSP, in BX */
        int     $0x21
        cli
        movw    %ds, %cs:rv_dpmi_client_data_segment
        movw    %sp, %cs:client_sp
        movw    %sp, %si
        movw    %ss:2(%si), %ax         /* the client's code: the far call's return segment */
        movw    %ss, %cx
        movw    %bx, %dx
        movw    %ds, %bx
        movw    %cs, %si
        movw    %si, %ds
        movw    %si, %es
        call    rv_dpmi_build_tables

        movw    %cs, %ax                /* the host's stack, for the switch */
        movw    %ax, %ss
        movw    $rv_dpmi_host_stack_top, %sp
        call    rv_dpmi_to_protected_mode
        movw    $CLIENT_STACK, %ax
        movw    %ax, %ss
        movzwl  client_sp, %esp
        call    rv_dpmi_leave_client_stack
        movw    $CLIENT_PSP, %ax
        movw    %ax, %es
        movw    $CLIENT_DATA, %ax
        movw    %ax, %ds
        movw    %sp, %si
        movw    $CLIENT_CODE, %ss:2(%si)
        pushw   $0x0202                 /* interrupts on, CF clear, NT clear */
        popf
        lret

        .bss
        .balign 2
        .globl  rv_dpmi_client_data_segment
rv_dpmi_client_data_segment:
        .word   0
client_sp:
        .word   0

        .section .note.GNU-stack, "", @progbits
