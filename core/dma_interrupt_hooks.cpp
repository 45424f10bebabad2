/* dma_interrupt_hooks.cpp: DMA state the interrupt unit reads. No transfer
** runs until the controller is built, so no DMA interrupt is ever due. */
#include "core/exception_peer_hooks.h"
#include "core/cycles.h"

uint32_t dma_cycles_to_irq(uint32_t irq_mask)
{
    return PSX_NO_EVENT;
}

int dma_cdrom_transfer_active(void)
{
    return 0;
}
