/* idle_skip.cpp: jump guest time over loops that only wait for an event.
** Owns: the idle candidate and the skip statistics.
** A candidate is the PC of an interrupt check that repeats with identical
** registers (or one register counting down by 1), no stores and no I/O.
** After four equal iterations of q cycles, time jumps to the next
** deliverable event in whole iterations, at most 1,200,000 cycles.
*/
#include "core/cycles_internal.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "core/exceptions.h"
#include "dispatch/interpreter_hooks.h"
#include "state/hooks.h"

#include <stdlib.h>

int g_idle_skip_enabled = -1;
int g_idle_note_suppress;
uint32_t g_idle_skip_last_pc;
uint64_t g_idle_skip_count;
uint64_t g_idle_skip_cycles;
uint32_t g_idle_skip_last_quantum;

enum { PROGRESS_NONE = -2, PROGRESS_NO_REGISTER = -1 };
enum { REQUIRED_STREAK = 4, STREAK_CAP = 999999, MAX_QUANTUM = 32768 };

static struct IdleCandidate {
    uint32_t pc;
    int have_snap;
    uint32_t streak;
    uint32_t quantum;
    int progress_reg;
    int progress_delta;
    uint64_t last_cycle, last_stores, last_mmio;
    uint32_t gpr[32];
    uint32_t hi, lo;
} s_idle = {0, 0, 0, 0, PROGRESS_NONE, 0, 0, 0, 0, {0}, 0, 0};

static int env_idle_skip_present(void)
{
    return getenv("PSX_IDLE_SKIP") != NULL;
}

int psx_idle_skip_is_enabled(void)
{
    /* Asked by every interrupt check: once the switch has settled off, the
    ** answer is 0 whatever the other conditions say, so skip asking them. */
    if (g_idle_skip_enabled == 0)
        return 0;
    if (psx_netplay_active() || psx_selfcheck_enabled())
        return 0;
    if (g_idle_skip_enabled < 0) {
        const char *v = getenv("PSX_IDLE_SKIP");
        g_idle_skip_enabled = (v && v[0] == '1') ? 1 : 0;
    }
    return g_idle_skip_enabled;
}

void psx_idle_forget_candidate(uint64_t last_cycle)
{
    s_idle.pc = 0;
    s_idle.streak = 0;
    s_idle.have_snap = 0;
    s_idle.progress_reg = PROGRESS_NONE;
    s_idle.last_cycle = last_cycle;
}

static void remember_counters(uint64_t now)
{
    s_idle.last_cycle = now;
    s_idle.last_stores = g_guest_store_count;
    s_idle.last_mmio = g_mmio_access_count;
}

static void take_snapshot(const CPUState *cpu)
{
    for (int r = 1; r < 32; r++)
        s_idle.gpr[r] = cpu->gpr[r];
    s_idle.hi = cpu->hi;
    s_idle.lo = cpu->lo;
    s_idle.have_snap = 1;
}

static void reset_progress(void)
{
    s_idle.progress_reg = PROGRESS_NONE;
    s_idle.streak = 0;
    s_idle.quantum = 0;
    s_idle.progress_delta = 0;
}

static inline uint32_t min_u32(uint32_t a, uint32_t b)
{
    return a < b ? a : b;
}

/* Distance to the nearest event the guest can actually receive. */
uint32_t psx_idle_cycles_to_next_observable_event(void)
{
    const PsxDeviceClockTable *dev = psx_device_clocks();
    uint32_t d = dev->vblank_distance();
    d = min_u32(d, dev->timers_distance(i_mask));
    d = min_u32(d, dev->cdrom_distance(i_mask));
    d = min_u32(d, dev->dma_deliverable_distance(i_mask));
    d = min_u32(d, dev->sio_distance(i_mask));
    if (i_mask & (1u << 9))
        d = min_u32(d, dev->spu_tick_distance());
    return d == 0 ? 1 : d;
}

