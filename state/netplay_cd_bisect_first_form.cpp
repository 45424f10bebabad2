/* netplay_cd_bisect_first_form.cpp: netplay has no transport in this system,
** so CD bisect logging is never on and the simulation tick stays 0. */
#include "state/netplay_cd_bisect_hooks.h"

int psx_netplay_cd_bisect_active(void)
{
    return 0;
}

uint32_t psx_netplay_sim_tick(void)
{
    return 0;
}
