/* CPUCHECK.COM, for the DOS tests: the start-up and its processor check, with the probe answered
   from the command line, as DOSBox emulates no 8086 or 80286. Past the check it ends with exit
   code 0.

     CPUCHECK 0    an 8086 or 80186
     CPUCHECK 2    an 80286
     CPUCHECK 3    an 80386 */
        .code16
        .text
        .globl  rv_processor_generation
rv_processor_generation:
        movb    0x82, %al               /* the command tail's first character, after its space */
        subb    $'0', %al
        xorb    %ah, %ah
        ret

        .code16gcc
        .globl  main
main:
        xorl    %eax, %eax
        retl

        .section .note.GNU-stack, "", @progbits
