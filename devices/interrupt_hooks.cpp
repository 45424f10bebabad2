/* interrupt_hooks.cpp: controller-port and SPU state the interrupt unit
** reads. The port never makes progress and the SPU interrupt is never
** enabled until those devices are built. */
#include "devices/interrupt_hooks.h"

int32_t sio_get_seq(void)
{
    return 0;
}

int sio_card_protocol_active(void)
{
    return 0;
}

void sio_marn_card_unstick_pump(void)
{
}

uint32_t spu_ctrl_read(void)
{
    return 0;
}
