# brolt_new_game_foundation.S: the code the new-game resolver installs
# (brolt_new_game_resolver.cpp holds the same bytes as hex text; the
# game_mods tests assemble this file and compare). The resolver sets the
# immediates marked "owned" from the player's choices; each sits at the byte
# offset the resolver writes, as the low half of its instruction word.
#
# On entry to the cave (from the hook that replaced the new-game record
# routine's return): $a1 the progress record, $s1 as the routine's caller
# set it, $t6 = 16 (loaded in the hook's delay slot), $ra the caller's
# return address. $t3..$t6 are free; MIPS I load delays are respected.
        .set    noreorder
        .set    noat

        .section .ng_hook, "ax"
# 8 bytes at 0x8001e1b4, over the routine's return and its delay slot.
ng_hook:
        j       ng_cave
        addiu   $t6, $zero, 16

        .section .ng_cave, "ax"
# 180 bytes at 0x800769e0, in a zero-filled area of the executable.
ng_cave:
        # 17 words from $s1 + 0x5874 to $a1 + 0xd8, index 16 down to 0.
1:      sll     $t4, $t6, 2
        addu    $t5, $s1, $t4
        lw      $t5, 0x5874($t5)
        addu    $t4, $a1, $t4
        addiu   $t6, $t6, -1
        bgez    $t6, 1b
        sw      $t5, 0xd8($t4)
        nop
        nop
        ori     $t3, $zero, 32          # +36 owned: first hero's life
        ori     $t4, $zero, 32          # +40 owned: second hero's life
        lbu     $t5, 0x5f($a1)
        sb      $t3, 0x5b($a1)
        ori     $t5, $t5, 0             # +52 owned: availability bits ORed in
        sb      $t4, 0x5c($a1)
        ori     $t3, $zero, 48          # +60 owned: first hero's energy
        ori     $t4, $zero, 48          # +64 owned: second hero's energy
        sb      $t5, 0x5f($a1)
        sb      $t3, 0x61($a1)
        ori     $t5, $zero, 0           # +76 owned: armour-part bits
        ori     $t3, $zero, 0           # +80 owned: reserve-tank bits
        sb      $t4, 0x62($a1)
        sb      $t5, 0x69($a1)
        ori     $t4, $zero, 7           # +92 owned: first hero's rank code
        ori     $t5, $zero, 7           # +96 owned: second hero's rank code
        sb      $t3, 0x6b($a1)
        sb      $t4, 0x8d($a1)
        ori     $t3, $zero, 0           # +108 owned: first hero's rank value
        ori     $t4, $zero, 0           # +112 owned: second hero's rank value
        sb      $t5, 0x8e($a1)
        sh      $t3, 0xd2($a1)
        lui     $t5, 0                  # +124 owned: part mask, upper half
        ori     $t5, $t5, 0             # +128 owned: part mask, lower half
        sh      $t4, 0xd4($a1)
        ori     $t3, $zero, 0           # +136 owned: life-tank bits
        sw      $t5, 0x70($a1)
        ori     $t4, $zero, 0           # +144 owned: life-up item bits
        lw      $t5, 0x15c($a1)
        sb      $t3, 0x6c($a1)
        sb      $t4, 0x6d($a1)
        ori     $t6, $zero, 0           # +160 owned: energy-up item bits
        bne     $t5, $zero, ng_tail
        addiu   $t3, $t5, -11
ng_cave_return:                         # +172, where the tail comes back
        jr      $ra
        sb      $t6, 0x6f($a1)

        .section .ng_tail, "ax"
# 16 bytes at 0x8007a1c8, in a zero-filled area: the record bytes that
# follow the word at 0x15c when it is set.
ng_tail:
        sb      $t3, 0x5e($a1)
        addiu   $t3, $t3, -4
        j       ng_cave_return
        sb      $t3, 0x38($a1)

        .section .ng_intro, "ax"
# 40 bytes at 0x8001e164, over the stock intro-armour code; $t2 holds
# 0x800e0000 there. The first byte is the owned armour code c: byte 0x5e
# gets c, or c + 8 into 0x5f and 4 into 0x5e when the stage flag is 4.
ng_intro:
        ori     $t3, $zero, 0           # +0 owned: armour code
        lw      $t4, 0x3130($t2)
        sb      $t3, 0x5e($a1)
        addiu   $t4, $t4, -4
        bne     $t4, $zero, 2f
        addiu   $t4, $t3, 8
        sb      $t4, 0x5f($a1)
        ori     $t4, $zero, 4
        sb      $t4, 0x5e($a1)
2:      nop
