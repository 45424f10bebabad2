# translated_call_fn.S: a guest function that the test also provides as
# translated host code. The guest form counts its runs at 0x80180014; the
# translated form counts at 0x80180010. Its last word is a NOP that the guest
# overwrites with ADD $0, $0, $0: the same effect, different bytes.
    .set noreorder
    .text
    .globl marked_fn
    .globl marked_fn_tail
    .globl marked_fn_end
marked_fn:
    lui     $t0, 0x8018
    lw      $t1, 0x14($t0)
    nop
    addiu   $t1, $t1, 1
    sw      $t1, 0x14($t0)
    jr      $ra
marked_fn_tail:
    nop
marked_fn_end:
