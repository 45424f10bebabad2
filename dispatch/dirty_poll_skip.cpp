/* dirty_poll_skip.cpp: steady I_STAT polling rounds taken at once.
** Owns: the last round's start, the step between the last two, the switch
** and the counters.
** Leaves to others: the quiet check (core/interrupts.cpp), the device
** service (core/cycles.cpp), the gated run's duties (dirty_ram_dispatch.cpp).
**
** Why a steady round repeats exactly: the round starts at the same PC with
** the same registers, load books, RAM (no store; DMA runs only at device
** events), cache tags and executed-PC bits (both settle in one round that
** runs the same words), so it runs the same ops at the same cycle offsets;
** its one device access reads I_STAT, which changes only at a device event
** or a register write, and the quiet check at its end reads only what those
** change. While the drive, DMA and the serial port are idle the I_STAT read
** does nothing else, so up to the next event the only things that move are
** time and the counts.
*/
#include "dispatch/dirty_poll_skip.h"
#include "dispatch/dirty_ram.h"
#include "dispatch/interp_decoded.h"
#include "core/cycles.h"
#include "core/dma.h"
#include "core/exception_peer_hooks.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "debug/bus_trace_hooks.h"
#include "devices/cdrom.h"
#include "devices/sio.h"

#include <string.h>

#define I_STAT_ADDRESS 0x1F801070u

uint64_t g_dirty_poll_skips;
uint64_t g_dirty_poll_skip_rounds;

/* What a round is judged by, taken where it starts; the CPU words apart,
** kept in s_ps.cpu (they are equal at every start of a steady loop). */
typedef struct RoundMark {
    uint32_t t;
    uint64_t cycle, insns, slots, stores, mmio, services, nested, link_world, muldiv;
    uint64_t read_cycle; /* the devices' cycle: the round's read stepped them there */
    uint32_t code_gen;
    PsxIoReadNote read;
} RoundMark;

/* How far one round moves things. */
typedef struct RoundStep {
    uint64_t cycles, insns, slots, read_offset, muldiv;
} RoundStep;

static struct {
    int enabled;
    int have_mark, have_step;
    RoundMark mark;
    RoundStep step;
    CPUState cpu;
} s_ps = {1, 0, 0, {}, {}, {}};

void dirty_poll_skip_forget(void)
{
    s_ps.have_mark = 0;
    s_ps.have_step = 0;
}

void dirty_poll_skip_set_enabled(int on)
{
    s_ps.enabled = on;
    dirty_poll_skip_forget();
}

static void take_mark(RoundMark *m, const CPUState *cpu, uint32_t t, uint64_t nested)
{
    m->t = t;
    m->cycle = psx_cycle_count;
    m->insns = g_dirty_ram_insns_run;
    m->slots = g_interp_delay_slots_run;
    m->stores = g_guest_store_count;
    m->mmio = g_mmio_access_count;
    m->services = psx_devices_service_calls();
    m->nested = nested;
    m->link_world = g_interp_link_world;
    m->muldiv = cpu->muldiv_ready_cycle;
    m->read_cycle = psx_devices_synced_cycle();
    m->code_gen = g_dirty_ram_code_gen;
    m->read = g_io_last_read;
}

/* The CPU as the round left it, time apart: every word from the registers
** to the GTE's, the load books and the GTE's ready time. */
static int same_cpu(const CPUState *a, const CPUState *b)
{
    return memcmp(a->gpr, b->gpr, offsetof(CPUState, read32) - offsetof(CPUState, gpr)) == 0 &&
           memcmp(a->load_delay, b->load_delay, sizeof a->load_delay) == 0 && a->stall_reg == b->stall_reg &&
           a->prev_load_reg == b->prev_load_reg && a->pending_load_reg == b->pending_load_reg &&
           a->pending_load_delay == b->pending_load_delay && a->gte_ready_cycle == b->gte_ready_cycle;
}

/* The round from m to n: one device access, an I_STAT read of the same
** value as the round before it read (a write clears the read's note), no
** store, one device service (the read's), nothing nested, no code or block
** change; its step into *s. The CPU is compared after. */
static int round_repeats(const RoundMark *m, const RoundMark *n, RoundStep *s)
{
    if (n->t != m->t || n->cycle <= m->cycle || n->stores != m->stores || n->mmio != m->mmio + 1 ||
        n->read.address != m->read.address || n->read.width != m->read.width ||
        n->read.value != m->read.value || n->read_cycle < m->cycle || n->services != m->services + 1 ||
        n->nested != m->nested || n->link_world != m->link_world || n->code_gen != m->code_gen ||
        n->insns <= m->insns)
        return 0;
    s->cycles = n->cycle - m->cycle;
    s->insns = n->insns - m->insns;
    s->slots = n->slots - m->slots;
    s->read_offset = n->read_cycle - m->cycle;
    s->muldiv = n->muldiv - m->muldiv;
    /* HI/LO ready time: untouched, or set again at the same offset. */
    return s->muldiv == 0 || s->muldiv == s->cycles;
}

