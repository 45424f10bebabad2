/* dirty_ram_dispatch.cpp: the choice of execution path for guest RAM code.
** Owns: dirty_ram_dispatch — translated game code while its bytes are
** intact, else a native overlay, else the interpreter driven block by block
** until control reaches code that can run natively again — with the
** recursion guard, the interrupt pumps, the instruction guard and the
** per-entry statistics.
** Leaves to others: the instruction step (interpreter.cpp), the guards it
** consults (dirty_ram.cpp, text_guard.cpp), the interrupt check (core/).
**
** Map of one call (numbers follow the steps in the code):
**   1 recursion guard  2 game start  3 phases  4 exception sentinel
**   5 translated code  6 instruction freeze, native overlay  7 decide to
**   interpret  8 entry bookkeeping  9 entry poll  10 interpret  11 end block
**   12 finish
** The debug server's dispatch check (its cycle watch and dirty break) sees
** every interpreted entry (8) and every transfer the interpreter continues
** in place (10), beside the server's own poll.
** Interrupts are polled on entry only when one is deliverable (and every
** 64th entry), on transfers only when not yet checked at this cycle, and in
** any case once 4,096 instructions ran since the last pump. Straight-line
** code runs on interp_run_straight (the decoded blocks, or the reference
** step under its switch) as far as no rule of step 10 needs to look at an
** instruction in between (plan_run). A game function
** whose bytes changed (its translation refused) is interpreted in place like
** dirty code, so deep guest recursion through it nests no host loops.
** On the decoded blocks, an entry outside the kernel area and the game's
** text that no call dispatch waits on runs gated chained runs instead
** (gated_*): the run takes each transfer and page crossing itself where
** step 10 would only check interrupts and go on, asking this file's pump
** and its quiet form at transfers, and stops for the loop where a rule of
** step 10 has more to do.
*/
#include "dispatch/dirty_ram_dispatch.h"
#include "dispatch/dirty_poll_skip.h"
#include "dispatch/dirty_run_plan.h"
#include "dispatch/interp_decoded.h"
#include "dispatch/crash_report_hooks.h"
#include "dispatch/dirty_ram.h"
#include "dispatch/dispatch_loop.h"
#include "dispatch/dispatch_peer_hooks.h"
#include "dispatch/fntrace.h"
#include "dispatch/interp_block_trace.h"
#include "dispatch/interp_calls.h"
#include "dispatch/interp_overlay_hooks.h"
#include "dispatch/overlay_cache.h"
#include "dispatch/overlay_fp_log.h"
#include "dispatch/bios_registry.h"
#include "dispatch/interpreter.h"
#include "dispatch/text_guard.h"
#include "dispatch/xprobe.h"
#include "core/exceptions.h"
#include "core/fatal_halt.h"
#include "core/interrupts.h"
#include "debug/hooks.h"

#include <stdlib.h>
#include <string.h>

#define EXCEPTION_SENTINEL 0x80000048u
#define INSTRUCTION_GUARD 1000000u
#define PUMP_GAP_INSNS 4096u
#define PC_TABLE_RECORDS 262144u
#define PC_TABLE_PROBES 128u

uint64_t g_dirty_ram_blocks_run;
uint64_t g_dirty_ram_native_handoffs;
uint64_t g_dirty_ram_guard_yields;
uint64_t g_dirty_pump_count;
uint64_t g_dirty_pump_max_gap_insns;
uint64_t g_dirty_window_dispatches;
uint64_t g_dirty_debug_polls;
uint32_t g_dirty_interp_chain_target;
DirtyRamPcRecord *g_dirty_ram_pc_table;
DirtyRamUnsupportedRecord g_dirty_unsupported;
DirtyRamZeroPcLatch g_dirty_zero_pc_latch;
DirtyRamSentinelReach g_dirty_sentinel_reach;

static struct {
    int recursion_limit;  /* 0 until read */
    int guard_tripped;
    uint32_t guard_pc;    /* where the recursion guard tripped */
    int entry_poll;       /* -1 until read */
    uint64_t midblock_refusals;
    uint64_t last_debug_poll_insns; /* g_dirty_ram_insns_run at the last debug poll */
} s_dd = {0, 0, 0, -1, 0, 0};

static inline int same_phys(uint32_t a, uint32_t b)
{
    return ((a ^ b) & 0x1FFFFFFFu) == 0;
}

