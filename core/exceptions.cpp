/* exceptions.cpp: delivering an interrupt into the guest's own exception
** handler, and getting back out.
** Owns: the exception frame (a host jump buffer), the escape state, the
** interrupt-context ring, the register snapshot and its restore modes, the
** post-handler cooldown and the thread switch that follows a handler.
** Leaves to others: the decision to deliver (core/interrupts.cpp), running
** guest code (psx_dispatch), thread control blocks (core/scheduler.cpp).
**
** Guest code is host code here: the interrupted generated function is a host
** frame that called the check. Delivery is a nested run on top of it:
**
**   check -> deliver: set CAUSE/SR/EPC, snapshot registers, save the outer
**            frame, setjmp(frame)
**              0: psx_dispatch(handler) ... guest RFE -> psx_rfe_mark_escape
**                 -> dispatch post-step psx_rfe_escape_check -> longjmp(1)
**              1: escape ended the exception
**              2: state restore inside the handler: dispatch again from the
**                 restored PC, still inside the exception
**          -> restore outer frame, decide on the registers, pop SR if the
**             handler did not, cooldown, maybe a thread switch
**
** Exceptions that guest code raises itself inside a running handler (an
** overflow or address error of interpreted code, a SYSCALL) run their
** handler as ordinary guest code on top of it, with no frame of their own.
** Their RFE returns to the handler they interrupted and ends nothing:
** s_sync_depth counts them, and psx_rfe_mark_escape spends one before it
** marks the delivery's escape.
**
** No RAII objects in this file: frames between setjmp and longjmp are
** abandoned without unwinding.
*/
#include "core/exceptions.h"
#include "core/interrupts_internal.h"
#include "core/cycles.h"
#include "core/exception_peer_hooks.h"
#include "core/fibers.h"
#include "core/memory.h"
#include "core/scheduler.h"
#include "debug/hooks.h"
#include "debug/scheduler_trace_hooks.h"
#include "dispatch/bios_registry.h"
#include "dispatch/exception_dispatch_state.h"
#include "dispatch/interpreter_hooks.h"
#include "state/hooks.h"

#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define SR_IEC 0x1u
#define SR_BEV (1u << 22)
#define CAUSE_EXCCODE_MASK 0x7Cu
#define CAUSE_BD 0x80000000u
#define GAME_DIAG_WORD 0x80079D44u  /* a game variable recorded for diagnostics */
#define COOLDOWN_SAME_ISTAT_CYCLES 8192u
#define COOLDOWN_ACKED_CYCLES 128u

uint64_t g_exc_setjmp_epoch;
int32_t g_pending_exception_longjmp;
int32_t g_rfe_escape_pending;
uint32_t g_exc_escape_reason;
uint32_t g_exception_real_epc;
uint64_t g_psx_bail_anomaly;
uint64_t g_irqctx_seq;

static jmp_buf exception_jmpbuf;
static PsxFiber *g_exception_owner_fiber;
/* Synchronous exceptions entered inside the innermost delivery whose handler
** has not returned by RFE yet; belongs to that delivery's frame. */
static int32_t s_sync_depth;
static PsxIrqCtxRecord g_irqctx_ring[PSX_IRQCTX_RING_SIZE];

/* ---- Environment switches, each read once ---- */

static int s_clear_latch = -2;  /* PSX_EXC_CLEAR_RESUME_LATCH; -2 unread */
static int s_restore_mode = -2; /* PSX_SAME_THREAD_RESTORE; -2 unread */
static int s_defer_switch = -1; /* PSX_DEFER_SWITCH; -1 unread */

void psx_exceptions_reset_switches(void)
{
    s_clear_latch = -2;
    s_restore_mode = -2;
    s_defer_switch = -1;
}

static int clear_latch_enabled(void)
{
    if (s_clear_latch == -2) {
        const char *v = getenv("PSX_EXC_CLEAR_RESUME_LATCH");
        s_clear_latch = (v && v[0]) ? (int)strtol(v, NULL, 10) : 1;
    }
    return s_clear_latch != 0;
}

