/* cycles.cpp: the guest cycle counter and the device service.
** Owns: psx_cycle_count, the service point, the synced cycle, the replay
** window, conservative stepping, and the boot and post-load resets.
** Leaves to others: the charging helpers (dispatch/guest_interface.h), each
** device's own events (their modules), the idle skip (core/idle_skip.cpp).
** Every I/O access brings the devices up to date, so a game polling a status
** register runs the service thousands of times a frame: the real devices are
** called directly, and while the drive, DMA and the serial port are idle a
** step asks only the three sources time moves (three_idle).
**
** Invariants:
**  (1) s_devices_synced_cycle <= psx_cycle_count outside a replay window.
**  (2) Every service loop iteration advances at least one cycle.
**  (3) psx_next_service_cycle is at most PSX_SERVICE_MAX_GAP past the count
**      that set it.
**  (4) s_quiet_until, when nonzero, is the cycle of the nearest event of the
**      devices as they stand, found by a service that ended with the three
**      idle; every change to a device's state or schedule outside the
**      service forgets it (psx_devices_quiet_forget).
*/
#include "core/cycles_internal.h"
#include "core/interrupts.h"
#include "core/timers.h"
#include "core/dma.h"
#include "core/dma_bus_hooks.h"
#include "devices/cdrom.h"
#include "devices/sio.h"
#include "debug/hooks.h"
#include "dispatch/interpreter_hooks.h"

#include <stdlib.h>

uint64_t psx_cycle_count;
uint64_t psx_next_service_cycle;
int psx_in_device_service;
int g_event_step_conservative;
uint64_t g_psx_cycle_fast_limit;

uint32_t g_psx_cyc_batch;
uint32_t g_psx_cyc_batch_limit;
int g_psx_cyc_bb_defer;
uint32_t *g_psx_cyc_local_acc;

static uint64_t s_devices_synced_cycle;
static uint64_t s_quiet_until; /* keeps (4) */
static int s_cycle_replay_active;
static uint64_t s_cycle_replay_live;
static uint64_t s_next_watchdog;
static uint64_t s_next_pc_sample;
static uint64_t s_service_calls;

int g_plp_cycle_diag;
uint64_t g_plp_svc_calls;
uint64_t g_plp_adv_calls;
uint64_t g_plp_adv_sum;
uint32_t g_plp_adv_max_chunk;

static const PsxDeviceClockTable k_real_devices = {
    interrupts_cycles_to_vblank,
    interrupts_advance_cycles,
    timers_cycles_to_irq,
    timers_advance,
    cdrom_cycles_to_irq,
    cdrom_advance,
    dma_cycles_to_internal_event,
    dma_cycles_to_deliverable_irq,
    dma_advance,
    sio_cycles_to_irq,
    sio_advance,
    psx_spu_sample_event_cycles_to_next,
    psx_spu_sample_event_service,
    interrupts_service_scheduled_events,
};

static const PsxDeviceClockTable *s_dev = &k_real_devices;

void psx_devices_set_clock_table(const PsxDeviceClockTable *table)
{
    s_dev = table ? table : &k_real_devices;
    s_quiet_until = 0;
}

void psx_devices_quiet_forget(void)
{
    s_quiet_until = 0;
}

const PsxDeviceClockTable *psx_device_clocks(void)
{
    return s_dev;
}

static inline uint32_t min_u32(uint32_t a, uint32_t b)
{
    return a < b ? a : b;
}

/* ---- Device calls --------------------------------------------------------
** Each helper below calls the real device directly when `real` is set, so
** the service built for the real devices inlines them, and through the
** installed table otherwise. Both builds run the same steps. */

#define KV_INLINE static inline __attribute__((always_inline))

KV_INLINE uint32_t dev_vblank_distance(int real)
{
    return real ? interrupts_cycles_to_vblank() : s_dev->vblank_distance();
}

