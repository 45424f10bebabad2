/* dma_dirty_hooks.cpp: code-change tracking for DMA stores. This first form
** keeps no dirty map, so nothing is marked. */
#include "dispatch/dma_dirty_hooks.h"

void dirty_ram_mark_executable_range(uint32_t address, uint32_t length_bytes)
{
}
