# timer_irq_handler.S: the guest's interrupt handler for root counter 0.
# Counts each entry at 0x80180000, acknowledges the counter's I_STAT bit and
# returns to EPC. Uses only k0 and k1, as an exception handler must.
    .set noreorder
    .set noat
    .text
    .globl timer_irq_handler
timer_irq_handler:
    lui     $k0, 0x8018
    lw      $k1, 0($k0)
    nop
    addiu   $k1, $k1, 1
    sw      $k1, 0($k0)
    lui     $k0, 0x1F80
    lui     $k1, 0xFFFF
    ori     $k1, $k1, 0xFFEF       # I_STAT acknowledges by AND: clear bit 4
    sw      $k1, 0x1070($k0)
    mfc0    $k0, $14               # EPC
    nop
    jr      $k0
    rfe
