/* MEMTAKE.COM N: stays resident with all free memory but N KiB, so that the
   next program finds only N KiB (less the memory control blocks). */
    .code16
    .text
    .globl _start
_start:
    movw $0x81, %si
    xorw %bx, %bx
1:  movb (%si), %al
    incw %si
    cmpb $' ', %al
    je 1b
    cmpb $'0', %al
    jb 2f
    cmpb $'9', %al
    ja 2f
    subb $'0', %al
    movzbw %al, %cx
    movw %bx, %ax
    movw $10, %dx
    mulw %dx
    addw %cx, %ax
    movw %ax, %bx
    jmp 1b
2:  /* BX = KiB to leave, in paragraphs: 64 each. */
    movw %bx, %ax
    movw $64, %dx
    mulw %dx
    jc cannotLeave
    movw %ax, %bx
    /* The block ends at the segment the prefix holds at 2; it starts here. */
    movw 2, %dx
    movw %cs, %ax
    subw %ax, %dx
    subw %bx, %dx
    jc cannotLeave
    cmpw $__resident_paragraphs, %dx
    jb cannotLeave
    movw $0x3100, %ax
    int $0x21
cannotLeave:
    movw $cannotLeaveText, %dx
    movb $0x09, %ah
    int $0x21
    movw $0x4c01, %ax
    int $0x21

cannotLeaveText: .ascii "MEMTAKE: that much memory is not free\r\n$"

    .section .note.GNU-stack,"",@progbits
