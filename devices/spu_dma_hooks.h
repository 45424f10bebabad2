/* spu_dma_hooks.h: what DMA channel 4 asks of the SPU. */
#ifndef KORVANE_DEVICES_SPU_DMA_HOOKS_H
#define KORVANE_DEVICES_SPU_DMA_HOOKS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

uint32_t spu_dma_read(void);          /* next word of sound RAM at the transfer address */
void spu_dma_write(uint32_t word);    /* stores one word there */
/* Audio diagnostics; types 8 and 0xB are SPU DMA from and to RAM. */
void audio_trace_event(uint32_t type, uint32_t value, uint32_t extra);

#ifdef __cplusplus
}
#endif

#endif
