/* memory_dma_hooks.h: what DMA asks of the memory bus beyond the accessors. */
#ifndef KORVANE_CORE_MEMORY_DMA_HOOKS_H
#define KORVANE_CORE_MEMORY_DMA_HOOKS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

extern uint64_t g_io_openbus_reads;   /* I/O reads that hit no register */
extern uint64_t g_io_openbus_writes;  /* I/O stores that hit no register */

/* The word in the GPU-DMA mod window, or address & 0x1FFFFC in RAM. */
uint32_t psx_mod_gpu_dma_resolve_address(uint32_t address);

#ifdef __cplusplus
}
#endif

#endif
