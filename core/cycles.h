/* cycles.h: guest time and the device service.
** Guest time is one 64-bit cycle count that only guest code advances; the
** devices are stepped to it in chunks that end exactly at their events.
*/
#ifndef KORVANE_CORE_CYCLES_H
#define KORVANE_CORE_CYCLES_H

#include "dispatch/guest_interface.h"

#define PSX_CPU_HZ 33868800u
#define PSX_SERVICE_MAX_GAP 0x4000u   /* cycles between services when nothing is near */
#define PSX_NO_EVENT 0xFFFFFFFFu      /* distance: no event pending */
#define PSX_IDLE_SKIP_MAX_CYCLES 1200000u

#ifdef __cplusplus
extern "C" {
#endif

/* Every device the service steps, with its distance to the next event and
** its advance. The default table names the real devices; tests and
** benchmarks may install their own. */
typedef struct PsxDeviceClockTable {
    uint32_t (*vblank_distance)(void);
    void (*vblank_advance)(uint32_t n);
    uint32_t (*timers_distance)(uint32_t irq_mask);
    void (*timers_advance)(uint32_t n);
    uint32_t (*cdrom_distance)(uint32_t irq_mask);
    void (*cdrom_advance)(uint32_t n);
    uint32_t (*dma_internal_distance)(void);
    uint32_t (*dma_deliverable_distance)(uint32_t irq_mask);
    void (*dma_advance)(uint32_t n);
    uint32_t (*sio_distance)(uint32_t irq_mask);
    void (*sio_advance)(uint32_t n);
    uint32_t (*spu_tick_distance)(void);
    void (*spu_tick_service)(void);
    void (*service_scheduled_events)(void);
} PsxDeviceClockTable;

/* Null restores the real devices. */
void psx_devices_set_clock_table(const PsxDeviceClockTable *table);

void psx_devices_mmio_sync(void);
/* A device register write that may bring the device's next event earlier
** (every device calls it after such a write): the service point moves up to
** that event, never later than it stands. */
void psx_devices_event_changed(void);
/* Called wherever a device's state or its next event changes other than by
** the service's own steps (a register write, a device reset, a restored
** snapshot, the audio pump installed): the next service asks every device
** again instead of trusting the nearest event it last found. */
void psx_devices_quiet_forget(void);
uint64_t psx_get_cycle_count(void);
uint64_t psx_devices_synced_cycle(void);
/* The cycle of the nearest event of any device, asked of every device now:
** the devices' own cycle plus their nearest distance. */
uint64_t psx_devices_next_event_at(void);
uint64_t psx_devices_service_calls(void);

/* Cycle diagnostics of the post-load probe. While g_plp_cycle_diag is set
** the device service counts its calls into g_plp_svc_calls. The advance
** accumulators are read and cleared by the probe only: nothing in the core
** adds to them, so they stay 0. */
extern int g_plp_cycle_diag;
extern uint64_t g_plp_svc_calls;
extern uint64_t g_plp_adv_calls;
extern uint64_t g_plp_adv_sum;
extern uint32_t g_plp_adv_max_chunk;

int psx_cycle_replay_begin(uint64_t count);
uint64_t psx_cycle_replay_end(void);

void psx_event_step_conservative_env_init(void);
/* A flat cost charged as generated code charges it: the open batch flushed,
** the exact path under lockstep replay or conservative stepping, otherwise
** added with a service when due (never from inside the device service). */
void psx_charge_flat_cycles(uint32_t cycles);
void psx_cycles_reset_for_boot(void);
void psx_cycles_resync_after_restore(CPUState *cpu);

/* Idle-loop skip. */
extern int g_idle_skip_enabled;   /* -1 unset, 0 off, 1 on */
extern int g_idle_note_suppress;
extern uint32_t g_idle_skip_last_pc;
extern uint64_t g_idle_skip_count;
extern uint64_t g_idle_skip_cycles;
extern uint32_t g_idle_skip_last_quantum;
extern uint64_t g_psx_cycle_fast_limit;

int psx_idle_skip_is_enabled(void);
void psx_idle_note_check(CPUState *cpu, uint32_t pc);
uint32_t psx_idle_cycles_to_next_observable_event(void);
void psx_idle_forget_candidate(uint64_t last_cycle);

void psx_cycles_watchdog_fire(void);
void psx_cycles_pc_sample_fire(void);

#ifdef __cplusplus
}
#endif

#endif
