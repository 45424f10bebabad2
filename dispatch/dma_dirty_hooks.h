/* dma_dirty_hooks.h: what DMA into RAM tells the code-change tracking and
** the overlay capture. */
#ifndef KORVANE_DISPATCH_DMA_DIRTY_HOOKS_H
#define KORVANE_DISPATCH_DMA_DIRTY_HOOKS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void dirty_ram_mark_executable_range(uint32_t address, uint32_t length_bytes);
void overlay_capture_before_dma(uint32_t address, uint32_t length_bytes);
void overlay_capture_on_dma(uint32_t address, uint32_t length_bytes, const uint8_t *bytes);

#ifdef __cplusplus
}
#endif

#endif
