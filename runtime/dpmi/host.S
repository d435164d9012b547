/* The program's own minimal DPMI host, for DOS in real mode with no host of its own. It runs the
   client at privilege level 0 in 16-bit protected mode, in the program's conventional memory: it
   takes no extended memory, leaves A20 and the interrupt controllers as it finds them, and hooks
   no real-mode vector, so DOS ending the program at any point (Ctrl-C) leaves nothing behind.

   Tables: a GDT (host code and data, the LDT, the interrupt vector table), an LDT for the client
   (its code, data, stack and PSP, then descriptors that int 31h hands out), an IDT of 16-bit
   interrupt gates. Every vector enters interrupt_entry with its number:
     21h       AH = 4Ch ends the client: back to real mode, then DOS's 4Ch. Other functions are
               passed down to real mode with DS = ES = the client's real-mode data segment.
     31h       the DPMI functions below.
     00h-07h   CPU exceptions: a report, then the end of the program with exit code 253.
     08h-0Fh   IRQ 0-7 when the master PIC has the IRQ in service, else CPU exceptions (the PIC
               is not remapped, so the two share these vectors).
     70h-77h   IRQ 8-15; with IRQ 0-7 passed down to the real-mode handlers, registers kept.
     others    software interrupts, passed down to real mode with the registers both ways.
   A call down to real mode saves and restores the client's DS, ES, FS and GS, and every entry to
   protected mode loads clean flags: real-mode code may leave NT set, and an IRET with NT set is a
   task switch.

   int 31h: 0000h allocate, 0001h free LDT descriptors, 0003h selector increment, 0006h/0007h get
   and set a segment base, 0008h set a segment limit, 0300h simulate a real-mode interrupt, 0301h
   and 0302h call a real-mode procedure (far return or IRET frame), 0400h version. 0300h-0302h
   copy no words of the client's stack (CX must be 0). Errors set CF with the DPMI 1.0 codes:
   8001h unsupported function, 8011h no descriptor free, 8021h invalid value, 8022h invalid
   selector. */
        .code16

        .set    HOST_CODE, 0x08
        .set    HOST_DATA, 0x10
        .set    LDT_SELECTOR, 0x18
        .set    LOW_MEMORY, 0x20
        .set    LDT_ENTRIES, 32
        /* The client's LDT selectors, table bit set, privilege 0 */
        .set    CLIENT_CODE, 0x04
        .set    CLIENT_DATA, 0x0c
        .set    CLIENT_STACK, 0x14
        .set    CLIENT_PSP, 0x1c
        .set    FIRST_FREE, 4
        .set    EXCEPTION_EXIT_CODE, 253

        /* The frame interrupt_entry builds on the interrupted stack, from BP: the segment
           registers, PUSHAL's registers in the layout of DPMI's real-mode register structure,
           the vector, then what the processor pushed. */
        .set    F_GS, 0
        .set    F_FS, 2
        .set    F_ES, 4
        .set    F_DS, 6
        .set    F_REGS, 8
        .set    F_EDI, 8
        .set    F_EBX, 24
        .set    F_ECX, 32
        .set    F_EDX, 28
        .set    F_EAX, 36
        .set    F_VECTOR, 40
        .set    F_IP, 42                /* no error code */
        .set    F_FLAGS, 46

        /* DPMI's real-mode register structure */
        .set    R_FLAGS, 32
        .set    R_ES, 34
        .set    R_DS, 36
        .set    R_FS, 38
        .set    R_GS, 40
        .set    R_IP, 42
        .set    R_CS, 44
        .set    R_SP, 46
        .set    R_SS, 48
        .set    R_SIZE, 50

        .set    ARITHMETIC_FLAGS, 0x08d5 /* CF PF AF ZF SF OF */

        .text
/* The host's answer to interrupt 2Fh, AX = 1687h: its mode-switch entry in ES:DI, no private
   data (SI = 0), 16-bit clients only (BX = 0), a 386, DPMI 0.90. */
        .globl  rv_dpmi_host_start
