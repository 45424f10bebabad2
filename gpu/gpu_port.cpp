/* gpu_port.cpp: GP0/GP1 ports. This first form draws nothing: GPUSTAT reports
** an idle GPU ready for commands and DMA, and words are dropped. */
#include "gpu/gpu.h"

uint32_t gpu_read_gpuread(void)
{
    return 0;
}

uint32_t gpu_read_gpustat(void)
{
    return 0x1C000000u; /* ready for a command, for VRAM-to-CPU, for DMA */
}

void gpu_set_gp0_source(uint32_t source_address)
{
}

void gpu_write_gp0(uint32_t word)
{
}

void gpu_write_gp1(uint32_t word)
{
}
