/* interrupt_hooks.cpp: controller-port state the interrupt unit reads. The
** port never makes progress until that device is built; the SPU side
** (spu_ctrl_read) lives with the SPU. */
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
