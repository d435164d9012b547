/* BOOTCOM, for the DOS tests under bochs, where no DOS is at hand: a floppy's boot sector and what
   it loads, which run a .COM program as DOS would, giving it only the DOS calls the DOS programs'
   own code makes (dos_call below). The floppy holds this image (FIXTURE_SECTORS sectors, the boot
   sector first), then the program; the test writes the program's length in sectors into
   com_sectors, and its command tail into command_tail.

   The program starts at PROGRAM_SEGMENT:0100h with CS = DS = ES = SS, SP = FFFEh over a zero
   word, and the high halves of every 32-bit register not zero, as DOS may leave them. What it
   writes to any handle goes to bochs' port E9h after a NUL; standard input is an empty file. At
   its end (4Ch) or at a CPU exception in real mode the fixture writes a NUL, then "EXIT nnn" or
   "FAULT vv AT ssss:oooo", to port E9h, and powers the machine off through bochs' port 8900h. */
        .set    PROGRAM_SEGMENT, 0x1000
        .set    FIXTURE_SECTORS, 4
        .set    SECTORS_A_TRACK, 18
        .set    HEADS, 2
        .set    STALE_HIGH_HALF, 0x5a5a

        .code16
        .section .text.boot, "ax"
        .globl  _start
_start:
        cli
        xorw    %ax, %ax
        movw    %ax, %ds
        movw    %ax, %ss
        movw    $0x7c00, %sp
        sti
        ljmp    $0, $1f
1:      movb    %dl, drive
        /* The rest of the fixture after the boot sector, then the program at 100h of its segment. */
        movw    $1, %si                 /* first sector, counted from 0 */
        movw    $0x07e0, %bx
        movw    $FIXTURE_SECTORS-1, %cx
        call    read_sectors
        movw    $FIXTURE_SECTORS, %si
        movw    $PROGRAM_SEGMENT+0x10, %bx
        movw    com_sectors, %cx
        call    read_sectors
        jmp     start_program

/* Reads CX sectors from sector SI on to BX:0000, one at a time, through the BIOS. */
read_sectors:
        jcxz    3f
        pushw   %cx
        movw    %si, %ax
        xorw    %dx, %dx
        movw    $SECTORS_A_TRACK, %cx
        divw    %cx                     /* AX track and head, DX sector - 1 */
        movb    %dl, %cl
        incb    %cl
        xorw    %dx, %dx
        movw    $HEADS, %di
        divw    %di                     /* AX cylinder, DX head */
        movb    %al, %ch
        movb    %dl, %dh
        movb    drive, %dl
        movw    %bx, %es
        xorw    %bx, %bx
        movw    $0x0201, %ax
        int     $0x13
        jc      disk_error
        movw    %es, %bx
        addw    $0x20, %bx
        incw    %si
        popw    %cx
        loop    read_sectors
3:      ret

disk_error:
        movw    $disk_message, %si
        call    put_string
        jmp     power_off

/* The NUL-ended string at DS:SI to port E9h. */
put_string:
        lodsb
        testb   %al, %al
        jz      1f
        outb    %al, $0xe9
        jmp     put_string
1:      ret

power_off:
        movw    $0x8900, %dx
        movw    $shutdown, %si
1:      lodsb
        testb   %al, %al
        jz      2f
        outb    %al, %dx
        jmp     1b
2:      cli
        hlt
        jmp     2b

drive:  .byte   0
disk_message:
        .asciz  "\0FAULT DISK"
shutdown:
        .asciz  "Shutdown"

        .org    0x1dc
        .globl  command_tail
command_tail:                           /* the PSP's 80h on: a length, the text, CR */
        .byte   0, 0x0d
        .org    0x1fc
        .globl  com_sectors
com_sectors:
        .word   0
        .word   0xaa55

/* Past the boot sector: the vectors, the program segment prefix, the start. */
        .section .text.rest, "ax"
