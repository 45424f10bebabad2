/* interrupts.cpp: the interrupt controller and the interrupt check.
** Owns: I_STAT, I_MASK, the CAUSE.IP2 rule, the check that generated code,
** the dispatch loop and the interpreter run before every control transfer,
** its safe-point polls and the delivery decision, and the savestate section.
** Leaves to others: the vblank phase and sample tick (vblank_events.cpp),
** entering and leaving the guest handler (exceptions.cpp), the devices that
** raise interrupts.
**
** Map of one check (psx_check_interrupts):
**
**   flush cycles -> quiet (quiet_exit) ---------> fast -> end
**        |
**        v
**   in exception? --IEc clear--> end
**        |                 `--IEc set---------> full
**        v
**   enabled pending, SR lacks IEc|IM2 --------> fast (periodic polls) -> end
**   nothing pending, no soft irq, no defer ---> idle note -> fast -> end
**   deferred switch or only soft irq ---------> full (polls every time)
**   otherwise --------------------------------> light (periodic polls)
**   light/full -> delivery decision -> exception entry (exceptions.cpp)
**
** Invariants:
**  (1) CAUSE bit 10 == ((I_STAT & I_MASK & 0x7FF) != 0) after every change
**      made here; no other CAUSE bit is touched.
**  (2) psx_check_interrupts_at restores the resume PC it replaced, so nested
**      checks (inside the handler) keep their own.
*/
#include "core/interrupts_internal.h"
#include "core/cycles.h"
#include "core/exceptions.h"
#include "core/exception_peer_hooks.h"
#include "debug/scheduler_trace_hooks.h"
#include "devices/interrupt_hooks.h"
#include "dispatch/exception_dispatch_state.h"
#include "gpu/vblank_hooks.h"
#include "state/hooks.h"
#include "state/safe_point_hooks.h"
#include "core/fatal_halt.h"

#define SR_IEC 0x1u
#define SR_IM2 0x400u
#define SOFT_IRQ_BITS 0x300u
#define POLL_PERIOD_MASK 0x3FFFu   /* periodic polls every 16,384th check */
#define UNSTICK_PERIOD_MASK 0xFFu  /* card unstick pump every 256th full check */
#define GAME_DEFER_PC_A 0x8006CD54u /* the game's present-deferral PCs (netplay only) */
#define GAME_DEFER_PC_B 0x800768C8u

uint32_t i_stat;
uint32_t i_mask;

uint32_t *s_cause_ptr;
uint32_t in_exception;
int32_t exception_nest_depth;
uint64_t post_exception_cooldown_until;
uint32_t s_compiled_interrupt_resume_pc;
uint32_t s_last_interrupt_check_pc;
uint64_t s_last_interrupt_check_cycle = UINT64_MAX;
uint32_t s_defer_switch_pending, s_defer_switch_from, s_defer_switch_target;
int32_t dispatch_count;
int32_t last_sio_seq_seen;
uint64_t last_sio_progress_cycle;
uint64_t exception_entries_total;
uint64_t exception_reentry_blocks;
uint64_t g_irq_deliver_count, g_vblank_deliver_count, g_cdrom_deliver_count;

static uint64_t total_checks;
static int32_t s_fast_maintenance;
static int16_t s_last = -1;
static uint32_t s_last_istat;

static uint64_t s_irq_path_entry, s_irq_path_fast_sr, s_irq_path_fast_none, s_irq_path_eval;
uint64_t g_nestgate_depth, g_nestgate_rfepend, g_nestgate_escreason, g_nestgate_iec;
static uint64_t s_need_defer, s_need_irq, s_skip_none, s_skip_sr, s_skip_cooldown, s_skip_nested;

/* ---- Controller ------------------------------------------------------- */

void psx_irq_refresh_cause_ip2(void)
{
    if (!s_cause_ptr)
        return;
    if (i_stat & i_mask & PSX_IRQ_BITS)
        *s_cause_ptr |= 1u << 10;
    else
        *s_cause_ptr &= ~(1u << 10);
}

