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

uint32_t dma_read(uint32_t address);
void dma_write(uint32_t address, uint32_t value);
void dma_write_masked(uint32_t address, uint32_t value, uint32_t lane_mask);

#ifdef __cplusplus
}
#endif

#endif
