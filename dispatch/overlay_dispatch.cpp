/* overlay_dispatch.cpp: may native overlay code run at this guest address?
** Owns: candidate validation, the negative and interior-lookup caches, the
** active stack of running native calls, the native call ring, the hot table
** and the self-modification blacklist. Leaves to others: loading libraries
** (overlay_library.cpp, overlay_lazy_load.cpp), the switches that steer this
** (overlay_control.cpp) and the shadow comparison (overlay_shadow_diff.cpp).
**
** The answer must never be wrong: a candidate runs only while its guest bytes
** are in RAM byte for byte. Validation is cheap while nothing was written to
** the candidate's pages (the page-generation sum equals val_gen); only after a
** write is the CRC recomputed. Candidate states:
**     0 valid  <-> 1 stale       (validation, either way)
**     0 or 1   --> 2 blacklisted (a store into its own code while it runs;
**                                 a scheduler divergence in the shadow diff)
*/
#include "dispatch/overlay_dispatch_internal.h"

#include "core/cycles.h"
#include "core/exceptions.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "debug/hooks.h"
#include "dispatch/dirty_ram.h"
#include "dispatch/interp_overlay_hooks.h"
#include "dispatch/overlay_cache.h"
#include "dispatch/overlay_fp_log.h"
#include "dispatch/overlay_manifest.h"

#include <stdlib.h>
#include <string.h>

// A guest address enters through overlay_loader_dispatch, a step machine that tries candidates
// starting there, may load a region, and may fall back to candidates that merely contain the
// address. A chosen candidate runs through overlay_run_native, or through the shadow diff; 0 tells
// the caller to interpret and 1 that the call was handled. overlay_run_native saves and restores
// the shared bookkeeping, so native calls can nest. Guest stores feed back through
// overlay_loader_note_code_write, which ages cached misses, and overlay_loader_active_write_check,
// which blacklists running code that was overwritten.
#define PHYS_MASK 0x1FFFFFFFu
#define RAM_BYTES 0x200000u
// The multiplier is odd, so distinct addresses give distinct 32-bit products before the modulo
// folds them onto slots.
#define GOLDEN 0x9E3779B1u

// Remembers that an address had nothing native to run. The entry counts only while all three
// generations are unchanged, since a write or a load may make native code available.
typedef struct NegSlot {
    uint32_t address, dirty_gen, code_gen, loader_gen;
} NegSlot;

// Remembers which candidate was chosen for an interior address. The candidate is validated again
// on each use; range_gen only covers changes to the set of candidate ranges.
typedef struct InteriorSlot {
    uint32_t address, range_gen;
    int32_t candidate;
} InteriorSlot;

typedef struct HotSlot {
    uint32_t entry;
    uint64_t calls;
} HotSlot;

// Flush function of the library whose code is running, or null when there is none.
// overlay_run_native saves it and puts it back around each nested call.
OverlayFlushFn g_overlay_flush_in_effect;

static struct {
    NegSlot neg[OVERLAY_NEG_CACHE_SLOTS];
    InteriorSlot interior[OVERLAY_INTERIOR_CACHE_SLOTS];
    OverlayNativeRecord ring[OVERLAY_NATIVE_RING_RECORDS];
    HotSlot hot[OVERLAY_HOT_SLOTS];
} s_tab;

/* Native execution on, everything else off. */
static constexpr OverlayDispatchSettings settings_at_start(void)
{
    OverlayDispatchSettings s{};
    s.native_exec = 1;
    return s;
}

static constinit struct {
    // Zero is kept out of use, so a zeroed negative slot cannot match.
    uint32_t code_gen;  /* watched-code generation, bumped by note_code_write */
    int active[OVERLAY_ACTIVE_STACK_CAP];
    int active_depth;
    uint32_t inprogress; /* physical entry of the innermost native call */
    uint64_t ring_seq;
    int interior_ready;
    OverlayDispatchStats stats;
    // The initialiser below is positional and has to follow the field order.
    // overlay_dispatch_reset repeats the two nonzero defaults by hand, so a new default must be
    // added in both places.
    OverlayDispatchSettings settings;
} s_disp = {1, {}, 0, 0, 0, 0, {}, settings_at_start()};