/* Step 6-7: does this iteration repeat the last one? Sets r, delta. */
static int iteration_repeats(const CPUState *cpu, int *reg, int *delta)
{
    if (cpu->hi != s_idle.hi || cpu->lo != s_idle.lo)
        return 0;
    int changed = 0, which = -1;
    for (int r = 1; r < 32 && changed < 2; r++) {
        if (cpu->gpr[r] != s_idle.gpr[r]) {
            changed++;
            which = r;
        }
    }
    if (changed == 0) {
        *reg = PROGRESS_NO_REGISTER;
        *delta = 0;
        return 1;
    }
    if (changed == 1 && cpu->gpr[which] == s_idle.gpr[which] - 1u) {
        *reg = which;
        *delta = -1;
        return 1;
    }
    return 0;
}

void psx_idle_note_check(CPUState *cpu, uint32_t pc)
{
    if (g_ls_replay_active || psx_netplay_active() || psx_selfcheck_enabled())
        return;
    if (g_idle_skip_enabled < 0 && !env_idle_skip_present()) {
        g_idle_skip_enabled = 0;
        return;
    }
    if (!psx_idle_skip_is_enabled() || g_idle_note_suppress)
        return;

    if (pc == 0 || psx_get_in_exception() || g_psx_call_bail || g_precise_mode || g_ls_mode) {
        s_idle.pc = 0;
        s_idle.streak = 0;
        s_idle.have_snap = 0;
        return;
    }

    uint64_t now = psx_cycle_count;
    if (pc != s_idle.pc || g_guest_store_count != s_idle.last_stores || g_mmio_access_count != s_idle.last_mmio) {
        s_idle.pc = pc;
        s_idle.have_snap = 0;
        reset_progress();
        remember_counters(now);
        return;
    }
    if (!s_idle.have_snap) {
        take_snapshot(cpu);
        reset_progress();
        remember_counters(now);
        return;
    }

    int reg = PROGRESS_NONE, delta = 0;
    uint32_t q = (uint32_t)(now - s_idle.last_cycle);
    if (!iteration_repeats(cpu, &reg, &delta) || q == 0 || q > MAX_QUANTUM) {
        reset_progress();
    } else if (q == s_idle.quantum && reg == s_idle.progress_reg && delta == s_idle.progress_delta) {
        if (s_idle.streak <= STREAK_CAP)
            s_idle.streak++;
    } else {
        s_idle.quantum = q;
        s_idle.progress_reg = reg;
        s_idle.progress_delta = delta;
        s_idle.streak = 1;
    }
    take_snapshot(cpu);
    remember_counters(now);
    if (s_idle.streak < REQUIRED_STREAK)
        return;

    q = s_idle.quantum;
    uint32_t d = psx_idle_cycles_to_next_observable_event();
    if (q >= d)
        return;
    uint64_t n = (d + (uint64_t)q - 1) / q;
    uint64_t skip;
    int r = s_idle.progress_reg;
    if (r > 0) {
        uint32_t v = cpu->gpr[r];
        if (v <= 1)
            return;
        if (n > v - 1u)
            n = v - 1u;
        if (n == 0)
            return;
        skip = (uint64_t)q * n;
        if (skip > PSX_IDLE_SKIP_MAX_CYCLES)
            return;
        cpu->gpr[r] = v - (uint32_t)n; /* the countdown advances as if the loop ran */
    } else {
        skip = (uint64_t)q * n;
        if (skip > PSX_IDLE_SKIP_MAX_CYCLES)
            return;
    }

    g_idle_skip_last_pc = pc;
    g_idle_skip_count++;
    g_idle_skip_cycles += skip;
    g_idle_skip_last_quantum = q;
    psx_advance_cycles((uint32_t)skip);

    s_idle.streak = 0;
    take_snapshot(cpu);
    remember_counters(psx_cycle_count);
}
