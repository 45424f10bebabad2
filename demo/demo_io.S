# demo_io.S: the demo's two hot I/O loops, in assembly.
#   gp0_send(a0 = words, a1 = count): each word to GP0 once GPUSTAT says the
#   GPU takes a command word (bit 26).
#   wait_vblank(): polls I_STAT until the vblank bit is set, then acknowledges
#   it. Interrupts stay disabled in the CPU, so nothing else takes the bit.
#   Between two reads it idles in divides (see below).
    .set noreorder
    .text

    .globl gp0_send
    .type gp0_send, @function
gp0_send:
    lui     $t0, 0x1F80
    beq     $a1, $zero, 3f
    lui     $t2, 0x0400             # GPUSTAT bit 26
1:  lw      $t1, 0x1814($t0)        # GPUSTAT
    nop
    and     $t1, $t1, $t2
    beq     $t1, $zero, 1b
    nop
    lw      $t3, 0($a0)
    addiu   $a0, $a0, 4
    sw      $t3, 0x1810($t0)        # GP0
    addiu   $a1, $a1, -1
    bne     $a1, $zero, 1b
    nop
3:  jr      $ra
    nop
    .size gp0_send, .-gp0_send

    .globl wait_vblank
    .type wait_vblank, @function
wait_vblank:
    lui     $t0, 0x1F80
    li      $t2, 7
    # Each pass first waits out two divides (MFLO stalls until a divide is
    # done, 36 cycles): the wait costs the host a handful of instructions
    # per 80 guest cycles rather than one per cycle, which keeps the demo
    # at console speed on a busy host.
1:  div     $zero, $t2, $t2
    mflo    $t3
    nop
    nop
    div     $zero, $t2, $t2
    mflo    $t3
    lw      $t1, 0x1070($t0)        # I_STAT
    nop
    andi    $t1, $t1, 1
    beq     $t1, $zero, 1b
    nop
    li      $t1, -2                 # acknowledge vblank only
    sw      $t1, 0x1070($t0)
    jr      $ra
    nop
    .size wait_vblank, .-wait_vblank
