/* sio.cpp: controller and memory-card port.
** This first form has nothing plugged in: no transfer, no event.
*/
#include "devices/sio.h"

uint32_t sio_cycles_to_irq(uint32_t irq_mask)
{
    return 0xFFFFFFFFu;
}

void sio_advance(uint32_t n)
{
}