static int restore_mode(void)
{
    if (s_restore_mode == -2) {
        const char *v = getenv("PSX_SAME_THREAD_RESTORE");
        long m = (v && v[0]) ? strtol(v, NULL, 10) : -1;
        s_restore_mode = (m < -1 || m > 3) ? -1 : (int)m;
    }
    if (s_restore_mode >= 0)
        return s_restore_mode;
    return (psx_netplay_active() || psx_selfcheck_enabled()) ? 3 : 1;
}

void psx_exception_reset_switches(void)
{
    s_clear_latch = -2;
    s_restore_mode = -2;
    s_defer_switch = -1;
}

static int defer_switch_enabled(void)
{
    if (s_defer_switch < 0) {
        const char *v = getenv("PSX_DEFER_SWITCH");
        s_defer_switch = (v && v[0] == '0') ? 0 : 1;
    }
    return s_defer_switch;
}

/* ---- Escapes ---------------------------------------------------------- */

void psx_exception_clear_escape_state(void)
{
    g_exception_real_epc = 0;
    g_exc_escape_reason = PSX_EXC_ESC_NONE;
    g_rfe_escape_pending = 0;
    g_pending_exception_longjmp = 0;
    s_sync_depth = 0;
}

void psx_exception_note_synchronous_entry(void)
{
    if (in_exception)
        s_sync_depth++;
}

int psx_exception_rfe_pending(void)
{
    return g_rfe_escape_pending;
}

uint32_t psx_exception_escape_reason(void)
{
    return g_exc_escape_reason;
}

uint64_t psx_exception_setjmp_epoch(void)
{
    return g_exc_setjmp_epoch;
}

void deferred_exception_longjmp(int value)
{
    overlay_loader_shadow_escape_fixup(g_exc_setjmp_epoch);
    if (g_exception_owner_fiber && psx_fiber_current() != g_exception_owner_fiber) {
        /* Never jump across fiber stacks: the owner takes the jump itself. */
        g_pending_exception_longjmp = value;
        psx_fiber_switch(g_exception_owner_fiber);
        return;
    }
    longjmp(exception_jmpbuf, value);
}

void psx_exception_take_parked_longjmp(void)
{
    int v = g_pending_exception_longjmp;
    if (v == 0 || !in_exception || psx_fiber_current() != g_exception_owner_fiber)
        return;
    g_pending_exception_longjmp = 0;
    longjmp(exception_jmpbuf, v);
}

void psx_rfe_mark_escape(void)
{
    if (!in_exception)
        return;
    if (s_sync_depth > 0) {
        s_sync_depth--; /* back into the handler the exception interrupted */
        return;
    }
    g_rfe_escape_pending = 1;
    if (g_exc_escape_reason != PSX_EXC_ESC_SENTINEL)
        g_exc_escape_reason = PSX_EXC_ESC_RFE;
}

void psx_rfe_escape_check(CPUState *cpu)
{
    if (!g_rfe_escape_pending || !in_exception || cpu->pc == PSX_EXCEPTION_SENTINEL)
        return;
    if (psx_fiber_current() != g_exception_owner_fiber)
        return;
    g_rfe_escape_pending = 0;
    if (g_exc_escape_reason == PSX_EXC_ESC_SENTINEL)
        g_exc_escape_reason = PSX_EXC_ESC_RFE;
    overlay_loader_shadow_escape_fixup(g_exc_setjmp_epoch);
    longjmp(exception_jmpbuf, 1);
}

void psx_exception_longjmp(void)
{
    if (!in_exception || exception_nest_depth <= 0)
        return; /* no frame is armed: nothing to end */
    debug_server_log_restore_event(1, g_exception_real_epc, g_exc_escape_reason);
    deferred_exception_longjmp(1);
}

void psx_restore_state_escape(void)
{
    if (!in_exception || exception_nest_depth <= 0)
        return;
    deferred_exception_longjmp(2);
}

/* ---- Entry helpers ---------------------------------------------------- */

static int epc_acceptable(uint32_t pc)
{
    uint32_t p = pc & 0x1FFFFFFFu;
    if ((pc & 3u) || !psx_is_dispatchable(pc))
        return 0;
    return p < 0x200000u || (p >= 0x1FC00000u && p < 0x1FC80000u);
}