void psx_irq_raise(int n, int source)
{
    i_stat |= 1u << (n & 31);
    psx_irq_refresh_cause_ip2();
    device_trace_note(n, source);
}

void psx_irq_set_cause_ptr(uint32_t *cause)
{
    s_cause_ptr = cause;
    if (cause)
        psx_irq_refresh_cause_ip2();
}

/* ---- The check -------------------------------------------------------- */

static inline uint32_t enabled_pending(void)
{
    return i_stat & i_mask & PSX_IRQ_BITS;
}

static uint32_t resume_pc_candidate(void)
{
    return g_dirty_safe_resume_pc ? g_dirty_safe_resume_pc : s_compiled_interrupt_resume_pc;
}

static void note_resume_pc(void)
{
    s_last_interrupt_check_pc = resume_pc_candidate();
    s_last_interrupt_check_cycle = psx_cycle_count;
}

static void safe_point_polls(CPUState *cpu, uint32_t pc)
{
    /* SIGINT/SIGTERM only raise a flag; the normal exit path runs from here,
    ** where no device or guest frame is half-updated. */
    if (psx_soft_exit_pending())
        psx_soft_exit_now();
    savestate_poll(cpu, pc);
    psx_netplay_poll_snap(cpu, pc);
    psx_selfcheck_poll(cpu, pc);
    psx_rewind_poll(cpu, pc);
}

/* The four polls and the debug poll, when the counter hits its period. */
static void periodic_polls(CPUState *cpu, uint64_t counter, uint32_t pc)
{
    if ((counter & POLL_PERIOD_MASK) != 0)
        return;
    safe_point_polls(cpu, pc);
    debug_server_poll();
}

static void fast_path(CPUState *cpu)
{
    s_fast_maintenance++;
    periodic_polls(cpu, (uint32_t)s_fast_maintenance, s_compiled_interrupt_resume_pc);
}

static void record_verdict(int verdict)
{
    if (verdict >= PSX_IRQ_VERDICT_NESTED && verdict != s_last)
        event_ring_record(2, verdict - PSX_IRQ_VERDICT_NESTED + 1);
    s_last = (int16_t)verdict;
}

/* Step 9: decide, and deliver. Returns 1 when the check must lower the
** suppression counter at its end. */
static int delivery_decision(CPUState *cpu)
{
    uint32_t pending = enabled_pending();
    uint32_t sr = cpu->cop0[PSX_COP0_SR];
    uint32_t soft = cpu->cop0[PSX_COP0_CAUSE] & sr & SOFT_IRQ_BITS;
    s_irq_path_eval++;

    if (!pending && !soft) {
        s_last = PSX_IRQ_VERDICT_NONE;
        return 1;
    }
    if (in_exception) {
        int refuse = 1;
        if (exception_nest_depth > 1)
            g_nestgate_depth++;
        else if (psx_exception_rfe_pending())
            g_nestgate_rfepend++;
        else if (psx_exception_escape_reason())
            g_nestgate_escreason++;
        else if (!(sr & SR_IEC))
            g_nestgate_iec++;
        else
            refuse = 0;
        if (refuse) {
            exception_reentry_blocks++;
            record_verdict(PSX_IRQ_VERDICT_NESTED);
            return 1;
        }
    }
    if (post_exception_cooldown_until) {
        if (psx_cycle_count < post_exception_cooldown_until) {
            record_verdict(PSX_IRQ_VERDICT_COOLDOWN);
            return 1;
        }
        post_exception_cooldown_until = 0;
    }
    if (!(sr & SR_IEC)) {
        record_verdict(PSX_IRQ_VERDICT_IEC_CLEAR);
        return 1;
    }
    if (!((pending && (sr & SR_IM2)) || soft)) {
        record_verdict(PSX_IRQ_VERDICT_MASKED);
        return 1;
    }
    s_last = PSX_IRQ_VERDICT_DELIVER;
    event_ring_record_aux(1, 0, s_last_interrupt_check_pc);
    return psx_exception_deliver(cpu);
}

