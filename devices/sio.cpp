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

uint32_t sio_read(uint32_t address)
{
    return 0;
}

void sio_write(uint32_t address, uint32_t value)
{
}

void sio_tick(int n)
{
}

int sio_card_should_hold_imask_bit7(void)
{
    return 0;
}

void sio_card_handoff_on_imask(uint32_t old_mask, uint32_t new_mask)
{
}
