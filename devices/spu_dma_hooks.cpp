/* spu_dma_hooks.cpp: the SPU's DMA side. This first form has a silent,
** zeroed sound RAM and records no audio events. */
#include "devices/spu_dma_hooks.h"

uint32_t spu_dma_read(void)
{
    return 0;
}

void spu_dma_write(uint32_t word)
{
}

void audio_trace_event(uint32_t type, uint32_t value, uint32_t extra)
{
}
