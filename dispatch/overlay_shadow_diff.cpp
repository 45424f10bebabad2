/* overlay_shadow_diff.cpp: the native-versus-interpreter comparison.
** Owns: running a selected native function twice from one start state (for
** real through the interpreter, then natively in a sandbox with the recorded
** device answers replayed), comparing the two end states, and the divergence
** records. Leaves to others: the record and replay services (core/lockstep,
** core/icache, core/cycles), the dispatch that selects a comparison
** (overlay_dispatch.cpp).
**
** Only the interpreted half changes the guest; its result stands whatever
** the comparison finds. A function that diverges is interpreted from then on
** (device_touch); one that tried a guest thread switch in its native half is
** blacklisted.
*/
#include "dispatch/overlay_dispatch_internal.h"

#include "core/cycles.h"
#include "core/exceptions.h"
#include "core/icache.h"
#include "core/lockstep.h"
#include "core/memory.h"
#include "debug/hooks.h"
#include "dispatch/bios_registry.h"
#include "dispatch/dirty_ram_dispatch.h"
#include "dispatch/exception_dispatch_state.h"
#include "dispatch/interpreter_hooks.h"
#include "dispatch/overlay_cache.h"
#include "dispatch/overlay_shadow_diff.h"
#include "dispatch/overlay_stats.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

// Checks a native function against its interpreted form from one starting CPU state. In
// run_shadow_diff, enter saves the shared settings, the interpreter runs on the real CPUState
// while being recorded, the native code runs on a scratch copy against the replay, and compare
// finds the first difference for note_divergence to store. All of this uses the single s_sh, so
// one comparison runs at a time. If a jump leaves it halfway, an escape fixup must do the cleaning
// up that the skipped lines would have done.
#define PHYS_MASK 0x1FFFFFFFu
#define NATIVE_FOLLOW_LIMIT 8192
// Kinds 1 to 15 come from compare; these two are set by run_shadow_diff when there is no state or
// cycle difference to name.
#define KIND_REPLAY_FAILED 16
#define KIND_THREAD_SWITCH 18

typedef struct ShadowState {
    int in_shadow;
    int candidate; /* set only while the native half runs; -1 otherwise */
    uint64_t epoch;
    int sched_bail;
    /* saved around a comparison */
    int saved_irq_shadow, saved_native_exec, saved_phase, saved_call_bail;
    uint32_t saved_mmio_watch, saved_ci_calls;
    uint64_t saved_ci_suppressed;
    /* counters */
    uint64_t calls, divergences, skipped;
    uint32_t escapes, escapes_native;
    int detail_captured;
    OverlayShadowDetail detail;
    OverlayShadowRecord records[OVERLAY_SHADOW_RECORD_CAP];
    int record_count;
} ShadowState;

/* No comparison running, no candidate, every count 0. */
static constexpr ShadowState shadow_at_start(void)
{
    ShadowState s{};
    s.candidate = -1;
    return s;
}

static constinit ShadowState s_sh = shadow_at_start();

int overlay_shadow_running(void)
{
    return s_sh.in_shadow;
}

int overlay_shadow_candidate(void)
{
    return s_sh.candidate;
}

// Ranges are half-open, so neighbours do not count: 0x1000 with length 0x10 ends where 0x1010
// begins and does not overlap it.
static int ranges_overlap(const OverlayCandidate *a, const OverlayCandidate *b)
{
    for (int i = 0; i < a->nranges; i++)
        for (int j = 0; j < b->nranges; j++)
            if (a->range_start[i] < b->range_start[j] + b->range_length[j] &&
                b->range_start[j] < a->range_start[i] + a->range_length[i])
                return 1;
    return 0;
}

static int in_ranges(const OverlayCandidate *c, uint32_t p)
{
    for (int r = 0; r < c->nranges; r++)
        if (p >= c->range_start[r] && p - c->range_start[r] < c->range_length[r])
            return 1;
    return 0;
}

