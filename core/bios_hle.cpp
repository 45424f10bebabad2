/* bios_hle.cpp: the high-level BIOS event tier and the boot skip.
** Owns: the plan of which of the two features run, the dispatcher hook that
** answers the six EvCB kernel calls of the B0 table in host code and the
** first jump to the BIOS shell, and the call ring.
** Leaves to others: the EvCB table itself (guest RAM, made by the guest
** kernel), handler calls (psx_dispatch_call), the anchors (the BIOS image).
**
** The hook sees every dispatch target before the BIOS tables do:
**
**   target 0xB0, tier on, table sane -> R9 in {7,8,9,11,12,13}: answer
**                                       other R9: record, decline
**   target 0xA0/0xC0, or 0xB0 otherwise -> record, decline
**   target == shell entry, first time, game not started -> R2 = 0, answer
**   anything else -> decline, no record
**
** A handle's index is checked against the table's EvCB count: an index past
** the end answers R2 = 0 and touches no guest memory, so a stale or forged
** handle cannot scribble past the table.
**
** No RAII objects: a handler call may leave through a long jump.
*/
#include "core/bios_hle.h"
#include "core/cycles.h"
#include "core/exceptions.h"
#include "core/memory.h"
#include "debug/hooks.h"
#include "dispatch/bios_registry.h"
#include "dispatch/fntrace.h"

#include <stdlib.h>
#include <string.h>

#define EVCB_CLASS 0u
#define EVCB_STATUS 4u
#define EVCB_SPEC 8u
#define EVCB_MODE 12u
#define EVCB_HANDLER 16u
#define KERNEL_PCB_PTR_KSEG1 0xA0000108u
#define RING_MASK (PSX_HLE_RING_RECORDS - 1u)
#define RING_MATCH_WINDOW 8u

static_assert((PSX_HLE_RING_RECORDS & RING_MASK) == 0, "ring size is a power of two");

static int s_call_hle_on;
static int s_boot_skip_on;
static int s_shell_skipped;
static PsxHleRecord s_ring[PSX_HLE_RING_RECORDS];
static uint64_t s_ring_seq;

/* ---- Plan -------------------------------------------------------------- */

/* Set and not starting with "0" requests; "0" or empty declines; unset
** keeps the configuration's value. */
static int env_override(const char *name, int configured)
{
    const char *v = getenv(name);
    if (!v)
        return configured;
    return v[0] != '\0' && v[0] != '0';
}

PsxBiosHlePlan psx_bios_hle_plan(const PsxBiosHleRequests *rq)
{
    PsxBiosHlePlan plan = {0, 0, 0, 0};
    int h = env_override("PSX_BIOS_HLE", rq->call_hle);
    int k = env_override("PSX_BIOS_HLE_KEEP_INTRO", rq->keep_intro);
    int b = rq->boot_skip != 0;
    if (h) {
        plan.call_hle = rq->has_anchor != 0;
        plan.warn_no_anchor = !rq->has_anchor;
        if (k && !b)
            return plan;
    }
    if (!h && !b)
        return plan;
    if (!rq->entry_known)
        return plan;
    plan.boot_skip = rq->has_shell != 0;
    plan.warn_no_shell = !rq->has_shell;
    return plan;
}

/* ---- Switches ---------------------------------------------------------- */

void psx_bios_hle_configure(int call_hle, int boot_skip)
{
    s_call_hle_on = call_hle && psx_bios_image.deliver_event_ret != 0;
    s_boot_skip_on = boot_skip && psx_bios_image.shell_entry_phys != 0;
    g_psx_bios_hle_hook = (s_call_hle_on || s_boot_skip_on) ? bios_hle_dispatch : NULL;
    s_shell_skipped = 0;
}

void psx_bios_hle_reset(void)
{
    s_call_hle_on = 0;
    s_boot_skip_on = 0;
    s_shell_skipped = 0;
    g_psx_bios_hle_hook = NULL;
    memset(s_ring, 0, sizeof s_ring);
    s_ring_seq = 0;
}

int psx_bios_hle_enabled(void) { return s_call_hle_on; }
int psx_bios_hle_boot_skip_enabled(void) { return s_boot_skip_on; }

int psx_bios_hle_boot_turbo_active(void)
{
    return s_boot_skip_on && !fntrace_is_game_started();
}

const char *psx_bios_hle_backend_name(void)
{
    return s_call_hle_on ? "HLE (LLE fallback)" : "LLE (recompiled BIOS)";
}

