/* vsync_query.cpp: the VSync-query shortcut.
** Owns: the configured routine and guest variables, the two lists of
** event-horizon call sites, the switches and the counters.
** Leaves to others: where the game's addresses come from (game.toml, read
** by configuration), the timing primitives (inline helpers, icache, timed
** loads), the interrupt check.
**
** While the CD-ROM loads, the game spins on its own VSync routine called
** with R4 = -1. Answering it here must leave the machine exactly as the
** compiled routine's query path would: the same register and stack effects,
** the same cycle charges, instruction fetches and interrupt checks, in the
** same order (the replay table below follows the routine instruction by
** instruction). At a configured call site the shortcut may first jump guest
** time to the next interrupt event, since the loop would only burn cycles
** until then.
**
** No RAII objects: an interrupt check may run a nested exception handler.
*/
#include "core/vsync_query.h"
#include "core/cycles.h"
#include "core/interrupts.h"
#include "core/json_report.h"
#include "core/memory.h"
#include "core/timed_loads.h"
#include "devices/cdrom.h"
#include "dispatch/interpreter_hooks.h"

#include <stdio.h>
#include <string.h>

#define HORIZON_MIN_CYCLES 65u
#define HORIZON_MAX_CYCLES 1200000u
#define LUI_0x8009 0x80090000u

typedef struct SiteList {
    uint32_t sites[PSX_VSYNC_QUERY_MAX_SITES];
    uint32_t count;
    uint64_t hits;
    uint64_t cycles;
} SiteList;

typedef struct VsyncQueryConfig {
    uint32_t func, counter_addr, gpustat_ptr_addr, timer1_ptr_addr, timer1_cache_addr;
} VsyncQueryConfig;

typedef struct VsyncQueryState {
    VsyncQueryConfig cfg;
    SiteList horizon, extra;
    int enabled, horizon_enabled, extra_horizon_enabled, horizon_any;
    uint64_t calls, handled, fallback_mode, fallback_diagnostic, fallback_layout;
} VsyncQueryState;

static VsyncQueryState s_vq = {{0, 0, 0, 0, 0}, {{0}, 0, 0, 0}, {{0}, 0, 0, 0}, 1, 1, 1, 0, 0, 0, 0, 0, 0};

void psx_vsync_query_hle_reset(void)
{
    memset(&s_vq, 0, sizeof s_vq);
    s_vq.enabled = 1;
    s_vq.horizon_enabled = 1;
    s_vq.extra_horizon_enabled = 1;
}

void psx_vsync_query_hle_configure(uint32_t func, uint32_t counter_addr, uint32_t gpustat_ptr_addr,
                                   uint32_t timer1_ptr_addr, uint32_t timer1_cache_addr)
{
    s_vq.cfg.func = func;
    s_vq.cfg.counter_addr = counter_addr;
    s_vq.cfg.gpustat_ptr_addr = gpustat_ptr_addr;
    s_vq.cfg.timer1_ptr_addr = timer1_ptr_addr;
    s_vq.cfg.timer1_cache_addr = timer1_cache_addr;
}

/* Sites and the routine compare by physical address: the KUSEG, KSEG0 and
** KSEG1 forms of one address are the same code. */
static int same_phys(uint32_t a, uint32_t b)
{
    return ((a ^ b) & 0x1FFFFFFFu) == 0;
}

static int list_has(const SiteList *l, uint32_t site)
{
    for (uint32_t i = 0; i < l->count; i++)
        if (same_phys(l->sites[i], site))
            return 1;
    return 0;
}

/* Zero, duplicates and additions past the 48th are ignored. */
static void list_add(SiteList *l, uint32_t site)
{
    if (site == 0 || l->count >= PSX_VSYNC_QUERY_MAX_SITES || list_has(l, site))
        return;
    l->sites[l->count++] = site;
}

void psx_vsync_query_hle_add_event_horizon_site(uint32_t site) { list_add(&s_vq.horizon, site); }
void psx_vsync_query_hle_add_extra_event_horizon_site(uint32_t site) { list_add(&s_vq.extra, site); }
void psx_vsync_query_hle_set_enabled(int on) { s_vq.enabled = on != 0; }
void psx_vsync_query_hle_set_horizon_enabled(int on) { s_vq.horizon_enabled = on != 0; }
void psx_vsync_query_hle_set_extra_horizon_enabled(int on) { s_vq.extra_horizon_enabled = on != 0; }
void psx_vsync_query_hle_set_horizon_any(int on) { s_vq.horizon_any = on != 0; }

