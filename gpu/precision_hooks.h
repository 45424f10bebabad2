/* precision_hooks.h: the precision-geometry lookups the GPU makes for each
** triangle vertex (sub-pixel positions and projection depths). */
#ifndef KORVANE_GPU_PRECISION_HOOKS_H
#define KORVANE_GPU_PRECISION_HOOKS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

int gte_geometry_correction_enabled(void);
/* 1 with the 16.16 position and depth the word at `address` was stored with. */
int gte_precision_load_word(uint32_t address, uint32_t word, int32_t *x, int32_t *y,
                            uint16_t *depth);
/* 0 native, 1 geometry-correction table, 2 tracked shadow; X, Y in 16.16. */
int pgxp_get_precise_vertex(uint32_t address, uint32_t word, int32_t sx, int32_t sy, int32_t *x,
                            int32_t *y, uint16_t *depth);
void pgxp_set_enabled(int on);
/* Start-up's switches: the precise-geometry cache, tracking through CPU
** operations and its match tolerance. */
void gte_geometry_correction_set(int on);
void pgxp_set_cpu_mode(int on);
void pgxp_set_tolerance(float tolerance);

#ifdef __cplusplus
}
#endif

#endif