/* Step 8. Returns 0 when the check ends here (a deferred switch stays
** pending behind the native-overlay bail). */
static int full_path_bookkeeping(CPUState *cpu)
{
    note_resume_pc();
    g_ls_suppress_record++;
    total_checks++;
    if ((total_checks & POLL_PERIOD_MASK) == 0)
        debug_server_poll();
    if ((total_checks & UNSTICK_PERIOD_MASK) == 0)
        sio_card_unstick_pump();
    interrupts_note_sio_progress();

    if (in_exception) {
        if (!enabled_pending())
            psx_idle_note_check(cpu, s_last_interrupt_check_pc);
    } else {
        interrupts_vblank_catch_up();
        if (!enabled_pending())
            psx_idle_note_check(cpu, s_last_interrupt_check_pc);
        if (!in_exception) {
            /* Each poll may move the resume point: read it again every time. */
            savestate_poll(cpu, s_last_interrupt_check_pc);
            psx_netplay_poll_snap(cpu, s_last_interrupt_check_pc);
            psx_selfcheck_poll(cpu, s_last_interrupt_check_pc);
            psx_rewind_poll(cpu, s_last_interrupt_check_pc);
        }
        if (s_defer_switch_pending && psx_exception_try_complete_deferred_switch(cpu))
            return 0;
        if (!in_exception)
            dispatch_count++;
    }
    if (i_stat != s_last_istat) {
        s_last_istat = i_stat;
        event_ring_record(4, 0);
    }
    return 1;
}

enum CheckPath { PATH_END, PATH_FAST, PATH_LIGHT, PATH_FULL };

/* Steps 4-7: which path this check takes. */
static enum CheckPath choose_path(CPUState *cpu)
{
    uint32_t sr = cpu->cop0[PSX_COP0_SR];
    if (in_exception)
        return (sr & SR_IEC) ? PATH_FULL : PATH_END;

    uint32_t pending = enabled_pending();
    if (!s_defer_switch_pending && pending && (sr & (SR_IEC | SR_IM2)) != (SR_IEC | SR_IM2)) {
        s_irq_path_fast_sr++;
        return PATH_FAST;
    }
    uint32_t soft = cpu->cop0[PSX_COP0_CAUSE] & sr & SOFT_IRQ_BITS;
    if (!pending && !soft && !s_defer_switch_pending) {
        if (psx_idle_skip_is_enabled() > 0) {
            note_resume_pc();
            psx_idle_note_check(cpu, s_last_interrupt_check_pc);
            if (enabled_pending()) {
                if (in_exception)
                    return (cpu->cop0[PSX_COP0_SR] & SR_IEC) ? PATH_FULL : PATH_END;
                return s_defer_switch_pending ? PATH_FULL : PATH_LIGHT;
            }
        }
        s_irq_path_fast_none++;
        return PATH_FAST;
    }
    if (s_defer_switch_pending || !pending)
        return PATH_FULL;
    return PATH_LIGHT;
}

/* The common checks, outside a handler with nothing deferred. Steps 4-6
** then take the fast path with nothing else to decide:
**   QUIET_NONE    no enabled and no software interrupt pending, idle
**                 skipping settled off (step 6);
**   QUIET_MASKED  an enabled interrupt pending that SR holds off, IEc or
**                 IM2 clear (step 5): no delivery until SR or I_MASK
**                 changes, whatever else becomes pending meanwhile.
** This reads the same words choose_path reads and nothing that can go
** stale: whatever raised a bit (device write, event serviced by the flush,
** MTC0, state load) is seen here as it is there. */
enum QuietExit { NOT_QUIET, QUIET_NONE, QUIET_MASKED };

