/* dma.cpp: the DMA controller.
** This first form runs no transfer, so it never has an event.
*/
#include "core/dma.h"
#include "core/cycles.h"

uint32_t dma_cycles_to_internal_event(void)
{
    return PSX_NO_EVENT;
}

uint32_t dma_cycles_to_deliverable_irq(uint32_t irq_mask)
{
    return PSX_NO_EVENT;
}

void dma_advance(uint32_t n)
{
}
