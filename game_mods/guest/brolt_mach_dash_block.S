# brolt_mach_dash_block.S: the block the mach-dash resolver installs at
# 0x8007a800 (brolt_mach_dash_resolver.cpp holds the same bytes as hex
# text; the game_mods tests assemble this file and compare). The dash-start
# code reaches it with a jump, the player object in $s0: it sets the dash
# speed word +0x1d8 to 0x63000 and the dash timer byte +0x85 to 20, then
# goes on where the dash-start code goes on. Only $at is used, so every
# register the dash code set (the $a0 of the jump's delay slot included)
# reaches the continuation as it was.
        .set    noreorder
        .set    noat

        .section .mach_block, "ax"
# 24 bytes at 0x8007a800, in a zero-filled area of the executable.
mach_block:
        lui     $at, 0x0006
        ori     $at, $at, 0x3000
        sw      $at, 0x1d8($s0)
        addiu   $at, $zero, 20
        j       0x801eaf50
        sb      $at, 0x85($s0)