static inline enum QuietExit quiet_exit(const CPUState *cpu)
{
    uint32_t sr = cpu->cop0[PSX_COP0_SR];
    if (in_exception | s_defer_switch_pending)
        return NOT_QUIET;
    if (enabled_pending())
        return (sr & (SR_IEC | SR_IM2)) != (SR_IEC | SR_IM2) ? QUIET_MASKED : NOT_QUIET;
    return (cpu->cop0[PSX_COP0_CAUSE] & sr & SOFT_IRQ_BITS) == 0 && g_idle_skip_enabled == 0 ? QUIET_NONE
                                                                                          : NOT_QUIET;
}

/* The exit's own path counter, as choose_path counts it. */
static inline void count_quiet_exit(enum QuietExit exit, uint64_t n)
{
    if (exit == QUIET_MASKED)
        s_irq_path_fast_sr += n;
    else
        s_irq_path_fast_none += n;
}

/* The exit the last quiet form took: the checks it vouched for take it too. */
static enum QuietExit s_credit_exit = QUIET_NONE;

static void check_after_flush(CPUState *cpu);

void psx_check_interrupts(CPUState *cpu)
{
    psx_cyc_batch_flush();
    /* Netplay answers no in this system; asked last so the quiet test stays
    ** a handful of loads (its answer cannot change the others). */
    const enum QuietExit exit = quiet_exit(cpu);
    if (__builtin_expect(exit != NOT_QUIET, 1) && !psx_netplay_active()) {
        s_irq_path_entry++;
        count_quiet_exit(exit, 1);
        fast_path(cpu);
        if (g_ls_suppress_record > 0)
            g_ls_suppress_record--;
        return;
    }
    check_after_flush(cpu);
}

int psx_check_interrupts_if_quiet_at(CPUState *cpu, uint32_t resume_pc, uint32_t *credit)
{
    if (credit)
        *credit = 0;
    if (psx_interrupts_checked_at_current_cycle(resume_pc))
        return 2;
    /* The check must take the quiet exit without its periodic polls, and
    ** the flush before it must reach no device service: then neither can
    ** change anything but the count, the open batch and the counters below.
    ** Quietness does not depend on the flush when it services nothing. */
    const uint32_t batch = g_psx_cyc_batch;
    const enum QuietExit exit = quiet_exit(cpu);
    if (exit == NOT_QUIET || (g_psx_cyc_local_acc && *g_psx_cyc_local_acc != 0) ||
        (((uint32_t)s_fast_maintenance + 1u) & POLL_PERIOD_MASK) == 0 ||
        (batch != 0 && (g_ls_replay_active || g_event_step_conservative ||
                        (!psx_in_device_service && psx_cycle_count + batch >= psx_next_service_cycle))) ||
        psx_netplay_active())
        return 0;
    psx_cyc_batch_flush();
    s_credit_exit = exit;
    psx_interrupts_note_quiet_checks(1);
    /* Later checks stay quiet, and in step with this one, until something
    ** is called that can change what they read (a store into RAM changes
    ** none of it); they stop short of the next periodic polls, and of a
    ** count the last full check was made at (a pump would skip that check). */
    if (credit && (s_last_interrupt_check_cycle == UINT64_MAX || psx_cycle_count > s_last_interrupt_check_cycle))
        *credit = POLL_PERIOD_MASK - ((uint32_t)s_fast_maintenance & POLL_PERIOD_MASK);
    return 1;
}

void psx_interrupts_note_quiet_checks(uint32_t n)
{
    s_irq_path_entry += n;
    count_quiet_exit(s_credit_exit, n);
    s_fast_maintenance = (int32_t)((uint32_t)s_fast_maintenance + n);
    g_ls_suppress_record = g_ls_suppress_record > n ? g_ls_suppress_record - n : 0;
}

