/* The DPMI host's calls down to real mode for its client (the host's rule, which lets one register
   buffer serve every call: dpmi.inc). */
#include "dpmi.inc"
        .code16
        .text
/* Calls the real-mode code at the buffer's CS:IP with the buffer's registers, and stores what it
   returns there. An IRET frame is pushed when rv_dpmi_interrupt_frame is 1. SS:SP 0:0 means the
   host's stack. In protected mode with DS = ES = HOST_DATA; keeps only BP, the frame's pointer. */
        .globl  rv_dpmi_call_real_mode
rv_dpmi_call_real_mode:
        pushw   %bp
        movw    %ss, interrupted_ss
        movw    %sp, interrupted_sp
        movw    $HOST_DATA, %ax
        movw    %ax, %ss
        movw    $rv_dpmi_host_stack_top, %sp
        call    rv_dpmi_to_real_mode
        movw    registers+RMR_SS, %ax
        movw    registers+RMR_SP, %dx
        movw    %ax, %cx
        orw     %dx, %cx
        jz      1f
        movw    %ax, %ss
        movw    %dx, %sp
1:      testb   $1, rv_dpmi_interrupt_frame
        jz      2f
        pushw   registers+RMR_FLAGS
2:      pushw   %cs
        pushw   $real_mode_return
        pushw   registers+RMR_CS
        pushw   registers+RMR_IP
        movl    registers+RMR_EDI, %edi
        movl    registers+RMR_ESI, %esi
        movl    registers+RMR_EBP, %ebp
        movl    registers+RMR_EBX, %ebx
        movl    registers+RMR_EDX, %edx
        movl    registers+RMR_ECX, %ecx
        movl    registers+RMR_EAX, %eax
        movw    registers+RMR_FS, %fs
        movw    registers+RMR_GS, %gs
        movw    registers+RMR_ES, %es
        movw    registers+RMR_DS, %ds
        lret
real_mode_return:
        cli
        pushf
        popw    %cs:registers+RMR_FLAGS
        movl    %edi, %cs:registers+RMR_EDI
        movl    %esi, %cs:registers+RMR_ESI
        movl    %ebp, %cs:registers+RMR_EBP
        movl    %ebx, %cs:registers+RMR_EBX
        movl    %edx, %cs:registers+RMR_EDX
        movl    %ecx, %cs:registers+RMR_ECX
        movl    %eax, %cs:registers+RMR_EAX
        movw    %es, %cs:registers+RMR_ES
        movw    %ds, %cs:registers+RMR_DS
        movw    %fs, %cs:registers+RMR_FS
        movw    %gs, %cs:registers+RMR_GS
        cld
        movw    %cs, %ax
        movw    %ax, %ds
        movw    %ax, %ss
        movw    $rv_dpmi_host_stack_top, %sp
        call    rv_dpmi_to_protected_mode
        movw    interrupted_ss, %ss
        movzwl  interrupted_sp, %esp
        popw    %bp
        ret

/* The target of the next call: the real-mode vector BL, called with an IRET frame. */
        .globl  rv_dpmi_target_vector
rv_dpmi_target_vector:
        pushw   %fs
        movw    $LOW_MEMORY, %ax
        movw    %ax, %fs
        movzbw  %bl, %si
        shlw    $2, %si
        movl    %fs:(%si), %eax
        movl    %eax, registers+RMR_IP  /* IP, then CS */
        popw    %fs
        movb    $1, rv_dpmi_interrupt_frame
        ret

/* Copies CX words between the register buffer and the client's memory at AX:SI: into the buffer
   with CF clear, out of it with CF set. With DS = ES = HOST_DATA, which it keeps. */
        .globl  rv_dpmi_copy_registers
rv_dpmi_copy_registers:
        pushw   %ds
        pushw   %es
        movw    $registers, %di
        jc      1f
        movw    %ax, %ds
        jmp     2f
1:      xchgw   %si, %di
        movw    %ax, %es
2:      rep movsw
        popw    %es
        popw    %ds
        ret

        .bss
        .globl  rv_dpmi_real_mode_registers, rv_dpmi_interrupt_frame
        .set    rv_dpmi_real_mode_registers, registers
registers:
        .fill   RMR_SIZE
        .balign 2
interrupted_ss:
        .word   0
interrupted_sp:
        .word   0
rv_dpmi_interrupt_frame:
        .byte   0

        .section .note.GNU-stack, "", @progbits