static uint32_t choose_epc(CPUState *cpu, uint32_t *candidate_out)
{
    uint32_t cand = g_dirty_safe_resume_pc ? g_dirty_safe_resume_pc : s_compiled_interrupt_resume_pc;
    if (cand == 0 && psx_scheduler_top_level_resume_active() && cpu->pc != 0 && !(cpu->pc & 3u))
        cand = cpu->pc;
    *candidate_out = cand;
    if (epc_acceptable(cand)) {
        g_exc_escape_reason = PSX_EXC_ESC_NONE;
        return cand;
    }
    cpu->write32(PSX_EXCEPTION_SENTINEL, 0); /* a NOP stands at the sentinel */
    g_exc_escape_reason = PSX_EXC_ESC_SENTINEL;
    return PSX_EXCEPTION_SENTINEL;
}

static uint32_t current_tcb_by_bus(void)
{
    uint32_t pcb = psx_read_word(PSX_KERNEL_PCB_PTR);
    if (pcb == 0)
        return 0;
    return psx_read_word(0x80000000u | (pcb & 0x1FFFFFFFu));
}

/* The vector's load-upper/add-immediate pair, performed directly. */
static uint32_t handler_address(CPUState *cpu, uint32_t entry_sr)
{
    if (entry_sr & SR_BEV)
        return 0xBFC00180u;
    uint32_t w0 = cpu->read32(0x80000080u);
    uint32_t w1 = cpu->read32(0x80000084u);
    uint32_t addr = (w0 << 16) + (uint32_t)(int32_t)(int16_t)(w1 & 0xFFFFu);
    uint32_t reg = (w1 >> 16) & 0x1Fu;
    if (reg != 0)
        cpu->gpr[reg] = addr;
    return addr;
}

typedef struct RegSnapshot {
    uint32_t gpr[32];
    uint32_t hi, lo;
} RegSnapshot;

static void restore_snapshot(CPUState *cpu, const RegSnapshot *s)
{
    memcpy(cpu->gpr, s->gpr, sizeof s->gpr);
    cpu->hi = s->hi;
    cpu->lo = s->lo;
}

enum RestoreDecision { KEEP, RESTORE, TOP_LEVEL };

static enum RestoreDecision decide_restore(uint32_t reason, int s, int t, int p, int e0, int *same_thread)
{
    int r12 = reason == PSX_EXC_ESC_RFE || reason == PSX_EXC_ESC_RESTORE;
    *same_thread = 0;
    switch (restore_mode()) {
    case 0:
        if (s && t && r12) break;
        return reason == PSX_EXC_ESC_SENTINEL ? RESTORE : KEEP;
    case 2:
        if (reason == PSX_EXC_ESC_SENTINEL) return RESTORE;
        if (e0) return KEEP;
        if (s && t && r12) break;
        *same_thread = p && t;
        return (p && t) ? RESTORE : KEEP;
    case 3:
        if (reason == PSX_EXC_ESC_SENTINEL) return RESTORE;
        if (s && t && r12) break;
        if (r12) {
            *same_thread = t;
            return t ? RESTORE : KEEP;
        }
        return KEEP;
    default: /* 1 */
        if (reason == PSX_EXC_ESC_SENTINEL) return RESTORE;
        if (e0) return KEEP;
        if (s && t && r12) break;
        *same_thread = p;
        return p ? RESTORE : KEEP;
    }
    *same_thread = 1;
    return TOP_LEVEL;
}

static int pc_dispatchable_aligned(uint32_t pc)
{
    return pc != 0 && !(pc & 3u) && psx_is_dispatchable(pc);
}

