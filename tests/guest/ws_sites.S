# ws_sites.S: guest code at addresses the widescreen tests configure as
# sites: an SLTI of x = 370 against the screen width 320, a function whose
# SLTIU and SLTI compare x = -40 with the screen width and height (what the
# automatic cull recognises), an ADDIU that loads the half-angle 512, and an
# SH that stores a backdrop x of 0. main leaves the results in g_ws_out.
    .set    noreorder
    .text
    .globl  main
main:
    addiu   $sp, $sp, -8
    sw      $ra, 4($sp)
    li      $t1, 370
    .globl  ws_slti_site
ws_slti_site:
    slti    $s0, $t1, 320
    jal     ws_on_screen
    li      $a0, -40
    move    $s1, $v0
    .globl  ws_angle_site
ws_angle_site:
    addiu   $t0, $zero, 512
    la      $t2, g_ws_out
    sw      $s0, 0($t2)
    sw      $s1, 4($t2)
    sw      $t0, 8($t2)
    li      $t4, 0
    .globl  ws_backdrop_site
ws_backdrop_site:
    sh      $t4, 12($t2)
    lw      $ra, 4($sp)
    addiu   $sp, $sp, 8
    jr      $ra
    move    $v0, $zero

# 1 when x (a0) is left of the screen's right edge, compared unsigned as the
# game does; the height test beside it marks the function as a screen cull.
ws_on_screen:
    .globl  ws_auto_site
ws_auto_site:
    sltiu   $v0, $a0, 320
    jr      $ra
    slti    $t3, $a0, 224

    .data
    .globl  g_ws_out
g_ws_out:
    .word   0, 0, 0, 0x1234
