# brolt_player_standalone_sidearm.S: the cave the player-standalone resolver
# installs at 0x8007aca0 for the sidearm fix (brolt_player_standalone_resolver.cpp
# holds the same bytes as hex text; the game_mods tests assemble this file
# and compare). The two words marked "stock" are placeholders: the resolver
# copies there the two stock instructions at 0x80031510 and 0x80031514
# that set up the arguments of the call at 0x80031518, which the hook
# replaced with the jump here.
#
# On entry: $a1 = byte 1 of the object in $s0 (the hook's first word),
# $v0 = 7 (the jump's delay slot), $v1 the record the stock code loaded
# from $s1 + 0x58. When byte 1 is 7 and byte 14 of the record is 2, the
# call is skipped and its result reads as 0; otherwise the replaced
# instructions run and the call is made as before. Only $at and $v0 (which
# the call returns in) change; MIPS I load delays are respected.
        .set    noreorder
        .set    noat

        .section .sidearm_cave, "ax"
# 40 bytes at 0x8007aca0, in a zero-filled area of the executable.
sidearm_cave:
        bne     $a1, $v0, 1f
        lbu     $at, 14($v1)
        addiu   $v0, $zero, 2
        bne     $at, $v0, 1f
        nop
        j       0x8003151c
        move    $v0, $zero
1:      nop                             # stock: the word at 0x80031510
        j       0x80031518
        nop                             # stock: the word at 0x80031514
