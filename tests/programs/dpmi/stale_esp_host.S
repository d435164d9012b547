/* STALEESP.COM and STALESS.COM, for the DPMI tests: a resident copy of the program's own DPMI
   host that a client's stub finds as it finds a foreign host, through interrupt 2Fh AX = 1687h.
   It is built with stale_client_stack.S, so it returns to a 16-bit stack segment with ESP's high
   half stale, as a host that runs its client at a lower privilege does, and with the guard that
   makes an access through it fault (page_guard.S, limit_guard.S). */
        .code16
        .section .text.start, "ax"
        .globl  _start
_start:
        cld
        movw    $__bss_start, %di
        movw    $__bss_end, %cx
        subw    %di, %cx
        xorb    %al, %al
        rep stosb
        call    rv_test_prepare_guard
        movw    $0x352f, %ax            /* the multiplex interrupt's handler, to chain to */
        int     $0x21
        movw    %bx, previous_multiplex
        movw    %es, previous_multiplex+2
        movw    $0x252f, %ax
        movw    $multiplex, %dx
        int     $0x21
        movw    $__bss_end+15, %dx      /* resident: the PSP, the image and the bss, in paragraphs */
        shrw    $4, %dx
        movw    $0x3100, %ax
        int     $0x21

multiplex:
        cmpw    $0x1687, %ax
        je      1f
        ljmp    *%cs:previous_multiplex
1:      call    rv_dpmi_own_host_entry
        iret

        .data
previous_multiplex:
        .word   0, 0

        .section .note.GNU-stack, "", @progbits
