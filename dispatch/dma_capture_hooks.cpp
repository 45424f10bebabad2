/* dma_capture_hooks.cpp: overlay capture around CD-ROM DMA. This first form
** has capture disabled, so neither call does anything. */
#include "dispatch/dma_dirty_hooks.h"

void overlay_capture_before_dma(uint32_t address, uint32_t length_bytes)
{
}

void overlay_capture_on_dma(uint32_t address, uint32_t length_bytes, const uint8_t *bytes)
{
}