KV_INLINE uint32_t dev_nearest_event(int real)
{
    uint32_t d;
    if (real) {
        d = interrupts_cycles_to_vblank();
        d = min_u32(d, timers_cycles_to_irq(PSX_NO_EVENT));
        d = min_u32(d, cdrom_cycles_to_irq(PSX_NO_EVENT));
        d = min_u32(d, dma_cycles_to_internal_event());
        d = min_u32(d, sio_cycles_to_irq(PSX_NO_EVENT));
        d = min_u32(d, psx_spu_sample_event_cycles_to_next());
    } else {
        d = s_dev->vblank_distance();
        d = min_u32(d, s_dev->timers_distance(PSX_NO_EVENT));
        d = min_u32(d, s_dev->cdrom_distance(PSX_NO_EVENT));
        d = min_u32(d, s_dev->dma_internal_distance());
        d = min_u32(d, s_dev->sio_distance(PSX_NO_EVENT));
        d = min_u32(d, s_dev->spu_tick_distance());
    }
    return d == 0 ? 1 : d;
}

/* Count first, then every device in a fixed order (sio, cdrom, dma, timers,
** vblank), then the SPU tick that may have fallen due. */
KV_INLINE void dev_advance_all(int real, uint32_t k)
{
    psx_cycle_count += k;
    if (real) {
        sio_advance(k);
        cdrom_advance(k);
        dma_advance(k);
        timers_advance(k);
        interrupts_advance_cycles(k);
        psx_spu_sample_event_service();
    } else {
        s_dev->sio_advance(k);
        s_dev->cdrom_advance(k);
        s_dev->dma_advance(k);
        s_dev->timers_advance(k);
        s_dev->vblank_advance(k);
        s_dev->spu_tick_service();
    }
}

KV_INLINE void dev_scheduled_events(int real)
{
    if (real)
        interrupts_service_scheduled_events();
    else
        s_dev->service_scheduled_events();
}

uint32_t psx_devices_nearest_event(void)
{
    return s_dev == &k_real_devices ? dev_nearest_event(1) : dev_nearest_event(0);
}

static void advance_all(uint32_t k)
{
    if (s_dev == &k_real_devices)
        dev_advance_all(1, k);
    else
        dev_advance_all(0, k);
}

static void scheduled_events(void)
{
    dev_scheduled_events(s_dev == &k_real_devices);
}

/* The drive, DMA and the serial port all idle: their distances are none and
** advancing them does nothing but count the port's call and reset DMA's
** current-channel mark, so the nearest event is the vblank's, a root
** counter's fire or the SPU tick's. That is the state a game polling a
** status register spends its frames in; the steps below then ask only those
** three, and skip the drive. */
KV_INLINE int three_idle(void)
{
    return cdrom_clock_is_idle() && dma_time_is_idle() && sio_time_is_idle();
}

/* spu_tick is the SPU tick's distance: asked once per step, as the tick
** falls on fixed cycles and nothing in an idle step can arm or disarm it. */
KV_INLINE uint32_t idle_nearest_event(uint32_t spu_tick)
{
    uint32_t d = interrupts_cycles_to_vblank();
    d = min_u32(d, timers_cycles_to_irq(PSX_NO_EVENT));
    d = min_u32(d, spu_tick);
    return d == 0 ? 1 : d;
}

/* dev_advance_all(1, k) while three_idle() holds and no event falls in k. */
KV_INLINE void idle_advance_all(uint32_t k)
{
    psx_cycle_count += k;
    sio_advance(k);
    dma_advance(k);
    timers_advance(k);
    interrupts_advance_cycles(k);
    psx_spu_sample_event_service();
}