/* ---- Ring -------------------------------------------------------------- */

uint64_t psx_hle_ring_seq(void)
{
    return s_ring_seq;
}

const PsxHleRecord *psx_hle_ring_entry(uint64_t seq)
{
    if (seq >= s_ring_seq || s_ring_seq - seq > PSX_HLE_RING_RECORDS)
        return NULL;
    return &s_ring[seq & RING_MASK];
}

/* Diagnostic only: read straight from RAM so a ring record never shows up
** in a lockstep trace or a data-shard recording. */
static uint32_t ram_word(uint32_t address)
{
    uint32_t v;
    memcpy(&v, memory_get_ram_ptr() + (address & 0x1FFFFCu), 4);
    return v;
}

static uint32_t current_tcb(void)
{
    uint32_t pcb = ram_word(KERNEL_PCB_PTR_KSEG1);
    if (pcb == 0 || (pcb & 0x1FFFFFFFu) >= 0x200000u)
        return 0;
    return ram_word(pcb);
}

static int same_call(const PsxHleRecord *r, const PsxHleRecord *n)
{
    return r->vector == n->vector && r->function == n->function && r->r4 == n->r4 && r->r5 == n->r5 &&
           r->r6 == n->r6 && r->r7 == n->r7 && r->r31 == n->r31 && r->result == n->result &&
           r->tcb == n->tcb && r->outcome == n->outcome && r->in_exception == n->in_exception;
}

/* A poll loop repeats one call thousands of times: a match among the eight
** newest records counts a repeat instead of flooding the ring. */
static void hle_record(CPUState *cpu, uint32_t vector, uint8_t outcome, uint32_t result)
{
    PsxHleRecord n;
    memset(&n, 0, sizeof n);
    n.vector = vector;
    n.function = cpu->gpr[9];
    n.r4 = cpu->gpr[4];
    n.r5 = cpu->gpr[5];
    n.r6 = cpu->gpr[6];
    n.r7 = cpu->gpr[7];
    n.r31 = cpu->gpr[31];
    n.result = result;
    n.tcb = current_tcb();
    n.outcome = outcome;
    n.in_exception = psx_get_in_exception() ? 1 : 0;
    uint64_t now = psx_cycle_count + g_psx_cyc_batch;

    uint64_t window = s_ring_seq < RING_MATCH_WINDOW ? s_ring_seq : RING_MATCH_WINDOW;
    for (uint64_t i = 1; i <= window; i++) {
        PsxHleRecord *r = &s_ring[(s_ring_seq - i) & RING_MASK];
        if (same_call(r, &n)) {
            r->repeat_count++;
            r->last_cycle = now;
            return;
        }
    }
    n.seq = s_ring_seq;
    n.first_cycle = n.last_cycle = now;
    n.repeat_count = 1;
    s_ring[s_ring_seq & RING_MASK] = n;
    s_ring_seq++;
}

/* ---- Kernel calls ------------------------------------------------------ */

static void deliver_event(CPUState *cpu, uint32_t table, uint32_t count)
{
    uint32_t cls = cpu->gpr[4], spec = cpu->gpr[5];
    for (uint32_t i = 0; i < count; i++) {
        uint32_t e = table + i * PSX_HLE_EVCB_BYTES;
        if (cpu->read32(e + EVCB_STATUS) != PSX_EVCB_ENABLED || cpu->read32(e + EVCB_CLASS) != cls ||
            cpu->read32(e + EVCB_SPEC) != spec)
            continue;
        uint32_t mode = cpu->read32(e + EVCB_MODE);
        if (mode == PSX_EVCB_MODE_READY) {
            cpu->write32(e + EVCB_STATUS, PSX_EVCB_DELIVERED);
        } else if (mode == PSX_EVCB_MODE_CALL) {
            uint32_t handler = cpu->read32(e + EVCB_HANDLER);
            if (handler == 0)
                continue;
            uint32_t saved_ra = cpu->gpr[31];
            int saved_phase = g_exec_phase.load(std::memory_order_relaxed);
            uint32_t anchor = psx_bios_image.deliver_event_ret;
            cpu->gpr[31] = anchor;
            g_exec_phase.store(3, std::memory_order_relaxed);
            psx_dispatch_call(cpu, handler, anchor);
            cpu->gpr[31] = saved_ra;
            g_exec_phase.store(saved_phase, std::memory_order_relaxed);
        }
    }
    cpu->gpr[2] = 0;
    psx_charge_flat_cycles(36u + 12u * count);
}

