/* Places the new-game code at the guest addresses it is installed at. */
SECTIONS
{
    .ng_intro 0x8001e164 : { *(.ng_intro) }
    .ng_hook  0x8001e1b4 : { *(.ng_hook) }
    .ng_cave  0x800769e0 : { *(.ng_cave) }
    .ng_tail  0x8007a1c8 : { *(.ng_tail) }
    /DISCARD/ : { *(.reginfo) *(.MIPS.abiflags) *(.pdr) *(.gnu.attributes) }
}