/* Step 3 of the service: the devices from the synced cycle to target in
** chunks that end exactly at their events; then the next service point.
** A chunk that reaches no event leaves the three idle devices idle: nothing
** it runs can start them. */
KV_INLINE void service_steps(int real, uint64_t target)
{
    int idle = 0;
    uint32_t spu_tick = PSX_NO_EVENT;
    if (s_devices_synced_cycle < target) {
        psx_cycle_count = s_devices_synced_cycle;
        dev_scheduled_events(real);
        while (psx_cycle_count < target) {
            idle = real && three_idle();
            if (idle)
                spu_tick = psx_spu_sample_event_cycles_to_next();
            uint32_t d = idle ? idle_nearest_event(spu_tick) : dev_nearest_event(real);
            uint32_t r = (uint32_t)(target - psx_cycle_count);
            if (r == 0)
                r = 1;
            uint32_t s = min_u32(d, r);
            if (s >= 2 && r >= d) {
                /* The event's own cycle is a step of its own; the idle
                ** devices reach it in one step. */
                if (idle)
                    idle_advance_all(s - 1);
                else
                    dev_advance_all(real, s - 1);
                dev_advance_all(real, 1);
                idle = 0;
            } else if (idle && s < d) {
                idle_advance_all(s);
                if (spu_tick != PSX_NO_EVENT)
                    spu_tick -= s; /* short of the tick: s < d */
            } else {
                dev_advance_all(real, s);
                idle = 0;
            }
            dev_scheduled_events(real);
        }
        s_devices_synced_cycle = target;
    }
    /* After an idle step the three stay idle and the tick stands where it
    ** did, s cycles nearer; anything else asks every device again. */
    uint32_t d = idle ? idle_nearest_event(spu_tick) : dev_nearest_event(real);
    psx_next_service_cycle = psx_cycle_count + min_u32(d, PSX_SERVICE_MAX_GAP);
    if (real) /* the distances count from where the devices stand */
        s_quiet_until = idle && d > 1 ? s_devices_synced_cycle + d : 0;
}

/* A step to target that falls short of s_quiet_until with the three still
** idle: service_steps(1, target) would take one idle step, reaching no
** vblank, counter fire or tick, and find those three as many cycles nearer.
** The same advance runs here without asking them: after the scheduled
** events note the port's progress, all the idle step changes is the
** devices' time, the port's advance count and DMA's current-channel mark.
** The tick's own diagnostic counters count only the services that ask. */
KV_INLINE int quiet_step(uint64_t target)
{
    uint64_t from = s_devices_synced_cycle;
    if (!(from < target && target < s_quiet_until) || g_ls_replay_active || !three_idle())
        return 0;
    uint32_t k = (uint32_t)(target - from);
    psx_cycle_count = from;
    interrupts_service_scheduled_events();
    psx_cycle_count = target;
    sio_advance(k);
    g_dma_cur_ch = -1; /* what dma_advance does on an idle controller */
    timers_advance(k);
    interrupts_advance_quiet(k);
    s_devices_synced_cycle = target;
    uint64_t left = s_quiet_until - target;
    psx_next_service_cycle = target + (left < PSX_SERVICE_MAX_GAP ? left : PSX_SERVICE_MAX_GAP);
    return 1;
}

static void set_next_service_point(void)
{
    psx_next_service_cycle = psx_cycle_count + min_u32(psx_devices_nearest_event(), PSX_SERVICE_MAX_GAP);
}

void psx_devices_service_to_now(void)
{
    if (psx_in_device_service)
        return;
    s_service_calls++;
    if (g_plp_cycle_diag)
        g_plp_svc_calls++;

    uint64_t target = psx_cycle_count;
    g_psx_cycle_fast_limit = 0;
    psx_in_device_service = 1;

    if (s_dev != &k_real_devices)
        service_steps(0, target);
    else if (!quiet_step(target))
        service_steps(1, target);
    psx_in_device_service = 0;

    if (target >= s_next_watchdog) {
        s_next_watchdog = target + 65536;
        starvation_watchdog_check();
    }
    if (target >= s_next_pc_sample) {
        s_next_pc_sample = target + 1048576;
        starvation_ring_pc_sample();
    }
}

void psx_devices_mmio_sync(void)
{
    psx_cyc_batch_flush();
    if (psx_cycle_count != s_devices_synced_cycle) {
        if (!psx_in_device_service)
            psx_devices_service_to_now();
        return;
    }
    s_quiet_until = 0;
    set_next_service_point();
}

void psx_devices_event_changed(void)
{
    s_quiet_until = 0;
    if (psx_in_device_service)
        return; /* the running service sets the point when it ends */
    /* Distances count from where the devices stand. */
    uint64_t at = s_devices_synced_cycle + min_u32(psx_devices_nearest_event(), PSX_SERVICE_MAX_GAP);
    if (at < psx_next_service_cycle)
        psx_next_service_cycle = at;
}

