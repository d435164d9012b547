/* KERNEL and USER functions of the run-time: DOS services through DOS3Call, module look-ups and
   the generic thunks for the end of the task, and the message box of a run-time error. */
        .code16
#include "far_pascal.inc"

/* uint32_t Dos3CallGetTime(): DOS function 2Ch, CX in the high half, DX in the low half. */
        ENTER_FROM_C Dos3CallGetTime
        movb    $0x2c, %ah
        IMPORT_CALL KERNEL, 102
        movw    %cx, %ax
        xchgw   %ax, %dx
        RETURN_TO_C

/* void Dos3CallExit(uint8_t code): DOS function 4Ch. */
        ENTER_FROM_C Dos3CallExit
        movb    8(%bp), %al
        movb    $0x4c, %ah
        IMPORT_CALL KERNEL, 102
        RETURN_TO_C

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
        FAR_PASCAL_THROUGH CallProc32W1, l, l, l, l

        .section .note.GNU-stack, "", @progbits
