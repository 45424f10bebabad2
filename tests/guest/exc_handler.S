# exc_handler.S: one guest exception handler for the CPU exception programs.
# Every entry appends CAUSE, EPC and SR to a ring of 64 records at
# 0x80180104 + 16 * n (entry count at 0x80180100), then:
#   interrupt  drops the software interrupt bits; for root counter 0 it
#              acknowledges the counter and does work whose ADD overflows
#              once (a nested exception inside the handler), then returns
#   overflow   retries the faulting instruction with t1 = 0 (EPC points at
#              the branch when the ADD sat in a delay slot)
#   other      (SYSCALL) continues after the instruction
# Timer work state at 0x80180080: saved EPC, t0, t1, t2; 0x80180090 SR after
# the nested exception; 0x80180094 completed runs; 0x80180098 entries;
# 0x8018009C the retried ADD's result.
    .set noreorder
    .set noat
    .text
    .globl exc_handler
exc_handler:
    lui     $k0, 0x8018
    lw      $k1, 0x100($k0)
    nop
    addiu   $k1, $k1, 1
    sw      $k1, 0x100($k0)
    addiu   $k1, $k1, -1
    sll     $k1, $k1, 4
    andi    $k1, $k1, 0x3F0
    addu    $k0, $k0, $k1
    mfc0    $k1, $13
    nop
    sw      $k1, 0x104($k0)
    mfc0    $k1, $14
    nop
    sw      $k1, 0x108($k0)
    mfc0    $k1, $12
    nop
    sw      $k1, 0x10C($k0)
    mfc0    $k0, $13
    nop
    andi    $k0, $k0, 0x7C
    beq     $k0, $zero, irq
    addiu   $k1, $zero, 0x30        # exception code 12 (overflow) << 2
    beq     $k0, $k1, overflow
    nop
    mfc0    $k0, $14
    nop
    addiu   $k0, $k0, 4
    jr      $k0
    rfe

overflow:
    addu    $t1, $zero, $zero
    mfc0    $k0, $14
    nop
    jr      $k0
    rfe

irq:
    mtc0    $zero, $13              # only the software interrupt bits take it
    lui     $k0, 0x1F80
    lw      $k1, 0x1070($k0)
    nop
    andi    $k1, $k1, 0x10
    beq     $k1, $zero, irq_return
    nop
    addiu   $k1, $zero, -17         # I_STAT acknowledges by AND: clear bit 4
    sw      $k1, 0x1070($k0)
    lui     $k0, 0x8018
    mfc0    $k1, $14
    nop
    sw      $k1, 0x80($k0)          # EPC first: the work below faults
    sw      $t0, 0x84($k0)
    sw      $t1, 0x88($k0)
    sw      $t2, 0x8C($k0)
    lw      $k1, 0x98($k0)
    nop
    addiu   $k1, $k1, 1
    sw      $k1, 0x98($k0)
    lui     $t0, 0x7FFF
    ori     $t0, $t0, 0xFFFF
    addiu   $t1, $zero, 1
    add     $t2, $t0, $t1           # overflows; retried with t1 = 0
    lui     $t0, 0x8018
    mfc0    $t1, $12
    nop
    sw      $t1, 0x90($t0)
    sw      $t2, 0x9C($t0)
    lw      $t1, 0x94($t0)
    nop
    addiu   $t1, $t1, 1
    sw      $t1, 0x94($t0)
    lw      $k0, 0x80($t0)
    lw      $t2, 0x8C($t0)
    lw      $t1, 0x88($t0)
    lw      $t0, 0x84($t0)
    jr      $k0
    rfe

irq_return:
    mfc0    $k0, $14
    nop
    jr      $k0
    rfe
