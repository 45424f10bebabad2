/* netplay_pad_first_form.cpp: the pad hand-over while no netplay transport
** is built in: player 1 is the local input and a sample goes nowhere. */
#include "state/netplay_pad.h"

int psx_netplay_input_player(void)
{
    return 0;
}

void psx_netplay_normalize_pad(struct PsxNetPad *pad)
{
    (void)pad;
}

void psx_netplay_pad_trace_dev(int player, const struct PsxNetPad *pad)
{
    (void)player;
    (void)pad;
}

void psx_netplay_stage_local(const struct PsxNetPad *pad)
{
    (void)pad;
}
