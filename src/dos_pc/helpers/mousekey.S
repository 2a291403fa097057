/* MOUSEKEY.COM FILE: a resident int 33h mouse driver and key stuffer that
   plays a script, for driving the viewer in DOSBox without a person.
   FILE: a 16-bit word, the status that reset (function 0) returns (FFFFh, or
   0 for a driver whose reset fails), then 8-byte events, each of four words:
   tick, kind, a, b. Kind 1 puts the pointer at (a, b) in driver units, kind 2
   sets the button word to a, kind 3 puts the key a (scan code * 256 + ASCII)
   into the BIOS keyboard buffer, kind 0 ends the script. Ticks count from the
   last reset and never decrease. An event happens at the first timer tick
   or position reading (function 3) that reaches its tick, whichever comes
   first: so events of tick 0 follow the reset and the program's own first
   positioning, and each later one comes before the program sees its tick. */
    .code16
    .text
    .globl _start
_start:
    jmp install

/* ---- resident part ---- */
previousTimer:   .long 0
resetStatus:     .word 0xffff
horizontal:      .word 320
vertical:        .word 100
buttons:         .word 0
started:         .byte 0
startTick:       .word 0
nextEvent:       .word events

/* Applies every event due at the present tick. DS = CS. */
playDueEvents:
    pushw %ax
    pushw %bx
    pushw %cx
    pushw %si
    pushw %es
    movw $0x40, %ax
    movw %ax, %es
    movw %es:0x6c, %ax
    subw startTick, %ax
    movw nextEvent, %si
1:  movw 2(%si), %bx
    testw %bx, %bx
    jz 9f
    cmpw (%si), %ax
    jb 9f
    cmpw $1, %bx
    jne 2f
    movw 4(%si), %cx
    call clampHorizontal
    movw %cx, horizontal
    movw 6(%si), %cx
    call clampVertical
    movw %cx, vertical
    jmp 5f
2:  cmpw $2, %bx
    jne 3f
    movw 4(%si), %cx
    movw %cx, buttons
    jmp 5f
3:  pushw %ax
    movb $0x05, %ah
    movw 4(%si), %cx
    int $0x16
    popw %ax
5:  addw $8, %si
    jmp 1b
9:  movw %si, nextEvent
    popw %es
    popw %si
    popw %cx
    popw %bx
    popw %ax
    ret

/* CX into 0..639 and 0..199, the mode-13h ranges. */
clampHorizontal:
    testw %cx, %cx
    jns 1f
    xorw %cx, %cx
1:  cmpw $639, %cx
    jle 2f
    movw $639, %cx
2:  ret
clampVertical:
    testw %cx, %cx
    jns 1f
    xorw %cx, %cx
1:  cmpw $199, %cx
    jle 2f
    movw $199, %cx
2:  ret

timerTick:
    pushfw
    lcall *%cs:previousTimer
    pushw %ds
    pushw %cs
    popw %ds
    cmpb $0, started
    je 1f
    call playDueEvents
1:  popw %ds
    iret

mouseDriver:
    pushw %ds
    pushw %cs
    popw %ds
    cmpw $0, %ax
    je reset
    cmpw $3, %ax
    je readState
    cmpw $4, %ax
    je setPosition
    popw %ds
    iret
reset:
    pushw %es
    movw $0x40, %ax
    movw %ax, %es
    movw %es:0x6c, %ax
    popw %es
    movw %ax, startTick
    movw $events, nextEvent
    movw $320, horizontal
    movw $100, vertical
    movw $0, buttons
    movb $1, started
    movw resetStatus, %ax
    movw $2, %bx
    popw %ds
    iret
readState:
    call playDueEvents
    movw buttons, %bx
    movw horizontal, %cx
    movw vertical, %dx
    popw %ds
    iret
setPosition:
    pushw %cx
    call clampHorizontal
    movw %cx, horizontal
    movw %dx, %cx
    call clampVertical
    movw %cx, vertical
    popw %cx
    popw %ds
    iret

    .set mostEvents, 512
events:
    .fill mostEvents * 8 + 8, 1, 0

/* ---- installation, given back once resident ---- */
    .section .transient, "ax"
install:
    /* The file name: the command tail without leading blanks, cut at the
       first blank or carriage return. */
    movw $0x81, %si
1:  cmpb $' ', (%si)
    jne 2f
    incw %si
    jmp 1b
2:  movw %si, %dx
3:  movb (%si), %al
    cmpb $' ', %al
    jbe 4f
    incw %si
    jmp 3b
4:  movb $0, (%si)
    cmpw %dx, %si
    je usage

    movw $0x3d00, %ax
    int $0x21
    jc cannotRead
    movw %ax, %bx
    movb $0x3f, %ah
    movw $2, %cx
    movw $resetStatus, %dx
    int $0x21
    jc cannotRead
    movb $0x3f, %ah
    movw $mostEvents * 8, %cx
    movw $events, %dx
    int $0x21
    jc cannotRead
    movb $0x3e, %ah
    int $0x21

    movw $0x351c, %ax
    int $0x21
    movw %bx, previousTimer
    movw %es, previousTimer+2
    movw $0x251c, %ax
    movw $timerTick, %dx
    int $0x21
    movw $0x2533, %ax
    movw $mouseDriver, %dx
    int $0x21

    movw $__resident_paragraphs, %dx
    movw $0x3100, %ax
    int $0x21

usage:
    movw $usageText, %dx
    jmp fail
cannotRead:
    movw $cannotReadText, %dx
fail:
    movb $0x09, %ah
    int $0x21
    movw $0x4c01, %ax
    int $0x21

usageText:      .ascii "usage: MOUSEKEY FILE\r\n$"
cannotReadText: .ascii "MOUSEKEY: cannot read the script file\r\n$"

    .section .note.GNU-stack,"",@progbits
