/* Start-up of the .COM program. DOS enters at 100h with CS = DS = ES = SS and SP at the top of the
   segment; the code uses 32-bit registers, so the high halves of ESP and EBP are cleared first.
   Then the BSS is zeroed, main runs, and its result is the exit code (interrupt 21h, 4Ch). */
        .code16gcc
        .section .text.start, "ax"
        .globl _start
_start:
        cld
        movzwl  %sp, %esp
        xorl    %ebp, %ebp
        movl    $__bss_start, %edi
        movl    $__bss_end, %ecx
        subl    %edi, %ecx
        xorb    %al, %al
        rep stosb
        calll   main
        movb    $0x4c, %ah
        int     $0x21

        .section .note.GNU-stack, "", @progbits