static inline int is_low(uint32_t pc)
{
    return (pc & 0x1FFF0000u) == 0;
}

/* A block trace compares one straight run at a time: no gated runs then. */
static inline int block_trace_running(void)
{
#ifdef KORVANE_INTERP_BLOCK_TRACE
    return g_interp_trace_active;
#else
    return 0;
#endif
}

void dirty_ram_dispatch_reset_switches(void)
{
    s_dd.recursion_limit = 0;
    s_dd.guard_tripped = 0;
    s_dd.entry_poll = -1;
}

void dirty_ram_dispatch_reset(void)
{
    g_dirty_ram_blocks_run = g_dirty_ram_native_handoffs = g_dirty_ram_guard_yields = 0;
    g_dirty_pump_count = g_dirty_pump_max_gap_insns = g_dirty_window_dispatches = 0;
    g_dirty_poll_skips = g_dirty_poll_skip_rounds = 0;
    dirty_poll_skip_forget();
    g_dirty_interp_chain_target = 0;
    free(g_dirty_ram_pc_table);
    g_dirty_ram_pc_table = NULL;
    memset(&g_dirty_unsupported, 0, sizeof g_dirty_unsupported);
    memset(&g_dirty_zero_pc_latch, 0, sizeof g_dirty_zero_pc_latch);
    memset(&g_dirty_sentinel_reach, 0, sizeof g_dirty_sentinel_reach);
    s_dd.midblock_refusals = 0;
    s_dd.last_debug_poll_insns = g_dirty_ram_insns_run; /* no instruction since a poll, as at start-up */
    /* The entry poll's count and the pump's mark too: a count left over from
    ** earlier runs would move the next run's periodic checks. */
    dirty_ram_irq_ambient_resync_after_restore();
    dirty_ram_dispatch_reset_switches();
}

static int recursion_limit(void)
{
    if (s_dd.recursion_limit == 0) {
        const char *v = getenv("PSX_RECURSION_LIMIT");
        long n = (v && *v) ? strtol(v, NULL, 10) : 256;
        s_dd.recursion_limit = n < 32 ? 32 : (n > 0x7FFFFFFF ? 0x7FFFFFFF : (int)n);
    }
    return s_dd.recursion_limit;
}

static int entry_poll_on(void)
{
    if (s_dd.entry_poll < 0) {
        const char *v = getenv("PSX_DIRTY_ENTRY_POLL");
        s_dd.entry_poll = !(v && v[0] == '0');
    }
    return s_dd.entry_poll;
}

/* Open addressing over 262,144 records, at most 128 probes; null when the
** table cannot be had or every probed slot is taken. */
static DirtyRamPcRecord *pc_record(uint32_t phys)
{
    if (!g_dirty_ram_pc_table) {
        g_dirty_ram_pc_table = (DirtyRamPcRecord *)calloc(PC_TABLE_RECORDS, sizeof(DirtyRamPcRecord));
        if (!g_dirty_ram_pc_table)
            return NULL;
    }
    uint32_t h = (phys * 0x9E3779B1u) & (PC_TABLE_RECORDS - 1u);
    for (uint32_t i = 0; i < PC_TABLE_PROBES; i++) {
        DirtyRamPcRecord *r = &g_dirty_ram_pc_table[(h + i) & (PC_TABLE_RECORDS - 1u)];
        if (r->phys == phys)
            return r;
        if (r->phys == 0) {
            r->phys = phys;
            return r;
        }
    }
    return NULL;
}

/* Interrupt check with the interpreter's safe resume PC and pump site; the
** check may leave another transfer PC (an interrupt taken) or 0. */
static void pump(CPUState *cpu, uint32_t resume_pc, uint32_t site)
{
    uint32_t saved_site = g_cosim_dirty_pump_site;
    s_last_dirty_irq_pump_insns = g_dirty_ram_insns_run;
    g_dirty_pump_count++;
    g_dirty_safe_resume_pc = resume_pc;
    g_cosim_dirty_pump_site = site;
    psx_check_interrupts(cpu);
    g_dirty_safe_resume_pc = 0;
    g_cosim_dirty_pump_site = saved_site;
}