/* Steps 2-10 of the check, cycles already flushed. */
static __attribute__((noinline)) void check_after_flush(CPUState *cpu)
{
    int flush_again = 0;
    int lower = 1;

    if (psx_netplay_active()) {
        uint32_t cand = resume_pc_candidate();
        if (cand || s_last_interrupt_check_pc == 0)
            note_resume_pc();
        if (!in_exception && !s_defer_switch_pending) {
            gpu_vblank_flush_present();
            flush_again = psx_interrupt_delivery_needed(cpu);
        }
        if (!in_exception && (i_stat & i_mask) == 1 &&
            (s_last_interrupt_check_pc == GAME_DEFER_PC_A || s_last_interrupt_check_pc == GAME_DEFER_PC_B))
            goto end;
    }

    s_irq_path_entry++;
    switch (choose_path(cpu)) {
    case PATH_END:
        goto end;
    case PATH_FAST:
        fast_path(cpu);
        goto end;
    case PATH_LIGHT:
        note_resume_pc();
        g_ls_suppress_record++;
        total_checks++;
        periodic_polls(cpu, total_checks, s_last_interrupt_check_pc);
        break;
    case PATH_FULL:
        if (!full_path_bookkeeping(cpu))
            goto end;
        break;
    }
    lower = delivery_decision(cpu);

end:
    if (flush_again && !s_defer_switch_pending)
        gpu_vblank_flush_present();
    if (lower && g_ls_suppress_record > 0)
        g_ls_suppress_record--;
}

void psx_check_interrupts_at(CPUState *cpu, uint32_t resume_pc)
{
    uint32_t saved = s_compiled_interrupt_resume_pc;
    s_compiled_interrupt_resume_pc = resume_pc;
    psx_check_interrupts(cpu);
    s_compiled_interrupt_resume_pc = saved; /* keeps (2) */
}

int psx_interrupts_checked_at_current_cycle(uint32_t pc)
{
    return s_last_interrupt_check_cycle == psx_cycle_count &&
           (s_last_interrupt_check_pc & 0x1FFFFFFFu) == (pc & 0x1FFFFFFFu);
}

void psx_check_interrupts_dispatch_entry(CPUState *cpu, uint32_t pc)
{
    if (psx_interrupts_checked_at_current_cycle(pc))
        return;
    psx_check_interrupts_at(cpu, pc);
}

int psx_interrupt_delivery_needed(CPUState *cpu)
{
    uint32_t sr = cpu->cop0[PSX_COP0_SR];
    if (s_defer_switch_pending) {
        s_need_defer++;
        return 1;
    }
    if (!enabled_pending()) {
        s_skip_none++;
        return 0;
    }
    if ((sr & (SR_IEC | SR_IM2)) != (SR_IEC | SR_IM2)) {
        s_skip_sr++;
        return 0;
    }
    if (post_exception_cooldown_until && psx_cycle_count < post_exception_cooldown_until) {
        s_skip_cooldown++;
        return 0;
    }
    if (in_exception &&
        (exception_nest_depth > 1 || psx_exception_rfe_pending() || psx_exception_escape_reason())) {
        s_skip_nested++;
        return 0;
    }
    s_need_irq++;
    return 1;
}

void psx_irq_arm_compiled_resume_pc(uint32_t pc)
{
    if (pc == 0 || (pc & 3u))
        return;
    s_compiled_interrupt_resume_pc = pc;
    s_last_interrupt_check_pc = pc;
}

void psx_irq_clear_resume_latches(void)
{
    s_compiled_interrupt_resume_pc = 0;
    s_last_interrupt_check_pc = 0;
    s_last_interrupt_check_cycle = UINT64_MAX;
}

