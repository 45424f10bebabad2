# exc_probes.S: instruction sequences the CPU exception programs need exactly
# as written (a compiler would fill the delay slots its own way).
    .set noreorder
    .set noat
    .text

# Returns 0x7FFFFFFF: the ADD in the taken branch's delay slot overflows once
# and the handler retries it (from the branch) with t1 = 0.
    .globl overflow_in_delay_slot
    .globl overflow_branch
overflow_in_delay_slot:
    lui     $t0, 0x7FFF
    ori     $t0, $t0, 0xFFFF
    addiu   $t1, $zero, 1
overflow_branch:
    beq     $zero, $zero, 1f
    add     $t2, $t0, $t1
    addiu   $t2, $zero, 0x666       # skipped by the taken branch
1:  jr      $ra
    addu    $v0, $t2, $zero

# Calls leave_critical(a0) and returns.
    .globl call_leave_critical
    .globl leave_critical_return
call_leave_critical:
    addiu   $sp, $sp, -8
    sw      $ra, 4($sp)
    jal     leave_critical
    nop
leave_critical_return:
    lw      $ra, 4($sp)
    addiu   $sp, $sp, 8
    jr      $ra
    nop

# The usual end of a critical section: SR is written in the return's delay
# slot. The words after the slot only run if the return is dropped.
leave_critical:
    jr      $ra
    mtc0    $a0, $12
    lui     $t0, 0x8018
    addiu   $t1, $zero, 1
    sw      $t1, 8($t0)             # RESULT[2]: fell through
    jr      $ra
    nop

# The same SR write in a call's delay slot: taken at the callee's first
# instruction.
    .globl call_with_sr_in_slot
    .globl sr_slot_callee
call_with_sr_in_slot:
    addiu   $sp, $sp, -8
    sw      $ra, 4($sp)
    jal     sr_slot_callee
    mtc0    $a0, $12
    lw      $ra, 4($sp)
    addiu   $sp, $sp, 8
    jr      $ra
    nop
sr_slot_callee:
    jr      $ra
    nop