/* Sets the transfer PC to T and checks interrupts there unless already
** checked at this cycle. Returns 1 when control must go elsewhere (a bail,
** or a redirect that left the transfer PC somewhere else). */
static int check_at_transfer(CPUState *cpu, uint32_t target)
{
    cpu->pc = target;
    s_last_dirty_irq_pump_insns = g_dirty_ram_insns_run;
    if (!psx_interrupts_checked_at_current_cycle(target)) {
        /* a handler taken here must see (and save) the load in flight */
        dirty_ram_ld_delay_flush(cpu);
        pump(cpu, target, 2);
    }
    if (g_psx_call_bail)
        return 1;
    if (cpu->pc == 0) {
        g_async_rfe_fire_count++;
        cpu->pc = target;
        return 0;
    }
    return !same_phys(cpu->pc, target);
}

static int deliverable_pending(const CPUState *cpu)
{
    return (i_stat & i_mask) != 0 && !psx_get_in_exception() &&
           (cpu->cop0[PSX_COP0_SR] & 0x401u) == 0x401u;
}

static void page_note(uint32_t pc, uint32_t *page, int *page_dirty)
{
    *page = (pc & 0x1FFFFFFFu) >> 12;
    *page_dirty = dirty_ram_is_dirty(pc & 0x1FFFFFFFu);
}

/* Step 10.4's duties where interpretation goes on at a transfer's target
** t: the mod runtime's function entry, the debug server's dispatch check and
** its poll every 4,096 instructions. */
static void going_on_at(CPUState *cpu, uint32_t t)
{
    psx_mod_function_entry(cpu, t);
    if (g_debug_dispatch_check_armed)
        debug_server_dirty_break_maybe_pause(t, cpu);
    if (g_dirty_ram_insns_run - s_dd.last_debug_poll_insns >= PUMP_GAP_INSNS) {
        s_dd.last_debug_poll_insns = g_dirty_ram_insns_run;
        g_dirty_debug_polls++;
        debug_server_poll();
        debug_server_wait_if_paused();
    }
}

/* ---- Gated runs -------------------------------------------------------
** The loop's duties at a transfer of a gated run (an entry neither low nor
** in the game's text, return PC 0), as step 10.4 does them: the pump goes
** on (transfer PC 0, the target returned) or ends the block (0 returned,
** the transfer PC where the rules left it, stopped set); its quiet form
** answers only where they would check interrupts quietly and go on.
** Nested dispatches (a handler the check runs) have gated runs of their
** own; the run calling names its gate (g_interp_gate_calling). */
typedef struct GatedRun {
    InterpChainGate gate; /* first: the gate names its run */
    int stopped;          /* the pump ended the block */
    int chain;            /* ...chaining to the transfer PC it left */
    uint64_t limit_at;    /* the instruction count the run stops at */
} GatedRun;

static GatedRun *gated_run_calling(void)
{
    return (GatedRun *)g_interp_gate_calling;
}

/* The gate's pages: RAM outside the kernel area that is dirty throughout,
** built again when the code map or what decides dirtiness changed. */
static struct {
    uint32_t pages[16];
    uint32_t code_gen, floor, text_lo;
    int built;
} s_gate_pages;

static void gate_prepare(InterpChainGate *gate)
{
    if (!s_gate_pages.built || s_gate_pages.code_gen != g_dirty_ram_code_gen ||
        s_gate_pages.floor != g_overlay_region_floor || s_gate_pages.text_lo != g_text_image_lo) {
        dirty_ram_whole_dirty_pages(s_gate_pages.pages);
        s_gate_pages.pages[0] &= ~0xFFFFu; /* the kernel area's 16 pages */
        s_gate_pages.code_gen = g_dirty_ram_code_gen;
        s_gate_pages.floor = g_overlay_region_floor;
        s_gate_pages.text_lo = g_text_image_lo;
        s_gate_pages.built = 1;
    }
    memcpy(gate->pages, s_gate_pages.pages, sizeof gate->pages);
    gate->gen_now = &g_dirty_ram_code_gen;
    gate->gen = g_dirty_ram_code_gen;
    /* The pump's debug-server poll falls due, and credit ends. */
    gate->mark = &s_dd.last_debug_poll_insns;
    gate->mark_gap = PUMP_GAP_INSNS;
}