static int same_step(const RoundStep *a, const RoundStep *b)
{
    return a->cycles == b->cycles && a->insns == b->insns && a->slots == b->slots &&
           a->read_offset == b->read_offset && a->muldiv == b->muldiv;
}

/* Nothing beside the guest watches the rounds or acts on each access, and
** the read gave I_STAT as it stands. */
static int world_is_steady(const RoundMark *n)
{
    uint32_t shift = 8u * (n->read.address & 3u);
    uint32_t lane = n->read.width == 4 ? 0xFFFFFFFFu : (1u << (8u * n->read.width)) - 1u;
    return cdrom_clock_is_idle() && dma_time_is_idle() && sio_time_is_idle() && !sio_card_unstick_waiting() &&
           !g_bus_trace_recording && !g_ram_read_watch_active && !g_ls_mode && !g_ls_replay_active &&
           !g_ds_recording && g_dma_exec_depth <= 0 && !g_event_step_conservative && !psx_in_device_service &&
           g_psx_cyc_batch == 0 && (!g_psx_cyc_local_acc || *g_psx_cyc_local_acc == 0) &&
           ((i_stat >> shift) & lane) == n->read.value;
}

/* Rounds that fit after the one that ends at n: each quiet check, each
** round's instructions and each round's end before the next device event. */
static uint64_t rounds_that_fit(const RoundMark *n, const RoundStep *s, uint32_t checks_left, uint64_t insns_below)
{
    if (s->cycles >= PSX_SERVICE_MAX_GAP || insns_below <= n->insns)
        return 0;
    uint64_t fit = checks_left;
    uint64_t by_insns = (insns_below - n->insns) / s->insns;
    by_insns = by_insns ? by_insns - 1 : 0;
    if (by_insns < fit)
        fit = by_insns;
    uint64_t event = psx_devices_next_event_at();
    if (event <= n->cycle + 1)
        return 0;
    uint64_t by_event = (event - 1 - n->cycle) / s->cycles;
    return by_event < fit ? by_event : fit;
}

uint32_t dirty_poll_skip(CPUState *cpu, uint32_t t, uint64_t nested, uint32_t checks_left, uint64_t insns_below)
{
    /* Only a round whose last device access was an I_STAT read can be one. */
    if (!s_ps.enabled || g_io_last_read.address != I_STAT_ADDRESS) {
        s_ps.have_mark = 0;
        return 0;
    }
    RoundMark now;
    take_mark(&now, cpu, t, nested);
    RoundStep step;
    if (!s_ps.have_mark || !round_repeats(&s_ps.mark, &now, &step) || !same_cpu(&s_ps.cpu, cpu)) {
        s_ps.mark = now;
        s_ps.cpu = *cpu;
        s_ps.have_mark = 1;
        s_ps.have_step = 0;
        return 0;
    }
    uint64_t n = 0;
    if (s_ps.have_step && same_step(&s_ps.step, &step) && world_is_steady(&now))
        n = rounds_that_fit(&now, &step, checks_left, insns_below);
    s_ps.step = step;
    s_ps.have_step = 1;
    s_ps.mark = now;
    if (n == 0)
        return 0;

    /* The last round's read steps the devices, as it would; the rounds end
    ** short of the next event, so no read sees another value. */
    const uint64_t span = n * step.cycles;
    psx_cycle_count = now.read_cycle + span;
    psx_devices_service_to_now();
    psx_cycle_count = now.cycle + span;
    cpu->muldiv_ready_cycle += n * step.muldiv;
    g_dirty_ram_insns_run += n * step.insns;
    g_interp_delay_slots_run += n * step.slots;
    g_mmio_access_count += n;
    g_shadow_mmio_hits += n * g_shadow_mmio_watch;
    psx_interrupts_note_quiet_checks((uint32_t)n);
    g_dirty_poll_skips++;
    g_dirty_poll_skip_rounds += n;
    take_mark(&s_ps.mark, cpu, t, nested);
    return (uint32_t)n;
}