OverlayDispatchStats *overlay_dispatch_stats(void)
{
    return &s_disp.stats;
}

OverlayDispatchSettings *overlay_dispatch_settings(void)
{
    return &s_disp.settings;
}

uint32_t overlay_loader_native_inprogress(void)
{
    /* Also read by the debug server's phase sampler thread. */
    return __atomic_load_n(&s_disp.inprogress, __ATOMIC_RELAXED);
}

const OverlayNativeRecord *overlay_native_ring_record(uint32_t slot)
{
    // The modulo lets callers pass a running call index instead of a slot number.
    return &s_tab.ring[slot % OVERLAY_NATIVE_RING_RECORDS];
}

uint64_t overlay_native_ring_count(void)
{
    return s_disp.ring_seq;
}

static void clear_interior_cache(void)
{
    // Zeroed memory would name candidate 0, so empty slots need an explicit -1. interior_ready
    // makes the first lookup do this when no reset came before it.
    for (uint32_t i = 0; i < OVERLAY_INTERIOR_CACHE_SLOTS; i++)
        s_tab.interior[i] = {0, 0, -1};
    s_disp.interior_ready = 1;
}

void overlay_dispatch_reset(void)
{
    memset(&s_tab, 0, sizeof s_tab);
    memset(&s_disp, 0, sizeof s_disp);
    s_disp.code_gen = 1;
    s_disp.settings.native_exec = 1;
    g_overlay_flush_in_effect = nullptr;
    // Must come after the memset of s_tab, which leaves zeros in the interior slots and clears
    // interior_ready.
    clear_interior_cache();
}

/* ---- Validation -------------------------------------------------------- */

static uint32_t pagegen_sum(const OverlayCandidate *c)
{
    // The sum may wrap; it is only ever compared for equality with val_gen.
    uint32_t sum = 0;
    for (int r = 0; r < c->nranges; r++)
        sum += overlay_watch_pagegen_sum(c->range_start[r], c->range_length[r]);
    return sum;
}

static OverlayManifestFunction as_manifest(const OverlayCandidate *c)
{
    OverlayManifestFunction fn;
    memset(&fn, 0, sizeof fn);
    // Candidates hold physical addresses while the manifest form takes the entry with its top bit
    // set: 0x00012340 becomes 0x80012340. The conversion lets candidates and manifests share one
    // CRC routine.
    fn.entry = c->addr | 0x80000000u;
    fn.crc = c->crc;
    fn.range_count = c->nranges;
    for (int r = 0; r < c->nranges; r++) {
        fn.range_start[r] = c->range_start[r];
        fn.range_length[r] = c->range_length[r];
    }
    return fn;
}

uint32_t overlay_candidate_live_crc(const OverlayCandidate *c)
{
    if (c->nranges <= 0)
        return 0;
    OverlayManifestFunction fn = as_manifest(c);
    return overlay_manifest_ram_crc(&fn);
}