/* Thread switch after an outer handler. Returns 1 when the check must lower
** the suppression counter once more (the native-overlay bail refused). */
static int switch_after_handler(CPUState *cpu, uint32_t entry_tcb, uint32_t exit_tcb, uint32_t entry_sr,
                                const RegSnapshot *snap)
{
    if (!psx_hle_scheduler_enabled() || entry_tcb == 0 || exit_tcb == 0 || entry_tcb == exit_tcb)
        return 0;
    if (cpu->read32(exit_tcb) != PSX_TCB_STATUS_IN_USE)
        return 0;
    if (overlay_loader_shadow_native_thread_switch_bail())
        return 1;
    uint32_t epc = g_exception_real_epc;
    int nested = g_psx_dispatch_depth != 0 || g_call_unit_depth != 0;
    if (defer_switch_enabled() && (epc & 0x1FFF0000u) && nested && pc_dispatchable_aligned(epc)) {
        /* The interrupted thread runs on to a safe point; the switch waits. */
        restore_snapshot(cpu, snap);
        cpu->cop0[PSX_COP0_SR] = entry_sr;
        cpu->pc = epc;
        psx_sched_set_current_tcb(cpu, entry_tcb);
        s_defer_switch_from = entry_tcb;
        s_defer_switch_target = exit_tcb;
        s_defer_switch_pending = 1;
        s_compiled_interrupt_resume_pc = 0;
        debug_server_log_thread_event(0x1F, entry_tcb, exit_tcb, epc);
        return 0;
    }
    if (!g_in_scheduler_run)
        return 0; /* no scheduler frame to switch through */
    debug_server_log_thread_event(0x1E, entry_tcb, exit_tcb, epc);
    s_compiled_interrupt_resume_pc = 0;
    g_dirty_interp_active = 0;
    psx_scheduler_post_switch(exit_tcb);
    return 0;
}

int psx_exception_try_complete_deferred_switch(CPUState *cpu)
{
    if (!s_defer_switch_pending || !psx_hle_scheduler_enabled())
        return 0;
    uint32_t from = s_defer_switch_from, target = s_defer_switch_target;
    uint32_t resume = s_last_interrupt_check_pc;
    if (from == 0 || target == 0 || psx_sched_current_tcb(cpu) != from) {
        s_defer_switch_pending = s_defer_switch_from = s_defer_switch_target = 0;
        debug_server_log_thread_event(0x21, from, target, resume);
        return 0;
    }
    if (!pc_dispatchable_aligned(resume) || g_cosim_dirty_pump_site != 0 || !g_in_scheduler_run)
        return 0; /* stays pending for a later check */
    if (overlay_loader_shadow_native_thread_switch_bail())
        return 1;
    s_defer_switch_pending = s_defer_switch_from = s_defer_switch_target = 0;
    psx_sched_save_context(cpu, from, resume);
    psx_sched_set_current_tcb(cpu, target);
    debug_server_log_thread_event(0x20, from, target, resume);
    g_dirty_interp_active = 0;
    s_compiled_interrupt_resume_pc = 0;
    psx_scheduler_post_switch(target);
    return 0;
}

/* ---- Entry and return ------------------------------------------------- */

