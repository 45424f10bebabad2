/* dma_bus_hooks.cpp: DMA attribution globals. No transfer runs until the DMA
** controller arrives, so they keep their idle values. */
#include "core/dma_bus_hooks.h"

int g_dma_exec_depth;
int g_dma_cur_ch = -1;
uint32_t g_dma_cur_madr;
uint32_t g_dma_cur_bcr;
uint32_t g_dma_initiator_pc;
