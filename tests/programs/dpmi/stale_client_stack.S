/* The DPMI host's return to its client's stack as a host that runs its client at a lower
   privilege makes it, for STALEESP.COM, the resident copy of the host, in place of
   runtime/dpmi/client_stack.S. An IRET or far return to a lower privilege and a 16-bit stack
   segment loads only SP: ESP[31:16] keep what the host's own stack had there. Here they become
   8000h, a 32-bit host's stack in the upper half of the address space; a big stack segment gets
   ESP whole, as from the processor.

   DOSBox checks no segment limits, so an access through such an ESP would land past the segment
   unnoticed instead of the stack fault a real processor raises. To make it fault, the client runs
   with paging on and only the first 4 MiB mapped, where the host, its client and DOS live: the
   access takes a page fault instead, which the host reports as it reports any exception. Only
   DOSBox's dynamic core, which the tests run, raises it as a fault; its normal core runs the
   handler nested and expects it to return, and the report's end of the program leaves the batch
   file unfinished. */
#include "dpmi.inc"
        .set    STALE_HIGH_HALF, 0x8000
        .set    PAGE_PRESENT_WRITABLE, 3
        .set    PAGING, 0x80000000      /* CR0.PG */

        .code16
        .text
        .globl  rv_dpmi_leave_client_stack
rv_dpmi_leave_client_stack:
        movl    page_directory, %eax
        movl    %eax, %cr3
        movl    %cr0, %eax
        orl     $PAGING, %eax
        movl    %eax, %cr0
        xorl    %eax, %eax
        movw    %ss, %ax
        larl    %eax, %eax
        testl   $SEGMENT_BIG << 16, %eax
        jnz     1f
        orl     $STALE_HIGH_HALF << 16, %esp
1:      ret

/* The page tables, in real mode with DS = ES = CS, before the program stays resident: the
   directory's first entry maps the first 4 MiB one to one, the others map nothing. */
        .globl  rv_test_map_first_4_mib
rv_test_map_first_4_mib:
        xorl    %ebx, %ebx
        movw    %cs, %bx
        shll    $4, %ebx
        leal    page_area+0xfff(%ebx), %eax
        andl    $0xfffff000, %eax
        movl    %eax, page_directory
        movl    %eax, %edi
        subl    %ebx, %edi
        leal    0x1000+PAGE_PRESENT_WRITABLE(%eax), %eax
        stosl
        xorl    %eax, %eax
        movw    $1023, %cx
        rep stosl
        movl    $PAGE_PRESENT_WRITABLE, %eax
        movw    $1024, %cx
1:      stosl
        addl    $0x1000, %eax
        loop    1b
        ret

        .bss
        .balign 4
page_directory:
        .long   0
page_area:                              /* a directory and a table, 4 KiB aligned */
        .fill   3*4096

        .section .note.GNU-stack, "", @progbits