int psx_vsync_query_hle_try(CPUState *cpu, uint32_t pc)
{
    uint32_t f = s_vq.cfg.func;
    if (f == 0 || !same_phys(pc, f))
        return 0;
    return psx_vsync_query_hle_enter(cpu, f, s_vq.cfg.counter_addr, s_vq.cfg.gpustat_ptr_addr,
                                     s_vq.cfg.timer1_ptr_addr, s_vq.cfg.timer1_cache_addr);
}

/* The loop would only spin until the next interrupt event: skip there. */
static void event_horizon(CPUState *cpu)
{
    uint32_t site = cpu->gpr[31];
    int in_first = list_has(&s_vq.horizon, site);
    int in_extra = !in_first && list_has(&s_vq.extra, site);
    if (!s_vq.horizon_enabled || !cdrom_load_in_progress())
        return;
    if (!(in_first || s_vq.horizon_any || (in_extra && s_vq.extra_horizon_enabled)))
        return;
    uint32_t gap = cycles_to_next_event();
    if (gap < HORIZON_MIN_CYCLES)
        gap = cdrom_cycles_to_irq(0xFFFFFFFFu);
    if (gap < HORIZON_MIN_CYCLES || gap > HORIZON_MAX_CYCLES)
        return;
    psx_charge_flat_cycles(gap);
    SiteList *l = in_extra ? &s_vq.extra : &s_vq.horizon;
    l->hits++;
    l->cycles += gap;
}

/* The layout check looks without touching the bus when it can, so a
** declined call leaves no access in a lockstep trace or shard recording. */
static uint32_t peek_word(CPUState *cpu, uint32_t address)
{
    if ((address & 0x1FFFFFFFu) < 0x00800000u) {
        uint32_t v;
        memcpy(&v, memory_get_ram_ptr() + (address & 0x1FFFFCu), 4);
        return v;
    }
    return cpu->read32(address);
}

static void store_word(CPUState *cpu, uint32_t store_pc, uint32_t address, uint32_t value)
{
    g_debug_last_store_pc = store_pc;
    cpu->write32(address, value);
}

