/* Start-up of the protected-mode program, the DOS extender's stub. DOS enters the .COM at 100h in
   real mode with CS = DS = ES = SS. The stub checks for a 386, asks for a DPMI host (interrupt 2Fh,
   AX = 1687h) and, when there is none and the processor is really in real mode, starts the
   program's own host (dpmi.inc lists its files). It enters protected mode through the host's
   mode-switch entry as a 16-bit client, so that CS, DS and SS become selectors for the same memory,
   moves to a big stack segment, and runs main there. main's result ends the program through the
   host (interrupt 21h, 4Ch).

   The big stack: the compiled code addresses its stack through ESP and EBP whole. A host that runs
   its client at a lower privilege than its own returns from every interrupt to a 16-bit stack
   segment with only SP loaded, and ESP[31:16] as the host's own stack left them, so the next such
   access is past the segment's limit. On a stack segment with the big bit the processor loads and
   keeps ESP whole. The stub makes one with the DPMI 0.9 functions every host has: 000Ah an alias of
   SS, 0008h its limit, 64 KiB, 0009h its access rights with the big bit.

   Exit codes of the stub: 250 no 386, 251 virtual 8086 mode without a DPMI host, 252 the host
   could not take the program into protected mode or give it a big stack. */
#include "dpmi.inc"
        .code16
        .section .text.start, "ax"
        .globl _start
_start:
        cld
        call    rv_dos_require_386      /* exit code 250 on an 8086 or 80286 */

        movzwl  %sp, %esp
        xorl    %ebp, %ebp
        movw    $__bss_start, %di
        movw    $__bss_end, %cx
        subw    %di, %cx
        xorb    %al, %al
        rep stosb
        movw    %cs, rv_program_segment

        /* Keep 64 KiB and give the rest back to DOS, where a DPMI host finds its own data. */
        movb    $0x4a, %ah
        movw    $0x1000, %bx
        int     $0x21

        call    rv_dpmi_find_host
        movw    %di, mode_switch
        movw    %es, mode_switch+2
        testw   %si, %si
        jz      1f
        movb    $0x48, %ah
        movw    %si, %bx
        int     $0x21
        jc      no_protected_mode
        movw    %ax, %es
1:      xorw    %ax, %ax                /* a 16-bit client */
        lcall   *mode_switch
        jc      no_protected_mode

        /* Protected mode, on a stack whose ESP may already be stale: no access through it until
           the big stack is loaded. */
        movw    $0x000a, %ax
        movw    %ss, %bx
        int     $0x31
        jc      no_big_stack
        movw    %ax, %bx
        movw    $0x0008, %ax
        xorw    %cx, %cx
        movw    $0xffff, %dx
        int     $0x31
        jc      no_big_stack
        larw    %bx, %cx                /* the alias's access byte, in CH */
        movb    %ch, %cl
        movb    $SEGMENT_BIG, %ch
        movw    $0x0009, %ax
        int     $0x31
        jc      no_big_stack
        movw    %bx, %ss                /* no interrupt before the next instruction */
        movzwl  %sp, %esp

        /* ES holds the PSP's selector; the compiled code wants ES = DS. */
        pushw   %ds
        popw    %es
        calll   main
        movb    $0x4c, %ah
        int     $0x21

/* In protected mode: the message through DOS's print-string, called through the host (int 31h
   0300h, with DS the program's real-mode segment), and the end through the host. */
no_big_stack:
        pushw   %ds
        popw    %es
        movw    $print_call, %di
        movw    $0x0900, RMR_EAX(%di)
        movw    $no_big_stack_message, RMR_EDX(%di)
        movw    rv_program_segment, %ax
        movw    %ax, RMR_DS(%di)
        movw    $0x0300, %ax
        movw    $0x21, %bx
        xorw    %cx, %cx
        int     $0x31
        movw    $0x4c00+252, %ax
        int     $0x21

/* The mode-switch entry of a DPMI host in ES:DI and the paragraphs it needs in SI: a host that is
   loaded already, else the program's own. Refuses, with a message and an exit code, in virtual
   8086 mode (under a memory manager), where the processor cannot be switched by the program. Also
   called by the tests' client in protected mode, where the processor reports what virtual 8086
   mode reports. */
        .globl  rv_dpmi_find_host
rv_dpmi_find_host:
        movw    $0x1687, %ax
        int     $0x2f
        testw   %ax, %ax
        jz      2f
        smsw    %ax
        testb   $1, %al
        jnz     in_virtual_8086_mode
        call    rv_dpmi_own_host_entry
2:      ret

in_virtual_8086_mode:
        movw    $virtual_8086_message, %dx
        movb    $251, %al
        jmp     refuse
no_protected_mode:
        movw    $no_protected_mode_message, %dx
        movb    $252, %al
refuse:
        movb    %al, %bl
        movb    $0x09, %ah
        int     $0x21
        movb    %bl, %al
        movb    $0x4c, %ah
        int     $0x21

        .section .rodata
virtual_8086_message:
        .ascii  "No DPMI host is loaded, and the processor runs in virtual 8086 mode under a memory\r\n"
        .ascii  "manager, where this program cannot enter protected mode itself. Load a DPMI host,\r\n"
        .ascii  "or start DOS without the memory manager.\r\n$"
no_protected_mode_message:
        .ascii  "The DPMI host could not take this program into protected mode.\r\n$"
no_big_stack_message:
        .ascii  "The DPMI host could not give this program a 32-bit stack segment.\r\n$"

        .data
        .globl  rv_program_segment
        .balign 2
rv_program_segment:
        .word   0
mode_switch:
        .word   0, 0

        .bss
print_call:                             /* a real-mode register structure, all 0 but what is set */
        .fill   RMR_SIZE

        .section .note.GNU-stack, "", @progbits
