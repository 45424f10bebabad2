/* netplay_frame_first_form.cpp: the session's frame hooks without a
** transport: no session ever runs, so there is nothing to finish, no
** catch-up budget and nothing to bind. */
#include "state/netplay_frame.h"

void psx_netplay_finish_frame(void)
{
}

int psx_netplay_catchup_budget(void)
{
    return 0;
}

void psx_netplay_catchup_consume_frame(void)
{
}

int psx_netplay_rb_tip_holding(void)
{
    return 0;
}

void psx_netplay_cold_reset(void)
{
}

void psx_netplay_bind_guest_saves(void)
{
}

void psx_netplay_bind_cpu(CPUState *cpu)
{
}
