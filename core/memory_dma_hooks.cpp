/* memory_dma_hooks.cpp: the bus's open-bus counters and the GPU-DMA window
** lookup. This first form has no mod window allocated, so every list address
** is a word in RAM. */
#include "core/memory_dma_hooks.h"

uint64_t g_io_openbus_reads;
uint64_t g_io_openbus_writes;

uint32_t psx_mod_gpu_dma_resolve_address(uint32_t address)
{
    return address & 0x1FFFFCu;
}
