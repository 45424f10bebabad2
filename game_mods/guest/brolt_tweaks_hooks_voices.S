# brolt_tweaks_hooks_voices.S: the two voice slots of the tweaks-hooks code
# cave that the resolver installs as it stands (brolt_tweaks_hooks_resolver.cpp
# holds the same bytes as hex text; the game_mods tests assemble this file
# and compare). The other two slots continue code of the game's own and come
# with the release's data.
#
# The game's voice request routine at 0x80016c48 takes the two numbers that
# select a clip in $a0 and $a1 and a third argument, always 0 here, in $a2.
        .set    noreorder
        .set    noat

        .equ    voice_request, 0x80016c48

        .section .voice_title, "ax"
# 24 bytes at 0x8007647c. The hook at 0x8001dec4 jumps here in place of the
# instruction that cleared $s0; the call overwrites $ra, so the hooked
# function's own return is redirected by the second hook site.
voice_title:
        addiu   $a1, $zero, 0
        addiu   $a2, $zero, 0
        jal     voice_request
        addiu   $a0, $zero, 5
        j       0x8001decc
        addu    $s0, $zero, $zero

        .section .voice_boss_warning, "ax"
# 32 bytes at 0x80076494. The hook at 0x80053874 jumps here in place of the
# stock call of the voice routine, whose arguments are already set up: the
# stock call is made, then the warning clip (0, 0x2c, 0), and the game goes
# on behind the stock call with $v1 = 0x3c.
voice_boss_warning:
        jal     voice_request
        addiu   $a2, $zero, 0
        addiu   $a0, $zero, 0
        addiu   $a1, $zero, 0x2c
        jal     voice_request
        addiu   $a2, $zero, 0
        j       0x8005387c
        addiu   $v1, $zero, 0x3c