// Returns 1 when the candidate may run now, and moves it between valid and stale on the way. With
// val_gen 7 and a page sum of 7 the old verdict stands; at a sum of 8 the CRC is recomputed and
// val_gen becomes 8, whether or not it matches.
int overlay_candidate_validate(OverlayCandidate *c, int count_revalidation)
{
    OverlayDispatchStats *st = &s_disp.stats;
    if (c->state == OVERLAY_CANDIDATE_BLACKLISTED)
        return 0;
    uint32_t sum = pagegen_sum(c);
    if ((uint32_t)c->val_gen == sum) {
        if (c->state == OVERLAY_CANDIDATE_VALID) {
            st->gen_fastpath++;
            return 1;
        }
        return 0; /* stale, and nothing was written since */
    }
    uint32_t crc = overlay_candidate_live_crc(c);
    g_overlay_last_crc = crc;
    // Stored before the verdict so that a mismatch is remembered too; otherwise a stale candidate
    // would cost a CRC at each attempt.
    c->val_gen = (int32_t)sum;
    st->crc_recomputes++;
    // A matching CRC alone is not enough: the delay slots of the ranges must be covered by the
    // hash as well.
    int match = crc == c->crc && ranges_delay_slots_hashed(c->range_start, c->range_length, c->nranges);
    if (match) {
        if (c->state == OVERLAY_CANDIDATE_STALE) {
            c->state = OVERLAY_CANDIDATE_VALID;
            // The valid count moves only when the state changes, which keeps it in step with the
            // number of valid candidates.
            overlay_valid_count_raise();
            if (count_revalidation)
                st->revalidations++;
        }
        return 1;
    }
    if (c->state == OVERLAY_CANDIDATE_VALID) {
        c->state = OVERLAY_CANDIDATE_STALE;
        st->invalidations++;
        overlay_valid_count_drop();
    }
    st->crc_misses++;
    return 0;
}

static int contains(const OverlayCandidate *c, uint32_t p)
{
    for (int r = 0; r < c->nranges; r++)
        if (p >= c->range_start[r] && p - c->range_start[r] < c->range_length[r])
            return 1;
    return 0;
}

static uint32_t lowest_start(const OverlayCandidate *c)
{
    uint32_t low = 0xFFFFFFFFu;
    for (int r = 0; r < c->nranges; r++)
        if (c->range_start[r] < low)
            low = c->range_start[r];
    return low;
}

int range_candidate_matches(int ci, uint32_t p)
{
    OverlayCandidate *c = overlay_candidate(ci);
    // An interior run is allowed only when the entry is the lowest address of the body. With
    // ranges at 0x10000 and 0x10400 and the entry at 0x10400, the candidate is refused. These
    // cheap tests come before validation, which may compute a CRC.
    if (!c || !contains(c, p & PHYS_MASK) || c->addr != lowest_start(c))
        return 0;
    return overlay_candidate_validate(c, 0);
}

// Returns the best validated candidate that contains the address, or -1. Validation may change
// candidate states along the way.
int overlay_find_by_range(uint32_t address)
{
    uint32_t p = address & PHYS_MASK;
    if (!overlay_loader_is_active() || p >= RAM_BYTES)
        return -1;
    if (!s_disp.interior_ready)
        clear_interior_cache();
    uint32_t gen = overlay_candidate_range_generation();
    InteriorSlot *slot = &s_tab.interior[(p * GOLDEN) % OVERLAY_INTERIOR_CACHE_SLOTS];
    // A cached -1 is not trusted as an answer: RAM can change so that a candidate matches again
    // without the range generation moving, so the search is repeated.
    if (slot->address == p && slot->range_gen == gen && slot->candidate >= 0 &&
        range_candidate_matches(slot->candidate, p))
        return slot->candidate;
    int best = -1;
    auto consider = [&](int ci) {
        if (!range_candidate_matches(ci, p))
            return;
        const OverlayCandidate *c = overlay_candidate(ci);
        // The higher tier wins, then the higher index. With candidate 4 at tier 1 and candidates 7
        // and 9 at tier 2, the result is 9.
        if (best < 0 || c->tier > overlay_candidate(best)->tier ||
            (c->tier == overlay_candidate(best)->tier && ci > best))
            best = ci;
    };
    // When the range index has overflowed it may lack candidates, so all of them are scanned.
    // Otherwise only those listed for the 4 KiB page are considered; 0x12345 is on page 0x12.
    if (overlay_candidate_range_overflow()) {
        for (int ci = 0; ci < overlay_candidate_count(); ci++)
            consider(ci);
    } else {
        int cursor = -1;
        for (int ci = overlay_candidate_page_next(p >> 12, &cursor); ci >= 0;
             ci = overlay_candidate_page_next(p >> 12, &cursor))
            consider(ci);
    }
    *slot = {p, gen, best};
    return best;
}

