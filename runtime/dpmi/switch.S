/* The DPMI host's switches between real and protected mode, on the host's own stack with IF = 0
   (the host's rule: dpmi.inc).

   Every switch to protected mode loads GDTR and IDTR again: real-mode code that the host calls down
   to may load a table of its own and leave it loaded (the BIOS block move, interrupt 15h AH = 87h,
   which XMS drivers, disk caches and RAM disks call, leaves GDTR at the BIOS's table), and the
   switch must not go through it. NMI is masked (bit 7 of the CMOS index port 70h) from before the
   tables change until the segment registers fit the new mode, both ways: an NMI in between would
   find the other mode's table. */
#include "dpmi.inc"
        .code16
        .text
/* Real mode to protected mode, called with CS = the host's segment; returns with DS = ES = SS =
   HOST_DATA, FS = GS = 0, the LDT loaded and clean flags (real-mode code may leave NT set, and an
   IRET with NT set is a task switch). */
        .globl  rv_dpmi_to_protected_mode
rv_dpmi_to_protected_mode:
        cli
        call    mask_nmi
        movw    %cs, %cs:host_segment
        lgdt    %cs:rv_dpmi_gdtr
        lidt    %cs:rv_dpmi_idtr_protected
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

/* Protected mode to real mode, with SS = HOST_DATA; returns with CS, DS, ES, FS, GS and SS the
   host's segment and the real-mode IDTR. Paging goes off with protection, for a variant of the host
   that pages while its client runs. */
        .globl  rv_dpmi_to_real_mode
rv_dpmi_to_real_mode:
        call    mask_nmi
        movw    $HOST_DATA, %ax         /* 64 KiB writable byte-granular limits, as real mode wants */
        movw    %ax, %ds
        movw    %ax, %es
        movw    %ax, %fs
        movw    %ax, %gs
        pushw   host_segment
        pushw   $1f
        movl    %cr0, %eax
        andl    $0x7ffffffe, %eax
        movl    %eax, %cr0
        lret                            /* into the host's segment, in real mode */
1:      movw    %cs, %ax
        movw    %ax, %ds
        movw    %ax, %es
        movw    %ax, %fs
        movw    %ax, %gs
        movw    %ax, %ss
        lidt    rv_dpmi_idtr_real
        jmp     unmask_nmi

/* For the end of the program, from protected mode on any stack: the host's stack, real mode, and
   interrupts on. Returns with DS = the host's segment. */
        .globl  rv_dpmi_leave_protected_mode
rv_dpmi_leave_protected_mode:
        cli
        popw    %dx
        movw    $HOST_DATA, %ax
        movw    %ax, %ss
        movw    $rv_dpmi_host_stack_top, %sp
        pushw   %dx
        call    rv_dpmi_to_real_mode
        sti
        ret

/* The CMOS index port also selects a register: 0Dh, status register D, which reading changes
   nothing in, is selected and read, as the clock chip wants after every index write. */
mask_nmi:
        movb    $0x8d, %al
        jmp     1f
unmask_nmi:
        movb    $0x0d, %al
1:      outb    %al, $0x70
        inb     $0x71, %al
        ret

        .bss
        .balign 2
host_segment:
        .word   0
        .globl  rv_dpmi_host_stack_top
host_stack:
        .fill   2048
rv_dpmi_host_stack_top:

        .section .note.GNU-stack, "", @progbits
