/* Start-up of the .COM program. DOS enters at 100h with CS = DS = ES = SS and SP at the top of the
   segment. The processor check comes first, in 8086 instructions (processor_check.S); the code
   after it uses 32-bit registers, so the high halves of ESP and EBP are cleared first. Then the
   BSS is zeroed, main runs, and its result is the exit code (interrupt 21h, 4Ch). */
        .code16
        .section .text.start, "ax"
        .globl _start
_start:
        cld
        call    rv_dos_require_386
        .code16gcc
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
