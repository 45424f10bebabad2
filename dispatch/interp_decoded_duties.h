/* interp_decoded_duties.h: the per-instruction duties of the interpreter
** (executed-PC bitmaps, instruction fetch timing, the cycle charge and the
** retirement of the pending load), shared by the fetch-and-decode step and
** the pre-decoded blocks so both keep exactly the same books. */
#ifndef KORVANE_DISPATCH_INTERP_DECODED_DUTIES_H
#define KORVANE_DISPATCH_INTERP_DECODED_DUTIES_H

#include "dispatch/interpreter.h"
#include "core/icache.h"

/* The step's pieces are forced inline: the compiler otherwise keeps some out
** of line and every instruction pays a call. */
#define STEP_INLINE inline __attribute__((always_inline))

/* Evidence that the interpreter ran this RAM word. */
static STEP_INLINE void interp_mark_executed(uint32_t pc)
{
    if ((pc & 3u) || (pc & 0x1FFFFFFFu) >= 0x200000u)
        return;
    uint32_t wi = (pc & 0x1FFFFFu) >> 2;
    uint32_t bit = 1u << (wi & 31u);
    uint32_t *w = &g_dirty_ram_exec_pc_bitmap[wi >> 5];
    if (!(*w & bit)) {
        *w |= bit;
        dirty_ram_exec_page_set(wi >> 10);
    }
}

/* Instruction fetch timing (tags only). */
static STEP_INLINE void interp_fetch_timing(CPUState *cpu, uint32_t pc)
{
    if (g_ls_replay_active)
        return;
    int on = g_psx_icache_active;
    if (on < 0)
        psx_icache_fetch(cpu, pc);
    else if (on && g_psx_icache_tv[(pc >> 2) & 0x3FFu] != pc)
        psx_icache_fetch_miss(cpu, pc);
}

/* One instruction's charge. The open batch of translated code and this
** instruction go into the counter at once, so the devices see time at
** instruction granularity while interpreting. */
static STEP_INLINE void interp_issue_cycle(CPUState *cpu)
{
    uint8_t s = cpu->stall_reg;
    if (cpu->load_delay[s] > 0) {
        cpu->load_delay[s]--;
    } else if (!g_ls_replay_active) {
        uint32_t batch = g_psx_cyc_batch;
        g_psx_cyc_batch = 0;
        g_psx_cyc_batch_limit = 0;
        if (g_event_step_conservative) {
            if (batch == UINT32_MAX) {
                psx_advance_cycles_slow(batch);
                psx_advance_cycles_slow(1);
            } else {
                psx_advance_cycles_slow(batch + 1);
            }
        } else {
            psx_cycle_count += (uint64_t)batch + 1;
            if (!psx_in_device_service && psx_cycle_count >= psx_next_service_cycle)
                psx_devices_service_to_now();
        }
    }
}

/* Retires the pending load as the cycle step of translated code does. */
static STEP_INLINE void interp_retire_pending(CPUState *cpu)
{
    uint8_t p = cpu->pending_load_reg;
    cpu->load_delay[p] = (uint8_t)cpu->pending_load_delay;
    cpu->pending_load_reg = (uint8_t)PSX_NO_REG;
    cpu->stall_reg = (uint8_t)(cpu->stall_reg | (p & 31u));
    cpu->prev_load_reg = p;
}

/* One instruction's charge; a, b and c are the registers of its role mask
** (0 for a role it lacks: R0 is never in the mask). Their load overlaps end
** after the issue cycle, then the pending load retires. */
static STEP_INLINE void interp_charge3(CPUState *cpu, uint32_t a, uint32_t b, uint32_t c)
{
    interp_issue_cycle(cpu);
    if (a)
        cpu->load_delay[a] = 0;
    if (b)
        cpu->load_delay[b] = 0;
    if (c)
        cpu->load_delay[c] = 0;
    interp_retire_pending(cpu);
}

/* HI/LO of the multiplies and divides; a divide by zero or the one overflowing
** quotient gives the CPU's fixed results. */
static STEP_INLINE void interp_mult(CPUState *cpu, uint32_t a, uint32_t b)
{
    uint64_t p = (uint64_t)((int64_t)(int32_t)a * (int64_t)(int32_t)b);
    cpu->hi = (uint32_t)(p >> 32);
    cpu->lo = (uint32_t)p;
}

static STEP_INLINE void interp_multu(CPUState *cpu, uint32_t a, uint32_t b)
{
    uint64_t p = (uint64_t)a * b;
    cpu->hi = (uint32_t)(p >> 32);
    cpu->lo = (uint32_t)p;
}

static STEP_INLINE void interp_div(CPUState *cpu, uint32_t a, uint32_t d)
{
    if (d == 0) {
        cpu->lo = ((int32_t)a < 0) ? 1u : 0xFFFFFFFFu;
        cpu->hi = a;
    } else if (a == 0x80000000u && d == 0xFFFFFFFFu) {
        cpu->lo = 0x80000000u;
        cpu->hi = 0;
    } else {
        cpu->lo = (uint32_t)((int32_t)a / (int32_t)d);
        cpu->hi = (uint32_t)((int32_t)a % (int32_t)d);
    }
}

static STEP_INLINE void interp_divu(CPUState *cpu, uint32_t a, uint32_t d)
{
    if (d == 0) {
        cpu->lo = 0xFFFFFFFFu;
        cpu->hi = a;
    } else {
        cpu->lo = a / d;
        cpu->hi = a % d;
    }
}

/* LWL and LWR: the aligned word w merged into the register's old value by
** the address's low bits. */
static STEP_INLINE uint32_t interp_lwl_merge(uint32_t w, uint32_t old, uint32_t address)
{
    switch (address & 3u) {
    case 0: return (w << 24) | (old & 0x00FFFFFFu);
    case 1: return (w << 16) | (old & 0x0000FFFFu);
    case 2: return (w << 8) | (old & 0x000000FFu);
    default: return w;
    }
}

static STEP_INLINE uint32_t interp_lwr_merge(uint32_t w, uint32_t old, uint32_t address)
{
    switch (address & 3u) {
    case 0: return w;
    case 1: return (w >> 8) | (old & 0xFF000000u);
    case 2: return (w >> 16) | (old & 0xFFFF0000u);
    default: return (w >> 24) | (old & 0xFFFFFF00u);
    }
}

#endif
