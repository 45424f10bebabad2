/* spu_dma_hooks.h: what DMA channel 4 asks of the SPU: one sound-RAM word at
** a time (spu_dma_read, spu_dma_write) and the audio trace events 8 and 0xB
** for each block. */
#ifndef KORVANE_DEVICES_SPU_DMA_HOOKS_H
#define KORVANE_DEVICES_SPU_DMA_HOOKS_H

#include "devices/audio_trace.h"
#include "devices/spu.h"

#endif
