/* STALESS.COM's guard, for an emulator that checks segment limits as a 386 does (DOSBox-X with
   segment limits on): none is needed, the processor's own check raises the stack fault. */
        .code16
        .text
        .globl  rv_test_guard_client
rv_test_guard_client:
        .globl  rv_test_prepare_guard
rv_test_prepare_guard:
        ret

        .section .note.GNU-stack, "", @progbits