int psx_vsync_query_hle_enter(CPUState *cpu, uint32_t func, uint32_t counter_addr, uint32_t gpustat_ptr_addr,
                              uint32_t timer1_ptr_addr, uint32_t timer1_cache_addr)
{
    uint32_t *r = cpu->gpr;
    s_vq.calls++;
    if (!s_vq.enabled || r[4] != 0xFFFFFFFFu) {
        s_vq.fallback_mode++;
        return 0;
    }
    if (g_precise_mode) {
        s_vq.fallback_diagnostic++;
        return 0;
    }
    if (peek_word(cpu, gpustat_ptr_addr) != PSX_VSYNC_GPUSTAT_ADDR ||
        peek_word(cpu, timer1_ptr_addr) != PSX_VSYNC_TIMER1_ADDR) {
        s_vq.fallback_layout++;
        return 0;
    }
    s_vq.handled++;

    event_horizon(cpu);

    /* The routine's query path, instruction by instruction. */
    psx_icache_fetch(cpu, func);
    psx_cyc_step(cpu, 0x4);
    r[2] = LUI_0x8009;
    r[2] = psx_cyc_load_word(cpu, gpustat_ptr_addr, 2, 0x4);
    psx_cyc_step(cpu, 0x8);
    r[3] = LUI_0x8009;
    r[3] = psx_cyc_load_word(cpu, timer1_ptr_addr, 3, 0x8);

    psx_icache_fetch(cpu, func + 16);
    psx_cyc_step(cpu, 0x20000000);
    r[29] -= 32;
    psx_cyc_step(cpu, 0xA0000000);
    store_word(cpu, func + 20, r[29] + 24, r[31]);
    psx_cyc_step(cpu, 0x20020000);
    store_word(cpu, func + 24, r[29] + 20, r[17]);
    psx_cyc_step(cpu, 0x20010000);
    store_word(cpu, func + 28, r[29] + 16, r[16]);

    /* The device registers are charged, not read: the query path ignores
    ** both values. */
    psx_icache_fetch(cpu, func + 32);
    psx_cyc_load_word_timing_only(cpu, PSX_VSYNC_GPUSTAT_ADDR, 16, 0x4);
    r[16] = 0;
    psx_cyc_load_word_timing_only(cpu, PSX_VSYNC_TIMER1_ADDR, 2, 0x8);
    r[2] = 0;
    psx_cyc_step(cpu, 0x8);
    r[3] = LUI_0x8009;
    r[3] = psx_cyc_load_word(cpu, timer1_cache_addr, 3, 0x8);

    psx_icache_fetch(cpu, func + 48);
    psx_cyc_step(cpu, 0x1);
    psx_cyc_step(cpu, 0xC);
    r[2] = r[2] - r[3];
    psx_cyc_step(cpu, 0x10);
    psx_cyc_step(cpu, 0x20004);
    r[17] = r[2] & 0xFFFFu;
    psx_cyc_batch_flush();
    psx_check_interrupts_at(cpu, func + 64);

    psx_icache_fetch(cpu, func + 64);
    psx_cyc_step(cpu, 0x4);
    r[2] = LUI_0x8009;
    r[2] = psx_cyc_load_word(cpu, counter_addr, 2, 0x4);
    psx_cyc_step(cpu, 0);
    psx_cyc_step(cpu, 0x1);
    psx_cyc_batch_flush();
    psx_check_interrupts_at(cpu, func + 304);

    psx_icache_fetch(cpu, func + 304);
    r[31] = psx_cyc_load_word(cpu, r[29] + 24, 31, 0x20000000);
    r[17] = psx_cyc_load_word(cpu, r[29] + 20, 17, 0x20000000);
    r[16] = psx_cyc_load_word(cpu, r[29] + 16, 16, 0x20000000);
    psx_cyc_step(cpu, 0x20000000);
    r[29] += 32;

    psx_icache_fetch(cpu, func + 320);
    psx_cyc_step(cpu, 0x80000001);
    psx_cyc_step(cpu, 0x1);
    psx_cyc_batch_flush();
    psx_check_interrupts_at(cpu, r[31]);
    cpu->pc = r[31];
    return 1;
}

int psx_vsync_query_hle_stats_json(char *buffer, size_t size)
{
    if (!buffer || size == 0)
        return 0;
    int needed = snprintf(buffer, size,
                    "\"enabled\":%d,\"horizon_enabled\":%d,\"extra_horizon_enabled\":%d,\"horizon_any\":%d,"
                    "\"calls\":%llu,\"handled\":%llu,\"fallback_mode\":%llu,\"fallback_diagnostic\":%llu,"
                    "\"fallback_layout\":%llu,\"horizon_sites\":%u,\"horizon_hits\":%llu,\"horizon_cycles\":%llu,"
                    "\"extra_horizon_sites\":%u,\"extra_horizon_hits\":%llu,\"extra_horizon_cycles\":%llu",
                    s_vq.enabled, s_vq.horizon_enabled, s_vq.extra_horizon_enabled, s_vq.horizon_any,
                    (unsigned long long)s_vq.calls, (unsigned long long)s_vq.handled,
                    (unsigned long long)s_vq.fallback_mode, (unsigned long long)s_vq.fallback_diagnostic,
                    (unsigned long long)s_vq.fallback_layout, s_vq.horizon.count,
                    (unsigned long long)s_vq.horizon.hits, (unsigned long long)s_vq.horizon.cycles,
                    s_vq.extra.count, (unsigned long long)s_vq.extra.hits, (unsigned long long)s_vq.extra.cycles);
    return json_report_length(needed, size);
}

void psx_vsync_query_hle_horizon_totals(uint64_t *hits, uint64_t *cycles)
{
    if (hits)
        *hits = s_vq.horizon.hits + s_vq.extra.hits;
    if (cycles)
        *cycles = s_vq.horizon.cycles + s_vq.extra.cycles;
}
