/* Places the general-foundations soul blocks at the guest addresses they
** are installed at. */
SECTIONS
{
    .souls_first  0x80076ac0 : { *(.souls_first) }
    .souls_second 0x80076acc : { *(.souls_second) }
    .souls_disc   0x80076ad8 : { *(.souls_disc) }
    /DISCARD/ : { *(.reginfo) *(.MIPS.abiflags) *(.pdr) *(.gnu.attributes) }
}
