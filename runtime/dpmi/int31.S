/* The DPMI host's int 31h functions (the host's rule: dpmi.inc), entered from dispatch.S with the
   frame at BP and the function in its AX: 0000h allocate, 0001h free LDT descriptors, 0003h selector
   increment, 0006h/0007h get and set a segment base, 0008h set a segment limit, 0009h set access
   rights, 000Ah create an alias, 0300h simulate a real-mode interrupt, 0301h and 0302h call a
   real-mode procedure (far return or IRET frame), 0400h version. 0300h-0302h copy no words of the
   client's stack (CX must be 0). CF is clear unless a function fails; errors set it with the DPMI
   1.0 codes: 8001h unsupported function, 8011h no descriptor free, 8021h invalid value, 8022h
   invalid selector. */
#include "dpmi.inc"
        .code16
        .text
        .globl  rv_dpmi_int31
rv_dpmi_int31:
        andw    $0xfffe, F_FLAGS(%bp)
        movw    F_EAX(%bp), %ax
        movw    $functions, %si
1:      cmpw    $functions_end, %si
        je      2f
        cmpw    (%si), %ax
        je      3f
        addw    $4, %si
        jmp     1b
3:      jmp     *2(%si)
2:      movw    $0x8001, %ax
fail:
        movw    %ax, F_EAX(%bp)
        orw     $1, F_FLAGS(%bp)
        jmp     rv_dpmi_return_to_client
invalid_selector:
        movw    $0x8022, %ax
        jmp     fail
invalid_value:
        movw    $0x8021, %ax
        jmp     fail
no_descriptor:
        movw    $0x8011, %ax
        jmp     fail

/* The LDT entry of the frame's BX in DI, CF set if it is no selector of an allocated entry. */
descriptor_of_bx:
        movw    F_EBX(%bp), %di
        testw   $SELECTOR_LDT, %di
        jz      1f
        shrw    $3, %di
        cmpw    $LDT_ENTRIES, %di
        jae     1f
        shlw    $3, %di
        addw    $rv_dpmi_ldt, %di
        cmpb    $0, 5(%di)
        je      1f
        clc
        ret
1:      stc
        ret

/* CX free LDT entries in a row, made data descriptors of base 0 and limit 0: the first one's
   selector in AX, CF set when there is no such run. */
allocate_run:
        movw    $FIRST_FREE, %si        /* the first entry of a run of CX free ones */
1:      movw    %si, %dx
        addw    %cx, %dx
        cmpw    $LDT_ENTRIES, %dx
        ja      5f
        movw    %si, %bx
2:      movw    %bx, %di
        shlw    $3, %di
        cmpb    $0, rv_dpmi_ldt+5(%di)
        jne     4f
        incw    %bx
        cmpw    %dx, %bx
        jb      2b
        movw    %si, %bx
3:      movw    %bx, %di
        shlw    $3, %di
        movb    $ACCESS_DATA, rv_dpmi_ldt+5(%di)
        incw    %bx
        cmpw    %dx, %bx
        jb      3b
        movw    %si, %ax
        shlw    $3, %ax
        orw     $SELECTOR_LDT, %ax
        clc
        ret
4:      leaw    1(%bx), %si
        jmp     1b
5:      stc
        ret

allocate_descriptors:
        movw    F_ECX(%bp), %cx
        testw   %cx, %cx
        jz      invalid_value
        call    allocate_run
        jc      no_descriptor
        movw    %ax, F_EAX(%bp)
        jmp     rv_dpmi_return_to_client

/* The host's own descriptors for the client stay. Segment registers that hold the freed selector
   are cleared, so that the return to the client does not load it. */
free_descriptor:
        call    descriptor_of_bx
        jc      invalid_selector
        cmpw    $rv_dpmi_ldt+FIRST_FREE*8, %di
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
        jmp     rv_dpmi_return_to_client

selector_increment:
        movw    $8, F_EAX(%bp)
        jmp     rv_dpmi_return_to_client

get_segment_base:
        call    descriptor_of_bx
        jc      invalid_selector
        movw    2(%di), %ax
        movw    %ax, F_EDX(%bp)
        movb    4(%di), %al
        movb    7(%di), %ah
        movw    %ax, F_ECX(%bp)
        jmp     rv_dpmi_return_to_client

set_segment_base:
        call    descriptor_of_bx
        jc      invalid_selector
        movw    F_EDX(%bp), %ax
        movw    %ax, 2(%di)
        movw    F_ECX(%bp), %ax
        movb    %al, 4(%di)
        movb    %ah, 7(%di)
        jmp     rv_dpmi_return_to_client

