/* LOADGDT.COM, for the DPMI host's tests: stays resident with a handler of interrupt 1Ch, the BIOS
   timer tick's hook, that loads a GDT of its own in real mode and leaves it loaded, as the BIOS
   block move (interrupt 15h, AH = 87h) does for the XMS drivers, disk caches and RAM disks that call
   it. The table holds only the null descriptor. A host that loaded GDTR once, before the program
   ran, finds this table at its next switch to protected mode after a tick. */
        .code16
        .section .text.start, "ax"
        .globl  _start
_start:
        movw    $0x351c, %ax            /* the tick's present handler, to chain to */
        int     $0x21
        movw    %bx, previous_handler
        movw    %es, previous_handler+2
        xorl    %eax, %eax
        movw    %cs, %ax
        shll    $4, %eax
        addl    $own_gdt, %eax
        movl    %eax, own_gdtr+2
        movw    $0x251c, %ax
        movw    $tick, %dx
        int     $0x21
        movw    $__image_end+15, %dx    /* resident: the PSP and the image, in paragraphs */
        shrw    $4, %dx
        movw    $0x3100, %ax
        int     $0x21

tick:
        lgdt    %cs:own_gdtr
        ljmp    *%cs:previous_handler

        .data
        .balign 8
own_gdt:
        .quad   0
own_gdtr:
        .word   7
        .long   0
previous_handler:
        .word   0, 0

        .section .note.GNU-stack, "", @progbits
