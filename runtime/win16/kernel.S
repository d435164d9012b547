/* KERNEL and USER functions of the run-time: DOS services through DOS3Call, module look-ups and
   the generic thunks for the end of the task, the end itself, and the message box of a run-time
   error. */
        .code16
#include "far_pascal.inc"

/* uint32_t Dos3CallGetTime(): DOS function 2Ch, CX in the high half, DX in the low half. */
        ENTER_FROM_C Dos3CallGetTime
        movb    $0x2c, %ah
        IMPORT_CALL KERNEL, 102
        movw    %cx, %ax
        xchgw   %ax, %dx
        RETURN_TO_C

/* void Win16ExitTask(uint16_t code, uint32_t callProc32W, uint32_t exitProcess): the end of the
   task, on the data segment's stack, with the stack alias given back to the DPMI host: through
   kernel32's ExitProcess(code) called by the generic thunk CallProc32W when exitProcess is not 0,
   else (or should it return) through DOS function 4Ch. */
        ENTER_FROM_C Win16ExitTask
        movw    Win16StackSelector, %bx
        cmpw    Win16DataSelector, %bx
        je      1f
        movw    $0x0001, %ax            /* DPMI: free the descriptor */
        int     $0x31
1:      cmpl    $0, 16(%bp)
        je      2f
        movzwl  8(%bp), %eax
        pushl   %eax                    /* the argument */
        pushl   16(%bp)                 /* the 32-bit procedure */
        pushl   $0                      /* no argument is a pointer to convert */
        pushl   $1                      /* one argument */
        lcall   *12(%bp)
2:      movb    8(%bp), %al
        movb    $0x4c, %ah
        IMPORT_CALL KERNEL, 102
        hlt

/* uint32_t GetCurrentTask16(): the current task in the low half, the first task of KERNEL's task
   list in the high half (DX). */
        ENTER_FROM_C GetCurrentTask16
        IMPORT_CALL KERNEL, 36
        RETURN_TO_C

        FAR_PASCAL GetModuleHandle16, KERNEL, 47, p
        FAR_PASCAL GetProcAddress16, KERNEL, 50, w, p
        FAR_PASCAL MessageBox16, USER, 1, w, p, p, w

/* The generic thunks, called through the far pointers GetProcAddress16 found. */
        FAR_PASCAL_THROUGH LoadLibraryEx32W, p, l, l
        FAR_PASCAL_THROUGH GetProcAddress32W, l, p

        .section .note.GNU-stack, "", @progbits
