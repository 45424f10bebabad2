/* vblank_hooks.cpp: the mod runtime's vblank entry while no mod plan can be
** committed: there are no activation plugins to call. The mod runtime
** replaces this file. */
#include "mods/vblank_hooks.h"

void mod_runtime_on_vblank(void)
{
}
