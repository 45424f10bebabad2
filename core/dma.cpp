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

uint32_t dma_read(uint32_t address)
{
    return 0;
}

void dma_write(uint32_t address, uint32_t value)
{
}

void dma_write_masked(uint32_t address, uint32_t value, uint32_t lane_mask)
{
}
