/* dma_trace_hooks.cpp: the device event ring. This first form keeps no ring. */
#include "debug/dma_trace_hooks.h"

void event_ring_record_aux(uint32_t kind, uint32_t detail, uint32_t value)
{
}
