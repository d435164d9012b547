/* A CPU exception in the DPMI host's client (the host's rule: dpmi.inc): a report of its number,
   name and address through DOS's print-string, then the end of the program with exit code 253. The
   client's own code segment shows as 0001, its offset as in the linked file; any other code
   segment as its selector. Entered from dispatch.S with the vector in BL and the frame at BP. */
#include "dpmi.inc"
        .code16
        .text
        .globl  rv_dpmi_exception
rv_dpmi_exception:
        movw    $F_IP, %si
        cmpb    $0x08, %bl              /* these push an error code */
        je      1f
        cmpb    $0x0a, %bl
        jb      2f
        cmpb    $0x0e, %bl
        ja      2f
1:      movw    $F_IP+2, %si
2:      movw    (%bp,%si), %dx          /* IP */
        movw    2(%bp,%si), %ax         /* CS */
        cmpw    $CLIENT_CODE, %ax
        jne     3f
        movw    $1, %ax
3:      movw    $exception_segment, %di
        call    put_hex_word
        movw    %dx, %ax
        movw    $exception_offset, %di
        call    put_hex_word
        movb    %bl, %al
        movw    $exception_number, %di
        call    put_hex_byte
        movzbw  %bl, %si
        cmpw    $0x0f, %si
        jbe     4f
        movw    $0x0f, %si
4:      shlw    $1, %si
        movw    exception_names(%si), %si
        movw    $exception_name, %di
5:      lodsb
        stosb
        cmpb    $0, %al
        jne     5b
        movb    $'$', -1(%di)
        call    rv_dpmi_leave_protected_mode
        movb    $0x09, %ah
        movw    $exception_report, %dx
        int     $0x21
        movb    $0x09, %ah
        movw    $exception_name, %dx
        int     $0x21
        movb    $0x09, %ah
        movw    $exception_at, %dx
        int     $0x21
        movw    $0x4c00+EXCEPTION_EXIT_CODE, %ax
        int     $0x21

/* AX as four, AL as two upper-case hexadecimal digits at DI. */
put_hex_word:
        pushw   %ax
        movb    %ah, %al
        call    put_hex_byte
        popw    %ax
put_hex_byte:
        pushw   %ax
        shrb    $4, %al
        call    put_hex_digit
        popw    %ax
put_hex_digit:
        andb    $0x0f, %al
        addb    $'0', %al
        cmpb    $'9', %al
        jbe     1f
        addb    $'A'-'0'-10, %al
1:      stosb
        ret

        .section .rodata
exception_names:
        .word   name_00, name_01, name_02, name_03, name_04, name_05, name_06, name_07
        .word   name_08, name_09, name_0a, name_0b, name_0c, name_0d, name_0e, name_0f
name_00: .asciz "divide error"
name_01: .asciz "debug"
name_02: .asciz "non-maskable interrupt"
name_03: .asciz "breakpoint"
name_04: .asciz "overflow"
name_05: .asciz "bound range exceeded"
name_06: .asciz "invalid opcode"
name_07: .asciz "no coprocessor"
name_08: .asciz "double fault"
name_09: .asciz "coprocessor segment overrun"
name_0a: .asciz "invalid TSS"
name_0b: .asciz "segment not present"
name_0c: .asciz "stack fault"
name_0d: .asciz "general protection fault"
name_0e: .asciz "page fault"
name_0f: .asciz "reserved"

        .data
exception_report:
        .ascii  "\r\nCPU exception "
exception_number:
        .ascii  "00h ($"
exception_at:
        .ascii  ") at "
exception_segment:
        .ascii  "0000:"
exception_offset:
        .ascii  "0000: the program was stopped.\r\n$"

        .bss
exception_name:
        .fill   32

        .section .note.GNU-stack, "", @progbits