start_program:
        xorw    %ax, %ax
        movw    %ax, %es
        movw    $dos_call, %es:0x21*4
        movw    %ax, %es:0x21*4+2
        /* The exceptions a real-mode program can raise: divide error, invalid opcode, stack fault
           and general protection (an offset past FFFFh). Nothing here uses IRQ 4 or 5. */
        .irp    vector, 0, 6, 0xc, 0xd
        movw    $fault_\vector, %es:\vector*4
        movw    %ax, %es:\vector*4+2
        .endr
        movw    $no_multiplex, %es:0x2f*4  /* no DPMI host, nor anything else, answers */
        movw    %ax, %es:0x2f*4+2
        movw    $PROGRAM_SEGMENT, %ax
        movw    %ax, %es
        movw    $0x20cd, %es:0          /* INT 20h at the prefix's start */
        movw    $0xa000, %es:2          /* the segment past the program's memory */
        movw    $command_tail, %si
        movw    $0x80, %di
        movw    $com_sectors-command_tail, %cx
        cld
        rep movsb
        .irp    register, eax, ebx, ecx, edx, esi, edi, ebp
        orl     $STALE_HIGH_HALF << 16, %\register
        .endr
        cli
        movw    %ax, %ss
        movl    $STALE_HIGH_HALF << 16, %esp
        pushw   $0                      /* SP = FFFEh: a real-mode stack moves SP only */
        sti
        movb    $0, %al                 /* the program's output follows a NUL */
        outb    %al, $0xe9
        movw    $PROGRAM_SEGMENT, %ax
        movw    %ax, %ds
        pushw   %ax
        pushw   $0x100
        lret

/* Interrupt 21h: AH = 02h, 06h (DL out), 09h (the string at DS:DX to "$"), 2Ch (the time of the
   BIOS's clock), 3Fh (read: end of file), 40h (write), 4400h (device information: a file), 4Ch;
   and for the protected-mode program's stub and host, 4Ah (resize the program's memory: it has
   up to A000h) and 62h (the PSP); and 30h (DOS 5.0) for the tests' DPMI client. Anything else
   ends the run as a fault. The carry flag is
   returned in the caller's flags. */
dos_call:
        pushw   %bp
        movw    %sp, %bp
        andb    $0xfe, 6(%bp)           /* carry clear */
        cmpb    $0x02, %ah
        je      put_dl
        cmpb    $0x06, %ah
        je      put_dl
        cmpb    $0x09, %ah
        je      print_string
        cmpb    $0x2c, %ah
        je      get_time
        cmpb    $0x3f, %ah
        je      read_handle
        cmpb    $0x40, %ah
        je      write_handle
        cmpw    $0x4400, %ax
        je      device_information
        cmpb    $0x4a, %ah
        je      dos_return
        cmpb    $0x30, %ah
        je      get_version
        cmpb    $0x62, %ah
        je      get_psp
        cmpb    $0x4c, %ah
        je      terminate
        movb    %ah, %al
        movb    $0x21, %ah
        jmp     report_fault

put_dl:
        movb    %dl, %al
        outb    %al, $0xe9
        jmp     dos_return
print_string:
        pushw   %si
        movw    %dx, %si
1:      lodsb
        cmpb    $'$', %al
        je      2f
        outb    %al, $0xe9
        jmp     1b
2:      popw    %si
        jmp     dos_return
read_handle:
        xorw    %ax, %ax
        jmp     dos_return
write_handle:
        pushw   %si
        pushw   %cx
        movw    %dx, %si
        jcxz    2f
1:      lodsb
        outb    %al, $0xe9
        loop    1b
2:      popw    %cx
        popw    %si
        movw    %cx, %ax
        jmp     dos_return
device_information:
        xorw    %dx, %dx
        jmp     dos_return
get_psp:
        movw    $PROGRAM_SEGMENT, %bx
        jmp     dos_return
get_version:
        movw    $0x0005, %ax
        jmp     dos_return

