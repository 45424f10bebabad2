/* vsync_query_first_form.cpp: the VSync-query shortcut as the game
** dispatcher sees it, before it is configured: it declines every call. */
#include "dispatch/bios_registry_hooks.h"

int psx_vsync_query_hle_try(CPUState *cpu, uint32_t pc)
{
    return 0;
}
