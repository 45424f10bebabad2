# brolt_general_foundations_souls.S: the three blocks the general-foundations
# resolver installs behind the soul-scene routines' closing hooks
# (brolt_general_foundations_resolver.cpp holds the same bytes as hex text;
# the game_mods tests assemble this file and compare). Each marks the scene
# as seen by storing $v1 - 4 into byte 0x15a of the progress record, which
# the routines' gates now test, then goes where the routine closed. $at
# carries the value, so every register the stock path leaves is kept.
        .set    noreorder
        .set    noat

        .section .souls_first, "ax"
# 12 bytes at 0x80076ac0: the first routine, record in $a0, which closed
# with a jump to 0x8001e474.
souls_first:
        addiu   $at, $v1, -4
        j       0x8001e474
        sb      $at, 0x15a($a0)

        .section .souls_second, "ax"
# 12 bytes at 0x80076acc: the second routine, record in $a1, which closed
# with its return.
souls_second:
        addiu   $at, $v1, -4
        jr      $ra
        sb      $at, 0x15a($a1)

        .section .souls_disc, "ax"
# 12 bytes at 0x80076ad8: the routine loaded from disc, record in $s0,
# which closed with a jump to 0x800fa5e4.
souls_disc:
        addiu   $at, $v1, -4
        j       0x800fa5e4
        sb      $at, 0x15a($s0)