void psx_advance_cycles_slow(uint32_t n)
{
    if (g_ls_replay_active) {
        if (s_cycle_replay_active)
            psx_cycle_count += n;
        return;
    }
    if (n == 0)
        return;
    if (g_event_step_conservative) {
        scheduled_events();
        for (;;) {
            while (g_event_step_conservative && n != 1) {
                advance_all(1);
                n -= 1;
                scheduled_events();
            }
            if (g_event_step_conservative)
                break;
            /* Stepping was switched off meanwhile: jump to the vblank at once. */
            uint32_t v = dev_vblank_distance(s_dev == &k_real_devices);
            if (v != 0 && v < n) {
                advance_all(v);
                scheduled_events();
                n -= v;
                continue;
            }
            break;
        }
        advance_all(n);
        scheduled_events();
        psx_next_service_cycle = 0;
        s_devices_synced_cycle = psx_cycle_count;
        return;
    }
    psx_cycle_count += n;
    if (!psx_in_device_service && psx_cycle_count >= psx_next_service_cycle)
        psx_devices_service_to_now();
}

uint64_t psx_get_cycle_count(void)
{
    uint64_t c = psx_cycle_count + g_psx_cyc_batch;
    if (g_psx_cyc_local_acc)
        c += *g_psx_cyc_local_acc;
    return c;
}

uint64_t psx_devices_synced_cycle(void)
{
    return s_devices_synced_cycle;
}

uint64_t psx_devices_next_event_at(void)
{
    return s_devices_synced_cycle + psx_devices_nearest_event();
}

uint64_t psx_devices_service_calls(void)
{
    return s_service_calls;
}

int psx_cycle_replay_begin(uint64_t count)
{
    if (!g_ls_replay_active || s_cycle_replay_active)
        return 0;
    s_cycle_replay_live = psx_cycle_count;
    psx_cycle_count = count;
    s_cycle_replay_active = 1;
    return 1;
}

uint64_t psx_cycle_replay_end(void)
{
    uint64_t now = psx_cycle_count;
    if (s_cycle_replay_active) {
        s_cycle_replay_active = 0;
        psx_cycle_count = s_cycle_replay_live;
    }
    return now;
}

void psx_event_step_conservative_env_init(void)
{
    const char *v = getenv("PSX_EVENT_STEP_CONSERVATIVE");
    g_event_step_conservative = (v && v[0] == '1') ? 1 : 0;
}

static void reset_charging_state(void)
{
    if (g_psx_cyc_local_acc)
        *g_psx_cyc_local_acc = 0;
    g_psx_cyc_local_acc = NULL;
    g_psx_cyc_batch = 0;
    g_psx_cyc_batch_limit = 0;
    g_psx_cyc_bb_defer = 0;
}

void psx_charge_flat_cycles(uint32_t cycles)
{
    psx_cyc_batch_flush();
    if (g_ls_replay_active || g_event_step_conservative) {
        psx_advance_cycles_slow(cycles);
        return;
    }
    psx_cycle_count += cycles;
    if (!psx_in_device_service)
        psx_service_if_due();
}

void psx_cycles_reset_for_boot(void)
{
    reset_charging_state();
    psx_cycle_count = 0;
    s_devices_synced_cycle = 0;
    s_quiet_until = 0;
    psx_next_service_cycle = 0;
    psx_in_device_service = 0;
    g_psx_cycle_fast_limit = 0;
    s_next_watchdog = 0;
    s_next_pc_sample = 0;
}

void psx_cycles_resync_after_restore(CPUState *cpu)
{
    reset_charging_state();
    psx_next_service_cycle = 0; /* the next charge services */
    psx_in_device_service = 0;
    s_devices_synced_cycle = psx_cycle_count;
    s_quiet_until = 0;
    psx_idle_forget_candidate(psx_cycle_count);
    if (cpu) {
        for (int i = 0; i <= 32; i++)
            cpu->load_delay[i] = 0;
        cpu->stall_reg = 0;
        cpu->prev_load_reg = (uint8_t)PSX_NO_REG;
        cpu->pending_load_reg = (uint8_t)PSX_NO_REG;
        cpu->pending_load_delay = 0;
        cpu->muldiv_ready_cycle = psx_cycle_count;
        cpu->gte_ready_cycle = psx_cycle_count;
    }
    dirty_ram_ld_delay_discard();
    dirty_ram_irq_ambient_resync_after_restore();
}

void psx_cycles_watchdog_fire(void)
{
    starvation_watchdog_check();
}

void psx_cycles_pc_sample_fire(void)
{
    starvation_ring_pc_sample();
}
