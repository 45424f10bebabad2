/* cdrom.cpp: CD-ROM controller.
** This first form has no drive model: no event is ever pending.
*/
#include "devices/cdrom.h"

uint32_t cdrom_cycles_to_irq(uint32_t irq_mask)
{
    return 0xFFFFFFFFu;
}

void cdrom_advance(uint32_t n)
{
}

void cdrom_notify_game_started(void)
{
}

uint32_t cdrom_read(uint32_t address)
{
    return 0;
}

void cdrom_write(uint32_t address, uint32_t value)
{
}
