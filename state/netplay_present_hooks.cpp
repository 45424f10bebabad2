/* netplay_present_hooks.cpp: netplay has no transport in this system, so its
** rollback hook never holds a basic-block PC. The netplay module replaces
** this file. */
#include "state/netplay_present_hooks.h"

uint32_t psx_netplay_rb_sticky_bb_pc(void)
{
    return 0;
}
