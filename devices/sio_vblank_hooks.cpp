/* sio_vblank_hooks.cpp: the port's vblank services while the memory-card
** protocol is not modelled: no transfer can stall, so nothing is re-pulsed
** and no present is held. The controller-port module replaces this file. */
#include "devices/sio_vblank_hooks.h"

void sio_marn_card_unstick_pump(void)
{
}

int sio_hold_present_for_card(void)
{
    return 0;
}