rv_dpmi_host_start:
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
1:      movb    $0x62, %ah
        int     $0x21
        cli
        movw    %ds, %cs:client_ds_segment
        movw    %ss, %cs:client_ss_segment
        movw    %sp, %cs:client_sp
        movw    %sp, %si
        movw    %ss:2(%si), %ax
        movw    %ax, %cs:client_cs_segment
        movw    %bx, %cs:client_psp_segment
        movw    %cs, %ax
        movw    %ax, %ds
        movw    %ax, %es
        movw    %ax, host_segment
        movw    %ax, real_mode_jump+3

        movzwl  host_segment, %ebx
        shll    $4, %ebx
        movl    %ebx, %eax
        movw    $gdt_host_code, %di
        call    set_base
        movl    %ebx, %eax
        movw    $gdt_host_data, %di
        call    set_base
        leal    ldt(%ebx), %eax
        movw    $gdt_ldt, %di
        call    set_base
        leal    gdt(%ebx), %eax
        movl    %eax, gdtr+2
        leal    idt(%ebx), %eax
        movl    %eax, idtr_protected+2

        movw    $ldt+0, %di             /* CLIENT_CODE */
        movw    client_cs_segment, %ax
        movb    $0x9a, %cl
        call    set_client_descriptor
        movw    $ldt+8, %di             /* CLIENT_DATA */
        movw    client_ds_segment, %ax
        movb    $0x92, %cl
        call    set_client_descriptor
        movw    $ldt+16, %di            /* CLIENT_STACK */
        movw    client_ss_segment, %ax
        movb    $0x92, %cl
        call    set_client_descriptor
        movw    $ldt+24, %di            /* CLIENT_PSP */
        movw    client_psp_segment, %ax
        movb    $0x92, %cl
        call    set_client_descriptor
        movw    $0x00ff, ldt+24

        sidt    idtr_real
        lgdt    gdtr
        movw    %cs, %ax                /* the host's stack, for the switch */
        movw    %ax, %ss
        movw    $host_stack_top, %sp
        call    to_protected_mode
        movw    $CLIENT_STACK, %ax
        movw    %ax, %ss
        movzwl  client_sp, %esp
        movw    $CLIENT_PSP, %ax
        movw    %ax, %es
        movw    $CLIENT_DATA, %ax
        movw    %ax, %ds
        movw    %sp, %si
        movw    $CLIENT_CODE, %ss:2(%si)
        pushw   $0x0202                 /* interrupts on, CF clear, NT clear */
        popf
        lret

/* Descriptor at DI: base EAX. */
set_base:
        movw    %ax, 2(%di)
        shrl    $16, %eax
        movb    %al, 4(%di)
        movb    %ah, 7(%di)
        ret

/* Client descriptor at DI: the real-mode segment AX, 64 KiB, access byte CL. */
set_client_descriptor:
        movzwl  %ax, %eax
        shll    $4, %eax
        call    set_base
        movw    $0xffff, (%di)
        movb    %cl, 5(%di)
        movb    $0, 6(%di)
        ret

/* Protected mode to real mode, from the host's stack (SS base = the host's segment). */
to_real_mode:
        call    mask_nmi
        movw    $HOST_DATA, %ax         /* 64 KiB writable byte-granular limits, as real mode wants */
        movw    %ax, %ds
        movw    %ax, %es
        movw    %ax, %fs
        movw    %ax, %gs
        movl    %cr0, %eax
        andb    $0xfe, %al
        movl    %eax, %cr0
real_mode_jump:
        ljmp    $0, $1f                 /* the segment is the host's, set at the mode switch */
1:      movw    %cs, %ax
        movw    %ax, %ds
        movw    %ax, %es
        movw    %ax, %fs
        movw    %ax, %gs
        movw    %ax, %ss
        lidt    idtr_real
        jmp     unmask_nmi

/* Real mode to protected mode, from the host's stack, with interrupts off. */
to_protected_mode:
        cli
        call    mask_nmi
        lgdt    %cs:gdtr
        lidt    %cs:idtr_protected
        movl    %cr0, %eax
        orb     $1, %al
        movl    %eax, %cr0
        ljmp    $HOST_CODE, $1f
1:      movw    $HOST_DATA, %ax
        movw    %ax, %ds
        movw    %ax, %es
        movw    %ax, %ss
        xorw    %ax, %ax
        movw    %ax, %fs
        movw    %ax, %gs
        movw    $LDT_SELECTOR, %ax
        lldt    %ax
        pushw   $0x0002
        popf
        jmp     unmask_nmi

mask_nmi:
        movb    $0x8d, %al
        jmp     1f
