/* Every vector's entry into the DPMI host (the host's rule: dpmi.inc). Each IDT gate leads to a stub
   that pushes the vector's number; the common entry builds the frame of dpmi.inc on the interrupted
   stack and dispatches:
     21h       AH = 4Ch ends the client: back to real mode, then DOS's 4Ch. Other functions are
               passed down to real mode with DS = ES = the client's real-mode data segment.
     31h       the DPMI functions (int31.S).
     00h-07h   CPU exceptions: a report, then the end of the program (exceptions.S).
     08h-0Fh   IRQ 0-7 when the master PIC has the IRQ in service, else CPU exceptions (the PIC
               is not remapped, so the two share these vectors).
     70h-77h   IRQ 8-15; with IRQ 0-7 passed down to the real-mode handlers, registers kept.
     others    software interrupts, passed down to real mode with the registers both ways.
   A call down saves and restores the client's DS, ES, FS and GS in the frame. */
#include "dpmi.inc"
        .code16
        .text
/* One stub a vector, 8 bytes apart: the vector's number, then the common entry. */
        .balign 8
        .globl  rv_dpmi_vector_stubs
rv_dpmi_vector_stubs:
        .set    vector, 0
        .rept   256
        pushw   $vector
        jmp     interrupt_entry
        .balign 8
        .set    vector, vector+1
        .endr

interrupt_entry:
        pushal
        pushw   %ds
        pushw   %es
        pushw   %fs
        pushw   %gs
        movw    %sp, %bp
        movw    $HOST_DATA, %ax
        movw    %ax, %ds
        movw    %ax, %es
        cld
        movw    F_VECTOR(%bp), %bx
        cmpb    $0x21, %bl
        je      dos_call
        cmpb    $0x31, %bl
        je      rv_dpmi_int31
        cmpb    $0x08, %bl
        jb      rv_dpmi_exception
        cmpb    $0x10, %bl
        jae     1f
        /* 08h-0Fh: the master PIC's in-service register tells an IRQ from an exception. */
        movb    $0x0b, %al
        outb    %al, $0x20
        inb     $0x20, %al
        movb    %al, %dl
        movb    $0x0a, %al
        outb    %al, $0x20
        movb    %bl, %cl
        subb    $8, %cl
        movb    $1, %al
        shlb    %cl, %al
        testb   %al, %dl
        jnz     hardware_interrupt
        cmpb    $0x0f, %bl              /* a spurious IRQ 7: no exception has this number */
        je      rv_dpmi_return_to_client
        jmp     rv_dpmi_exception
1:      cmpb    $0x70, %bl
        jb      software_interrupt
        cmpb    $0x77, %bl
        jbe     hardware_interrupt
software_interrupt:
        call    frame_to_registers
        call    rv_dpmi_target_vector
        call    rv_dpmi_call_real_mode
        call    registers_to_frame
        jmp     rv_dpmi_return_to_client
hardware_interrupt:
        call    frame_to_registers
        call    rv_dpmi_target_vector
        call    rv_dpmi_call_real_mode

/* Back to the client with the frame's registers; every return of the host's but the first goes
   through here. */
        .globl  rv_dpmi_return_to_client
rv_dpmi_return_to_client:
        call    rv_dpmi_leave_client_stack
        popw    %gs
        popw    %fs
        popw    %es
        popw    %ds
        popal
        addw    $2, %sp
        iret

/* The interrupted registers into the register buffer, with DS = ES = the client's real-mode data
   segment and the host's stack. */
frame_to_registers:
        movw    %ss, %ax
        leaw    F_REGS(%bp), %si
        movw    $F_REGS_WORDS, %cx
        clc
        call    rv_dpmi_copy_registers
        movw    F_FLAGS(%bp), %ax
        movw    %ax, rv_dpmi_real_mode_registers+RMR_FLAGS
        movw    rv_dpmi_client_data_segment, %ax
        movw    %ax, rv_dpmi_real_mode_registers+RMR_ES
        movw    %ax, rv_dpmi_real_mode_registers+RMR_DS
        movl    $0, rv_dpmi_real_mode_registers+RMR_FS  /* FS and GS */
        movl    $0, rv_dpmi_real_mode_registers+RMR_SP  /* SP and SS: the host's stack */
        ret

/* What real mode returned, into the frame: the general registers, and the arithmetic flags into
   the client's flags. */
registers_to_frame:
        movw    %ss, %ax
        leaw    F_REGS(%bp), %si
        movw    $F_REGS_WORDS, %cx
        stc
        call    rv_dpmi_copy_registers
        movw    rv_dpmi_real_mode_registers+RMR_FLAGS, %ax
        andw    $ARITHMETIC_FLAGS, %ax
        andw    $(0xffff - ARITHMETIC_FLAGS), F_FLAGS(%bp)
        orw     %ax, F_FLAGS(%bp)
        ret

dos_call:
        cmpb    $0x4c, F_EAX+1(%bp)
        jne     software_interrupt
        movb    F_EAX(%bp), %al
        movb    %al, exit_code
end_program:
        call    rv_dpmi_leave_protected_mode
        movb    exit_code, %al
        movb    $0x4c, %ah
        int     $0x21

        .bss
exit_code:
        .byte   0

        .section .note.GNU-stack, "", @progbits
