/* Places the player-standalone sidearm cave at the guest address it is
** installed at. */
SECTIONS
{
    .sidearm_cave 0x8007aca0 : { *(.sidearm_cave) }
    /DISCARD/ : { *(.reginfo) *(.MIPS.abiflags) *(.pdr) *(.gnu.attributes) }
}