/* ---- Running native code ----------------------------------------------- */

static void hot_count(uint32_t entry)
{
    HotSlot *h = &s_tab.hot[((entry / 4u) * GOLDEN) % OVERLAY_HOT_SLOTS];
    // Each slot holds one entry. A different entry that lands on it takes it over and starts
    // counting from zero.
    if (h->entry != entry)
        *h = {entry, 0};
    h->calls++;
}

// Reports the busiest entry since the previous take and clears the counts, so each call covers its
// own interval. With keep_hot off both outputs are zero.
void overlay_hot_take(uint32_t *entry, uint64_t *calls)
{
    uint32_t best_entry = 0;
    uint64_t best_calls = 0;
    if (s_disp.settings.keep_hot) {
        for (uint32_t i = 0; i < OVERLAY_HOT_SLOTS; i++) {
            if (s_tab.hot[i].calls > best_calls) {
                best_calls = s_tab.hot[i].calls;
                best_entry = s_tab.hot[i].entry;
            }
            s_tab.hot[i].calls = 0;
        }
    }
    if (entry)
        *entry = best_entry;
    if (calls)
        *calls = best_calls;
}

void overlay_post_dispatch_irq_pump(CPUState *cpu)
{
    OverlayIrqPolicy *pol = overlay_irq_policy();
    if (!s_disp.settings.post_pump || overlay_shadow_running())
        return;
    if (pol->budget_cycles != 0) {
        uint64_t now = psx_get_cycle_count();
        // A negative last_pass_cycle means that no pass was made yet. With a budget of 500 and the
        // last pass at 10000, a call at 10300 is suppressed, while one at 10500 goes through and
        // becomes the new reference.
        if (pol->last_pass_cycle >= 0 && now - (uint64_t)pol->last_pass_cycle < pol->budget_cycles) {
            s_disp.settings.pump_suppressed++;
            return;
        }
        pol->last_pass_cycle = (int64_t)now;
    }
    if (cpu->pc != 0)
        psx_check_interrupts_at(cpu, cpu->pc);
    else
        psx_check_interrupts(cpu);
}