unmask_nmi:
        movb    $0x0d, %al
1:      outb    %al, $0x70
        inb     $0x71, %al
        ret

/* Calls real-mode code with the registers of real_mode_registers and stores what it returns there.
   Its CS:IP is the target; an IRET frame is pushed when interrupt_frame is 1. SS:SP 0:0 means the
   host's stack. In protected mode with DS = ES = HOST_DATA; keeps only BP, the frame's pointer. */
real_mode_call:
        pushw   %bp
        movw    %ss, interrupted_ss
        movw    %sp, interrupted_sp
        movw    $HOST_DATA, %ax
        movw    %ax, %ss
        movw    $host_stack_top, %sp
        call    to_real_mode
        movw    real_mode_registers+R_SS, %ax
        movw    real_mode_registers+R_SP, %dx
        movw    %ax, %cx
        orw     %dx, %cx
        jz      1f
        movw    %ax, %ss
        movw    %dx, %sp
1:      testb   $1, interrupt_frame
        jz      2f
        pushw   real_mode_registers+R_FLAGS
2:      pushw   %cs
        pushw   $real_mode_return
        pushw   real_mode_registers+R_CS
        pushw   real_mode_registers+R_IP
        movl    real_mode_registers+0, %edi
        movl    real_mode_registers+4, %esi
        movl    real_mode_registers+8, %ebp
        movl    real_mode_registers+16, %ebx
        movl    real_mode_registers+20, %edx
        movl    real_mode_registers+24, %ecx
        movl    real_mode_registers+28, %eax
        movw    real_mode_registers+R_FS, %fs
        movw    real_mode_registers+R_GS, %gs
        movw    real_mode_registers+R_ES, %es
        movw    real_mode_registers+R_DS, %ds
        lret
real_mode_return:
        cli
        pushf
        popw    %cs:real_mode_registers+R_FLAGS
        movl    %edi, %cs:real_mode_registers+0
        movl    %esi, %cs:real_mode_registers+4
        movl    %ebp, %cs:real_mode_registers+8
        movl    %ebx, %cs:real_mode_registers+16
        movl    %edx, %cs:real_mode_registers+20
        movl    %ecx, %cs:real_mode_registers+24
        movl    %eax, %cs:real_mode_registers+28
        movw    %es, %cs:real_mode_registers+R_ES
        movw    %ds, %cs:real_mode_registers+R_DS
        movw    %fs, %cs:real_mode_registers+R_FS
        movw    %gs, %cs:real_mode_registers+R_GS
        cld
        movw    %cs, %ax
        movw    %ax, %ds
        movw    %ax, %ss
        movw    $host_stack_top, %sp
        call    to_protected_mode
        movw    interrupted_ss, %ss
        movzwl  interrupted_sp, %esp
        popw    %bp
        ret

/* One stub a vector, 8 bytes apart: the vector's number, then the common entry. */
        .balign 8
vector_stubs:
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
        je      dpmi_call
        cmpb    $0x08, %bl
        jb      exception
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
        je      return_to_client
        jmp     exception
1:      cmpb    $0x70, %bl
        jb      software_interrupt
        cmpb    $0x77, %bl
        jbe     hardware_interrupt
software_interrupt:
        call    frame_to_real_mode_registers
        call    vector_as_target
        call    real_mode_call
        call    real_mode_registers_to_frame
        jmp     return_to_client
hardware_interrupt:
        call    frame_to_real_mode_registers
        call    vector_as_target
        call    real_mode_call
return_to_client:
        popw    %gs
        popw    %fs
        popw    %es
        popw    %ds
        popal
        addw    $2, %sp
        iret

/* The interrupted registers into real_mode_registers, with DS = ES = the client's real-mode data
   segment and the host's stack. */
frame_to_real_mode_registers:
        pushw   %ds
        pushw   %ss
        popw    %ds
        leaw    F_REGS(%bp), %si
        movw    $real_mode_registers, %di
        movw    $16, %cx
        rep movsw
        popw    %ds
        movw    F_FLAGS(%bp), %ax
        movw    %ax, real_mode_registers+R_FLAGS
        movw    client_ds_segment, %ax
        movw    %ax, real_mode_registers+R_ES
        movw    %ax, real_mode_registers+R_DS
        movl    $0, real_mode_registers+R_FS
        movl    $0, real_mode_registers+R_SP
        ret

