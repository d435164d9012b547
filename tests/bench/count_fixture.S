/* The instruction counter's fixture: no C library, only the kernels (bench/kernels.S built with a
   small KERNEL_BOUND) between five writes of one line each, so that the instructions between two
   writes are a kernel's round, its call, and the next write's five instructions, every one known. */
        .text
        .globl  _start
.macro line
        movl    $1, %eax                /* write(1, text, 2) */
        movl    $1, %edi
        leaq    text(%rip), %rsi
        movl    $2, %edx
        syscall
.endm
_start:
        line
        call    kernel_registers
        line
        call    kernel_memory
        line
        call    kernel_stack
        line
        call    kernel_checked
        line
        movl    $60, %eax               /* exit(0) */
        xorl    %edi, %edi
        syscall

        .section .rodata
text:   .ascii  "k\n"

        .section .note.GNU-stack, "", @progbits
