/* Start-up of a 16-bit Windows task. Windows enters with DS and SS the data segment; the BSS is
   zeroed, the task registers with InitTask, WaitEvent and InitApp, and main runs. Its result is the
   exit code (EndTask). */
        .code16
#include "far_pascal.inc"

        .section .text.start, "ax"
        .globl  _start
_start:
        cld
        pushw   %ds
        popw    %es
        movw    $__bss_start, %di
        movw    $__bss_end, %cx
        subw    %di, %cx
        xorb    %al, %al
        rep stosb
        xorw    %bp, %bp
        IMPORT_CALL KERNEL, 91          /* InitTask: AX 0 on failure, DI the instance */
        testw   %ax, %ax
        jz      .Lfailed
        movw    %di, Win16Instance
        pushw   $0
        IMPORT_CALL KERNEL, 30          /* WaitEvent(0) */
        pushw   Win16Instance
        IMPORT_CALL USER, 5             /* InitApp(instance) */
        testw   %ax, %ax
        jz      .Lfailed
        pushw   %ds
        popw    %es
        cld
        movzwl  %sp, %esp
        xorl    %ebp, %ebp
        calll   main
        pushl   %eax
        calll   EndTask
.Lfailed:
        movw    $0x4cff, %ax
        IMPORT_CALL KERNEL, 102         /* DOS3Call: end with 255 */

        .section .bss
        .globl  Win16Instance
        .type   Win16Instance, @object
Win16Instance:
        .short  0

        .section .note.GNU-stack, "", @progbits
