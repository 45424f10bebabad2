/* sio_vblank_hooks.cpp: the port's present hold while the memory-card
** protocol is not modelled: no transfer can stall, so no present is held.
** The controller-port module replaces this file. */
#include "devices/sio_vblank_hooks.h"

int sio_hold_present_for_card(void)
{
    return 0;
}