// A diff_address of 0 selects every candidate. Otherwise one is selected by its own address, by a
// range holding the address, or by sharing bytes with another candidate found under that address,
// so overlapping compilations are compared too. The address is used as given, with no masking.
int cand_selected_for_diff(int ci)
{
    const OverlayCandidate *c = overlay_candidate(ci);
    uint32_t d = overlay_dispatch_settings()->diff_address;
    if (d == 0)
        return 1;
    if (!c)
        return 0;
    if (c->addr == d || in_ranges(c, d))
        return 1;
    for (int head = overlay_candidate_find(d); head >= 0; head = overlay_candidate(head)->next)
        if (head != ci && ranges_overlap(c, overlay_candidate(head)))
            return 1;
    return 0;
}

/* ---- Enter and leave --------------------------------------------------- */

static void enter(void)
{
    OverlayIrqPolicy *pol = overlay_irq_policy();
    OverlayDispatchSettings *set = overlay_dispatch_settings();
    // The old values are saved before the settings are switched. There is one set of them, so
    // entering again before leave would overwrite them and lose the outer settings.
    s_sh.in_shadow = 1;
    s_sh.epoch = psx_exception_setjmp_epoch();
    s_sh.sched_bail = 0;
    s_sh.saved_irq_shadow = pol->shadow_active;
    s_sh.saved_native_exec = set->native_exec;
    s_sh.saved_mmio_watch = g_shadow_mmio_watch;
    s_sh.saved_phase = g_exec_phase.load(std::memory_order_relaxed);
    s_sh.saved_call_bail = g_psx_call_bail;
    s_sh.saved_ci_calls = pol->call_count;
    s_sh.saved_ci_suppressed = pol->skip_suppressed;
    pol->shadow_active = 1;
    set->native_exec = 0;
}

// Checks refused during the comparison raise skip_suppressed, and a thread-switch bail sets
// g_psx_call_bail; writing back the values from enter removes both traces.
static void restore_counts(void)
{
    OverlayIrqPolicy *pol = overlay_irq_policy();
    pol->call_count = s_sh.saved_ci_calls;
    pol->skip_suppressed = s_sh.saved_ci_suppressed;
    g_psx_call_bail = s_sh.saved_call_bail;
}

static void leave(void)
{
    s_sh.in_shadow = 0;
    overlay_dispatch_settings()->native_exec = s_sh.saved_native_exec;
    overlay_irq_policy()->shadow_active = s_sh.saved_irq_shadow;
}

/* ---- Comparison -------------------------------------------------------- */

typedef struct Diff {
    // kind 0 means equal; index is -1 where the kind has no array position.
    int kind, index;
    uint32_t native_value, interp_value;
} Diff;

// Returns at the first difference, so the order sets what gets reported: a wrong pc hides the
// register differences that came with it. Guest RAM is not compared here.
static Diff compare(const CPUState *n, const CPUState *i, int64_t native_cycles, int64_t interp_cycles)
{
    Diff d = {0, -1, 0, 0};
// The test uses the full width but the stored values are cut to 32 bits: cycle totals of
// 0x100000005 and 5 differ, yet both are stored as 5.
#define DIFF_AT(k, idx, a, b)                                                                                       \
    do {                                                                                                            \
        if ((a) != (b)) {                                                                                           \
            d = {k, idx, (uint32_t)(a), (uint32_t)(b)};                                                             \
            return d;                                                                                               \
        }                                                                                                           \
    } while (0)
    DIFF_AT(1, -1, n->pc, i->pc);
    for (int r = 0; r < 32; r++)
        DIFF_AT(2, r, n->gpr[r], i->gpr[r]);
    DIFF_AT(3, -1, n->hi, i->hi);
    DIFF_AT(4, -1, n->lo, i->lo);
    for (int r = 0; r < 32; r++)
        DIFF_AT(5, r, n->cop0[r], i->cop0[r]);
    for (int r = 0; r < 32; r++)
        DIFF_AT(6, r, n->gte_data[r], i->gte_data[r]);
    for (int r = 0; r < 32; r++)
        DIFF_AT(7, r, n->gte_ctrl[r], i->gte_ctrl[r]);
    DIFF_AT(8, -1, n->muldiv_ready_cycle, i->muldiv_ready_cycle);
    DIFF_AT(9, -1, n->gte_ready_cycle, i->gte_ready_cycle);
    for (int r = 0; r < 33; r++)
        DIFF_AT(10, r, n->load_delay[r], i->load_delay[r]);
    DIFF_AT(11, -1, n->stall_reg, i->stall_reg);
    DIFF_AT(12, -1, n->prev_load_reg, i->prev_load_reg);
    DIFF_AT(13, -1, n->pending_load_reg, i->pending_load_reg);
    DIFF_AT(14, -1, n->pending_load_delay, i->pending_load_delay);
    DIFF_AT(15, -1, native_cycles, interp_cycles);
#undef DIFF_AT
    return d;
}

static int records_for(uint32_t address)
{
    int n = 0;
    for (int i = 0; i < s_sh.record_count; i++)
        n += s_sh.records[i].address == address;
    return n;
}

static void note_divergence(int ci, uint32_t address, const Diff *d, const CPUState *native, const CPUState *interp,
                            const OverlayShadowRecord *replay)
{
    OverlayCandidate *c = overlay_candidate(ci);
    s_sh.divergences++;
    c->diff_passes = 0;
    c->device_touch = 1;
    if (s_sh.sched_bail) {
        if (c->state != OVERLAY_CANDIDATE_BLACKLISTED) {
            if (c->state == OVERLAY_CANDIDATE_VALID)
                overlay_valid_count_drop();
            c->state = OVERLAY_CANDIDATE_BLACKLISTED;
        }
        overlay_loader_note("blacklist shadow scheduler divergence 0x%08X", c->addr);
    }
    // The full register sets are kept for the first divergence only, until a reset; indexes 32 and
    // 33 are hi and lo.
    if (!s_sh.detail_captured) {
        s_sh.detail_captured = 1;
        s_sh.detail.address = address;
        for (int r = 0; r < 32; r++) {
            s_sh.detail.native[r] = native->gpr[r];
            s_sh.detail.interp[r] = interp->gpr[r];
        }
        s_sh.detail.native[32] = native->hi;
        s_sh.detail.interp[32] = interp->hi;
        s_sh.detail.native[33] = native->lo;
        s_sh.detail.interp[33] = interp->lo;
    }
    // Two limits apply: the array's size, and a share for each address so that one function
    // diverging over and over cannot fill it. Past either, the divergence has still been counted
    // above.
    if (s_sh.record_count >= OVERLAY_SHADOW_RECORD_CAP ||
        records_for(address) >= OVERLAY_SHADOW_RECORDS_PER_ADDRESS)
        return;
    OverlayShadowRecord *r = &s_sh.records[s_sh.record_count++];
    *r = *replay;
    // The copy brought the trace and cycle fields; the lines from here fill the rest. seq is the
    // number of the comparison, as calls was raised before this.
    r->seq = s_sh.calls;
    r->address = address;
    r->kind = d->kind;
    r->index = d->index;
    r->reg = d->kind == 2 ? d->index : -1;
    r->reg_native = d->kind == 2 ? d->native_value : 0;
    r->reg_interp = d->kind == 2 ? d->interp_value : 0;
    r->hi = d->kind == 3;
    r->lo = d->kind == 4;
    r->ram_offset = -1;
    r->ram_native = 0;
    r->ram_interp = 0;
}