// Runs candidate ci, which the caller must already have validated. A zero interior_address means a
// normal entry and leaves pc alone; otherwise pc is set so that the code resumes inside the body.
int overlay_run_native(CPUState *cpu, int ci, uint32_t interior_address)
{
    OverlayCandidate *c = overlay_candidate(ci);
    OverlayDispatchStats *st = &s_disp.stats;
    OverlayIrqPolicy *pol = overlay_irq_policy();

    // Incremented before use, so the first call is number 1 in slot 0. The record's returned field
    // stays 0 until the call comes back, which makes unfinished calls visible in the ring.
    uint64_t seq = ++s_disp.ring_seq;
    OverlayNativeRecord *rec = &s_tab.ring[(seq - 1) % OVERLAY_NATIVE_RING_RECORDS];
    *rec = {interior_address ? interior_address : c->addr, c->crc, (uint32_t)s_frame_count, seq, 0};
    st->calls_total++;
    uint32_t outer_inprogress = s_disp.inprogress;
    uint32_t outer_innermost = pol->innermost_entry;
    __atomic_store_n(&s_disp.inprogress, c->addr, __ATOMIC_RELAXED);
    pol->innermost_entry = c->addr;
    if (s_disp.settings.keep_hot)
        hot_count(c->addr);

    // Remembers whether the push happened, so that a call beyond the stack's capacity does not pop
    // someone else's entry.
    int recorded = s_disp.active_depth < OVERLAY_ACTIVE_STACK_CAP;
    if (recorded)
        s_disp.active[s_disp.active_depth++] = ci;
    st->native++;

    if (interior_address)
        cpu->pc = interior_address;

    OverlayFlushFn outer_flush = g_overlay_flush_in_effect;
    // The outer library is flushed before other native code runs, and the callee is flushed after
    // it returns, so neither leaves pending work across the switch.
    if (outer_flush)
        outer_flush();
    g_overlay_flush_in_effect = c->dll >= 0 && c->dll < OVERLAY_LOADED_DLL_CAP ? overlay_library_flush_fn(c->dll)
                                                                              : nullptr;
    int outer_phase = g_exec_phase.load(std::memory_order_relaxed);
    g_exec_phase.store(2, std::memory_order_relaxed);
    c->fn(cpu);
    if (g_overlay_flush_in_effect)
        g_overlay_flush_in_effect();

    g_overlay_flush_in_effect = outer_flush;
    g_exec_phase.store(outer_phase, std::memory_order_relaxed);
    // The pump runs after the outer flush function and phase are back, but while this candidate is
    // still on the active stack, so a store made during the check is still compared with its
    // ranges.
    overlay_post_dispatch_irq_pump(cpu);
    if (recorded)
        s_disp.active_depth--;
    rec->returned = 1;
    __atomic_store_n(&s_disp.inprogress, outer_inprogress, __ATOMIC_RELAXED);
    pol->innermost_entry = outer_innermost;

    // The code refused the entry it was given. The call is counted as interpreted instead of
    // native and 0 sends the caller to the interpreter; the bookkeeping above has already been
    // undone by then.
    if (overlay_loader_take_bad_entry_flag()) {
        st->native--;
        st->interpreted++;
        return 0;
    }
    return 1;
}

/* ---- Dispatch ---------------------------------------------------------- */

static int blocked(uint32_t p)
{
    const OverlayDispatchSettings *s = &s_disp.settings;
    for (int i = 0; i < s->block_count; i++)
        if (s->block[i] == p)
            return 1;
    return 0;
}

static int interpreted(void)
{
    s_disp.stats.interpreted++;
    return 0;
}

static int would_run(void)
{
    // Counts a call that passed validation but was held back by a switch or the block list; it is
    // counted as interpreted as well.
    s_disp.stats.would_run++;
    return interpreted();
}

static int diff_wanted(const OverlayCandidate *c, int ci, uint32_t address)
{
    const OverlayDispatchSettings *s = &s_disp.settings;
    return s->diff_mode && address > 0xFFFFu && cand_selected_for_diff(ci) &&
           (s->diff_address != 0 || c->diff_passes < OVERLAY_DIFF_PASS_LIMIT);
}

static int lazy_entry_exists(uint32_t p)
{
    for (int li = overlay_lazy_bucket_head(p); li >= 0; li = overlay_lazy_manifest(li)->next_same_entry)
        if ((overlay_lazy_manifest(li)->function.entry & PHYS_MASK) == p)
            return 1;
    return 0;
}

static NegSlot *neg_slot(uint32_t p)
{
    return &s_tab.neg[(p / 4u) % OVERLAY_NEG_CACHE_SLOTS];
}

static int neg_hit(uint32_t p)
{
    const NegSlot *n = neg_slot(p);
    // A moved generation is enough to reject the slot, so old misses need no explicit clearing.
    return n->address == p && n->dirty_gen == g_dirty_ram_code_gen && n->code_gen == s_disp.code_gen &&
           n->loader_gen == overlay_loader_generation();
}

