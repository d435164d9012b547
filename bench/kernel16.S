/* The reference kernel of the DOS programs: a real-mode .COM that counts rounds of the benchmark
   with its four counters in memory, as the programs count them (incb, then cmpb on the byte, then
   jne), and prints each round's duration in hundredths of a second, one line a round, to standard
   output. The clock is interrupt 21h function 2Ch, the one the programs read.

     KERNEL16 [ROUNDS]      ROUNDS from 1 to 99, 1 when not given

   Needs a 386: the durations are 32-bit. Assembled with GNU as, linked flat at 100h. */

        .code16
        .arch   i386
        .text
        .globl  _start
_start:
        /* ROUNDS from the command tail at 81h, its length at 80h. */
        xorw    %ax, %ax
        movzbw  0x80, %cx
        movw    $0x81, %si
1:      jcxz    3f
        movb    (%si), %bl
        incw    %si
        decw    %cx
        subb    $'0', %bl
        cmpb    $9, %bl
        ja      1b                      /* spaces and other characters are skipped */
        movb    $10, %dl
        mulb    %dl
        addb    %bl, %al
        jmp     1b
3:      testw   %ax, %ax
        jnz     4f
        movw    $1, %ax
4:      movw    %ax, rounds

next_round:
        call    hundredths
        movl    %eax, started

        /* The nest, instruction for instruction the programs' own, their alignment padding
           included: a `lea 0x0(%si),%si` (3 bytes, written out so that the assembler keeps its
           zero offset) after each reset of B2 and of B1, which puts the innermost loop on 16 bytes
           as the programs have it. DOSBox counts instructions, so one padding instruction more a
           pass would read as the program doing less work. */
        .p2align 4, 0x90
        .fill   6, 1, 0x90              /* once a round: B3's reset lands 21 bytes before 16 */
        movb    $0, B4
5:      movb    $0, B3
6:      movb    $0, B2
        .byte   0x8d, 0x74, 0x00        /* lea 0x0(%si),%si */
7:      movb    $0, B1
        .byte   0x8d, 0x74, 0x00        /* lea 0x0(%si),%si */
8:      incb    B1
        cmpb    $255, B1
        jne     8b
        incb    B2
        cmpb    $255, B2
        jne     7b
        incb    B3
        cmpb    $255, B3
        jne     6b
        incb    B4
        cmpb    $255, B4
        jne     5b

        call    hundredths
        subl    started, %eax
        jns     9f
        addl    $8640000, %eax          /* the round passed midnight */
9:      call    print_line
        decw    rounds
        jnz     next_round

        /* A second of BIOS ticks before the exit: a serial line's last bytes leave meanwhile. */
        pushw   %ds
        movw    $0x40, %ax
        movw    %ax, %ds
        movl    0x6c, %ebx
        addl    $18, %ebx
10:     cmpl    %ebx, 0x6c
        jb      10b
        popw    %ds
        movw    $0x4c00, %ax
        int     $0x21

/* EAX = hundredths of a second since midnight. */
hundredths:
        movb    $0x2c, %ah
        int     $0x21                   /* CH hour, CL minute, DH second, DL hundredths */
        movzbl  %ch, %eax
        imull   $60, %eax
        movzbl  %cl, %ebx
        addl    %ebx, %eax
        imull   $60, %eax
        movzbl  %dh, %ebx
        addl    %ebx, %eax
        imull   $100, %eax
        movzbl  %dl, %ebx
        addl    %ebx, %eax
        ret

/* Writes EAX in decimal and CR LF to standard output. */
print_line:
        movw    $line_end, %di
        movl    $10, %ebx
1:      xorl    %edx, %edx
        divl    %ebx
        addb    $'0', %dl
        decw    %di
        movb    %dl, (%di)
        testl   %eax, %eax
        jnz     1b
        movw    $line_end + 2, %cx
        subw    %di, %cx
        movw    %di, %dx
        movw    $1, %bx
        movb    $0x40, %ah
        int     $0x21
        ret

        .data
digits: .ascii  "0000000000"
line_end:
        .ascii  "\r\n"

        .bss
rounds: .skip   2
started:
        .skip   4
B1:     .skip   1
B2:     .skip   1
B3:     .skip   1
B4:     .skip   1
