/* Places the tweaks-hooks voice slots at the guest addresses they are
** installed at. */
SECTIONS
{
    .voice_title        0x8007647c : { *(.voice_title) }
    .voice_boss_warning 0x80076494 : { *(.voice_boss_warning) }
    /DISCARD/ : { *(.reginfo) *(.MIPS.abiflags) *(.pdr) *(.gnu.attributes) }
}