static void probe_note(uint32_t p, int ci, int outcome)
{
    OverlayDispatchSettings *s = &s_disp.settings;
    // Everything below, including a CRC and a scan of all candidates, is paid only for the one
    // probed address.
    if (s->probe_address == 0 || s->probe_address != p)
        return;
    s->probe_seen++;
    s->probe_candidate = ci;
    // Outcomes are 0 no candidate, 1 not validated, 2 run, 3 refused for device_touch, 4 native
    // execution off or blocked, 5 held back for the shadow diff.
    s->probe_outcome = outcome;
    const OverlayCandidate *c = overlay_candidate(ci);
    s->probe_entry = c ? c->addr : 0;
    s->probe_ranges = c ? c->nranges : -1;
    s->probe_matched = c ? (overlay_candidate_live_crc(c) == c->crc &&
                            ranges_delay_slots_hashed(c->range_start, c->range_length, c->nranges))
                         : -1;
    int in_range = 0;
    for (int i = 0; i < overlay_candidate_count(); i++) {
        const OverlayCandidate *o = overlay_candidate(i);
        if (o->state != OVERLAY_CANDIDATE_BLACKLISTED && contains(o, p))
            in_range++;
    }
    s->probe_in_range = in_range;
}

/* Step 8: interior run of candidate ci at address; -1 when it does not
** validate (the caller goes on to step 6). */
static int interior_run(CPUState *cpu, int ci, uint32_t address, uint32_t p)
{
    OverlayCandidate *c = overlay_candidate(ci);
    // The CRC is computed afresh here, without the page-generation shortcut.
    if (c->state == OVERLAY_CANDIDATE_BLACKLISTED || !contains(c, p) ||
        overlay_candidate_live_crc(c) != c->crc ||
        !ranges_delay_slots_hashed(c->range_start, c->range_length, c->nranges)) {
        probe_note(p, ci, 1);
        return -1;
    }
    if (c->device_touch) {
        probe_note(p, ci, 3);
        return interpreted();
    }
    // While the shadow diff is running this same candidate, re-entering its body must stay native,
    // so the diff, switch and block-list tests are skipped.
    int own_shadow = overlay_shadow_running() && overlay_shadow_candidate() == ci;
    if (!own_shadow) {
        if (diff_wanted(c, ci, address)) {
            probe_note(p, ci, 5);
            s_disp.stats.shadow_gated++;
            return interpreted();
        }
        if (!s_disp.settings.native_exec) {
            probe_note(p, ci, 4);
            return would_run();
        }
        // Either address may be listed: the candidate's entry or the exact point where execution
        // would resume.
        if (blocked(c->addr) || blocked(p)) {
            probe_note(p, ci, 4);
            s_disp.stats.block_hits++;
            s_disp.settings.block_refusals++;
            return would_run();
        }
    }
    probe_note(p, ci, 2);
    return overlay_run_native(cpu, ci, address);
}

/* Step 3: the exact chain. 1 or 0 is the answer; -1 none validated. */
static int exact_run(CPUState *cpu, int head, uint32_t address, uint32_t p)
{
    for (int ci = head; ci >= 0; ci = overlay_candidate(ci)->next) {
        OverlayCandidate *c = overlay_candidate(ci);
        // Counted before validation, which may turn the candidate valid again.
        if (c->state == OVERLAY_CANDIDATE_STALE)
            s_disp.stats.stale_met++;
        // The first candidate that validates settles the answer. If the first in the chain is
        // stale, the second valid and a third follows, the second decides and the third is not
        // looked at.
        if (!overlay_candidate_validate(c, 1))
            continue;
        s_disp.stats.valid_met++;
        if (c->device_touch)
            return interpreted();
        if (diff_wanted(c, ci, address) && !overlay_shadow_running()) {
            // No comparison is started inside an exception; the call is interpreted instead.
            // Outside one, run_shadow_diff handles the call itself, hence the 1.
            if (psx_get_in_exception()) {
                s_disp.stats.shadow_gated++;
                return interpreted();
            }
            run_shadow_diff(cpu, ci, address);
            return 1;
        }
        if (!s_disp.settings.native_exec)
            return would_run();
        if (blocked(c->addr)) {
            s_disp.stats.block_hits++;
            s_disp.settings.block_refusals++;
            return would_run();
        }
        return overlay_run_native(cpu, ci, 0);
    }
    return -1;
}

