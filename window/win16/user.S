/* The USER and GDI functions of the Win16 backend (see runtime/win16/far_pascal.inc), and the form's
   window procedure as Windows calls it. */
        .code16
#include "far_pascal.inc"

        FAR_PASCAL RegisterClass16, USER, 57, p
        FAR_PASCAL CreateWindow16, USER, 41, p, p, l, w, w, w, w, w, w, w, l
        FAR_PASCAL DestroyWindow16, USER, 53, w
        FAR_PASCAL IsWindow16, USER, 47, w
        FAR_PASCAL MoveWindow16, USER, 56, w, w, w, w, w, w
        FAR_PASCAL SetWindowText16, USER, 37, w, p
        FAR_PASCAL GetWindowText16, USER, 36, w, p, w
        FAR_PASCAL GetWindowTextLength16, USER, 38, w
        FAR_PASCAL ShowWindow16, USER, 42, w, w
        FAR_PASCAL UpdateWindow16, USER, 124, w
        FAR_PASCAL SetFocus16, USER, 22, w
        FAR_PASCAL SetWindowPos16, USER, 232, w, w, w, w, w, w, w
        FAR_PASCAL SendMessage16, USER, 111, w, w, w, l
        FAR_PASCAL PostMessage16, USER, 110, w, w, w, l
        FAR_PASCAL PeekMessage16, USER, 109, p, w, w, w, w
        FAR_PASCAL GetMessage16, USER, 108, p, w, w, w
        FAR_PASCAL TranslateMessage16, USER, 113, p
        FAR_PASCAL DispatchMessage16, USER, 114, p
        FAR_PASCAL GetKeyState16, USER, 106, w
        FAR_PASCAL GetWindow16, USER, 262, w, w
        FAR_PASCAL GetWindowLong16, USER, 135, w, w
        FAR_PASCAL IsWindowVisible16, USER, 49, w
        FAR_PASCAL IsWindowEnabled16, USER, 35, w
        FAR_PASCAL DefWindowProc16, USER, 107, w, w, w, l
        FAR_PASCAL PostQuitMessage16, USER, 6, w
        FAR_PASCAL MessageBeep16, USER, 104, w
        FAR_PASCAL LoadCursor16, USER, 173, w, l
        FAR_PASCAL LoadIcon16, USER, 174, w, l
        FAR_PASCAL GetStockObject16, GDI, 87, w

/* GetFocus takes no argument, which FAR_PASCAL's list of kinds cannot say. */
        ENTER_FROM_C GetFocus16
        IMPORT_CALL USER, 23
        RETURN_TO_C

/* The form's window procedure, far pascal (window, message, wParam, lParam), called by USER with
   whatever DS it has: DS and ES come from SS, the task's data segment, and the compiled
   FormProcedure(window, message, wParam, lParam) runs on the compiled code's stack. Frame: saved EBP at 0(%bp), the far return
   address at 4, lParam at 8, wParam at 12, message at 14, window at 16. */
        .section .text.FormWindowProcedure16, "ax"
        .globl  FormWindowProcedure16
        .type   FormWindowProcedure16, @function
FormWindowProcedure16:
        pushl   %ebp
        movzwl  %sp, %ebp
        pushw   %ds
        pushw   %es
        pushl   %ebx
        pushl   %esi
        pushl   %edi
        movw    %ss, %ax
        movw    %ax, %ds
        movw    %ax, %es
        cld
        TO_COMPILED_STACK
        pushl   8(%bp)
        movzwl  12(%bp), %eax
        pushl   %eax
        movzwl  14(%bp), %eax
        pushl   %eax
        movzwl  16(%bp), %eax
        pushl   %eax
        calll   FormProcedure
        addl    $16, %esp
        TO_WINDOWS_STACK
        movl    %eax, %edx
        shrl    $16, %edx
        popl    %edi
        popl    %esi
        popl    %ebx
        popw    %es
        popw    %ds
        popl    %ebp
        lret    $10
        EXPORT  FormWindowProcedure16, FORMPROCEDURE

        .section .note.GNU-stack, "", @progbits
