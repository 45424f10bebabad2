/* gpu_vblank.cpp: the GPU's per-vblank step and the host present callback.
** Owns: the registered host frame step, the count of deferred presents and
** the flush guard.
** The vblank schedule itself (every vblank_cycles guest cycles) belongs to
** the scheduled-event service, which calls gpu_vblank_tick. The host frame
** step runs inside the vblank step, on the emulation thread, so the guest is
** stopped while the host presents; only while netplay is active would it be
** deferred to the next interrupt check.
*/
#include "gpu/gpu.h"
#include "gpu/gpu_internal.h"

#include "core/exceptions.h"
#include "core/interrupts.h"
#include "devices/interrupt_hooks.h"
#include "devices/sio_vblank_hooks.h"
#include "enhance/gpu_ws_hooks.h"
#include "mods/vblank_hooks.h"
#include "state/hooks.h"
#include "state/netplay_present_hooks.h"

static struct {
    GpuVblankCallback vblank_callback; /* host frame step, none at start */
    int present_pending;               /* deferred presents */
    int flushing_present;              /* re-entrancy guard */
} s_vbl;

void gpu_set_vblank_callback(GpuVblankCallback callback)
{
    s_vbl.vblank_callback = callback;
}

void gpu_vblank_tick(void)
{
    const int32_t old_lcf = g_gpu.lcf;
    g_gpu.lcf = !old_lcf;
    if (g_gpu.vertical_interlace)
        g_gpu.interlace_field = old_lcf;
    gp0_trace_vblank();
    split_trace_vblank();
    gpu_display_reset_run();
    mod_runtime_on_vblank();
    sio_card_unstick_pump();
    psx_irq_raise(0);
    if (!s_vbl.vblank_callback)
        return;
    if (psx_netplay_active()) {
        if (s_vbl.present_pending <= 0)
            s_vbl.present_pending = 1;
        return;
    }
    s_vbl.vblank_callback();
}

/* Guest code positions where the game must not be interrupted by a present. */
static const uint32_t k_unsafe_present_pcs[] = {0x8006CD54u, 0x800768C8u};

/* The interrupted position: compiled resume PC, else the last interrupt
** check, else the netplay hook's basic block; 1 when it is listed unsafe. */
static int at_unsafe_present_pc(void)
{
    uint32_t pc = psx_compiled_irq_resume_pc();
    if (!pc)
        pc = psx_last_irq_check_pc();
    if (!pc)
        pc = psx_netplay_rb_sticky_bb_pc();
    for (uint32_t unsafe : k_unsafe_present_pcs)
        if (pc && pc == unsafe)
            return 1;
    return 0;
}

void gpu_vblank_flush_present(void)
{
    if (s_vbl.flushing_present || s_vbl.present_pending <= 0 || psx_get_in_exception())
        return;
    if (psx_netplay_active() && sio_hold_present_for_card())
        return;
    if (psx_netplay_active() && at_unsafe_present_pc())
        return;
    s_vbl.flushing_present = 1;
    while (s_vbl.vblank_callback && s_vbl.present_pending >= 1) {
        s_vbl.present_pending--;
        s_vbl.vblank_callback();
    }
    if (!s_vbl.vblank_callback && s_vbl.present_pending > 0)
        s_vbl.present_pending = 0;
    s_vbl.flushing_present = 0;
}

int gpu_vblank_arm_deferred_present(void)
{
    const int old = s_vbl.present_pending;
    if (old <= 0)
        s_vbl.present_pending = 1;
    return old;
}

int gpu_vblank_present_pending(void)
{
    return s_vbl.present_pending > 0;
}

void gpu_vblank_clear_deferred_present(void)
{
    s_vbl.present_pending = 0;
    s_vbl.flushing_present = 0;
}

void gpu_vblank_release_present_flush_guard(void)
{
    s_vbl.flushing_present = 0;
}