// Runs the function for the guest through the interpreter, then checks the native version against
// that. On return cpu holds the interpreted result, whether or not a comparison took place. ci
// must name an existing candidate.
void run_shadow_diff(CPUState *cpu, int ci, uint32_t address)
{
    OverlayCandidate *c = overlay_candidate(ci);
    const uint32_t ret = cpu->gpr[31];
    enter();
    static CPUState start, interp_end, scratch;
    start = *cpu;
    const uint64_t start_cycle = psx_get_cycle_count();

    // The second recorder starts only if the first did, so the abort covers a half-started pair.
    // The function still has to run once for the guest, uncompared.
    if (!psx_icache_shadow_record_begin() || !ls_shadow_record_begin()) {
        psx_icache_shadow_abort();
        dirty_ram_dispatch(cpu, address, ret);
        s_sh.calls++;
        s_sh.skipped++;
        leave();
        return;
    }

    /* Interpreted half: for real. */
    dirty_ram_dispatch(cpu, address, ret);
    uint32_t trace_length = 0;
    int exception_seen = 0;
    int recorded = ls_shadow_record_end(&trace_length, &exception_seen);
    s_sh.calls++;
    interp_end = *cpu;
    const uint64_t interp_cycle = psx_get_cycle_count();
    // The guest has its result already, so a failed recording or an exception just ends the
    // attempt; it counts as skipped, not as a divergence.
    if (!recorded || exception_seen) {
        s_sh.skipped++;
        psx_icache_shadow_abort();
        leave();
        return;
    }

    /* Native half, on a scratch copy with the recorded answers replayed. */
    scratch = start;
    // Each replay starts only when the one before it did. Below, they are ended in the reverse
    // order, each only if it was started.
    int replay_ok = ls_shadow_replay_begin();
    int icache_ok = replay_ok && psx_icache_shadow_replay_begin();
    int cycles_ok = icache_ok && psx_cycle_replay_begin(start_cycle);
    uint64_t native_cycle = start_cycle;
    if (cycles_ok) {
        s_sh.candidate = ci;
        // The flush in effect must belong to the library whose code is running. The outer one is
        // run before the swap and put back afterwards; a candidate without a valid library index
        // gets none.
        OverlayFlushFn outer_flush = g_overlay_flush_in_effect;
        if (outer_flush)
            outer_flush();
        g_overlay_flush_in_effect = c->dll >= 0 && c->dll < OVERLAY_LOADED_DLL_CAP ? overlay_library_flush_fn(c->dll)
                                                                                  : nullptr;
        g_exec_phase.store(2, std::memory_order_relaxed);
        c->fn(&scratch);
        if (g_overlay_flush_in_effect)
            g_overlay_flush_in_effect();
        g_overlay_flush_in_effect = outer_flush;
        // Native code may return with pc set to a further target instead of the caller. Such
        // targets are dispatched until pc is 0, a bail is raised, pc reaches ret or the limit is
        // used up. Segment bits are ignored, so 0x00010008 ends the loop for a ret of 0x80010008.
        for (int i = 0; i < NATIVE_FOLLOW_LIMIT && scratch.pc != 0 && !g_psx_call_bail &&
                        (scratch.pc & PHYS_MASK) != (ret & PHYS_MASK);
             i++) {
            uint32_t next = scratch.pc;
            // Cleared first so that the loop goes on only if the dispatched code sets a new
            // target.
            scratch.pc = 0;
            g_exec_phase.store(3, std::memory_order_relaxed);
            psx_dispatch_call(&scratch, next, ret);
        }
    }
    s_sh.candidate = -1;
    OverlayShadowRecord replay = {};
    if (cycles_ok)
        native_cycle = psx_cycle_replay_end();
    if (icache_ok)
        psx_icache_shadow_replay_end();
    uint32_t kind = 0;
    if (replay_ok)
        replay_ok = ls_shadow_replay_end(&replay.replay_ops, &kind, &replay.trace_pc, &replay.trace_address,
                                         &replay.trace_expected, &replay.trace_actual);
    else
        ls_shadow_abort();
    replay.trace_kind = (int32_t)kind;
    replay.trace_ops = trace_length;
    psx_icache_shadow_abort();
    g_exec_phase.store(s_sh.saved_phase, std::memory_order_relaxed);
    restore_counts();

    replay.native_cycles = (int64_t)(native_cycle - start_cycle);
    replay.interp_cycles = (int64_t)(interp_cycle - start_cycle);
    Diff d = {0, -1, 0, 0};
    // After a failed replay the scratch state proves nothing, so it is not compared.
    if (!cycles_ok || !replay_ok)
        d.kind = KIND_REPLAY_FAILED;
    else
        d = compare(&scratch, &interp_end, replay.native_cycles, replay.interp_cycles);
    // A thread switch is named only when the states agree, but note_divergence looks at sched_bail
    // itself and blacklists either way.
    if (d.kind == 0 && s_sh.sched_bail)
        d.kind = KIND_THREAD_SWITCH;
    if (d.kind == 0) {
        // Passes stop at the limit; a single divergence sets them back to 0.
        if (c->diff_passes < OVERLAY_DIFF_PASS_LIMIT)
            c->diff_passes++;
    } else {
        note_divergence(ci, address, &d, &scratch, &interp_end, &replay);
    }
    leave();
}

