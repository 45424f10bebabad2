/* Places the mach-dash block at the guest address it is installed at. */
SECTIONS
{
    .mach_block 0x8007a800 : { *(.mach_block) }
    /DISCARD/ : { *(.reginfo) *(.MIPS.abiflags) *(.pdr) *(.gnu.attributes) }
}
