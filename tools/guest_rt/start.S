# start.S: entry of every guest test program. Sets the stack and GP, clears
# .bss, calls main, leaves main's result in v0 and jumps to address 0, which
# the guest-program runner takes as the end of the program.
    .set noreorder
    .section .text.start, "ax"
    .globl _start
_start:
    la      $sp, __stack_top
    la      $gp, _gp
    la      $t0, __bss_start
    la      $t1, __bss_end
1:  beq     $t0, $t1, 2f
    nop
    sw      $zero, 0($t0)
    b       1b
    addiu   $t0, $t0, 4
2:  jal     main
    nop
    move    $ra, $zero
    jr      $zero
    nop
