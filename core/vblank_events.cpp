/* vblank_events.cpp: the two scheduled events that belong to no device
** register: the vertical blank and the 768-cycle SPU sample tick.
** Owns: the vblank phase (cycles since the last vblank), the mid-frame audio
** pump, the sample-tick switch and its counters.
** Leaves to others: stepping time (core/cycles.cpp calls in here), the GPU's
** own vblank step (gpu_vblank_tick), the host's pump.
**
** Vblanks never fire while the guest exception handler runs; the first call
** after it returned catches up every vblank the phase covers.
*/
#include "core/interrupts_internal.h"
#include "core/cycles.h"
#include "core/timers.h"
#include "core/exception_peer_hooks.h"
#include "debug/scheduler_trace_hooks.h"
#include "devices/cdrom.h"
#include "devices/interrupt_hooks.h"
#include "devices/sio.h"
#include "gpu/vblank_hooks.h"

#include <stdlib.h>

#define SIO_HOLD_FRAMES 10u
#define SPU_IRQ_ENABLE 0x40u

uint32_t vblank_cycles = PSX_VBLANK_CYCLES_NTSC;
uint64_t g_vblank_raise_count;

static uint32_t cycles_since_vblank;
static void (*s_midframe_audio_pump)(void);
static int32_t s_sample_tick_enabled = -1;

/* Sample-tick counters, read by diagnostics only. */
uint64_t g_spu_sample_deadline_queries, g_spu_sample_enabled_queries, g_spu_sample_mode_rejects;
uint64_t g_spu_sample_pump_null_rejects, g_spu_sample_ctrl_rejects, g_spu_sample_service_checks;
uint64_t g_spu_sample_enabled_services, g_spu_sample_service_pumps, g_spu_sample_raw_boundaries;
uint64_t g_spu_sample_deferred_mismatches;
uint32_t g_spu_sample_last_query_phase, g_spu_sample_last_query_delta, g_spu_sample_last_service_phase;

void interrupts_note_sio_progress(void)
{
    int32_t seq = sio_get_seq();
    if (seq != last_sio_seq_seen) {
        last_sio_seq_seen = seq;
        last_sio_progress_cycle = psx_cycle_count;
    }
}

/* An open pad or card transaction holds the vblank for up to ten frames
** without port progress, so a transfer is not cut by the frame interrupt. */
static int vblank_held_by_port(void)
{
    if (!sio_card_protocol_active())
        return 0;
    uint64_t now = psx_cycle_count;
    uint64_t elapsed = now > last_sio_progress_cycle ? now - last_sio_progress_cycle : 0;
    return elapsed < (uint64_t)SIO_HOLD_FRAMES * vblank_cycles;
}

/* A vblank is due: the phase has run a whole period. The device service
** asks at every step and runs the catch-up only then. */
static inline int vblank_due(void)
{
    return vblank_cycles != 0 && cycles_since_vblank >= vblank_cycles;
}

void interrupts_vblank_catch_up(void)
{
    while (vblank_due()) {
        if (vblank_held_by_port())
            return;
        cycles_since_vblank -= vblank_cycles;
        dispatch_count = 0;
        event_ring_record_aux(10, 16, (uint32_t)psx_cycle_count);
        event_ring_record_aux(9, 16, (uint32_t)(psx_cycle_count + vblank_cycles));
        i_stat |= 1u;
        psx_irq_refresh_cause_ip2();
        device_trace_note(0, 0);
        g_vblank_raise_count++;
        event_ring_record(3, 0);
        gpu_vblank_tick();
        if (s_midframe_audio_pump)
            s_midframe_audio_pump();
    }
}

void interrupts_vblank_reset(void)
{
    psx_devices_quiet_forget();
    cycles_since_vblank = 0;
    g_vblank_raise_count = 0;
}

void interrupts_advance_cycles(uint32_t n)
{
    cycles_since_vblank += n;
    interrupts_note_sio_progress();
    if (!in_exception && vblank_due())
        interrupts_vblank_catch_up();
}

void interrupts_advance_quiet(uint32_t n)
{
    cycles_since_vblank += n;
}

void interrupts_service_scheduled_events(void)
{
    interrupts_note_sio_progress();
    if (!in_exception && vblank_due())
        interrupts_vblank_catch_up();
}

uint32_t interrupts_cycles_to_vblank(void)
{
    return cycles_since_vblank >= vblank_cycles ? 0 : vblank_cycles - cycles_since_vblank;
}

uint32_t interrupts_get_cycles_since_vblank(void)
{
    return cycles_since_vblank;
}

void interrupts_set_cycles_since_vblank(int32_t cycles)
{
    psx_devices_quiet_forget();
    cycles_since_vblank = (uint32_t)cycles;
}

void psx_set_midframe_audio_pump(void (*pump)(void))
{
    psx_devices_quiet_forget(); /* the sample tick needs a pump */
    s_midframe_audio_pump = pump;
}

/* PSX_SPU_SAMPLE_EVENTS: unset or empty on; "0" alone (a leading "0" with
** nothing after it) off; anything else on. */
static int sample_tick_enabled(void)
{
    if (s_sample_tick_enabled < 0) {
        const char *v = getenv("PSX_SPU_SAMPLE_EVENTS");
        s_sample_tick_enabled = (v && v[0] == '0' && v[1] == '\0') ? 0 : 1;
    }
    return s_sample_tick_enabled;
}

uint32_t psx_spu_sample_event_cycles_to_next(void)
{
    g_spu_sample_deadline_queries++;
    if (!sample_tick_enabled()) {
        g_spu_sample_mode_rejects++;
        return PSX_NO_EVENT;
    }
    if (!s_midframe_audio_pump) {
        g_spu_sample_pump_null_rejects++;
        return PSX_NO_EVENT;
    }
    if (!(spu_ctrl_read() & SPU_IRQ_ENABLE)) {
        g_spu_sample_ctrl_rejects++;
        return PSX_NO_EVENT;
    }
    g_spu_sample_enabled_queries++;
    uint32_t phase = (uint32_t)(psx_get_cycle_count() % PSX_SPU_SAMPLE_PERIOD_CYCLES);
    uint32_t delta = PSX_SPU_SAMPLE_PERIOD_CYCLES - phase;
    g_spu_sample_last_query_phase = phase;
    g_spu_sample_last_query_delta = delta;
    return delta;
}

void psx_spu_sample_event_service(void)
{
    g_spu_sample_service_checks++;
    if (!sample_tick_enabled() || !s_midframe_audio_pump)
        return;
    uint32_t phase = (uint32_t)(psx_get_cycle_count() % PSX_SPU_SAMPLE_PERIOD_CYCLES);
    g_spu_sample_last_service_phase = phase;
    if (phase == 0)
        g_spu_sample_raw_boundaries++;
    if (!(spu_ctrl_read() & SPU_IRQ_ENABLE))
        return;
    g_spu_sample_enabled_services++;
    if (phase == 0) {
        g_spu_sample_service_pumps++;
        s_midframe_audio_pump();
    }
}

static inline uint32_t min_u32(uint32_t a, uint32_t b)
{
    return a < b ? a : b;
}

uint32_t cycles_to_next_event(void)
{
    uint32_t d = PSX_NO_EVENT;
    if (i_mask & 1u)
        d = interrupts_cycles_to_vblank();
    d = min_u32(d, timers_cycles_to_irq(i_mask));
    d = min_u32(d, cdrom_cycles_to_irq(i_mask));
    d = min_u32(d, sio_cycles_to_irq(i_mask));
    d = min_u32(d, dma_cycles_to_irq(i_mask));
    return d;
}
