/* vblank_hooks.h: the GPU's vblank step as the scheduled vblank event and the
** interrupt check call it (gpu_vblank_tick, gpu_vblank_flush_present,
** gpu_vblank_clear_deferred_present); declared with the GPU's interface. */
#ifndef KORVANE_GPU_VBLANK_HOOKS_H
#define KORVANE_GPU_VBLANK_HOOKS_H

#include "gpu/gpu.h"

#endif