int psx_irq_resume_context_snapshot_safe_at(uint32_t pc)
{
    uint32_t site = g_cosim_dirty_pump_site;
    if (site == 0)
        return 1;
    if (g_psx_dispatch_depth > 1 || pc == 0 || (pc & 3u) || in_exception || g_call_unit_depth != 0)
        return 0;
    if (g_dirty_safe_resume_pc == 0 || (g_dirty_safe_resume_pc & 0x1FFFFFFFu) != (pc & 0x1FFFFFFFu))
        return 0;
    return site == 1 || site == 2 || site == 3 || site == 4 || site == 6;
}

int psx_irq_resume_context_snapshot_safe(void)
{
    return psx_irq_resume_context_snapshot_safe_at(g_dirty_safe_resume_pc);
}

uint32_t psx_irq_resume_context_snapshot_site(void)
{
    return g_cosim_dirty_pump_site;
}

uint32_t psx_irq_resume_context_snapshot_pc(void)
{
    return g_dirty_safe_resume_pc;
}

/* ---- Accessors -------------------------------------------------------- */

int psx_get_in_exception(void)
{
    /* Also read by the debug server's phase sampler thread. */
    return (int)__atomic_load_n(&in_exception, __ATOMIC_RELAXED);
}

uint32_t psx_last_irq_check_pc(void) { return s_last_interrupt_check_pc; }
uint32_t psx_compiled_irq_resume_pc(void) { return s_compiled_interrupt_resume_pc; }
uint64_t psx_last_irq_check_cycle(void) { return s_last_interrupt_check_cycle; }
uint64_t psx_interrupt_total_checks(void) { return total_checks; }
int32_t psx_interrupt_fast_maintenance(void) { return s_fast_maintenance; }
int32_t psx_interrupt_dispatch_count(void) { return dispatch_count; }
int psx_interrupt_last_verdict(void) { return s_last; }
uint64_t psx_interrupt_cooldown_until(void) { return post_exception_cooldown_until; }

void psx_get_freeze_diag(uint64_t *checks, int32_t *dispatches, uint32_t *in_exc, uint32_t *cooldown_left,
                         uint64_t *entries, uint64_t *reentry_blocks)
{
    if (checks) *checks = total_checks;
    if (dispatches) *dispatches = dispatch_count;
    if (in_exc) *in_exc = in_exception;
    if (cooldown_left)
        *cooldown_left = post_exception_cooldown_until > psx_cycle_count
                             ? (uint32_t)(post_exception_cooldown_until - psx_cycle_count)
                             : 0;
    if (entries) *entries = exception_entries_total;
    if (reentry_blocks) *reentry_blocks = exception_reentry_blocks;
}

void psx_interrupt_delivery_diag(uint64_t *need_defer, uint64_t *need_irq, uint64_t *skip_none,
                                 uint64_t *skip_sr, uint64_t *skip_cooldown, uint64_t *skip_nested)
{
    if (need_defer) *need_defer = s_need_defer;
    if (need_irq) *need_irq = s_need_irq;
    if (skip_none) *skip_none = s_skip_none;
    if (skip_sr) *skip_sr = s_skip_sr;
    if (skip_cooldown) *skip_cooldown = s_skip_cooldown;
    if (skip_nested) *skip_nested = s_skip_nested;
}

void psx_interrupt_check_path_diag(uint64_t *entry, uint64_t *fast_sr, uint64_t *fast_none,
                                   uint64_t *total, uint64_t *eval, uint64_t *delivered)
{
    if (entry) *entry = s_irq_path_entry;
    if (fast_sr) *fast_sr = s_irq_path_fast_sr;
    if (fast_none) *fast_none = s_irq_path_fast_none;
    if (total) *total = total_checks;
    if (eval) *eval = s_irq_path_eval;
    if (delivered) *delivered = g_irq_deliver_count;
}

static uint64_t fnv1a_u64(uint64_t h, uint64_t v)
{
    for (int i = 0; i < 8; i++) {
        h ^= (v >> (8 * i)) & 0xFFu;
        h *= 0x100000001B3ull;
    }
    return h;
}

