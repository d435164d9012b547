/* Start-up of the protected-mode program, the DOS extender's stub. DOS enters the .COM at 100h in
   real mode with CS = DS = ES = SS. The stub checks for a 386, asks for a DPMI host (interrupt 2Fh,
   AX = 1687h) and, when there is none and the processor is really in real mode, starts the
   program's own host (host.S). It enters protected mode through the host's mode-switch entry as a
   16-bit client, so that CS, DS and SS become selectors for the same memory, and runs main there.
   main's result ends the program through the host (interrupt 21h, 4Ch).

   Exit codes of the stub: 250 no 386, 251 virtual 8086 mode without a DPMI host, 252 the host
   could not take the program into protected mode. */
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

        /* Protected mode. ES holds the PSP's selector; the compiled code wants ES = DS. */
        pushw   %ds
        popw    %es
        calll   main
        movb    $0x4c, %ah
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
        call    rv_dpmi_host_start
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

        .data
        .globl  rv_program_segment
        .balign 2
rv_program_segment:
        .word   0
mode_switch:
        .word   0, 0

        .section .note.GNU-stack, "", @progbits
