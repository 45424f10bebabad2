/* timers.cpp: the three root counters.
** This first form has no counter running, so it never has an event.
*/
#include "core/timers.h"
#include "core/cycles.h"

uint32_t timers_cycles_to_irq(uint32_t irq_mask)
{
    return PSX_NO_EVENT;
}

void timers_advance(uint32_t n)
{
}

uint32_t timers_read(uint32_t address)
{
    return 0;
}

void timers_write(uint32_t address, uint32_t value)
{
}