/* What real mode returned, into the frame: the general registers, and the arithmetic flags into
   the client's flags. */
real_mode_registers_to_frame:
        pushw   %es
        pushw   %ss
        popw    %es
        movw    $real_mode_registers, %si
        leaw    F_REGS(%bp), %di
        movw    $16, %cx
        rep movsw
        popw    %es
        movw    real_mode_registers+R_FLAGS, %ax
        andw    $ARITHMETIC_FLAGS, %ax
        andw    $(0xffff - ARITHMETIC_FLAGS), F_FLAGS(%bp)
        orw     %ax, F_FLAGS(%bp)
        ret

/* Target of real_mode_call: the real-mode vector BL, called with an IRET frame. */
vector_as_target:
        pushw   %fs
        movw    $LOW_MEMORY, %ax
        movw    %ax, %fs
        movzbw  %bl, %si
        shlw    $2, %si
        movl    %fs:(%si), %eax
        movl    %eax, real_mode_registers+R_IP
        popw    %fs
        movb    $1, interrupt_frame
        ret

dos_call:
        cmpb    $0x4c, F_EAX+1(%bp)
        jne     software_interrupt
        movb    F_EAX(%bp), %al
        movb    %al, exit_code
end_program:
        cli
        movw    $HOST_DATA, %ax
        movw    %ax, %ss
        movw    $host_stack_top, %sp
        call    to_real_mode
        sti
        movb    exit_code, %al
        movb    $0x4c, %ah
        int     $0x21

/* A CPU exception: a report of its number, name and address, then the end of the program. The
   client's own code segment shows as 0001, its offset as in the linked file; any other code
   segment as its selector. */
exception:
        movw    $F_IP, %si
        cmpb    $0x08, %bl              /* these push an error code */
        je      1f
        cmpb    $0x0a, %bl
        jb      2f
        cmpb    $0x0e, %bl
        ja      2f
1:      movw    $F_IP+2, %si
2:      movw    (%bp,%si), %dx          /* IP */
        movw    2(%bp,%si), %ax         /* CS */
        cmpw    $CLIENT_CODE, %ax
        jne     3f
        movw    $1, %ax
3:      movw    $exception_segment, %di
        call    put_hex_word
        movw    %dx, %ax
        movw    $exception_offset, %di
        call    put_hex_word
        movb    %bl, %al
        movw    $exception_number, %di
        call    put_hex_byte
        movzbw  %bl, %si
        cmpw    $0x0f, %si
        jbe     4f
        movw    $0x0f, %si
4:      shlw    $1, %si
        movw    exception_names(%si), %si
        movw    $exception_name, %di
5:      lodsb
        stosb
        cmpb    $0, %al
        jne     5b
        movb    $'$', -1(%di)
        movb    $EXCEPTION_EXIT_CODE, exit_code
        cli
        movw    $HOST_DATA, %ax
        movw    %ax, %ss
        movw    $host_stack_top, %sp
        call    to_real_mode
        sti
        movb    $0x09, %ah
        movw    $exception_report, %dx
        int     $0x21
        movb    $0x09, %ah
        movw    $exception_name, %dx
        int     $0x21
        movb    $0x09, %ah
        movw    $exception_at, %dx
        int     $0x21
        movb    exit_code, %al
        movb    $0x4c, %ah
        int     $0x21

/* AX as four, AL as two upper-case hexadecimal digits at DI. */
put_hex_word:
        pushw   %ax
        movb    %ah, %al
        call    put_hex_byte
        popw    %ax
put_hex_byte:
        pushw   %ax
        shrb    $4, %al
        call    put_hex_digit
        popw    %ax
put_hex_digit:
        andb    $0x0f, %al
        addb    $'0', %al
        cmpb    $'9', %al
        jbe     1f
        addb    $'A'-'0'-10, %al
1:      stosb
        ret

/* int 31h: the function in the frame's AX; CF clear unless it fails. */
dpmi_call:
        andw    $0xfffe, F_FLAGS(%bp)
        movw    F_EAX(%bp), %ax
        cmpw    $0x0000, %ax
        je      allocate_descriptors
        cmpw    $0x0001, %ax
        je      free_descriptor
        cmpw    $0x0003, %ax
        je      selector_increment
        cmpw    $0x0006, %ax
        je      get_segment_base
        cmpw    $0x0007, %ax
        je      set_segment_base
        cmpw    $0x0008, %ax
        je      set_segment_limit
        cmpw    $0x0300, %ax
        je      call_real_mode
        cmpw    $0x0301, %ax
        je      call_real_mode
        cmpw    $0x0302, %ax
        je      call_real_mode
        cmpw    $0x0400, %ax
        je      get_version
        movw    $0x8001, %ax
