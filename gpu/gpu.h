/* gpu.h: the GPU's ports as the bus and DMA see them. */
#ifndef KORVANE_GPU_GPU_H
#define KORVANE_GPU_GPU_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

uint32_t gpu_read_gpuread(void);
uint32_t gpu_read_gpustat(void);
void gpu_set_gp0_source(uint32_t source_address);
void gpu_write_gp0(uint32_t word);
void gpu_write_gp1(uint32_t word);

#ifdef __cplusplus
}
#endif

#endif
