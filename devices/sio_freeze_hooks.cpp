/* sio_freeze_hooks.cpp: controller-port diagnostics for the freeze dump.
** Nothing is plugged into the port until the controller port arrives, so
** every value is idle. */
#include "devices/sio_freeze_hooks.h"

void sio_get_freeze_diag(int *irq_pending, int32_t *countdown, uint16_t *stat, uint16_t *ctrl, int *card_busy)
{
    if (irq_pending)
        *irq_pending = 0;
    if (countdown)
        *countdown = 0;
    if (stat)
        *stat = 0;
    if (ctrl)
        *ctrl = 0;
    if (card_busy)
        *card_busy = 0;
}

uint32_t sio_get_tx_writes(void)
{
    return 0;
}

uint32_t sio_get_mc_max_state(void)
{
    return 0;
}
