# linux_start.S: entry of a benchmark kernel built as a static Linux program
# for qemu-mipsel: the same C code as the guest EXE, then exit(0).
    .set noreorder
    .text
    .globl __start
__start:
    jal     main
    nop
    move    $a0, $zero
    li      $v0, 4001      # exit
    syscall
    nop
