/* Start-up of MOSAIC.COM and the one gate to BIOS and DOS services.
   The program is a .COM: CS = DS = ES = SS = the program segment, and the
   compiled code addresses everything with 32-bit offsets from it. Offsets past
   64 KiB (the buffers DOS hands out above the program, screen memory) need big
   real mode: segment limits of 4 GiB, set up here and set up again after every
   BIOS or DOS call in case a service reloaded them. */
    .code16
    .section .startup, "ax"
    .globl _start
_start:
    cld
    /* A 386 or later lets real mode set flags bits 12-14; an 8086 keeps them
       set, a 286 keeps them clear. */
    pushfw
    popw %ax
    movw %ax, %cx
    xorw $0x7000, %ax
    pushw %ax
    popfw
    pushfw
    popw %ax
    pushw %cx
    popfw
    xorw %cx, %ax
    testw $0x7000, %ax
    jz need386

    /* An x87 leaves a zero status word after FNINIT; without one the word
       keeps what was written. */
    fninit
    movw $0x5a5a, fpuStatus
    fnstsw fpuStatus
    cmpb $0, fpuStatus
    jne needFpu

    /* Under a memory manager or a DOS box the PC runs in virtual-8086 mode,
       where segment limits cannot be raised. */
    smsw %ax
    testb $1, %al
    jnz needRealMode

    movl $__stack_top, %esp
    /* Keep 64 KiB for the program; the rest is DOS's to hand out. */
    movb $0x4a, %ah
    movw $0x1000, %bx
    int $0x21
    jc needMemory

    movw $__bss_start, %di
    movw $__bss_end, %cx
    subw %di, %cx
    xorb %al, %al
    rep stosb

    calll enterBigRealMode
    calll dosMain

need386:
    movw $need386Text, %dx
    jmp refuse
needFpu:
    movw $needFpuText, %dx
    jmp refuse
needRealMode:
    movw $needRealModeText, %dx
    jmp refuse
needMemory:
    movw $needMemoryText, %dx
refuse:
    movb $0x09, %ah
    int $0x21
    /* 125: the program never started. */
    movw $0x4c7d, %ax
    int $0x21

/* void enterBigRealMode(): data segment limits of 4 GiB, segment values kept. */
    .text
    .globl enterBigRealMode
enterBigRealMode:
    pushfl
    cli
    pushw %ds
    pushw %es
    xorl %eax, %eax
    movw %cs, %ax
    shll $4, %eax
    addl $gdt, %eax
    movl %eax, %cs:gdtDescriptor+2
    lgdtl %cs:gdtDescriptor
    movl %cr0, %eax
    orb $1, %al
    movl %eax, %cr0
    jmp 1f
1:  movw $8, %dx
    movw %dx, %ds
    movw %dx, %es
    movw %dx, %fs
    movw %dx, %gs
    andb $0xfe, %al
    movl %eax, %cr0
    jmp 2f
2:  popw %es
    popw %ds
    xorw %dx, %dx
    movw %dx, %fs
    movw %dx, %gs
    popfl
    retl

/* void dosInterrupt(uint32_t number, DosRegisters* registers): loads the
   registers, raises the interrupt and stores what it returned. */
    .globl dosInterrupt
dosInterrupt:
    pushl %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    pushw %ds
    pushw %es
    movb 24(%esp), %al
    movb %al, %cs:interruptNumber+1
    movl 28(%esp), %ebp
    pushl %ebp
    pushw 24(%ebp)
    pushw 26(%ebp)
    movl 0(%ebp), %eax
    movl 4(%ebp), %ebx
    movl 8(%ebp), %ecx
    movl 12(%ebp), %edx
    movl 16(%ebp), %esi
    movl 20(%ebp), %edi
    popw %es
    popw %ds
    /* The jump empties the prefetch queue, so the patched number is used. */
    jmp interruptNumber
interruptNumber:
    int $0
    pushfw
    pushl %ebp
    movl 6(%esp), %ebp
    movl %eax, 0(%ebp)
    movl %ebx, 4(%ebp)
    movl %ecx, 8(%ebp)
    movl %edx, 12(%ebp)
    movl %esi, 16(%ebp)
    movl %edi, 20(%ebp)
    movw %ds, 24(%ebp)
    movw %es, 26(%ebp)
    popl %eax
    popw %ax
    movw %ax, 28(%ebp)
    addl $4, %esp
    popw %es
    popw %ds
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    calll enterBigRealMode
    retl

    .data
    .balign 8
gdt:
    .quad 0
    /* Data, base 0, limit 4 GiB in pages, 16-bit. */
    .quad 0x008f92000000ffff
gdtDescriptor:
    .word 15
    .long 0
fpuStatus:
    .word 0
need386Text:
    .ascii "mosaic needs a 386 or later.\r\n$"
needFpuText:
    .ascii "mosaic needs a maths coprocessor (a 387, or a 486DX or later).\r\n$"
needRealModeText:
    .ascii "mosaic needs real mode: start it from plain DOS, without EMM386 or another memory manager.\r\n$"
needMemoryText:
    .ascii "mosaic cannot keep its 64 KiB of memory.\r\n$"

    .section .note.GNU-stack,"",@progbits