/* Credit skips the rules, so it is granted only where nothing they call
** could act (no native overlay loader, function-entry plugin, debug check or
** listening debug server): a transfer into the gate's pages then only
** checks interrupts. */
static int gated_credit_allowed(void)
{
    int32_t listening = 0;
    debug_server_get_status(&listening, NULL, NULL);
    return !overlay_loader_is_active() && !psx_mod_function_entry_plugins() && !g_debug_dispatch_check_armed &&
           !listening;
}

static uint32_t gated_stop(GatedRun *g, int chain)
{
    g->stopped = 1;
    g->chain = chain;
    return 0;
}

static uint32_t gated_pump_rules(CPUState *cpu, uint32_t target, GatedRun *g);

/* The rules, and the main instructions guest code run inside them (a
** handler the check took, a native callee, a plugin) counted as nested. */
static uint32_t gated_pump(CPUState *cpu, uint32_t target)
{
    GatedRun *g = gated_run_calling();
    const uint64_t main0 = interp_main_insns();
    const uint32_t go_on = gated_pump_rules(cpu, target, g);
    g->gate.nested += interp_main_insns() - main0;
    return go_on;
}

static uint32_t gated_pump_rules(CPUState *cpu, uint32_t target, GatedRun *g)
{
    cpu->pc = target;
    if (g_psx_call_bail)
        return gated_stop(g, 0);
    psx_rfe_escape_check(cpu);
    uint32_t t = cpu->pc;
    if (t == 0 || check_at_transfer(cpu, t) || is_low(t))
        return gated_stop(g, 1);
    uint32_t tp = t & 0x1FFFFFFFu;
    if (!dirty_ram_is_dirty(tp) && !psx_game_text_refused(t))
        return gated_stop(g, 1);
    if (overlay_loader_is_candidate(tp) && overlay_loader_dispatch(cpu, t)) {
        g_dirty_ram_native_handoffs++;
        return gated_stop(g, 0);
    }
    going_on_at(cpu, t);
    g->gate.page = tp >> 12;
    cpu->pc = 0;
    return t;
}

static int gated_quiet(CPUState *cpu, uint32_t t, uint32_t *credit)
{
    *credit = 0;
    const uint32_t tp = t & 0x1FFFFFFFu;
    if (g_psx_call_bail || g_rfe_escape_pending || dirty_ram_ld_delay_armed() || is_low(t) ||
        !dirty_ram_is_dirty(tp) || overlay_loader_is_candidate(tp) || psx_mod_function_entry_plugins() ||
        g_debug_dispatch_check_armed || g_dirty_ram_insns_run - s_dd.last_debug_poll_insns >= PUMP_GAP_INSNS) {
        dirty_poll_skip_forget();
        return 0;
    }
    int how = psx_check_interrupts_if_quiet_at(cpu, t, credit);
    if (how != 1)
        dirty_poll_skip_forget();
    if (how == 0)
        return 0;
    if (how == 1) {
        g_dirty_pump_count++;
        g_dirty_safe_resume_pc = 0;
    }
    s_last_dirty_irq_pump_insns = g_dirty_ram_insns_run;
    if (*credit && !gated_credit_allowed())
        *credit = 0;
    /* A steady polling loop's later rounds, each a quiet check as this one,
    ** within the checks the credit vouches for, short of the debug poll and
    ** the run's limit. */
    if (how == 1 && *credit) {
        const GatedRun *g = gated_run_calling();
        uint64_t below = s_dd.last_debug_poll_insns + PUMP_GAP_INSNS;
        if (g->limit_at < below)
            below = g->limit_at;
        uint32_t rounds = dirty_poll_skip(cpu, t, g->gate.nested, *credit, below);
        if (rounds) {
            g_dirty_pump_count += rounds;
            s_last_dirty_irq_pump_insns = g_dirty_ram_insns_run;
            *credit = 0;
        }
    }
    return 1;
}

static void gated_settle(uint32_t taken)
{
    psx_interrupts_note_quiet_checks(taken);
    g_dirty_pump_count += taken;
}