static int miss(uint32_t p, int static_text)
{
    // Only a complete miss is cached. Refusals for device_touch, switches or the block list are
    // not, so changing a switch takes effect on the next call.
    if (!static_text)
        *neg_slot(p) = {p, g_dirty_ram_code_gen, s_disp.code_gen, overlay_loader_generation()};
    return interpreted();
}

/* The steps of the dispatch, as a map:
**   3 exact chain -> ran | 6        4 no chain -> 5 | 7 | 8 | 9
**   5 load -> 3 | 7 | 8 | 9         6 chain exhausted -> 3 (load) | 9
**   7 interior lookup -> 8 | 6      8 interior run -> ran | 6
**   9 miss: negative cache (not for static text), interpreted */
int overlay_loader_dispatch(CPUState *cpu, uint32_t address)
{
    if (!overlay_loader_is_active())
        return 0;
    uint32_t p = address & PHYS_MASK;
    // Static text lies from 0x10000 up to the region floor and has not been overwritten. It skips
    // the negative cache and does not trigger a load.
    int static_text = p >= 0x10000u && p < g_overlay_region_floor && !dirty_ram_is_dirty(p);
    int interior_ok = g_psx_cps_mode != 0;
    if (!static_text && neg_hit(p))
        return interpreted();

    // loaded allows one successful load per dispatch, which is what stops the loop from circling
    // between steps 3 and 6.
    int loaded = 0, cand = -1, step = 3;
    for (;;) {
        switch (step) {
        case 3: {
            int head = overlay_candidate_find(p);
            if (head < 0) {
                step = 4;
                break;
            }
            int r = exact_run(cpu, head, address, p);
            if (r >= 0)
                return r;
            step = 6;
            break;
        }
        case 4:
            if (static_text) {
                if (!interior_ok)
                    return interpreted();
                step = 7;
            } else if (interior_ok) {
                int lazy = lazy_entry_exists(p);
                cand = overlay_find_by_range(address);
                // A device_touch candidate would only be interpreted in step 8, so when a manifest
                // names this very address, loading is tried first to obtain an exact entry.
                if (cand >= 0)
                    step = overlay_candidate(cand)->device_touch && lazy && !loaded ? 5 : 8;
                else
                    step = loaded ? 9 : 5;
            } else {
                step = loaded ? 9 : 5;
            }
            break;
        case 5:
            if (try_load_region(p)) {
                loaded = 1;
                step = 3;
            } else if (interior_ok) {
                // After a failed load the interior candidate found in step 4 is still usable;
                // without one, step 7 searches.
                step = cand >= 0 ? 8 : 7;
            } else {
                step = 9;
            }
            break;
        case 6:
            if (loaded) {
                step = 9;
            } else if (static_text) {
                return interpreted();
            } else if (try_load_region(p)) {
                loaded = 1;
                step = 3;
            } else {
                step = 9;
            }
            break;
        case 7:
            cand = overlay_find_by_range(address);
            if (cand < 0)
                probe_note(p, -1, 0);
            step = cand >= 0 ? 8 : 6;
            break;
        case 8: {
            int r = interior_run(cpu, cand, address, p);
            if (r >= 0)
                return r;
            step = 6;
            break;
        }
        default:
            return miss(p, static_text);
        }
    }
}

/* ---- Guest stores and restores ----------------------------------------- */

void overlay_loader_note_code_write(void)
{
    // On wrap from 0xFFFFFFFF to 0 the cache is cleared, because slots from the earlier round
    // could carry the same numbers again. The count restarts at 1 to keep 0 for empty slots.
    if (++s_disp.code_gen == 0) {
        memset(s_tab.neg, 0, sizeof s_tab.neg);
        s_disp.code_gen = 1;
    }
}

