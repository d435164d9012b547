/* STALEESP.COM's guard, for an emulator that checks no segment limits (DOSBox): an access
   through a stale ESP would land past the segment unnoticed instead of the stack fault a real
   processor raises. To make it fault, the client runs with paging on and only the first 4 MiB
   mapped, where the host, its client and DOS live: the access takes a page fault instead, which
   the host reports as it reports any exception. Only DOSBox's dynamic core, which the tests run,
   raises it as a fault; its normal core runs the handler nested and expects it to return, and the
   report's end of the program leaves the batch file unfinished. */
        .set    PAGE_PRESENT_WRITABLE, 3
        .set    PAGING, 0x80000000      /* CR0.PG */

        .code16
        .text
/* Before each return to the client: paging on. May change EAX. */
        .globl  rv_test_guard_client
rv_test_guard_client:
        movl    page_directory, %eax
        movl    %eax, %cr3
        movl    %cr0, %eax
        orl     $PAGING, %eax
        movl    %eax, %cr0
        ret

/* The page tables, in real mode with DS = ES = CS, before the program stays resident: the
   directory's first entry maps the first 4 MiB one to one, the others map nothing. */
        .globl  rv_test_prepare_guard
rv_test_prepare_guard:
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