/* How far one straight run from pc may go before the rules of step 10 must
** look at the next instruction: the page's end (the page rules), the return
** PC, the next game function's entry for a run that entered game text (its
** hand-off), the instruction guard, and one instruction past an MTC0 to SR
** or CAUSE (its interrupt check). In a page not known dirty every
** instruction is looked at. The scan stops at the first control transfer:
** the run ends there, unless a call came back, which the limit also stops.
** Rules that hold for every word the run passes hold for the run. The words
** are read when the run is planned: an MTC0 that the run itself stores into
** its planned stretch still gets the step's own interrupt check, not this
** loop's second one. */
typedef struct RunPlan {
    uint64_t limit;   /* for interp_run_straight */
    uint32_t mtc0;    /* address of the MTC0 the run ends after, 0 for none */
    uint32_t transfer; /* address of the first control transfer, 0 for none */
} RunPlan;

/* Words from p up to the next game function entry in the same page. */
static uint32_t words_to_next_entry(uint32_t p, uint32_t words)
{
    const PsxGameTables *t = psx_game_tables();
    uint32_t lo = 0, hi = t->row_count;
    while (lo < hi) {
        uint32_t mid = lo + (hi - lo) / 2;
        if ((t->rows[mid].address & 0x1FFFFFFFu) <= p)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo < t->row_count) {
        uint32_t a = t->rows[lo].address & 0x1FFFFFFFu;
        if ((a - p) >> 2 < words)
            words = (a - p) >> 2;
    }
    return words;
}

static void plan_run(RunPlan *plan, uint32_t pc, int page_dirty, int text, uint32_t return_pc, uint32_t guard_left)
{
    uint32_t p = pc & 0x1FFFFFFFu;
    uint32_t words = page_dirty ? (0x1000u - (p & 0xFFFu)) >> 2 : 1u;
    uint32_t rp = return_pc & 0x1FFFFFFFu;
    if (return_pc && rp > p && (rp >> 12) == (p >> 12) && (rp - p) >> 2 < words)
        words = (rp - p) >> 2;
    if (text && words > 1)
        words = words_to_next_entry(p, words);
    if (guard_left < words)
        words = guard_left;
    plan->mtc0 = plan->transfer = 0;
    /* The words lie in p's page, so in RAM without wrapping. A block decoded
    ** at pc has looked at its words already; the scan goes on past them. */
    uint32_t known, i = interp_decoded_run_stop(pc, &known);
    if (known > words)
        known = words;
    if (i >= known)
        i = known + dirty_run_first_stop(g_psx_ram + ((p + 4u * known) & 0x1FFFFCu), words - known);
    if (i < words) {
        if (dirty_run_is_mtc0_sr_cause(interp_fetch_word(p + 4u * i)))
            plan->mtc0 = pc + 4u * i;
        else
            plan->transfer = pc + 4u * i;
        words = i + 1;
    }
    plan->limit = words ? words : 1u;
}