/* ---- Escapes ----------------------------------------------------------- */

static void shadow_escape_cleanup(void)
{
    // Does for a jump what the end of run_shadow_diff would have done. The replay clock runs only
    // in the native half, so psx_cycle_replay_end is called there alone; the candidate is then
    // also marked device_touch, since its native run did not finish.
    int native_half = s_sh.candidate >= 0;
    if (native_half) {
        OverlayCandidate *c = overlay_candidate(s_sh.candidate);
        if (c) {
            c->device_touch = 1;
            c->diff_passes = 0;
        }
        psx_cycle_replay_end();
    }
    psx_icache_shadow_abort();
    ls_shadow_abort();
    s_sh.escapes++;
    if (native_half)
        s_sh.escapes_native++;
    s_sh.candidate = -1;
    g_shadow_mmio_watch = s_sh.saved_mmio_watch;
    g_exec_phase.store(s_sh.saved_phase, std::memory_order_relaxed);
    restore_counts();
    leave();
}

// Outside the native half this changes nothing and returns 0. Inside it, g_psx_call_bail stops the
// follow loop, and sched_bail makes the finished comparison a divergence that blacklists the
// candidate.
int overlay_loader_shadow_native_thread_switch_bail(void)
{
    if (!s_sh.in_shadow || s_sh.candidate < 0)
        return 0;
    s_sh.sched_bail = 1;
    g_psx_call_bail = 1;
    return 1;
}

// The jump skips the lines that would have run the flush and put the outer pointer back, so the
// flush runs here and the pointer is cleared; left set, it would name a library that is no longer
// running.
static void flush_and_clear(void)
{
    if (g_overlay_flush_in_effect)
        g_overlay_flush_in_effect();
    g_overlay_flush_in_effect = nullptr;
}

void overlay_loader_shadow_escape_fixup(uint64_t setjmp_epoch)
{
    flush_and_clear();
    // Only a jump to a setjmp no newer than the comparison leaves it. Entered at epoch 5, targets
    // of 5 and below clean up, while 6 lies inside and the comparison goes on.
    if (s_sh.in_shadow && s_sh.epoch >= setjmp_epoch)
        shadow_escape_cleanup();
}

void overlay_loader_shadow_scheduler_escape_fixup(void)
{
    // No epoch test follows: a scheduler escape ends whatever comparison is running.
    flush_and_clear();
    if (s_sh.in_shadow)
        shadow_escape_cleanup();
}

/* ---- Reports ----------------------------------------------------------- */

void overlay_loader_get_shadow_summary(uint64_t *calls, uint64_t *divergences, uint32_t *first_divergent)
{
    if (calls)
        *calls = s_sh.calls;
    if (divergences)
        *divergences = s_sh.divergences;
    if (first_divergent)
        *first_divergent = s_sh.detail_captured ? s_sh.detail.address : 0;
}

int overlay_shadow_record_count(void)
{
    return s_sh.record_count;
}

// The pointer refers into s_sh, so a reset wipes what it points to; an index out of range gives
// null.
const OverlayShadowRecord *overlay_shadow_record(int index)
{
    return index >= 0 && index < s_sh.record_count ? &s_sh.records[index] : nullptr;
}

uint64_t overlay_shadow_skipped(void)
{
    return s_sh.skipped;
}

void overlay_shadow_reset(void)
{
    memset(&s_sh, 0, sizeof s_sh);
    // 0 would be a valid candidate index and make the state look like a running native half.
    s_sh.candidate = -1;
}

/* ---- JSON dumps -------------------------------------------------------- */

static const char *const kRegNames[32] = {"zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2",
                                          "t3",   "t4", "t5", "t6", "t7", "s0", "s1", "s2", "s3", "s4", "s5",
                                          "s6",   "s7", "t8", "t9", "k0", "k1", "gp", "sp", "fp", "ra"};

/* Appends with snprintf; the length never passes size - 1. */
static void put(char *buf, size_t size, size_t *len, const char *format, ...)
    __attribute__((format(printf, 4, 5)));
