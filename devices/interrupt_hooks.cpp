/* interrupt_hooks.cpp: SPU state the interrupt unit reads. The SPU interrupt
** is never enabled until that device is built. */
#include "devices/interrupt_hooks.h"

uint32_t spu_ctrl_read(void)
{
    return 0;
}