static void open_event(CPUState *cpu, uint32_t table, uint32_t count)
{
    for (uint32_t i = 0; i < count; i++) {
        uint32_t e = table + i * PSX_HLE_EVCB_BYTES;
        if (cpu->read32(e + EVCB_STATUS) != PSX_EVCB_FREE)
            continue;
        cpu->write32(e + EVCB_CLASS, cpu->gpr[4]);
        cpu->write32(e + EVCB_SPEC, cpu->gpr[5]);
        cpu->write32(e + EVCB_MODE, cpu->gpr[6]);
        cpu->write32(e + EVCB_HANDLER, cpu->gpr[7]);
        cpu->write32(e + EVCB_STATUS, PSX_EVCB_DISABLED);
        cpu->gpr[2] = PSX_HLE_EVENT_HANDLE | i;
        psx_charge_flat_cycles(40u + 6u * (i + 1u));
        return;
    }
    cpu->gpr[2] = 0xFFFFFFFFu;
    psx_charge_flat_cycles(40u + 6u * count);
}

/* Close, Test, Enable, Disable: the handle's low 16 bits index the table. */
static void handle_call(CPUState *cpu, uint32_t function, uint32_t table, uint32_t count)
{
    uint32_t index = cpu->gpr[4] & 0xFFFFu;
    uint32_t status_addr = table + index * PSX_HLE_EVCB_BYTES + EVCB_STATUS;
    int valid = index < count;
    uint32_t cost = function == 9 ? 36u : 40u;
    uint32_t r2 = 0;
    if (valid) {
        uint32_t status = cpu->read32(status_addr);
        switch (function) {
        case 9: /* CloseEvent */
            cpu->write32(status_addr, PSX_EVCB_FREE);
            r2 = 1;
            break;
        case 11: /* TestEvent */
            if (status == PSX_EVCB_DELIVERED) {
                cpu->write32(status_addr, PSX_EVCB_ENABLED);
                r2 = 1;
            }
            break;
        case 12: /* EnableEvent */
        case 13: /* DisableEvent */
            if (status != 0)
                cpu->write32(status_addr, function == 12 ? PSX_EVCB_ENABLED : PSX_EVCB_DISABLED);
            r2 = 1;
            break;
        }
    }
    cpu->gpr[2] = r2;
    psx_charge_flat_cycles(cost);
}

/* 1 when the B0 call was one of the six and has been performed. */
static int b0_call(CPUState *cpu)
{
    uint32_t table = cpu->read32(PSX_HLE_EVCB_TABLE_PTR);
    uint32_t count = cpu->read32(PSX_HLE_EVCB_TABLE_BYTES) / PSX_HLE_EVCB_BYTES;
    uint32_t function = cpu->gpr[9];
    switch (function) {
    case 7:
        deliver_event(cpu, table, count);
        return 1;
    case 8:
        open_event(cpu, table, count);
        return 1;
    case 9:
    case 11:
    case 12:
    case 13:
        handle_call(cpu, function, table, count);
        return 1;
    default:
        return 0;
    }
}

static int tier_can_act(CPUState *cpu)
{
    if (!s_call_hle_on || cpu->read32(PSX_HLE_EVCB_TABLE_PTR) == 0)
        return 0;
    uint32_t count = cpu->read32(PSX_HLE_EVCB_TABLE_BYTES) / PSX_HLE_EVCB_BYTES;
    return count >= 1 && count <= PSX_HLE_EVCB_MAX;
}

int bios_hle_dispatch(CPUState *cpu, uint32_t t)
{
    if (t == 0xB0u && tier_can_act(cpu)) {
        if (!b0_call(cpu)) {
            hle_record(cpu, t, PSX_HLE_DECLINED, 0);
            return 0;
        }
        hle_record(cpu, t, PSX_HLE_ANSWERED, cpu->gpr[2]);
        return 1;
    }
    if (t == 0xA0u || t == 0xB0u || t == 0xC0u) {
        hle_record(cpu, t, PSX_HLE_DECLINED, 0);
        return 0;
    }
    uint32_t shell = psx_bios_image.shell_entry_phys;
    if (shell != 0 && t == shell && s_boot_skip_on && !s_shell_skipped && !fntrace_is_game_started()) {
        cpu->gpr[2] = 0;
        s_shell_skipped = 1;
        hle_record(cpu, t, PSX_HLE_BOOT_SKIP, 0);
        return 1;
    }
    return 0;
}