// Compares a guest store with the code of each native call on the active stack, outer calls
// included. It marks the candidate but does not stop the call that is running; validation refuses
// it from then on.
void overlay_loader_active_write_check(uint32_t address, uint32_t size_bytes)
{
    uint32_t w = address & PHYS_MASK;
    for (int i = 0; i < s_disp.active_depth; i++) {
        OverlayCandidate *c = overlay_candidate(s_disp.active[i]);
        if (!c || c->state == OVERLAY_CANDIDATE_BLACKLISTED)
            continue;
        int overlaps = 0;
        // Both spans are half open. For a range at 0x10000 of length 0x20, a 4-byte store at
        // 0x1001C overlaps and one at 0x10020 does not.
        for (int r = 0; r < c->nranges && !overlaps; r++)
            overlaps = w < c->range_start[r] + c->range_length[r] && c->range_start[r] < w + size_bytes;
        if (!overlaps)
            continue;
        // A stale candidate has already left the valid count, so only a valid one lowers it.
        if (c->state == OVERLAY_CANDIDATE_VALID)
            overlay_valid_count_drop();
        c->state = OVERLAY_CANDIDATE_BLACKLISTED;
        OverlayDispatchStats *st = &s_disp.stats;
        st->selfmod_blacklists++;
        st->last_write_address = address;
        st->last_write_pc = g_debug_last_store_pc;
        st->last_write_size = size_bytes;
        overlay_loader_note("blacklist self-mod entry 0x%08X (write 0x%08X)", c->addr, address);
    }
}

void overlay_loader_resync_validation_after_restore(void)
{
    // Flips the top bit, so a val_gen that equalled the page sum no longer does: 5 becomes
    // 0x80000005. The next validation then recomputes the CRC against the restored RAM. States
    // stay as they are, so the valid count needs no change.
    for (int ci = 0; ci < overlay_candidate_count(); ci++)
        overlay_candidate(ci)->val_gen = (int32_t)((uint32_t)overlay_candidate(ci)->val_gen + 0x80000000u);
}

/* ---- The interpreter's call site --------------------------------------- */

int overlay_unit_defer_enabled(void)
{
    static int known, answer;
    if (!known) {
        const char *v = getenv("PSX_OVERLAY_UNIT_DEFER");
        // On unless the variable starts with 0, n or N. The environment is read once, so later
        // changes have no effect.
        answer = !(v && (v[0] == '0' || v[0] == 'n' || v[0] == 'N'));
        known = 1;
    }
    return answer;
}

int overlay_loader_call_native(CPUState *cpu, uint32_t target)
{
    uint32_t p = target & PHYS_MASK;
    if (!overlay_loader_is_active() || !s_disp.settings.native_exec)
        return 0;
    // Goes on only if a candidate or a lazy manifest starts at the target; an address inside a
    // body is not enough here.
    if (overlay_candidate_find(p) < 0 && !lazy_entry_exists(p))
        return 0;
    uint32_t regs[OVERLAY_FP_REGS];
    int logged = overlay_fp_enabled();
    // The registers must be copied before the dispatch, since native code changes them in place.
    if (logged)
        overlay_regs_snap(regs, cpu);
    int defer = overlay_unit_defer_enabled();
    OverlayIrqPolicy *pol = overlay_irq_policy();
    // Both depth counters are raised for the whole dispatch and lowered by the same saved
    // decision, so they stay balanced.
    if (defer) {
        g_call_unit_depth++;
        pol->unit_depth++;
    }
    int ran = overlay_loader_dispatch(cpu, target);
    if (defer) {
        g_call_unit_depth--;
        pol->unit_depth--;
    }
    // Interpreted calls are not logged here.
    if (ran && logged)
        overlay_fp_log(target, regs, cpu, 1);
    return ran;
}

uint32_t psx_overlay_resident_crc_at(uint32_t address, uint8_t *crc_valid)
{
    (void)address;
    if (crc_valid)
        *crc_valid = 0;
    // The address plays no part: this is the CRC of the latest validation, and crc_valid is set to
    // 0 to say that it does not vouch for that address.
    return g_overlay_last_crc;
}