/* A limit above 1 MiB must be a multiple of 4 KiB less one, and is kept in pages. */
set_segment_limit:
        call    descriptor_of_bx
        jc      invalid_selector
        movw    F_EDX(%bp), %ax
        movw    F_ECX(%bp), %dx
        movb    6(%di), %cl
        andb    $SEGMENT_BIG|0x30, %cl
        cmpw    $0x000f, %dx
        jbe     1f
        movw    %ax, %bx
        andw    $0x0fff, %bx
        cmpw    $0x0fff, %bx
        jne     invalid_value
        shrdw   $12, %dx, %ax
        shrw    $12, %dx
        orb     $GRANULARITY_PAGES, %cl
1:      movw    %ax, (%di)
        andb    $0x0f, %dl
        orb     %dl, %cl
        movb    %cl, 6(%di)
        jmp     rv_dpmi_return_to_client

/* CL the access byte: a present code or data segment of the client's privilege (0); CH's bits 7, 6
   and 4 the descriptor's granularity, size (big) and available bits, bit 5 clear. */
set_access_rights:
        call    descriptor_of_bx
        jc      invalid_selector
        movw    F_ECX(%bp), %ax
        movb    %al, %dl
        andb    $0xf0, %dl
        cmpb    $0x90, %dl
        jne     invalid_value
        testb   $0x20, %ah
        jnz     invalid_value
        movb    %al, 5(%di)
        andb    $GRANULARITY_PAGES|SEGMENT_BIG|0x10, %ah
        andb    $0x0f, 6(%di)
        orb     %ah, 6(%di)
        jmp     rv_dpmi_return_to_client

/* A new data descriptor with the base, limit and size of BX's. */
create_alias:
        call    descriptor_of_bx
        jc      invalid_selector
        pushw   %di
        movw    $1, %cx
        call    allocate_run
        popw    %si
        jc      no_descriptor
        movw    %ax, F_EAX(%bp)
        movw    %ax, %di
        andw    $~7, %di
        addw    $rv_dpmi_ldt, %di
        movl    (%si), %eax
        movl    %eax, (%di)
        movl    4(%si), %eax
        movl    %eax, 4(%di)
        movb    $ACCESS_DATA, 5(%di)
        jmp     rv_dpmi_return_to_client

/* 0300h BL's vector, 0301h a far procedure, 0302h a procedure with an IRET frame, with the
   registers of the structure at the client's ES:DI, which receives what real mode returned. */
call_real_mode:
        cmpw    $0, F_ECX(%bp)
        jne     invalid_value
        movw    F_ES(%bp), %ax
        movw    F_EDI(%bp), %si
        movw    $RMR_SIZE/2, %cx
        clc
        call    rv_dpmi_copy_registers
        movb    $1, rv_dpmi_interrupt_frame
        movw    F_EAX(%bp), %ax
        cmpb    $0x01, %al
        jne     1f
        movb    $0, rv_dpmi_interrupt_frame
1:      cmpb    $0x00, %al
        jne     2f
        movw    F_EBX(%bp), %bx
        call    rv_dpmi_target_vector
2:      call    rv_dpmi_call_real_mode
        movw    F_ES(%bp), %ax
        movw    F_EDI(%bp), %si
        movw    $RMR_SIZE/2, %cx
        stc
        call    rv_dpmi_copy_registers
        jmp     rv_dpmi_return_to_client

/* DPMI 0.90, 16-bit, interrupts reflected in real mode; a 386; the PIC's vectors as DOS has them. */
get_version:
        movw    $0x005a, F_EAX(%bp)
        movw    $0x0002, F_EBX(%bp)
        movb    $3, F_ECX(%bp)
        movw    $0x0870, F_EDX(%bp)
        jmp     rv_dpmi_return_to_client

        .section .rodata
        .balign 2
functions:
        .word   0x0000, allocate_descriptors
        .word   0x0001, free_descriptor
        .word   0x0003, selector_increment
        .word   0x0006, get_segment_base
        .word   0x0007, set_segment_base
        .word   0x0008, set_segment_limit
        .word   0x0009, set_access_rights
        .word   0x000a, create_alias
        .word   0x0300, call_real_mode
        .word   0x0301, call_real_mode
        .word   0x0302, call_real_mode
        .word   0x0400, get_version
functions_end:

        .section .note.GNU-stack, "", @progbits