int psx_exception_deliver(CPUState *cpu)
{
    uint32_t pending = i_stat & i_mask;

    /* 1-2: count, start the context record, tell the lockstep recorder. */
    g_irq_deliver_count++;
    if (pending & 1u)
        g_vblank_deliver_count++;
    if (pending & 4u)
        g_cdrom_deliver_count++;
    uint64_t seq = g_irqctx_seq++;
    PsxIrqCtxRecord *rec = &g_irqctx_ring[seq & (PSX_IRQCTX_RING_SIZE - 1)];
    memset(rec, 0, sizeof *rec);
    rec->seq = seq;
    rec->cycle = psx_cycle_count;
    rec->frame = (uint32_t)s_frame_count;
    rec->i_stat = i_stat;
    rec->i_mask = i_mask;
    rec->sr_entry = cpu->cop0[PSX_COP0_SR];
    rec->game_word = psx_read_word(GAME_DIAG_WORD);
    rec->cdrom_dma_active = (uint32_t)dma_cdrom_transfer_active();
    rec->vblank_pending = pending & 1u;
    rec->dma_depth = (uint32_t)g_dma_exec_depth;
    ls_note_exception_entry();

    /* 3-5: in exception; CAUSE code 0 and BD clear (an interrupt is taken at
    ** an instruction boundary); push the SR mode stack. The outer delivery's
    ** EPC, escape reason and synchronous depth stay with its frame. */
    uint32_t outer_real_epc = g_exception_real_epc;
    uint32_t outer_reason = g_exc_escape_reason;
    int32_t outer_sync_depth = s_sync_depth;
    s_sync_depth = 0;
    uint32_t old_in_exception = in_exception;
    __atomic_store_n(&in_exception, 1u, __ATOMIC_RELAXED); /* the phase sampler reads it */
    exception_nest_depth++;
    exception_entries_total++;
    uint32_t entry_istat = i_stat;
    cpu->cop0[PSX_COP0_CAUSE] &= ~(CAUSE_EXCCODE_MASK | CAUSE_BD);
    psx_irq_refresh_cause_ip2();
    g_rfe_escape_pending = 0;
    uint32_t entry_sr = cpu->cop0[PSX_COP0_SR];
    cpu->cop0[PSX_COP0_SR] = (entry_sr & ~0x3Fu) | ((entry_sr << 2) & 0x3Cu);

    /* 6: EPC. */
    uint32_t candidate = 0;
    uint32_t epc = choose_epc(cpu, &candidate);
    cpu->cop0[PSX_COP0_EPC] = epc;
    g_exception_real_epc = epc;
    rec->resume_candidate = candidate;
    rec->epc = epc;
    rec->v0_entry = cpu->gpr[2];
    rec->v1_entry = cpu->gpr[3];
    rec->ra_entry = cpu->gpr[31];
    rec->sp_entry = cpu->gpr[29];
    rec->pump_site = g_cosim_dirty_pump_site;

    /* 7-9: snapshot, entry TCB, handler. */
    RegSnapshot snap;
    memcpy(snap.gpr, cpu->gpr, sizeof snap.gpr);
    snap.hi = cpu->hi;
    snap.lo = cpu->lo;
    uint32_t entry_tcb = current_tcb_by_bus();
    volatile uint32_t handler = handler_address(cpu, entry_sr);

    /* 10: save the outer frame. */
    jmp_buf outer_jmpbuf;
    memcpy(&outer_jmpbuf, &exception_jmpbuf, sizeof outer_jmpbuf);
    PsxFiber *outer_owner = g_exception_owner_fiber;
    int32_t outer_parked = g_pending_exception_longjmp;
    int outer_phase = g_exec_phase.load(std::memory_order_relaxed);
    int outer_depth = g_psx_dispatch_depth;
    int outer_interp = g_dirty_interp_active;
    uint32_t outer_safe_pc = g_dirty_safe_resume_pc;
    /* Generated functions abandoned by an escape never leave their nesting
    ** level; the interrupted frames below are the ones still alive. */
    int outer_bb_defer = g_psx_cyc_bb_defer;
    g_exec_phase.store(3, std::memory_order_relaxed); /* handler time counts as translated time */
    g_psx_dispatch_depth = 0;
    g_dirty_interp_active = 0;
    g_exception_owner_fiber = psx_fiber_current();
    g_pending_exception_longjmp = 0;
    if (g_psx_call_bail) {
        g_psx_bail_anomaly++;
        g_psx_call_bail = 0;
    }
    int clear_latch = clear_latch_enabled();
    if (clear_latch)
        g_dirty_safe_resume_pc = 0;
    g_exc_setjmp_epoch++;

    /* 11: the nested run. */
    for (;;) {
        int v = setjmp(exception_jmpbuf);
        if (v == 0) {
            psx_dispatch(cpu, handler);
            break;
        }
        g_psx_dispatch_depth = 0;
        if (v == 2) {
            s_sync_depth = 0; /* the restore abandoned any synchronous handler */
            rec->restore_escapes++;
            debug_server_log_restore_event(3, cpu->pc, g_exc_escape_reason);
            handler = cpu->pc;
            continue; /* still inside the exception */
        }
        debug_server_log_restore_event(4, cpu->pc, g_exc_escape_reason);
        break;
    }

    /* Return 1: the outer frame. */
    memcpy(&exception_jmpbuf, &outer_jmpbuf, sizeof outer_jmpbuf);
    g_exception_owner_fiber = outer_owner;
    g_pending_exception_longjmp = outer_parked;
    g_dirty_interp_active = outer_interp;
    if (clear_latch)
        g_dirty_safe_resume_pc = outer_safe_pc;
    g_exec_phase.store(outer_phase, std::memory_order_relaxed);
    g_psx_dispatch_depth = outer_depth;
    g_psx_cyc_bb_defer = outer_bb_defer;

    /* 2-4: exit TCB and the register decision. */
    uint32_t exit_tcb = current_tcb_by_bus();
    uint32_t reason = g_exc_escape_reason;
    int s = g_exception_real_epc == PSX_EXCEPTION_SENTINEL;
    int t = entry_tcb != 0 && entry_tcb == exit_tcb;
    int p = (cpu->pc & 0x1FFFFFFFu) == (g_exception_real_epc & 0x1FFFFFFFu);
    int e0 = g_exception_real_epc == 0;
    int same_thread = 0;
    enum RestoreDecision decision = decide_restore(reason, s, t, p, e0, &same_thread);
    rec->exit_pc = cpu->pc;
    rec->exit_reason = reason;
    rec->same_thread = (uint32_t)same_thread;
    rec->restored = decision != KEEP;
    rec->v0_exit = cpu->gpr[2];
    rec->v1_exit = cpu->gpr[3];
    rec->ra_exit = cpu->gpr[31];
    if (decision != KEEP)
        restore_snapshot(cpu, &snap);
    if (decision == TOP_LEVEL) {
        if (psx_scheduler_top_level_resume_active()) {
            uint32_t pc = s_compiled_interrupt_resume_pc ? s_compiled_interrupt_resume_pc : s_last_interrupt_check_pc;
            if (pc)
                cpu->pc = pc;
        } else {
            cpu->pc = 0;
        }
    }

    /* 5-6: escape state; pop SR when the handler did not return by RFE. A
    ** nested delivery hands the outer one its own state back. */
    g_rfe_escape_pending = 0;
    g_exc_escape_reason = PSX_EXC_ESC_NONE;
    if (old_in_exception) {
        g_exc_escape_reason = outer_reason;
        g_exception_real_epc = outer_real_epc;
    }
    s_sync_depth = outer_sync_depth;
    uint32_t sr = cpu->cop0[PSX_COP0_SR];
    if (!(sr & SR_IEC))
        cpu->cop0[PSX_COP0_SR] = (sr & ~0x3Fu) | ((sr >> 2) & 0xFu);
    if (exception_nest_depth > 0)
        exception_nest_depth--;
    __atomic_store_n(&in_exception, old_in_exception, __ATOMIC_RELAXED);

    /* 7: cooldown. */
    uint32_t now_pending = i_stat & i_mask & PSX_IRQ_BITS;
    if (now_pending && i_stat == entry_istat)
        post_exception_cooldown_until = psx_cycle_count + COOLDOWN_SAME_ISTAT_CYCLES;
    else if (!(((~i_stat & entry_istat) | (i_stat & i_mask)) & 0x80u))
        post_exception_cooldown_until = psx_cycle_count + COOLDOWN_ACKED_CYCLES;
    else
        post_exception_cooldown_until = 0;

    /* 8-9. */
    if (g_ls_suppress_record > 0)
        g_ls_suppress_record--;
    if (old_in_exception)
        return 0;
    return switch_after_handler(cpu, entry_tcb, exit_tcb, entry_sr, &snap);
}

