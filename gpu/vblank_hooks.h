/* vblank_hooks.h: the GPU's vblank step as the scheduled vblank event and the
** interrupt check call it. */
#ifndef KORVANE_GPU_VBLANK_HOOKS_H
#define KORVANE_GPU_VBLANK_HOOKS_H

#ifdef __cplusplus
extern "C" {
#endif

void gpu_vblank_tick(void);
void gpu_vblank_flush_present(void);
void gpu_vblank_clear_deferred_present(void);

#ifdef __cplusplus
}
#endif

#endif