dpmi_fail:
        movw    %ax, F_EAX(%bp)
        orw     $1, F_FLAGS(%bp)
        jmp     return_to_client
invalid_selector:
        movw    $0x8022, %ax
        jmp     dpmi_fail
invalid_value:
        movw    $0x8021, %ax
        jmp     dpmi_fail

/* The LDT entry of the frame's BX in DI, CF set if it is no selector of an allocated entry. */
descriptor_of_bx:
        movw    F_EBX(%bp), %di
        testw   $4, %di
        jz      1f
        shrw    $3, %di
        cmpw    $LDT_ENTRIES, %di
        jae     1f
        shlw    $3, %di
        addw    $ldt, %di
        cmpb    $0, 5(%di)
        je      1f
        clc
        ret
1:      stc
        ret

allocate_descriptors:
        movw    F_ECX(%bp), %cx
        jcxz    invalid_value
        movw    $FIRST_FREE, %si        /* the first entry of a run of CX free ones */
1:      movw    %si, %dx
        addw    %cx, %dx
        cmpw    $LDT_ENTRIES, %dx
        ja      2f
        movw    %si, %bx
3:      movw    %bx, %di
        shlw    $3, %di
        cmpb    $0, ldt+5(%di)
        jne     4f
        incw    %bx
        cmpw    %dx, %bx
        jb      3b
        movw    %si, %bx                /* free: data, base 0, limit 0 */
5:      movw    %bx, %di
        shlw    $3, %di
        movb    $0x92, ldt+5(%di)
        incw    %bx
        cmpw    %dx, %bx
        jb      5b
        shlw    $3, %si
        orw     $4, %si
        movw    %si, F_EAX(%bp)
        jmp     return_to_client
4:      leaw    1(%bx), %si
        jmp     1b
2:      movw    $0x8011, %ax
        jmp     dpmi_fail

/* The host's own descriptors for the client stay. Segment registers that hold the freed selector
   are cleared, so that the return to the client does not load it. */
free_descriptor:
        call    descriptor_of_bx
        jc      invalid_selector
        cmpw    $ldt+FIRST_FREE*8, %di
        jb      invalid_selector
        xorl    %eax, %eax
        movl    %eax, (%di)
        movl    %eax, 4(%di)
        movw    F_EBX(%bp), %ax
        movw    $F_GS, %si
1:      cmpw    %ax, (%bp,%si)
        jne     2f
        movw    $0, (%bp,%si)
2:      addw    $2, %si
        cmpw    $F_DS, %si
        jbe     1b
        jmp     return_to_client

selector_increment:
        movw    $8, F_EAX(%bp)
        jmp     return_to_client

get_segment_base:
        call    descriptor_of_bx
        jc      invalid_selector
        movw    2(%di), %ax
        movw    %ax, F_EDX(%bp)
        movb    4(%di), %al
        movb    7(%di), %ah
        movw    %ax, F_ECX(%bp)
        jmp     return_to_client

set_segment_base:
        call    descriptor_of_bx
        jc      invalid_selector
        movw    F_EDX(%bp), %ax
        movw    %ax, 2(%di)
        movw    F_ECX(%bp), %ax
        movb    %al, 4(%di)
        movb    %ah, 7(%di)
        jmp     return_to_client

/* A limit above 1 MiB must be a multiple of 4 KiB less one, and is kept in pages. */
set_segment_limit:
        call    descriptor_of_bx
        jc      invalid_selector
        movw    F_EDX(%bp), %ax
        movw    F_ECX(%bp), %dx
        movb    6(%di), %cl
        andb    $0x70, %cl
        cmpw    $0x000f, %dx
        jbe     1f
        movw    %ax, %bx
        andw    $0x0fff, %bx
        cmpw    $0x0fff, %bx
        jne     invalid_value
        shrdw   $12, %dx, %ax
        shrw    $12, %dx
        orb     $0x80, %cl
