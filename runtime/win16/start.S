/* Start-up of a 16-bit Windows task. Windows enters with DS and SS the data segment and InitTask's
   inputs in registers: BX the stack's size, CX the local heap's, DI the instance, SI the previous
   instance, ES the PSP. Nothing before InitTask changes them (it builds the local heap from CX);
   the BSS is zeroed after it. Then WaitEvent and InitApp register the task, and main runs on the
   stack alias (far_pascal.inc); its result is the exit code (EndTask).

   Only 8086 instructions run until the processor is known to be a 386: the DOS programs' probe
   (rv_processor_generation) tells an 8086 or a 286 in real mode by FLAGS, and where a 286 runs
   Windows in protected mode (standard mode), where a program cannot tell the FLAGS of a 286 from a
   386's, GetWinFlags says so. Without a 386 the task shows "This program needs an 80386 or later." in a message box
   and ends with 250 through DOS function 4Ch. */
        .code16
#include "far_pascal.inc"

        .set    WF_CPU286, 0x0002
        .set    WF_CPU086, 0x0040
        .set    WF_CPU186, 0x0080
        .set    MB_ICONSTOP, 0x0010
        .set    MB_SYSTEMMODAL, 0x1000
        .set    EXIT_NO_386, 250

        .section .text.start, "ax"
        .globl  _start
_start:
        cld
        call    rv_processor_generation
        cmpb    $3, %al
        jb      1f
        movb    $1, processor_is_386
1:

        xorw    %bp, %bp
        IMPORT_CALL KERNEL, 91          /* InitTask: AX 0 on failure, DI the instance */
        testw   %ax, %ax
        jz      .Lfailed
        pushw   %di
        pushw   %ds
        popw    %es
        movw    $__bss_start, %di
        movw    $__bss_end, %cx
        subw    %di, %cx
        xorb    %al, %al
        rep stosb
        popw    Win16Instance
        movw    %ss, Win16DataSelector
        movw    %ss, Win16StackSelector
        xorw    %ax, %ax
        pushw   %ax
        IMPORT_CALL KERNEL, 30          /* WaitEvent(0) */
        pushw   Win16Instance
        IMPORT_CALL USER, 5             /* InitApp(instance) */
        testw   %ax, %ax
        jz      .Lfailed
        IMPORT_CALL KERNEL, 132         /* GetWinFlags */
        testw   $WF_CPU086 | WF_CPU186 | WF_CPU286, %ax
        jnz     .Lno_386
        cmpb    $0, processor_is_386
        je      .Lno_386

        call    make_stack_alias
        pushw   %ds
        popw    %es
        cld
        TO_COMPILED_STACK
        xorl    %ebp, %ebp
        calll   main
        pushl   %eax
        calll   EndTask

.Lno_386:
        xorw    %ax, %ax
        pushw   %ax                     /* no owner */
        pushw   %ds
        movw    $no_386_message, %ax
        pushw   %ax
        xorw    %ax, %ax
        pushw   %ax                     /* the system's caption */
        pushw   %ax
        movw    $MB_ICONSTOP | MB_SYSTEMMODAL, %ax
        pushw   %ax
        IMPORT_CALL USER, 1             /* MessageBox */
        movw    $0x4c00 | EXIT_NO_386, %ax
        IMPORT_CALL KERNEL, 102         /* DOS3Call: end */
.Lfailed:
        movw    $0x4cff, %ax
        IMPORT_CALL KERNEL, 102         /* DOS3Call: end with 255 */

/* The compiled code's stack (see far_pascal.inc): an alias of the data segment made through DPMI
   (int 31h, which Windows in protected mode offers its tasks), of the same base, limit and
   privilege, with the big bit. The data segment is fixed in linear memory first (GlobalFix), as
   the alias's base would not follow it were it moved. Without the alias Win16StackSelector stays
   the data segment. */
make_stack_alias:
        pushw   %ds
        IMPORT_CALL KERNEL, 197         /* GlobalFix(the data segment) */
        movw    $0x000a, %ax            /* DPMI: create an alias of the data segment */
        movw    %ds, %bx
        int     $0x31
        jc      1f
        movw    %ax, %bx
        larw    %bx, %cx                /* CH: the alias's access rights */
        movb    %ch, %cl
        movb    $0x40, %ch              /* big (32-bit stack), byte granular */
        movw    $0x0009, %ax            /* DPMI: set the access rights */
        int     $0x31
        jc      2f
        movw    %bx, Win16StackSelector
1:      ret
2:      movw    $0x0001, %ax            /* DPMI: free the descriptor */
        int     $0x31
        ret

        .section .rodata
no_386_message:
        .asciz  "This program needs an 80386 or later."

        .section .data
processor_is_386:
        .byte   0

        .section .bss
        .globl  Win16Instance
        .type   Win16Instance, @object
Win16Instance:
        .short  0
        .globl  Win16DataSelector
        .type   Win16DataSelector, @object
Win16DataSelector:
        .short  0
        .globl  Win16StackSelector
        .type   Win16StackSelector, @object
Win16StackSelector:
        .short  0

        .section .note.GNU-stack, "", @progbits