/* ---- Context ring ----------------------------------------------------- */

const PsxIrqCtxRecord *psx_irqctx_record(uint64_t seq)
{
    if (seq >= g_irqctx_seq || g_irqctx_seq - seq > PSX_IRQCTX_RING_SIZE)
        return NULL;
    return &g_irqctx_ring[seq & (PSX_IRQCTX_RING_SIZE - 1)];
}

void interrupts_log_last_vblank_irqctx(const char *label)
{
    uint64_t n = g_irqctx_seq < PSX_IRQCTX_RING_SIZE ? g_irqctx_seq : PSX_IRQCTX_RING_SIZE;
    for (uint64_t i = 0; i < n; i++) {
        const PsxIrqCtxRecord *r = &g_irqctx_ring[(g_irqctx_seq - 1 - i) & (PSX_IRQCTX_RING_SIZE - 1)];
        if (!r->vblank_pending)
            continue;
        fprintf(stderr,
                "korvane: rb irqctx %s vb seq=%llu cyc=%llu restored=%u same_thr=%u reason=%u exit_pc=%08x "
                "epc=%08x v0_exit=%08x v0_saved=%08x v1_exit=%08x v1_saved=%08x\n",
                label ? label : "?", (unsigned long long)r->seq, (unsigned long long)r->cycle, r->restored,
                r->same_thread, r->exit_reason, r->exit_pc, r->epc, r->v0_exit, r->v0_entry, r->v1_exit,
                r->v1_entry);
        return;
    }
}
