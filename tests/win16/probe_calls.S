/* The KERNEL and USER functions the test tasks call, beyond the run-time's own (see
   runtime/win16/far_pascal.inc). */
        .code16
#include "far_pascal.inc"

        ENTER_FROM_C ProbeLocalCountFree
        IMPORT_CALL KERNEL, 161
        RETURN_TO_C
        FAR_PASCAL ProbeLocalSize, KERNEL, 10, w
        ENTER_FROM_C ProbeGetNumTasks
        IMPORT_CALL KERNEL, 152
        RETURN_TO_C
        ENTER_FROM_C ProbeYield
        IMPORT_CALL KERNEL, 29
        RETURN_TO_C
        FAR_PASCAL ProbeWinExec, KERNEL, 166, p, w
        FAR_PASCAL ProbeCreateWindow, USER, 41, p, p, l, w, w, w, w, w, w, w, l
        FAR_PASCAL ProbeSetWindowText, USER, 37, w, p
        FAR_PASCAL ProbeSendMessage, USER, 111, w, w, w, l

        .section .note.GNU-stack, "", @progbits
