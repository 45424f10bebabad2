/* bios_tier_hooks.cpp: the high-level BIOS tier's configuration and the
** VSync-query shortcut as BIOS activation and the game dispatcher see them.
** Neither is configured yet: the tier stays off and the shortcut declines. */
#include "dispatch/bios_registry_hooks.h"

void psx_bios_hle_configure(int call_hle, int boot_skip)
{
}

int psx_bios_hle_boot_turbo_active(void)
{
    return 0;
}

int psx_vsync_query_hle_try(CPUState *cpu, uint32_t pc)
{
    return 0;
}
