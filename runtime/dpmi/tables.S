/* The DPMI host's descriptor tables (the host's rule: dpmi.inc). The GDT holds the host's code and
   data (its segment, 64 KiB, byte-granular, writable: the limits real mode wants when the host
   switches back), the LDT and the real-mode interrupt vector table. The LDT holds the client's code,
   data, stack and PSP, then the descriptors int 31h hands out. The IDT holds a 16-bit interrupt gate
   a vector, to its stub in dispatch.S. */
#include "dpmi.inc"
        .code16
        .text
/* The tables for a new client, in real mode with CS = DS = ES = the host's segment: the host's
   descriptors over that segment, and an LDT of only the client's code (AX), data (BX), stack (CX)
   and PSP (DX) segments, 64 KiB each but the PSP's 256 bytes. Keeps the real-mode IDTR, which the
   switches back load. */
        .globl  rv_dpmi_build_tables
rv_dpmi_build_tables:
        pushw   %dx
        pushw   %cx
        pushw   %bx
        pushw   %ax
        movw    $rv_dpmi_ldt, %di
        movw    $LDT_ENTRIES*4, %cx
        xorw    %ax, %ax
        rep stosw

        xorl    %ebx, %ebx
        movw    %cs, %bx
        shll    $4, %ebx
        movl    %ebx, %eax
        movw    $gdt+HOST_CODE, %di
        call    set_base
        movl    %ebx, %eax
        movw    $gdt+HOST_DATA, %di
        call    set_base
        leal    rv_dpmi_ldt(%ebx), %eax
        movw    $gdt+LDT_SELECTOR, %di
        call    set_base
        leal    gdt(%ebx), %eax
        movl    %eax, rv_dpmi_gdtr+2
        leal    idt(%ebx), %eax
        movl    %eax, rv_dpmi_idtr_protected+2

        movw    $rv_dpmi_ldt, %di       /* CLIENT_CODE, CLIENT_DATA, CLIENT_STACK, CLIENT_PSP */
        xorw    %bx, %bx
1:      popw    %ax
        movb    client_access(%bx), %cl
        call    set_client_descriptor
        addw    $8, %di
        incw    %bx
        cmpw    $FIRST_FREE, %bx
        jb      1b
        movw    $0x00ff, rv_dpmi_ldt+(CLIENT_PSP & ~7)

        sidt    rv_dpmi_idtr_real
        ret

/* The descriptor at DI: base EAX. */
set_base:
        movw    %ax, 2(%di)
        shrl    $16, %eax
        movb    %al, 4(%di)
        movb    %ah, 7(%di)
        ret

/* The client's descriptor at DI: the real-mode segment AX, 64 KiB, access byte CL. */
set_client_descriptor:
        movzwl  %ax, %eax
        shll    $4, %eax
        call    set_base
        movw    $0xffff, (%di)
        movb    %cl, 5(%di)
        movb    $0, 6(%di)
        ret

        .section .rodata
client_access:
        .byte   ACCESS_CODE, ACCESS_DATA, ACCESS_DATA, ACCESS_DATA

        .data
        .balign 8
gdt:
        .quad   0
        .word   0xffff, 0               /* HOST_CODE */
        .byte   0, ACCESS_CODE, 0, 0
        .word   0xffff, 0               /* HOST_DATA */
        .byte   0, ACCESS_DATA, 0, 0
        .word   LDT_ENTRIES*8-1, 0      /* LDT_SELECTOR */
        .byte   0, ACCESS_LDT, 0, 0
        .word   0x03ff, 0               /* LOW_MEMORY */
        .byte   0, ACCESS_DATA, 0, 0
gdt_end:
        .balign 8
idt:
        .set    vector, 0
        .rept   256
        .word   rv_dpmi_vector_stubs+8*vector, HOST_CODE, ACCESS_INTERRUPT_GATE << 8, 0
        .set    vector, vector+1
        .endr
        .globl  rv_dpmi_gdtr, rv_dpmi_idtr_protected, rv_dpmi_idtr_real
rv_dpmi_gdtr:
        .word   gdt_end-gdt-1
        .long   0
rv_dpmi_idtr_protected:
        .word   256*8-1
        .long   0
rv_dpmi_idtr_real:
        .word   0x03ff
        .long   0

        .bss
        .balign 8
        .globl  rv_dpmi_ldt
rv_dpmi_ldt:
        .fill   LDT_ENTRIES*8

        .section .note.GNU-stack, "", @progbits