uint64_t interrupts_cosim_hash(uint64_t seed)
{
    uint64_t h = seed ? seed : 0xCBF29CE484222325ull;
    h = fnv1a_u64(h, interrupts_get_cycles_since_vblank());
    h = fnv1a_u64(h, last_sio_progress_cycle);
    h = fnv1a_u64(h, in_exception);
    return h;
}

void interrupts_cosim_dump(int32_t *cycles_since_vblank, int32_t *in_exc)
{
    if (cycles_since_vblank) *cycles_since_vblank = (int32_t)interrupts_get_cycles_since_vblank();
    if (in_exc) *in_exc = (int32_t)in_exception;
}

/* ---- Lifecycle -------------------------------------------------------- */

static void clear_run_state(void)
{
    __atomic_store_n(&in_exception, 0u, __ATOMIC_RELAXED);
    exception_nest_depth = 0;
    post_exception_cooldown_until = 0;
    s_defer_switch_pending = s_defer_switch_from = s_defer_switch_target = 0;
    psx_exception_clear_escape_state();
    psx_irq_clear_resume_latches();
    s_fast_maintenance = 0;
    g_dirty_safe_resume_pc = 0;
    last_sio_seq_seen = sio_get_seq();
    last_sio_progress_cycle = psx_cycle_count;
}

void interrupts_init(void)
{
    i_stat = 0;
    i_mask = 0;
    g_psx_dispatch_depth = 0;
    total_checks = 0;
    dispatch_count = 0;
    exception_entries_total = exception_reentry_blocks = 0;
    g_irq_deliver_count = g_vblank_deliver_count = g_cdrom_deliver_count = 0;
    s_irq_path_entry = s_irq_path_fast_sr = s_irq_path_fast_none = s_irq_path_eval = 0;
    s_last = -1;
    s_last_istat = 0;
    s_credit_exit = QUIET_NONE;
    interrupts_vblank_reset();
    clear_run_state();
    psx_irq_refresh_cause_ip2();
}

void interrupts_resync_after_restore(void)
{
    dispatch_count = 0;
    total_checks = 0;
    g_ls_suppress_record = 0;
    clear_run_state();
    gpu_vblank_clear_deferred_present();
    psx_irq_refresh_cause_ip2();
}

/* ---- Savestate section ------------------------------------------------ */

int interrupts_save_section(PstWriter *w)
{
    return pst_w_u32(w, i_stat) && pst_w_u32(w, i_mask) && pst_w_u32(w, interrupts_get_cycles_since_vblank());
}

/* The one validation of the section, shared by the check and the load. */
static int decode_section(const uint8_t *data, size_t size_bytes, uint32_t *stat, uint32_t *mask,
                          uint32_t *phase)
{
    if (!data || (size_bytes != 8 && size_bytes != PSX_INTERRUPTS_SECTION_BYTES))
        return 0;
    PstReader r = {data, data + size_bytes};
    *phase = 0;
    if (!pst_r_u32(&r, stat) || !pst_r_u32(&r, mask))
        return 0;
    if (size_bytes == PSX_INTERRUPTS_SECTION_BYTES && !pst_r_u32(&r, phase))
        return 0;
    /* A phase at or past the period would fire a burst of vblanks, each with
    ** a host frame step, at the next cycle step. */
    return *phase < vblank_cycles;
}

int interrupts_check_section(const uint8_t *data, size_t size_bytes)
{
    uint32_t stat, mask, phase;
    return decode_section(data, size_bytes, &stat, &mask, &phase);
}

int interrupts_load_section(const uint8_t *data, size_t size_bytes)
{
    uint32_t stat = 0, mask = 0, phase = 0;
    if (!decode_section(data, size_bytes, &stat, &mask, &phase))
        return 0;
    i_stat = stat;
    i_mask = mask;
    interrupts_set_cycles_since_vblank((int32_t)phase);
    psx_irq_refresh_cause_ip2();
    return 1;
}