static void put(char *buf, size_t size, size_t *len, const char *format, ...)
{
    if (*len + 1 >= size)
        return;
    va_list ap;
    va_start(ap, format);
    int n = vsnprintf(buf + *len, size - *len, format, ap);
    va_end(ap);
    // vsnprintf returns the length it wanted, not what it wrote. With size 10, length 6 and 8
    // wanted characters, 14 does not fit, so the length becomes 9 and later calls add nothing.
    if (n > 0)
        *len = *len + (size_t)n < size ? *len + (size_t)n : size - 1;
}

int overlay_loader_dump_shadow(char *buf, size_t size)
{
    if (!buf || size == 0)
        return 0;
    const OverlayDispatchSettings *set = overlay_dispatch_settings();
    size_t len = 0;
    buf[0] = '\0';
    // The key skipped_device carries every skipped comparison: recordings that did not start or
    // finish, and runs that met an exception.
    put(buf, size, &len,
        "{\"diff_mode\":%d,\"shadow_calls\":%llu,\"divergences\":%llu,\"skipped_device\":%llu,"
        "\"interior_gated\":%llu,\"in_shadow\":%d,\"native_exec\":%d,\"escapes\":%u,\"escapes_native\":%u,"
        "\"records\":[",
        set->diff_mode, (unsigned long long)s_sh.calls, (unsigned long long)s_sh.divergences,
        (unsigned long long)s_sh.skipped, (unsigned long long)overlay_dispatch_stats()->shadow_gated, s_sh.in_shadow,
        set->native_exec, s_sh.escapes, s_sh.escapes_native);
    for (int i = 0; i < s_sh.record_count && size - len >= 200; i++) {
        const OverlayShadowRecord *r = &s_sh.records[i];
        put(buf, size, &len,
            "%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"kind\":%d,\"index\":%d,\"reg\":%d,\"reg_native\":\"0x%08X\","
            "\"reg_interp\":\"0x%08X\",\"hi\":%d,\"lo\":%d,\"ram_off\":%lld,\"ram_native\":\"0x%08X\","
            "\"ram_interp\":\"0x%08X\",\"cycle_native\":%llu,\"cycle_interp\":%llu,\"trace_ops\":%u,"
            "\"replay_ops\":%u,\"trace_kind\":%d,\"trace_pc\":\"0x%08X\",\"trace_addr\":\"0x%08X\","
            "\"trace_expected\":\"0x%08X\",\"trace_actual\":\"0x%08X\"}",
            i ? "," : "", (unsigned long long)r->seq, r->address, r->kind, r->index, r->reg, r->reg_native,
            r->reg_interp, r->hi, r->lo, (long long)r->ram_offset, r->ram_native, r->ram_interp,
            (unsigned long long)r->native_cycles, (unsigned long long)r->interp_cycles, r->trace_ops, r->replay_ops,
            r->trace_kind, r->trace_pc, r->trace_address, r->trace_expected, r->trace_actual);
    }
    put(buf, size, &len, "]}");
    return (int)len;
}

int overlay_loader_dump_shadow_detail(char *buf, size_t size)
{
    if (!buf || size == 0)
        return 0;
    const OverlayShadowDetail *d = &s_sh.detail;
    size_t len = 0;
    buf[0] = '\0';
    put(buf, size, &len, "{\"captured\":%d,\"addr\":\"0x%08X\",\"regs\":[", s_sh.detail_captured, d->address);
    // The first differing register need not be 0, so the comma cannot be decided from r.
    int first = 1;
    for (int r = 0; r < 32; r++) {
        if (d->native[r] == d->interp[r])
            continue;
        put(buf, size, &len, "%s{\"r\":%d,\"name\":\"%s\",\"native\":\"0x%08X\",\"interp\":\"0x%08X\"}",
            first ? "" : ",", r, kRegNames[r], d->native[r], d->interp[r]);
        first = 0;
    }
    // Unlike the registers, hi and lo are written even when they agree.
    put(buf, size, &len,
        "],\"hi\":{\"native\":\"0x%08X\",\"interp\":\"0x%08X\"},\"lo\":{\"native\":\"0x%08X\",\"interp\":\"0x%08X\"}}",
        d->native[32], d->interp[32], d->native[33], d->interp[33]);
    return (int)len;
}