no_multiplex:
        iret

/* CH hour, CL minute, DH second from the real-time clock (BCD); DL hundredths, 0 to 99, from
   the BIOS tick count. */
get_time:
        pushw   %ax
        pushw   %bx
        movb    $0x02, %ah
        int     $0x1a
        movb    %ch, %al
        call    from_bcd
        movb    %al, %ch
        movb    %cl, %al
        call    from_bcd
        movb    %al, %cl
        movb    %dh, %al
        call    from_bcd
        movb    %al, %dh
        pushw   %cx
        pushw   %dx
        xorb    %ah, %ah
        int     $0x1a                   /* CX:DX ticks since midnight, 18.2 a second */
        movw    %dx, %ax
        xorw    %dx, %dx
        movw    $182, %bx
        divw    %bx                     /* DX: ticks past the last ten seconds */
        movw    %dx, %ax
        movb    $55, %bl
        mulb    %bl                     /* 55 ms a tick */
        movw    $10, %bx
        xorw    %dx, %dx
        divw    %bx
        movw    $100, %bx
        xorw    %dx, %dx
        divw    %bx                     /* DX hundredths, below 100 */
        movw    %dx, %bx
        popw    %dx
        popw    %cx
        movb    %bl, %dl
        popw    %bx
        popw    %ax
        jmp     dos_return
from_bcd:
        pushw   %cx
        movb    %al, %cl
        shrb    $4, %al
        movb    $10, %ch
        mulb    %ch
        andb    $0x0f, %cl
        addb    %cl, %al
        popw    %cx
        ret

dos_return:
        popw    %bp
        iret

terminate:
        xorw    %bx, %bx
        movw    %bx, %ds
        movb    %al, %bl
        movw    $exit_text+5, %di
        movw    %bx, %ax
        movb    $100, %cl
        divb    %cl
        addb    $'0', %al
        movb    %al, (%di)
        movb    %ah, %al
        xorb    %ah, %ah
        movb    $10, %cl
        divb    %cl
        addw    $0x3030, %ax
        movw    %ax, 1(%di)
        movw    $exit_text, %si
        jmp     report

/* AH the vector, AL 0, or for an unanswered DOS call, AH 21h and AL its function. */
        .irp    vector, 0, 6, 0xc, 0xd
fault_\vector:
        pushw   %bp
        movw    %sp, %bp
        movw    $\vector << 8, %ax
        jmp     report_fault
        .endr
report_fault:
        xorw    %bx, %bx
        movw    %bx, %ds
        movw    $fault_text+6, %di
        movb    %ah, %bl
        call    put_hex_byte
        cmpb    $0x21, %bl
        jne     1f
        movb    %al, %bl
        movb    $'.', (%di)
        incw    %di
        call    put_hex_byte
1:      movw    $fault_at, %di
        movw    4(%bp), %bx             /* the faulting CS:IP */
        movb    %bh, %bl
        call    put_hex_byte
        movw    4(%bp), %bx
        call    put_hex_byte
        incw    %di
        movw    2(%bp), %bx
        movb    %bh, %bl
        call    put_hex_byte
        movw    2(%bp), %bx
        call    put_hex_byte
        movw    $fault_text, %si
report:
        movb    $0, %al
        outb    %al, $0xe9
        call    put_string
        jmp     power_off

/* BL as two upper-case hexadecimal digits at DI on. */
put_hex_byte:
        pushw   %ax
        movb    %bl, %al
        shrb    $4, %al
        call    1f
        movb    %bl, %al
        call    1f
        popw    %ax
        ret
1:      andb    $0x0f, %al
        addb    $'0', %al
        cmpb    $'9', %al
        jbe     2f
        addb    $'A'-'0'-10, %al
2:      movb    %al, (%di)
        incw    %di
        ret

exit_text:
        .asciz  "EXIT 000"
fault_text:
        .ascii  "FAULT 00    AT "
fault_at:
        .asciz  "0000:0000"
