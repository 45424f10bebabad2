/* dma.h: the DMA controller. */
#ifndef KORVANE_CORE_DMA_H
#define KORVANE_CORE_DMA_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

uint32_t dma_cycles_to_internal_event(void);
uint32_t dma_cycles_to_deliverable_irq(uint32_t irq_mask);
void dma_advance(uint32_t n);

#ifdef __cplusplus
}
#endif

#endif
