/* vblank_hooks.cpp: the GPU's per-vblank step. The display side is not built
** yet, so the step only raises interrupt 0 again, as the full step does
** before it calls the host's frame step; presents are never deferred. */
#include "gpu/vblank_hooks.h"
#include "core/interrupts.h"

void gpu_vblank_tick(void)
{
    psx_irq_raise(0, 0);
}

void gpu_vblank_flush_present(void)
{
}

void gpu_vblank_clear_deferred_present(void)
{
}
