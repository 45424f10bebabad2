/* dma_trace_hooks.h: the device event ring as DMA writes it. */
#ifndef KORVANE_DEBUG_DMA_TRACE_HOOKS_H
#define KORVANE_DEBUG_DMA_TRACE_HOOKS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void event_ring_record_aux(uint32_t kind, uint32_t detail, uint32_t value);

#ifdef __cplusplus
}
#endif

#endif