int dirty_ram_dispatch(CPUState *cpu, uint32_t pc, uint32_t return_pc)
{
    uint32_t p = pc & 0x1FFFFFFFu;
    int text = psx_game_address_in_text(pc);
    int low = is_low(pc);

    /* 1 */
    if (!s_dd.guard_tripped && g_psx_dispatch_depth > recursion_limit()) {
        s_dd.guard_tripped = 1;
        s_dd.guard_pc = pc;
        psx_fatal_halt("dispatch recursion guard tripped \xE2\x80\x94 runaway self-call (see dispatch_depth + "
                       "dirty_block cycle for the recursing PC)");
    }
    /* 2 */
    fntrace_maybe_mark_game_started(cpu, pc);
    dirty_ram_site_note_dispatch(pc);
    /* 3 */
    int saved_active = g_dirty_interp_active;
    int saved_phase = g_exec_phase.load(std::memory_order_relaxed);
    g_dirty_interp_active = 1;
    g_exec_phase.store(1, std::memory_order_relaxed);

    uint32_t entry_insns = 0;
    DirtyRamPcRecord *rec = NULL;
    int chain = 1;
    int refused = 0; /* a game function whose bytes changed: interpreted like dirty code */
    int fp_pending = 0; /* a refused native candidate: log the interpreted run at the block's end */
    uint32_t fp_regs[OVERLAY_FP_REGS];

    /* 4 */
    if (pc == EXCEPTION_SENTINEL) {
        cpu->pc = 0;
        g_dirty_sentinel_reach.total++;
        if (psx_get_in_exception())
            psx_exception_longjmp();
        g_dirty_sentinel_reach.outside_exception++;
        g_dirty_sentinel_reach.last_async_rfe_pc = g_async_rfe_resume_pc;
        if (g_async_rfe_resume_pc) {
            g_async_rfe_fire_count++;
            cpu->pc = g_async_rfe_resume_pc;
            g_async_rfe_resume_pc = 0;
        }
        goto finish;
    }
    /* 5 */
    if (!psx_game_text_native_ok(pc)) {
        refused = text && psx_game_find_row(pc) >= 0;
    } else {
        g_mixed_depth++;
        ls_func_enter(pc, cpu);
        g_exec_phase.store(3, std::memory_order_relaxed);
        int ran = psx_dispatch_game_compiled(cpu, pc);
        g_exec_phase.store(1, std::memory_order_relaxed);
        ls_func_exit(pc, cpu, ran);
        g_mixed_depth--;
        if (ran)
            goto finish;
    }
    /* 6 */
    if (g_insn_freeze_addr && p == g_insn_freeze_addr && ++g_insn_freeze_count == g_insn_freeze_nth)
        g_insn_log_frozen = 1;
    if (overlay_fp_enabled() && (low || p >= g_overlay_region_floor || dirty_ram_is_dirty(p)) &&
        overlay_loader_is_candidate(p)) {
        overlay_regs_snap(fp_regs, cpu);
        if (overlay_loader_dispatch(cpu, pc)) {
            overlay_fp_log(pc, fp_regs, cpu, 1);
            goto finish;
        }
        fp_pending = 1;
    } else if (overlay_loader_dispatch(cpu, pc)) {
        goto finish;
    }
    /* 7 */
    if (!dirty_ram_is_dirty(p) && !text) {
        int qualifies = (pc & 0x1FE00000u) == 0 && (p >= g_overlay_region_floor || (!low && p < g_text_image_lo));
        uint32_t w = qualifies ? fetch_word(p) : 0xFFFFFFFFu;
        if (!qualifies || w == 0xFFFFFFFFu || w == 0xFFFFFFFDu || !dirty_ram_word_looks_decodable(w)) {
            g_dirty_interp_active = saved_active;
            g_exec_phase.store(saved_phase, std::memory_order_relaxed);
            return 0;
        }
        dirty_ram_mark_executable_range(p, 4);
    }
    {
        /* 8 */
        g_dirty_window_dispatches++;
        psx_mod_function_entry(cpu, pc);
        if (g_debug_dispatch_check_armed)
            debug_server_dirty_break_maybe_pause(pc, cpu);
        rec = pc_record(p);
        if (rec) {
            rec->entries++;
            if (pc != g_dirty_interp_chain_target) {
                rec->fresh_entries++;
                rec->resident_crc = psx_overlay_resident_crc_at(pc, &rec->crc_valid);
                rec->ra = cpu->gpr[31];
            }
        }
        if (p < 0x200000u)
            g_dirty_ram_dispatch_pc_bitmap[p >> 7] |= 1u << ((p >> 2) & 31u);
        g_dirty_interp_chain_target = 0;
        uint32_t page;
        int page_dirty;
        page_note(pc, &page, &page_dirty);
        page_dirty |= refused;

        /* 9 */
        if (entry_poll_on()) {
            int poll = deliverable_pending(cpu);
            if (!poll && (++s_interp_entry_poll & 63u) == 0)
                poll = 1;
            if (poll) {
                /* The site code goes back as the pump puts it back: a code
                ** left behind holds every deferred thread switch. */
                uint32_t saved_site = g_cosim_dirty_pump_site;
                cpu->pc = pc;
                s_last_dirty_irq_pump_insns = g_dirty_ram_insns_run;
                g_cosim_dirty_pump_site = 1;
                psx_check_interrupts_at(cpu, pc);
                g_cosim_dirty_pump_site = saved_site;
                if (cpu->pc == 0)
                    cpu->pc = pc;
                if (!same_phys(cpu->pc, pc)) {
                    g_dirty_ram_blocks_run++;
                    g_dirty_interp_chain_target = cpu->pc;
                    dirty_ram_ld_delay_flush(cpu);
                    goto finish;
                }
                cpu->pc = 0;
            }
        }

        /* 10: straight runs on interp_run_straight (decoded blocks, or the
        ** reference step under its switch); the rules below look at every
        ** instruction the run could not pass, see plan_run. On the decoded
        ** blocks an entry the gate admits runs gated runs instead, which
        ** stop where those rules have more to do (see Gated runs); the
        ** limit, in all instructions, keeps the main ones under the guard. */
        uint32_t cur = pc;
        const int gated = return_pc == 0 && !text && !low && !interp_reference_mode() && !block_trace_running();
        int plain_next = 0; /* a gated run left the next straight run to interp_run_straight */
        for (;;) {
            RunPlan plan;
            uint32_t at = cur;
            int why;
            uint32_t ran; /* main instructions, delay slots apart */
            if (gated && !plain_next && interp_decoded_gated_ok()) {
                GatedRun g;
                g.stopped = 0;
                g.chain = 1;
                g.limit_at = g_dirty_ram_insns_run + (INSTRUCTION_GUARD - entry_insns);
                gate_prepare(&g.gate);
                const uint64_t main0 = interp_main_insns();
                why = interp_decoded_run_gated(cpu, &at, g_dirty_ram_insns_run, INSTRUCTION_GUARD - entry_insns,
                                               UINT64_MAX, gated_pump, gated_quiet, gated_settle, &g.gate);
                ran = (uint32_t)(interp_main_insns() - main0 - g.gate.nested);
                if (why == PSX_STRAIGHT_REFUSED)
                    ran--; /* the refused instruction, counted by the run */
                plan.mtc0 = g.gate.mtc0;
                plan.transfer = 0;
                page = g.gate.page;
                page_dirty = 1;
                plain_next = g.gate.declined;
                if (g.stopped) {
                    entry_insns += ran;
                    chain = g.chain;
                    break;
                }
            } else {
                plain_next = 0;
                plan_run(&plan, cur, page_dirty, text, return_pc, INSTRUCTION_GUARD - entry_insns);
                why = interp_run_straight(cpu, &at, g_dirty_ram_insns_run, plan.limit, UINT64_MAX);
                ran = (at - cur) >> 2;
                if (why == PSX_STRAIGHT_TRANSFERRED)
                    ran++;
                else if (why != PSX_STRAIGHT_REFUSED && plan.transfer && at == plan.transfer + 8u)
                    ran--; /* a call that came back: its delay slot is not a main instruction */
            }
            if (why == PSX_STRAIGHT_REFUSED) {
                g_dirty_ram_insns_run--; /* a refused instruction is not counted here */
                entry_insns += ran;
                if (entry_insns == 0) {
                    g_dirty_interp_active = saved_active;
                    g_exec_phase.store(saved_phase, std::memory_order_relaxed);
                    return 0;
                }
                s_dd.midblock_refusals++;
                g_dirty_unsupported.entry = pc;
                g_dirty_unsupported.ra = cpu->gpr[31];
                g_dirty_unsupported.sp = cpu->gpr[29];
                g_dirty_unsupported.instructions = entry_insns;
                g_dirty_unsupported.pc = g_unsupported_pc;
                g_dirty_unsupported.insn = g_unsupported_insn;
                g_dirty_unsupported.reason = g_unsupported_reason;
                cpu->pc = 0;
                chain = 0;
                break;
            }
            entry_insns += ran;
            int transferred = why == PSX_STRAIGHT_TRANSFERRED;
            uint32_t next = at;

            if (!transferred && plan.mtc0 && at == plan.mtc0 + 4u) {
                uint32_t sr = cpu->cop0[PSX_COP0_SR];
                if ((sr & cpu->cop0[PSX_COP0_CAUSE] & 0x300u) && (sr & 1u)) {
                    cpu->pc = next;
                    dirty_ram_ld_delay_flush(cpu);
                    pump(cpu, next, 3);
                    if (cpu->pc != next && cpu->pc != 0)
                        transferred = 1;
                    else
                        cpu->pc = 0;
                }
            }

            uint32_t cont;
            if (transferred) {
                if (g_psx_call_bail) {
                    chain = 0;
                    break;
                }
                psx_rfe_escape_check(cpu);
                uint32_t t = cpu->pc;
                if (t == 0)
                    break;
                if (check_at_transfer(cpu, t))
                    break;
                uint32_t tp = t & 0x1FFFFFFFu;
                if (t == return_pc || low || is_low(t))
                    break;
                /* a changed game function continues in place like dirty code */
                int t_refused = 0;
                if (!dirty_ram_is_dirty(tp)) {
                    if (!psx_game_text_refused(t))
                        break;
                    t_refused = 1;
                }
                if (overlay_loader_is_candidate(tp) && overlay_loader_dispatch(cpu, t)) {
                    g_dirty_ram_native_handoffs++;
                    chain = 0;
                    break;
                }
                if (text && !t_refused && interp_enter_compiled(cpu, t)) {
                    g_dirty_ram_native_handoffs++;
                    chain = 0;
                    break;
                }
                going_on_at(cpu, t);
                page = tp >> 12;
                page_dirty = 1;
                cpu->pc = 0;
                cont = t;
            } else {
                if (text && psx_game_text_native_ok_full(next) && interp_enter_compiled(cpu, next)) {
                    g_dirty_ram_native_handoffs++;
                    chain = 0;
                    break;
                }
                if (return_pc && next == return_pc) {
                    check_at_transfer(cpu, next);
                    break;
                }
                uint32_t np = (next & 0x1FFFFFFFu) >> 12;
                if (!(np == page && page_dirty)) {
                    if (dirty_ram_is_dirty(next & 0x1FFFFFFFu)) {
                        page = np;
                        page_dirty = 1;
                    } else {
                        check_at_transfer(cpu, next);
                        break;
                    }
                }
                cont = next;
            }

            if (entry_insns >= INSTRUCTION_GUARD) {
                g_dirty_unsupported.reason = "instruction guard";
                g_dirty_unsupported.pc = cont;
                g_dirty_unsupported.insn = fetch_word(cont & 0x1FFFFFFFu);
                g_dirty_ram_guard_yields++;
                g_dirty_ram_blocks_run++;
                cpu->pc = cont;
                if (g_dirty_ram_insns_run - s_last_dirty_irq_pump_insns >= PUMP_GAP_INSNS) {
                    dirty_ram_ld_delay_flush(cpu);
                    pump(cpu, cont, 4);
                    if (cpu->pc == 0)
                        cpu->pc = cont;
                }
                if (rec)
                    rec->instructions += entry_insns;
                goto finish;
            }
            cur = cont;
        }

        /* 11 */
        g_dirty_ram_blocks_run++;
        if (rec)
            rec->instructions += entry_insns;
        if (chain)
            g_dirty_interp_chain_target = cpu->pc;
        dirty_ram_ld_delay_flush(cpu);
        if (fp_pending)
            overlay_fp_log(pc, fp_regs, cpu, 0);
    }

finish:
    /* 12 */
    if (cpu->pc == 0) {
        DirtyRamZeroPcLatch *z = &g_dirty_zero_pc_latch;
        z->count++;
        if (!z->latched) {
            z->latched = 1;
            z->address = pc;
            z->ra = cpu->gpr[31];
            z->in_exception = psx_get_in_exception() ? 1u : 0u;
            z->async_rfe_pc = g_async_rfe_resume_pc;
            z->dirty_safe_pc = g_dirty_safe_resume_pc;
        }
    }
    {
        uint64_t gap = g_dirty_ram_insns_run - s_last_dirty_irq_pump_insns;
        if (gap > g_dirty_pump_max_gap_insns)
            g_dirty_pump_max_gap_insns = gap;
        if (gap >= PUMP_GAP_INSNS) {
            uint32_t t = cpu->pc;
            pump(cpu, t, 6);
            if (cpu->pc == 0 && t != 0) {
                cpu->pc = t;
                g_async_rfe_fire_count++;
            }
        }
    }
    g_dirty_interp_active = saved_active;
    g_exec_phase.store(saved_phase, std::memory_order_relaxed);
    return 1;
}

void dirty_ram_get_unsupported(PsxInterpUnsupported *out)
{
    if (!out)
        return;
    memset(out, 0, sizeof *out);
    out->midblock_count = s_dd.midblock_refusals;
    out->pc = g_dirty_unsupported.pc;
    out->insn = g_dirty_unsupported.insn;
    out->block_entry = g_dirty_unsupported.entry;
    out->entry_ra = g_dirty_unsupported.ra;
    out->entry_sp = g_dirty_unsupported.sp;
    out->insns_into_block = g_dirty_unsupported.instructions;
    out->reason = g_dirty_unsupported.reason;
}

uint32_t dirty_ram_recursion_func(void)
{
    return s_dd.guard_pc;
}