1:      movw    %ax, (%di)
        andb    $0x0f, %dl
        orb     %dl, %cl
        movb    %cl, 6(%di)
        jmp     return_to_client

/* 0300h BL's vector, 0301h a far procedure, 0302h a procedure with an IRET frame, with the
   registers of the structure at the client's ES:DI, which receives what real mode returned. */
call_real_mode:
        cmpw    $0, F_ECX(%bp)
        jne     invalid_value
        pushw   %ds
        movw    F_ES(%bp), %ds
        movw    F_EDI(%bp), %si
        movw    $real_mode_registers, %di
        movw    $R_SIZE/2, %cx
        rep movsw
        popw    %ds
        movb    $1, interrupt_frame
        movw    F_EAX(%bp), %ax
        cmpb    $0x01, %al
        jne     1f
        movb    $0, interrupt_frame
1:      cmpb    $0x00, %al
        jne     2f
        movw    F_EBX(%bp), %bx
        call    vector_as_target
2:      call    real_mode_call
        pushw   %es
        movw    F_ES(%bp), %es
        movw    F_EDI(%bp), %di
        movw    $real_mode_registers, %si
        movw    $R_SIZE/2, %cx
        rep movsw
        popw    %es
        jmp     return_to_client

/* DPMI 0.90, 16-bit, interrupts reflected in real mode; a 386; the PIC's vectors as DOS has them. */
get_version:
        movw    $0x005a, F_EAX(%bp)
        movw    $0x0002, F_EBX(%bp)
        movb    $3, F_ECX(%bp)
        movw    $0x0870, F_EDX(%bp)
        jmp     return_to_client

        .section .rodata
exception_names:
        .word   name_00, name_01, name_02, name_03, name_04, name_05, name_06, name_07
        .word   name_08, name_09, name_0a, name_0b, name_0c, name_0d, name_0e, name_0f
name_00: .asciz "divide error"
name_01: .asciz "debug"
name_02: .asciz "non-maskable interrupt"
name_03: .asciz "breakpoint"
name_04: .asciz "overflow"
name_05: .asciz "bound range exceeded"
name_06: .asciz "invalid opcode"
name_07: .asciz "no coprocessor"
name_08: .asciz "double fault"
name_09: .asciz "coprocessor segment overrun"
name_0a: .asciz "invalid TSS"
name_0b: .asciz "segment not present"
name_0c: .asciz "stack fault"
name_0d: .asciz "general protection fault"
name_0e: .asciz "page fault"
name_0f: .asciz "reserved"

        .data
        .balign 8
gdt:
        .quad   0
gdt_host_code:
        .word   0xffff, 0
        .byte   0, 0x9a, 0, 0
gdt_host_data:
        .word   0xffff, 0
        .byte   0, 0x92, 0, 0
gdt_ldt:
        .word   LDT_ENTRIES*8-1, 0
        .byte   0, 0x82, 0, 0
gdt_low_memory:                         /* the real-mode interrupt vector table */
        .word   0x03ff, 0
        .byte   0, 0x92, 0, 0
gdt_end:
        .balign 8
idt:
        .set    vector, 0
        .rept   256
        .word   vector_stubs+8*vector, HOST_CODE, 0x8600, 0
        .set    vector, vector+1
        .endr
gdtr:
        .word   gdt_end-gdt-1
        .long   0
idtr_protected:
        .word   256*8-1
        .long   0
idtr_real:
        .word   0x03ff
        .long   0

exception_report:
        .ascii  "\r\nCPU exception "
exception_number:
        .ascii  "00h ($"
exception_at:
        .ascii  ") at "
exception_segment:
        .ascii  "0000:"
exception_offset:
        .ascii  "0000: the program was stopped.\r\n$"

        .bss
        .balign 8
ldt:
        .fill   LDT_ENTRIES*8
real_mode_registers:
        .fill   R_SIZE
        .balign 2
host_segment:           .word 0
client_cs_segment:      .word 0
client_ds_segment:      .word 0
client_ss_segment:      .word 0
client_psp_segment:     .word 0
client_sp:              .word 0
interrupted_ss:         .word 0
interrupted_sp:         .word 0
interrupt_frame:        .byte 0
exit_code:              .byte 0
exception_name:         .fill 32
        .balign 2
host_stack:             .fill 2048
host_stack_top:

        .section .note.GNU-stack, "", @progbits
