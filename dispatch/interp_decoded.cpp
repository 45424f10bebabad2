/* interp_decoded.cpp: the loop that runs the interpreter's pre-decoded
** blocks under the contract of interp_run_straight (and, with a pump, of
** interp_run_chained), with their timed stretches, links and credit.
** Leaves to others: the block store (interp_block_store.cpp), decoding
** (interp_block_decode.cpp), working out stretches (interp_stretch.cpp),
** the full look at links and marking runs (interp_stretch_links.cpp); and to
** the fetch-and-decode step (interpreter.cpp): every instruction
** whose result is not the plain computation (widescreen and precision hooks,
** exceptions, calls through a register, system calls, coprocessors, the
** kernel-area load delay). Such an instruction runs as a reference op: the
** step itself on the word. A JAL runs here with its delay slot, as a branch
** does; the call protocol then settles the call as the step's would.
**
** Why the result is the same as the reference loop's:
**   - a block runs only while its page's write count equals the count it was
**     decoded at; only a call out of the loop (a store, a slow load, a
**     device service) can write RAM, and the count and the code map are
**     checked after every one, so a store, DMA or device write into the page
**     is seen at the next instruction, as the reference sees it when it
**     fetches;
**   - each decoded op does the step's duties in the step's order (executed
**     PC, fetch timing, charge, operation), the first two skipped only where
**     they provably change nothing (see "Duty modes" below), the charge and
**     the load timing kept in locals exactly as the helpers keep them;
**   - an op that would raise an exception (overflow, misaligned address or
**     jump target) runs as a reference op before doing anything;
**   - with hooks active, in the kernel area or with a delayed load armed the
**     rest of the run goes to the reference loop, whose stop rules are the
**     same as the ones here.
*/
#include "dispatch/interp_decoded_internal.h"
#include "dispatch/interp_decoded_books.h"
#include "dispatch/interp_decoded_duties.h"
#include "dispatch/interp_loop_rounds.h"
#include "dispatch/interpreter_internal.h"
#include "dispatch/code_guard_bus_hooks.h"
#include "dispatch/dirty_ram.h"
#include "dispatch/dirty_run_plan.h"
#include "dispatch/interp_calls.h"
#include "dispatch/overlay_cache.h"
#include "enhance/ws_interp_sites.h"
#include "core/dma_bus_hooks.h"
#include "core/memory.h"
#include "core/timed_loads.h"
#include "debug/bus_trace_hooks.h"

/* ---- Running decoded ops ------------------------------------------------
** Map of one run (interp_decoded_run_straight):
**   block top:  kernel area or mirror -> the reference loop; a code-guard
**               generation change drops every block; look the block up (a
**               miss in a set that keeps evicting -> the reference loop);
**               choose the duty mode (below)
**   each op:    would it raise an exception, or is it a reference op?
**               -> the step itself (settle first); else duties, charge, work
**   op end:     count it; stop for the pump or the limit; after a call out,
**               look again (switches, page written, executed-PC bits)
**   branch:     charge, its delay slot (an op of the block), transfer PC
**   stretch:    where a timed stretch starts (below) and its books match,
**               the ops run without their charges, then the charges of the
**               whole stretch land at once
**
** Chained runs (interp_run_chained): where a run would return a transfer or
** a due pump, the caller's pump runs here instead, then the caller's checks
** on the PC it gave; a PC that passes starts the next run in place, with the
** switches, hooks and books looked at again as a fresh call would. Only the
** return, the caller's loop and the call back in are saved; every duty keeps
** its order. A traced run still opens and closes one entry per run.
** At a branch's transfer the pump's quiet form, where the caller gives one,
** is tried first: when it answers, it did all the pump would have done and
** left only the count, the open batch and the pump's instruction mark
** changed, so the run takes those up and goes on at the target with the
** rest of its books in hand (after any call out, once the switches and hooks
** a new run looks at first still allow it). The quiet form may vouch for
** the transfers after it (credit): those the run takes itself, landing the
** open batch and moving the pump's mark as the quiet form would, and it
** reports them before it calls anything but a store the bus takes
** (BUS_TAKES_STORE); any other call out ends the credit. Such a transfer
** writes back none of the books held in locals (no one else looks at them
** before the next call out), only the instruction count the caller's checks
** read and the pump's mark. A stretch's own transfer is taken so at its end, where
** nothing was called since the last transfer (CREDIT_TRANSFER). A transfer the
** step made (a call settled to go on at its callee, an exception, a system
** call) is taken like a branch's, the books read again after the call.
** A gated run (interp_decoded_run_gated) is a chained run for a caller whose
** look at a transfer does more than pump: it takes credit only into the
** gate's pages, stops where it would fall into a page the gate does not
** hold, after an MTC0 to SR or CAUSE the step ran, and where the rest of a
** straight run would be the reference step's; and it counts the main
** instructions guest code nested in its calls ran, so the caller can tell
** its own.
** A block whose stretch from its top branched back to the top, leaving the
** books it started from but for the open batch, goes round again without
** being looked up: nothing but a call out could have changed the block, its
** marks or its tags. Once round on credit, later rounds that end the same
** way go round at the stretch's end with only the counts and the credit
** moved (LOOP_ROUND). Any other transfer on credit at a stretch's end goes
** straight to the stretch its end's link holds, where that block is still
** unwritten, marked and all hits and the stretch fits, as the lookup and
** the search for the stretch would find them; otherwise it looks the block
** up. So does a stretch that ends its block with no branch, on to the next
** block.
**
** Duty modes. The step marks each word executed and times each fetch. A
** block whose words are all marked executed and all hit in the instruction
** cache leaves both books exactly as they are, op after op: nothing but a
** fetch changes the tags, and nothing but a store or a capture clears
** executed-PC bits, so such a block runs with neither duty. Any other block
** does both per op, but for a stretch in a block that hits but is not all
** marked (a store into its page wiped the bits): where no word of the block
** outside the stretch lacks its bit, the stretch sets its words' bits as it
** starts, the bits the step would set by its end, and clears those it set
** for the ops it did not reach when it leaves early (a marking run). After
** a call out the marks are checked again; the all-hit answer is kept while
** the tags' write count stands.
**
** Timed stretches. In a block run without the duties, a run of ops that
** needs no settled books (everything but reference ops, SWL and SWR; stores
** only as the bus takes them, which read no books; a branch only with its
** delay slot) leaves the same books and advances the count by the same
** cycles each time it starts from the same books, HI/LO ready time (where a
** read of HI/LO comes first) and multiply latencies. The first run from new
** books works them out with the charge macros on a copy (stretch_books);
** later runs compare the books, run the operations, and at the end take
** what the latencies seen leave (a stretch's ends). A run is taken only
** where no service or stop can fall inside it, with every multiply at its
** slowest; an op that must run as usual (an exception, a load off RAM or
** with the byte loads observed, a store elsewhere) leaves the stretch with
** the books of the ops before it worked out again, so it runs exactly as it
** would have one op at a time; a store that changes its block, the code map
** or the block's marks leaves it just after.
**
** Books held in locals. While ops run, guest time (count, service point,
** open batch), the load-delay registers and the instruction
** count live in locals, updated exactly as the helpers update the globals,
** in the same order. They are written back (settle) before anything outside
** may look at them: a store or slow load through the bus, a device service,
** the step, a return. Two shortcuts keep the common op short:
**   (1) nz has bit r set whenever load_delay[r] may be non-zero (r < 32), so
**       an op whose registers have no countdown skips the clears, and a stall
**       register with no countdown skips the load;
**   (2) pend is PEND_STEADY only while retiring the pending load changes
**       nothing: nothing pending, the last retirement was of nothing and
**       load_delay[32] already holds the pending countdown; otherwise it is
**       pending_load_reg.
** The rarer books (the batch limit, the pending countdown, the last retired
** register) stay in their globals and fields.
** The locals are valid only while the switches below hold (fast_books_ok):
** no lockstep replay, no conservative stepping, no device service running,
** no accumulator, no function nesting deferring the batch, the load-delay
** model on, loads neither recorded nor watched (the RAM read watch) and the
** instruction-cache switch settled.
** Otherwise the reference loop runs.
*/

static inline int fast_books_ok(void)
{
    return !(g_ls_replay_active | g_event_step_conservative | psx_in_device_service | g_ls_mode | g_ds_recording |
             (int)g_ram_read_watch_active) &&
           !g_psx_cyc_local_acc && g_psx_cyc_bb_defer <= 0 && g_psx_load_delay == 1 && g_psx_icache_active >= 0;
}

/* Settle the switches the fast books depend on, as the first load or fetch
** of the step would. */
static inline void settle_switches(void)
{
    if (g_psx_load_delay < 0)
        psx_load_delay_enabled();
    if (g_psx_icache_active < 0)
        psx_icache_enabled();
}

/* Hooks that change results or a delayed load in flight: the reference.
** Widescreen sites only where they name an instruction (a reference op,
** interp_block_decode.cpp), but for the backdrop widening, which asks of
** every ADDU, OR, ADDI and ADDIU while it preloads. */
static inline int hooks_need_reference(void)
{
    return g_pgxp_active || interp_load_delay_armed() ||
           (!psx_ws_interp_sites_quiet() && psx_ws_backdrop_preload());
}

static inline uint64_t saturating_add(uint64_t a, uint64_t b)
{
    return b > UINT64_MAX - a ? UINT64_MAX : a + b;
}

#define MIN_U64(a_, b_) ((a_) < (b_) ? (a_) : (b_))

/* The instruction count at which the run may stop for the pump or the
** limit; the reference's own tests are made there, in its order. A count
** behind its marks (counters set by hand) makes every instruction a check. */
static inline uint64_t stop_count(uint64_t now, uint64_t start, uint64_t limit_at, uint64_t pump_gap)
{
    uint64_t last = s_last_dirty_irq_pump_insns;
    if (last > now || start > now)
        return 0;
    return MIN_U64(saturating_add(last, pump_gap), limit_at);
}

/* Byte loads read RAM straight when nothing observes the access and no
** poll-proof cycles are charged; otherwise the timed-load helper runs. */
static inline int byte_loads_direct(void)
{
    int extra = g_psx_poll_proof;
    if (extra < 0)
        extra = (int)psx_timed_loads_poll_proof_cycles();
    return g_dma_exec_depth <= 0 && !g_ram_read_watch_active && extra == 0;
}

/* Will the op go to the step (a reference op, or one that would raise an
** exception)? The step then does every duty itself. Only the kinds marked
** OPF_MAY_RAISE (kind_may_raise) ever do. */
static inline int would_raise(const DecodedOp *o, const uint32_t *r)
{
    if (!(o->flags & OPF_MAY_RAISE))
        return 0;
    uint32_t a = r[o->rs], b = r[o->rt], addr = a + o->imm, v;
    switch (o->kind) {
    case OP_REF: return 1;
    case OP_ADD: v = a + b; return (int)((~(a ^ b) & (a ^ v)) >> 31);
    case OP_SUB: v = a - b; return (int)(((a ^ b) & (a ^ v)) >> 31);
    case OP_ADDI: return (int)((~(a ^ o->imm) & (a ^ addr)) >> 31);
    case OP_LH: case OP_LHU: case OP_SH: return (int)(addr & 1u);
    case OP_LW: case OP_SW: return (addr & 3u) != 0;
    case OP_JR: return (a & 3u) != 0;
    default: return 0;
    }
}

/* The books, written back and read again. */
#define SETTLE()                                                                                                       \
    do {                                                                                                               \
        psx_cycle_count = count;                                                                                       \
        g_psx_cyc_batch = batch;                                                                                       \
        cpu->stall_reg = (uint8_t)stall;                                                                               \
        cpu->pending_load_reg = (uint8_t)(pend & 63u);                                                                 \
        g_dirty_ram_insns_run = insns;                                                                                 \
    } while (0)

#define RELOAD()                                                                                                       \
    do {                                                                                                               \
        count = psx_cycle_count;                                                                                       \
        next = psx_next_service_cycle;                                                                                 \
        batch = g_psx_cyc_batch;                                                                                       \
        stall = cpu->stall_reg & 31u;                                                                                  \
        pend = cpu->pending_load_reg;                                                                                  \
        if (pend == PSX_NO_REG && cpu->prev_load_reg == PSX_NO_REG &&                                                  \
            ld[PSX_NO_REG] == (uint8_t)cpu->pending_load_delay)                                                        \
            pend = PEND_STEADY;                                                                                        \
        insns = g_dirty_ram_insns_run;                                                                                 \
        nz = countdown_mask(ld);                                                                                       \
        byte_direct = -1;                                                                                              \
        g_interp_marking.st = NULL;                                                                                    \
    } while (0)

/* Transfers taken on the quiet form's credit are reported before anything
** but a store the bus takes is called; any such call ends the credit too
** (SETTLE_QUIET). */
#define REPORT_CREDIT()                                                                                                \
    do {                                                                                                               \
        if (on_credit) {                                                                                               \
            settle(on_credit);                                                                                         \
            on_credit = 0;                                                                                             \
        }                                                                                                              \
    } while (0)

#define SETTLE_QUIET()                                                                                                 \
    do {                                                                                                               \
        REPORT_CREDIT();                                                                                               \
        credit = 0;                                                                                                    \
    } while (0)

/* Before anything else is called: the books and the quiet tally. */
#define SETTLE_ALL()                                                                                                   \
    do {                                                                                                               \
        SETTLE();                                                                                                      \
        SETTLE_QUIET();                                                                                                \
    } while (0)

/* A call out of the loop: settle, call, read the books again. */
#define CALL_OUT(call)                                                                                                 \
    do {                                                                                                               \
        SETTLE_ALL();                                                                                                  \
        call;                                                                                                          \
        RELOAD();                                                                                                      \
        called_out = 1;                                                                                                \
        outs = 1;                                                                                                      \
    } while (0)

#define SERVICE() CALL_OUT(psx_devices_service_to_now())

/* A store into RAM through the bus's own store (with no native overlay
** charging its cycles there) changes only RAM and what tracks it: the code
** map, the page counts and the executed-PC bits. It reads none of the books
** and changes none of them, nor the switches, the hooks or anything the
** pump's quiet form reads or its report of the transfers taken on credit
** changes: the credit stands, and the report waits for the next call of
** any other kind. */
#define BUS_TAKES_STORE(accessor_, bus_store_, a_)                                                                     \
    (cpu->accessor_ == bus_store_ && (a_) <= 0xBFFFFFFFu && !((a_) & 0x1F800000u) && !g_overlay_flush_pending_cycles)

/* A store out of a stretch: a call out, but one the bus takes as above is
** followed by the look at the block, the code map and its marks alone. */
#define STORE_OUT(accessor_, bus_store_, a_, v_)                                                                       \
    do {                                                                                                               \
        uint32_t sa__ = (a_), sv__ = (v_);                                                                             \
        if (BUS_TAKES_STORE(accessor_, bus_store_, sa__)) {                                                            \
            SETTLE();                                                                                                  \
            bus_store_(sa__, sv__);                                                                                    \
            called_out = 1;                                                                                            \
        } else {                                                                                                       \
            CALL_OUT(cpu->accessor_(sa__, sv__));                                                                      \
        }                                                                                                              \
    } while (0)

#define BLIM g_psx_cyc_batch_limit

/* psx_icache_fetch's miss on the books in hand, as it would run here (cache
** on, no lockstep replay): the fetch ends the load overlap, then fills the
** line's tags and charges the fill, or charges 4 cycles for uncached code.
** Code that keeps missing (routines a multiple of 4 KiB apart) pays no
** settle and reload of the books per instruction. */
#define FETCH_MISS(pc_)                                                                                                \
    do {                                                                                                               \
        const uint32_t fpc__ = (pc_);                                                                                  \
        uint32_t fill__ = 4u;                                                                                          \
        SET_COUNTDOWN(stall, 0);                                                                                       \
        stall = 0;                                                                                                     \
        if (__builtin_expect(fpc__ <= 0x9FFFFFFFu, 1)) {                                                               \
            uint32_t *tv__ = &g_psx_icache_tv[(fpc__ >> 2) & 0x3FCu];                                                  \
            const uint32_t base__ = fpc__ & ~0xFu, word__ = (fpc__ >> 2) & 3u;                                         \
            for (uint32_t i__ = 0; i__ < 4u; i__++)                                                                    \
                tv__[i__] = (base__ + 4u * i__ + 2u) & (i__ >= word__ ? ~2u : ~0u);                                    \
            g_psx_icache_tag_writes++;                                                                                 \
            fill__ = 7u - word__;                                                                                      \
        }                                                                                                              \
        ADVANCE(fill__);                                                                                               \
    } while (0)

/* Neither the service point nor a stop can fall inside the stretch run
** from count and insns. A chained run goes on past its transfers, so its
** stretches end short of the stop count. A straight run (no pump) ends at
** its transfer, which the step makes with no look at the stop count after
** the branch: there a stretch fits where no look the step makes inside it
** would find the stop reached. */
static inline int stretch_fits(const Stretch *st, uint64_t count, uint64_t next, uint64_t insns, uint64_t stop_at,
                               int straight)
{
    return count + st->bound + 64u <= next && insns + (straight ? st->checks : st->len) < stop_at;
}

/* A stretch that left the books it started from but for the batch and its
** limit goes round again in place when those two are its starting ones, it
** fits, and HI/LO is ready as it was worked out for. */
static inline int goes_round_in_place(const Stretch *st, uint32_t batch, uint32_t blim, uint64_t count,
                                      uint64_t next, uint64_t insns, uint64_t stop_at, int straight,
                                      const CPUState *cpu)
{
    return batch == st->in.batch && blim == st->in.blim && stretch_fits(st, count, next, insns, stop_at, straight) &&
           stretch_ready_as_worked_out(st, count, cpu);
}

/* A stretch entered on credit straight from a transfer, with the books the
** end before it left and the batch landed, which are its own (a round on
** credit, or a link made just after such a transfer): it fits, and HI/LO
** is ready as it was worked out for. */
static inline int lands_in_place(const Stretch *st, uint64_t count, uint64_t next, uint64_t insns, uint64_t stop_at,
                                 const CPUState *cpu)
{
    return stretch_fits(st, count, next, insns, stop_at, 0) && stretch_ready_as_worked_out(st, count, cpu);
}

/* The loop's books from a stretch's (nz aside), the countdowns apart. */
#define TAKE_BOOKS_BUT_LD(bk_)                                                                                         \
    do {                                                                                                               \
        stall = (bk_).stall;                                                                                           \
        pend = (bk_).pend;                                                                                             \
        batch = (bk_).batch;                                                                                           \
        g_psx_cyc_batch_limit = (bk_).blim;                                                                            \
        cpu->prev_load_reg = (bk_).prev;                                                                               \
        cpu->pending_load_delay = (bk_).pld;                                                                           \
    } while (0)
/* The loop's books from a stretch's (nz aside). */
#define TAKE_BOOKS(bk_)                                                                                                \
    do {                                                                                                               \
        memcpy(ld, (bk_).ld, sizeof(bk_).ld);                                                                          \
        TAKE_BOOKS_BUT_LD(bk_);                                                                                        \
    } while (0)

/* An op's register fields, read where each case needs them. */
static inline uint32_t op_rs(const DecodedOp *o) { return o->rs; }
static inline uint32_t op_rt(const DecodedOp *o) { return o->rt; }
static inline uint32_t op_rd(const DecodedOp *o) { return o->rd; }

/* A stretch's transfer to next_ taken on credit at its end, as the transfer
** below takes it, with its trace; stop_landed is the stop count after it. */
#ifdef KORVANE_INTERP_BLOCK_TRACE
#define CREDIT_TRACE_END(next_)                                                                                        \
    do {                                                                                                               \
        if (g_interp_trace_active) {                                                                                   \
            SETTLE();                                                                                                  \
            *pc = o[-2].pc;                                                                                            \
            cpu->pc = (next_);                                                                                         \
            interp_block_trace_chain_end(cpu, *pc, PSX_STRAIGHT_TRANSFERRED);                                          \
            cpu->pc = 0;                                                                                               \
        }                                                                                                              \
    } while (0)
#define CREDIT_TRACE_BEGIN(next_)                                                                                      \
    do {                                                                                                               \
        if (g_interp_trace_active) {                                                                                   \
            SETTLE();                                                                                                  \
            interp_block_trace_chain_begin(next_);                                                                     \
        }                                                                                                              \
    } while (0)
#else
#define CREDIT_TRACE_END(next_) do { } while (0)
#define CREDIT_TRACE_BEGIN(next_) do { } while (0)
#endif
/* A transfer the quiet form vouched for, taken as it would take it: the
** open batch lands in the count and the pump's mark moves to the transfer. */
#define TAKE_CREDIT()                                                                                                  \
    do {                                                                                                               \
        credit--;                                                                                                      \
        on_credit++;                                                                                                   \
        g_interp_decoded_stats.credit_transfers++;                                                                     \
        g_interp_decoded_stats.quiet_transfers++;                                                                      \
        if (batch != 0) {                                                                                              \
            count += batch;                                                                                            \
            batch = 0;                                                                                                 \
            g_psx_cyc_batch_limit = 0;                                                                                 \
        }                                                                                                              \
        g_dirty_ram_insns_run = insns;                                                                                 \
        s_last_dirty_irq_pump_insns = insns;                                                                           \
    } while (0)
#define CREDIT_TRANSFER(next_)                                                                                         \
    do {                                                                                                               \
        CREDIT_TRACE_END(next_);                                                                                       \
        TAKE_CREDIT();                                                                                                 \
        stop_at = stop_landed;                                                                                         \
        *pc = (next_);                                                                                                 \
        CREDIT_TRACE_BEGIN(next_);                                                                                     \
    } while (0)

/* The instruction count up to which the rounds of a one-block loop on
** credit may start, within cap; within a gate, also early enough that each
** round's transfer comes before the gate's mark falls due. */
static inline uint64_t gate_rounds_cap(const InterpChainGate *g, uint64_t cap, uint32_t len)
{
    if (!g)
        return cap;
    const uint64_t due = *g->mark + g->mark_gap;
    const uint64_t last = due > (uint64_t)len + 1u ? due - len - 1u : 0u;
    return last < cap ? last : cap;
}

/* A one-block loop just sent round on credit by its end e_ (the transfer
** taken, count and insns landed, count0 still the round's start): where it
** reads no HI/LO time of its own and nothing traces it, the rounds after
** this one that end the same way go round at the stretch's end, moving only
** what the transfer and the stretch's end would move but the books, which a
** self loop leaves as they are: the count, the instruction count and the
** pump's mark, the credit and the HI/LO ready time (lp). A round fits
** while the next one's start count stays the stretch's bound and a batch
** limit short of the service point, its start instruction count a round
** short of the limit, and credit is left; the pump's gap is longer than a
** round. Every round moves those by the same amounts, so how many fit is
** known when the loop starts going round (interp_loop_rounds_fit), and the
** rounds only count themselves: nothing inside a round reads what they
** move. */
#ifdef KORVANE_INTERP_BLOCK_TRACE
#define LOOP_TRACED() g_interp_trace_active
#else
#define LOOP_TRACED() 0
#endif
#define LOOP_ROUND(e_)                                                                                                 \
    do {                                                                                                               \
        const uint64_t step__ = count - count0, need__ = (uint64_t)st->bound + 64u + step__;                           \
        if (!st->reads_ready && !LOOP_TRACED() && st->len < pump_gap && next >= need__ &&                              \
            limit_at > 2u * (uint64_t)st->len) {                                                                       \
            lp.st = st;                                                                                                \
            lp.lats = (e_)->lats;                                                                                      \
            lp.step = (uint32_t)step__;                                                                                \
            lp.ready = (e_)->ready;                                                                                    \
            lp.ready_set = (e_)->ready_set;                                                                            \
            lp.rounds = 0;                                                                                             \
            lp.fit = interp_loop_rounds_fit(count, next - need__, insns,                                               \
                                            gate_rounds_cap(gate, limit_at - 2u * (uint64_t)st->len - 1u, st->len),    \
                                            lp.step, st->len, credit);                                                 \
        } else {                                                                                                       \
            lp.st = NULL;                                                                                              \
        }                                                                                                              \
    } while (0)
/* The loop stops going round: what its rounds moved lands, as each round's
** end and transfer would have left it (the last round's HI/LO ready time,
** from that round's start). The stop count set at the first round's
** transfer stands: no later than the one the rounds' transfers would have
** set, so at worst the stops are looked at once more. */
#define LOOP_TAKE_UP()                                                                                                 \
    do {                                                                                                               \
        const uint32_t n__ = lp.rounds;                                                                                \
        if (n__) {                                                                                                     \
            if (lp.ready_set)                                                                                          \
                cpu->muldiv_ready_cycle = count0 + (uint64_t)(n__ - 1u) * lp.step + lp.ready;                          \
            count0 += (uint64_t)n__ * lp.step;                                                                         \
            insns0 += (uint64_t)n__ * st->len;                                                                         \
            if (gate)                                                                                                  \
                g_interp_delay_slots_run += n__; /* a self loop closes with its branch */                              \
            credit -= n__;                                                                                             \
            on_credit += n__;                                                                                          \
            g_dirty_ram_insns_run = insns0;                                                                            \
            s_last_dirty_irq_pump_insns = insns0;                                                                      \
        }                                                                                                              \
        g_interp_decoded_stats.stretches_run += n__;                                                                   \
        g_interp_decoded_stats.stretch_loops += n__;                                                                   \
        g_interp_decoded_stats.credit_transfers += n__;                                                                \
        g_interp_decoded_stats.quiet_transfers += n__;                                                                 \
        lp.st = NULL;                                                                                                  \
    } while (0)

/* interp_call_goes_in_place for the closing JAL of block b, its answer kept
** while nothing it reads can have changed (DecodedBlock.call_code_gen): the
** code map, and the word at the target, once a block was decoded from it
** (from then on a store into it moves its page's count). */
static __attribute__((noinline)) int call_goes_in_place_look(DecodedBlock *b, uint32_t target)
{
    if (g_precise_mode || g_ls_replay_active)
        return 1;
    if (overlay_loader_is_active())
        return 0;
    const uint32_t page_gen = g_interp_code_page_gen[(target & 0x1FFFFFu) >> 12];
    if (b->call_code_gen == g_dirty_ram_code_gen && b->call_page_gen == page_gen && b->call_code_gen != 0)
        return 1;
    if (!interp_call_goes_in_place(target))
        return 0;
    const uint32_t w = (target & 0x1FFFFFu) >> 2;
    if ((g_interp_decoded_words[w >> 5] >> (w & 31u)) & 1u) {
        b->call_code_gen = g_dirty_ram_code_gen;
        b->call_page_gen = page_gen;
    }
    return 1;
}

/* The same, the kept answer looked at in place: it stands unless the
** overlay loader is on (then only the switches above could say yes). */
static inline __attribute__((always_inline)) int call_goes_in_place(DecodedBlock *b, uint32_t target)
{
    if (b->call_code_gen == g_dirty_ram_code_gen && b->call_code_gen != 0 &&
        b->call_page_gen == g_interp_code_page_gen[(target & 0x1FFFFFu) >> 12] && !overlay_loader_is_active())
        return 1;
    return call_goes_in_place_look(b, target);
}

/* The RAM page of pc as a gate counts it (mirrors and other segments fall
** outside its pages). */
static inline uint32_t gate_page_of(uint32_t pc)
{
    return (pc & 0x1FFFFFFFu) >> 12;
}

/* Does the gate let the run go on at pc by itself? */
static inline int gate_goes_on(const InterpChainGate *g, uint32_t pc)
{
    const uint32_t page = gate_page_of(pc);
    return *g->gen_now == g->gen && page < 512u && ((g->pages[page >> 5] >> (page & 31u)) & 1u);
}

/* May a transfer to pc be taken on credit? Within a gate only into its
** pages: there the caller's look at the transfer would find nothing to do. */
#define CREDIT_GOES_ON(pc_) (!gate || (insns - *gate->mark < gate->mark_gap && gate_goes_on(gate, (pc_))))
/* May the run fall through into pc's page? Its own page, or one of the
** gate's. */
#define FALLS_ON(pc_) (!gate || gate_page_of(pc_) == gate->page || gate_goes_on(gate, (pc_)))
/* The run goes on in pc's page (the pump or the gate let it). */
#define GATE_ENTER(pc_)                                                                                                \
    do {                                                                                                               \
        if (gate)                                                                                                      \
            gate->page = gate_page_of(pc_);                                                                            \
    } while (0)

#include "dispatch/interp_fused_ops.h"

/* One run under interp_run_straight's contract; with a pump, run after run
** under interp_run_chained's (see "Chained runs" above), within gate where
** given (interp_decoded_run_gated). */
static int decoded_run(CPUState *cpu, uint32_t *pc, uint64_t start, uint64_t limit, uint64_t pump_gap,
                       InterpPumpFn pump, InterpQuietPumpFn quiet, InterpQuietSettleFn settle,
                       InterpChainGate *gate)
{
    uint32_t *const r = cpu->gpr;
    uint8_t *const ld = cpu->load_delay;
    uint64_t count, next, insns, stop_at;
    const uint64_t limit_at = saturating_add(start, limit); /* the count the limit stops at */
    uint32_t batch, stall, pend, nz, cur;
    int byte_direct, called_out, why;
    /* What the step (or a call's ending) left: where it ran, whether it
    ** transferred, and where the run goes on if not. */
    uint32_t step_pc, step_after;
    int step_transferred;
    /* The step just ran an MTC0 to SR or CAUSE, in a gated run. */
    int mtc0_step = 0;
    /* A call out since the switches and hooks were last looked at. */
    int outs = 0;
    /* Transfers the quiet form vouched for, and those taken on it since the
    ** last settle. */
    uint32_t credit = 0, on_credit = 0;
    /* A timed stretch under way: its books and where it started. */
    Stretch *st = NULL;
    uint64_t count0 = 0, insns0 = 0, t_lats = 0;
    uint32_t t_nth = 0;
    /* What the stretch that made the transfer left, if one did. */
    const StretchEnd *t_end = NULL;
    /* The end the books were last left by, and the instruction count then:
    ** every op run since counts, so while the count stands the books are
    ** that end's but for the batch and its limit (a transfer lands the
    ** batch; nothing else runs). */
    uint32_t from_id = 0;
    uint64_t from_insns = UINT64_MAX;
    /* The link of that end the way it went on: its branch's way, or on to
    ** the next block where it ended its block with no branch (NULL: it
    ** ended inside its block). */
    StretchLink *from_link = NULL;
    /* A one-block loop going round on credit (see LOOP_ROUND): while st is
    ** set, each round that ends as the first did, within what is left of
    ** the credit, the count before the service point and the instructions
    ** before the limit, goes round again at the stretch's end; its counting
    ** is taken up when it stops. */
    struct {
        const Stretch *st;
        uint64_t lats;      /* the latencies of the end it goes round by */
        uint32_t fit;       /* the rounds that fit (interp_loop_rounds_fit) */
        uint32_t step;      /* the count a round advances, its batch landed */
        uint32_t ready;     /* the end's HI/LO ready time, where it sets one */
        uint32_t rounds;    /* rounds gone since it was taken up */
        int ready_set;
    } lp = {};

    /* Threaded dispatch: each op's handler ends by jumping to the next
    ** op's, so every handler has its own indirect jump to predict. */
    static const void *const k_handlers[OP_TRY + 1] = {
        &&L_REF, &&L_SLL, &&L_SRL, &&L_SRA, &&L_SLLV, &&L_SRLV, &&L_SRAV,
        &&L_MFHI, &&L_MTHI, &&L_MFLO, &&L_MTLO, &&L_MULT, &&L_MULTU, &&L_DIV, &&L_DIVU,
        &&L_ADD, &&L_ADDU, &&L_SUB, &&L_SUBU, &&L_AND, &&L_OR, &&L_XOR, &&L_NOR, &&L_SLT, &&L_SLTU,
        &&L_ADDI, &&L_ADDIU, &&L_SLTI, &&L_SLTIU, &&L_ANDI, &&L_ORI, &&L_XORI, &&L_LUI,
        &&L_LB, &&L_LBU, &&L_LH, &&L_LHU, &&L_LW, &&L_LWL, &&L_LWR,
        &&L_SB, &&L_SH, &&L_SW, &&L_SWL, &&L_SWR,
        &&L_BEQ, &&L_BNE, &&L_BLEZ, &&L_BGTZ, &&L_BLTZ, &&L_BGEZ, &&L_BLTZAL, &&L_BGEZAL, &&L_J, &&L_JR,
        &&L_JAL, &&L_REF, &&L_TRY,
    };
    /* Inside a timed stretch: the operations alone, the charges applied at
    ** its end (OP_END). */
    static const void *const k_timed[OP_TBRANCH_END + 1] = {
        &&T_END, &&T_SLL, &&T_SRL, &&T_SRA, &&T_SLLV, &&T_SRLV, &&T_SRAV,
        &&T_MFHI, &&T_MTHI, &&T_MFLO, &&T_MTLO, &&T_MULT, &&T_MULTU, &&T_DIV, &&T_DIVU,
        &&T_ADD, &&T_ADDU, &&T_SUB, &&T_SUBU, &&T_AND, &&T_OR, &&T_XOR, &&T_NOR, &&T_SLT, &&T_SLTU,
        &&T_ADDI, &&T_ADDIU, &&T_SLTI, &&T_SLTIU, &&T_ANDI, &&T_ORI, &&T_XORI, &&T_LUI,
        &&T_LB, &&T_LBU, &&T_LH, &&T_LHU, &&T_LW, &&T_LWL, &&T_LWR,
        &&T_SB, &&T_SH, &&T_SW, &&T_END, &&T_END,
        &&T_BEQ, &&T_BNE, &&T_BLEZ, &&T_BGTZ, &&T_BLTZ, &&T_BGEZ, &&T_BLTZAL, &&T_BGEZAL, &&T_J, &&T_JR,
        &&T_JAL, &&T_END, &&T_END, &&T_TNOP, &&T_BRANCH_END,
    };
    g_interp_timed_handlers = k_timed;
    /* A closing branch and its slot's handlers by the branch's form and the
    ** slot's pkind (interp_stretch_ops.inc), NULL where the slot has none. */
    static const void *k_slot_forms[SLOT_FORMS][OP_TBRANCH_END + 1];
    if (!g_interp_slot_forms) {
#define SLOT_FORM_ENTRIES(name_)                                                                                       \
    k_slot_forms[SLOT_FORM_S][OP_##name_] = &&S_##name_;                                                               \
    k_slot_forms[SLOT_FORM_EQ][OP_##name_] = &&FEQ_##name_;                                                            \
    k_slot_forms[SLOT_FORM_NE][OP_##name_] = &&FNE_##name_;                                                            \
    k_slot_forms[SLOT_FORM_J][OP_##name_] = &&FJ_##name_;                                                              \
    k_slot_forms[SLOT_FORM_JAL][OP_##name_] = &&FJAL_##name_;                                                          \
    k_slot_forms[SLOT_FORM_JR][OP_##name_] = &&FJR_##name_;
        T_PLAIN_OPS(SLOT_FORM_ENTRIES)
#undef SLOT_FORM_ENTRIES
        g_interp_slot_forms = k_slot_forms;
    }
    /* Pairs of ops by the first's pkind and the second's, NULL where none. */
    static const void *k_pairs[OP_TBRANCH_END + 1][OP_TBRANCH_END + 1];
    if (!g_interp_pair_handlers) {
#define PAIR_ENTRY(first_, second_) k_pairs[OP_##first_][OP_##second_] = &&P_##first_##_##second_;
        T_PAIRS(PAIR_ENTRY)
#undef PAIR_ENTRY
        g_interp_pair_handlers = k_pairs;
    }
    /* An op, a closing BEQ or BNE and its slot, by the branch, the op's pkind
    ** and the slot's, NULL where none. */
    static const void *k_triples[2][OP_TBRANCH_END + 1][OP_TBRANCH_END + 1];
    if (!g_interp_branch_triples) {
#define TRIPLE_ENTRY(form_, before_, slot_)                                                                            \
    k_triples[SLOT_FORM_##form_ == SLOT_FORM_NE][OP_##before_][OP_##slot_] = &&C##form_##_##before_##_##slot_;
        T_TRIPLES(TRIPLE_ENTRY)
#undef TRIPLE_ENTRY
        g_interp_branch_triples = k_triples;
    }
/* The end of a plain op: count it, stop or look again where needed, then
** straight to the next op's handler. A block run with its duties takes the
** attention path, which ends at the next op's duties: one test covers all
** three rare cases. */
#define NEXT()                                                                                                         \
    do {                                                                                                               \
        r[0] = 0;                                                                                                      \
        if (__builtin_expect(called_out | in_slot | each, 0))                                                          \
            goto attention;                                                                                            \
        if (__builtin_expect(++insns >= stop_at, 0))                                                                   \
            goto stop_check;                                                                                           \
        if (__builtin_expect(++o == end, 0))                                                                           \
            goto block_end;                                                                                            \
        goto *k_handlers[o->dkind];                                                                                    \
    } while (0)

/* The end of the current run: its stop goes to run_end. */
#define LEAVE(why_)                                                                                                    \
    do {                                                                                                               \
        SETTLE_QUIET();                                                                                                \
        why = (why_);                                                                                                  \
        goto run_end;                                                                                                  \
    } while (0)
/* A call to the step or the call protocol, which may run guest code of its
** own (a handler, a callee, another thread): within a gate, the main
** instructions that code runs are not the run's own (InterpChainGate). */
#define NESTING_CALL(call_)                                                                                            \
    do {                                                                                                               \
        const uint64_t main0__ = gate ? interp_main_insns() : 0u;                                                      \
        call_;                                                                                                         \
        if (gate)                                                                                                      \
            gate->nested += interp_main_insns() - main0__;                                                             \
    } while (0)
/* The rest of the straight run from *pc on the reference step; a gated run
** stops there instead, the gate's caller runs it (the step knows no gate). */
#define REFERENCE_REST()                                                                                               \
    do {                                                                                                               \
        if (gate) {                                                                                                    \
            gate->declined = 1;                                                                                        \
            LEAVE(PSX_STRAIGHT_RECHECK);                                                                               \
        }                                                                                                              \
        LEAVE(interp_run_straight_reference(cpu, pc, start, limit, pump_gap));                                         \
    } while (0)

#ifdef KORVANE_INTERP_BLOCK_TRACE
    if (pump && g_interp_trace_active)
        interp_block_trace_chain_begin(*pc);
#endif
    cur = *pc;
run_start:
    if (__builtin_expect(!fast_books_ok(), 0)) {
        settle_switches();
        if (!fast_books_ok())
            REFERENCE_REST();
    }
    if (hooks_need_reference())
        REFERENCE_REST();
    RELOAD();
    called_out = 0;
    outs = 0;
    credit = 0;
    from_insns = UINT64_MAX;
    g_unsupported_seen = 0;
    stop_at = stop_count(insns, start, limit_at, pump_gap);
    GATE_ENTER(cur); /* the caller's or the pump's look let it */
    for (;;) {
    block_top:
        if (__builtin_expect(!FALLS_ON(cur), 0)) {
            SETTLE();
            *pc = cur;
            LEAVE(PSX_STRAIGHT_RECHECK);
        }
        GATE_ENTER(cur);
        /* The kernel area keeps its load delay, and RAM mirrors leave no
        ** executed-PC evidence: both run on the reference step. */
        if (__builtin_expect((cur & 0x1FFFFFFFu) - 0x10000u >= 0x1F0000u, 0)) {
            SETTLE();
            *pc = cur;
            REFERENCE_REST();
        }
        if (__builtin_expect(blocks_outdated(), 0))
            interp_decoded_drop_all();
    block_lookup:
        DecodedBlock *b = lookup(cur);
        if (__builtin_expect(!b, 0)) {
            /* Its set keeps evicting: the reference step runs this code. */
            SETTLE();
            *pc = cur;
            REFERENCE_REST();
        }
        const DecodedOp *o = b->ops;
        int each = !block_marked(b) || (g_psx_icache_active && !block_hits(b));
        const DecodedOp *end = b->end;
        int in_slot = 0, taken = 0;
        int calling = 0; /* the slot running is a call's */
        uint32_t target = 0;
#define opc (o->pc)
#define rs op_rs(o)
#define rt op_rt(o)
#define rd op_rd(o)
#define addr (r[op_rs(o)] + o->imm)
        for (;;) {
            uint32_t v;

            if (__builtin_expect(each, 0)) {
                /* A stretch that would leave the block all marked may run
                ** where the cache hits: it marks its words as it starts.
                ** In cached code all marked that misses, a stretch may run
                ** for the misses its ops meet now: its books count them and
                ** its end fills their lines. */
                if (o->dkind == OP_TRY) {
                    if (!(g_psx_icache_active && !block_hits(b)))
                        goto marking_try;
                    if (b->pc <= 0x9FFFFFFFu && block_marked(b))
                        goto fetching_try;
                }
            each_duties:
                if (!would_raise(o, r)) {
                    mark_ram_word(opc);
                    if (g_psx_icache_active && g_psx_icache_tv[(opc >> 2) & 0x3FFu] != opc)
                        FETCH_MISS(opc);
                }
                goto *k_handlers[o->kind];
            }
            goto *k_handlers[o->dkind];
#include "dispatch/interp_decoded_ops.inc"

            /* A timed stretch may start here: run it when its books match
            ** (or are worked out now) and neither the service point nor a
            ** stop can fall inside it; otherwise the op runs as usual. */
            L_TRY:
                st = stretch_for(b, (uint32_t)(o - b->ops), ld, stall, pend, batch, cpu, count,
                                 insns == from_insns ? from_id : 0, 0);
                if (!st)
                    goto *k_handlers[o->kind];
                if (insns == from_insns && from_link && o == b->ops) {
                    /* Straight from that end's transfer: its books, but
                    ** for the batch and its limit, are this stretch's. */
                    from_link->b = b;
                    from_link->st_at = (uint16_t)((const char *)st - (const char *)b);
                    from_link->stamp = g_interp_link_stamp;
                    from_link->watch = g_interp_page_watch[b->page];
                    /* It holds now, as the full look would find: the block
                    ** was looked up unwritten, marked and all hits. */
                    from_link->key = g_psx_icache_active ? link_key() : 0u;
                    from_link->fetches = 0;
                }
                if (!stretch_fits(st, count, next, insns, stop_at, pump == NULL))
                    goto *k_handlers[o->kind];
                goto stretch_run;
            fetching_try:
                st = stretch_for(b, (uint32_t)(o - b->ops), ld, stall, pend, batch, cpu, count,
                                 insns == from_insns ? from_id : 0, fetch_pattern(b, (uint32_t)(o - b->ops), o->tlen));
                if (!st)
                    goto each_duties;
                if (insns == from_insns && from_link && o == b->ops && st->fetch) {
                    /* As at L_TRY; the link holds while its block's fetches
                    ** miss as they do now, which only its full look sees
                    ** (interp_link_block_look). */
                    from_link->b = b;
                    from_link->st_at = (uint16_t)((const char *)st - (const char *)b);
                    from_link->stamp = g_interp_link_stamp;
                    from_link->watch = g_interp_page_watch[b->page];
                    from_link->key = 0;
                    from_link->fetches = 1;
                }
                if (!stretch_fits(st, count, next, insns, stop_at, pump == NULL))
                    goto each_duties;
                goto stretch_run;
            marking_try:
                st = stretch_for(b, (uint32_t)(o - b->ops), ld, stall, pend, batch, cpu, count,
                                 insns == from_insns ? from_id : 0, 0);
                if (!st || !stretch_fits(st, count, next, insns, stop_at, pump == NULL) ||
                    !interp_marking_run_start(b, st, insns))
                    goto each_duties;
                /* The block is all marked now and all hits: no duty is left
                ** for the ops after the stretch either, unless it leaves
                ** early and gives some marks back. */
                each = 0;
            stretch_run:
                lp.st = NULL;
            stretch_rerun:
                count0 = count;
                insns0 = insns;
                t_lats = 0;
                t_nth = 0;
                g_interp_decoded_stats.stretches_run++;
                if (__builtin_expect(st->fetch != 0, 0))
                    g_interp_decoded_stats.stretches_fetching++;
                goto *o->timed;
#include "dispatch/interp_stretch_ops.inc"

        attention:
            if (calling) {
                /* A call's slot ran: it counts before the call settles, the
                ** call after, as the step counts them. */
                insns++;
                if (gate)
                    g_interp_delay_slots_run++;
                if ((o[-1].flags & OPF_CALL_PLAIN) && call_goes_in_place(b, target)) {
                    /* The protocol would go on at the callee, and do nothing
                    ** else: the call transfers as a jump does. */
                    insns++;
                    calling = 0;
                    cpu->pc = target;
                    *pc = o[-1].pc;
                    t_end = NULL;
                    goto transfer;
                }
                SETTLE_ALL();
                step_pc = o[-1].pc;
                mtc0_step = 0;
                NESTING_CALL(step_transferred = interp_call_after_slot(cpu, step_pc, target, &step_after));
                goto step_done;
            }
            if (in_slot) {
                /* The delay slot ran: the branch's transfer. */
                insns += 2;
                if (gate)
                    g_interp_delay_slots_run++;
                cpu->pc = taken ? target : o->pc + 4;
                *pc = o[-1].pc;
                t_end = NULL;
                goto transfer;
            }
            if (++insns >= stop_at) {
            stop_check:
                cur = o->pc + 4;
                *pc = cur;
                if (insns - s_last_dirty_irq_pump_insns >= pump_gap || insns - start >= limit) {
                    SETTLE();
                    LEAVE(insns - s_last_dirty_irq_pump_insns >= pump_gap ? PSX_STRAIGHT_PUMP_DUE
                                                                            : PSX_STRAIGHT_RECHECK);
                }
                stop_at = stop_count(insns, start, limit_at, pump_gap);
            }
            if (called_out) {
                /* What the call may have changed: the switches (the hooks
                ** too, after anything but a store the bus takes), the
                ** block's page or the code map, the executed-PC bits. */
                called_out = 0;
                cur = o->pc + 4;
                if (!fast_books_ok() || (outs && hooks_need_reference())) {
                    SETTLE();
                    *pc = cur;
                    REFERENCE_REST();
                }
                if (block_written(b) || blocks_outdated())
                    break;
                each |= !block_marked(b);
            }
            if (++o == end) {
            block_end:
                cur = o[-1].pc + 4;
                if ((cur & 0x1FFFFFFFu) >= 0x200000u) {
                    SETTLE();
                    *pc = cur;
                    LEAVE(PSX_STRAIGHT_RECHECK);
                }
                break;
            }
            continue;

        branch:
            /* A slot decoded in the same page, unwritten since, runs here
            ** as the step would run it; any other slot goes through the
            ** step's branch ending. */
            if ((o->flags & OPF_SLOT) && !block_written(b) && !blocks_outdated()) {
                in_slot = 1;
                o++;
                continue;
            }
            SETTLE_ALL();
            NESTING_CALL(interp_finish_branch(cpu, opc, taken, target));
            g_dirty_ram_insns_run++;
            *pc = opc;
            LEAVE(g_unsupported_seen ? PSX_STRAIGHT_REFUSED : PSX_STRAIGHT_TRANSFERRED);

        transfer:
            /* A branch of the block moved on (its target in cpu->pc, the
            ** books in hand): the run ends here, unless the pump's quiet form
            ** answers for the pump; then the run goes on at the target with
            ** the books in hand. A transfer on credit settles nothing: no
            ** one else looks at the books until the next call out. */
            why = PSX_STRAIGHT_TRANSFERRED;
            if (!pump || !quiet || cpu->pc == 0 ||
                /* A call out may have changed what a new run looks at first. */
                (outs && (!fast_books_ok() || hooks_need_reference()))) {
                SETTLE();
                goto run_end;
            }
            if (outs) {
                outs = 0;
                called_out = 0;
                byte_direct = -1;
            }
#ifdef KORVANE_INTERP_BLOCK_TRACE
            if (g_interp_trace_active) {
                SETTLE();
                interp_block_trace_chain_end(cpu, *pc, why);
            }
#endif
            cur = cpu->pc;
            cpu->pc = 0;
            if (credit && (batch == 0 || count + batch < next) && CREDIT_GOES_ON(cur)) {
                TAKE_CREDIT();
            } else {
                SETTLE_ALL();
                g_interp_gate_calling = gate;
                if (!quiet(cpu, cur, &credit)) {
                    credit = 0;
                    g_interp_gate_calling = gate;
                    cur = pump(cpu, cur);
                    goto pumped;
                }
                if (!settle)
                    credit = 0;
                /* The batch landed in the count and the pump was noted; a
                ** quiet form that took a polling loop's rounds at once moved
                ** the count and the instructions on. */
                count = psx_cycle_count;
                batch = g_psx_cyc_batch;
                next = psx_next_service_cycle;
                insns = g_dirty_ram_insns_run;
                g_interp_decoded_stats.quiet_transfers++;
            }
            GATE_ENTER(cur);
            *pc = cur;
            stop_at = stop_count(insns, start, limit_at, pump_gap);
            {
                /* A stretch from the block's top that branched back to it,
                ** leaving the books it started from but for the batch:
                ** nothing since the block was looked up could change it, its
                ** marks or its tags (no call out; the quiet form touches
                ** none), so the batch and the stretch's own conditions are
                ** left to check. Its PC passes the caller's checks, and a
                ** stop count short of the limit keeps the run inside it. */
                const int round_again = t_end && t_end->loop && cur == b->pc;
                const int in_place = round_again && goes_round_in_place(st, batch, g_psx_cyc_batch_limit, count, next,
                                                                        insns, stop_at, 0, cpu);
                if (!in_place && interp_run_must_recheck(cur, start, limit)) {
                    SETTLE_ALL();
                    return PSX_STRAIGHT_RECHECK;
                }
#ifdef KORVANE_INTERP_BLOCK_TRACE
                if (g_interp_trace_active) {
                    SETTLE();
                    interp_block_trace_chain_begin(cur);
                }
#endif
                if (in_place) {
                    g_interp_decoded_stats.stretch_loops++;
                    o = b->ops;
                    goto stretch_run;
                }
                if (round_again) {
                    o = b->ops;
                    goto *k_handlers[o->dkind];
                }
            }
            goto block_top;

        step:
            if (calling) {
                /* A call's slot would raise an exception: the step's call
                ** ending runs it, as it runs any slot not decoded with its
                ** call (step_pc the call's). */
                step_pc = o[-1].pc;
            call_by_step:
                SETTLE_ALL();
                mtc0_step = 0;
                NESTING_CALL(step_transferred = interp_finish_call(cpu, step_pc, target, &step_after));
                goto step_done;
            }
            if (in_slot) {
                /* The slot would raise an exception: the step's branch
                ** ending runs it. */
                SETTLE_ALL();
                NESTING_CALL(interp_finish_branch(cpu, o[-1].pc, taken, target));
                g_dirty_ram_insns_run++;
                *pc = o[-1].pc;
                LEAVE(g_unsupported_seen ? PSX_STRAIGHT_REFUSED : PSX_STRAIGHT_TRANSFERRED);
            }
            /* The step itself: reference ops and would-be exceptions. */
            SETTLE_ALL();
            step_pc = opc;
            mtc0_step = gate && dirty_run_is_mtc0_sr_cause(o->insn);
            NESTING_CALL(step_transferred = exec_one_fetched(cpu, opc, o->insn, &step_after));
        step_done:
            {
                g_dirty_ram_insns_run++;
                if (g_unsupported_seen) {
                    *pc = step_pc;
                    LEAVE(PSX_STRAIGHT_REFUSED);
                }
                if (step_transferred) {
                    *pc = step_pc;
                    if (!pump)
                        LEAVE(PSX_STRAIGHT_TRANSFERRED);
                    /* A chained run takes it as a branch's transfer: a call
                    ** settled to go on at its callee, an exception or a
                    ** system call entering the guest's handler. */
                    RELOAD();
                    called_out = 0;
                    outs = 1;
                    t_end = NULL;
                    goto transfer;
                }
                cur = step_after;
                *pc = cur;
                if (mtc0_step) {
                    /* The gate's caller checks interrupts after it. */
                    gate->mtc0 = step_pc;
                    LEAVE(PSX_STRAIGHT_RECHECK);
                }
                if (g_dirty_ram_insns_run - s_last_dirty_irq_pump_insns >= pump_gap)
                    LEAVE(PSX_STRAIGHT_PUMP_DUE);
                if (interp_run_must_recheck(cur, start, limit))
                    LEAVE(PSX_STRAIGHT_RECHECK);
                /* The step may have run guest code of its own: take the
                ** reference's way if it left hooks, a delayed load or other
                ** switches, and find the block at cur again. */
                if (hooks_need_reference() || !fast_books_ok())
                    REFERENCE_REST();
                RELOAD();
                called_out = 0;
                stop_at = stop_count(insns, start, limit_at, pump_gap);
                break;
            }
        }
#undef NEXT
#undef opc
#undef rs
#undef rt
#undef rd
#undef addr
#ifdef KORVANE_INTERP_BLOCK_TRACE
        /* The trace reads the books: settle them first. */
        if (g_interp_trace_active) {
            SETTLE();
            interp_block_end(cpu, cur);
        }
#endif
    }

run_end:
    SETTLE_QUIET();
    if (!pump)
        return why;
#ifdef KORVANE_INTERP_BLOCK_TRACE
    if (g_interp_trace_active)
        interp_block_trace_chain_end(cpu, *pc, why);
#endif
    /* The caller's duties between runs, in its order: a transfer to 0 and
    ** every other stop go back to it; a transfer or a due pump is pumped. */
    if (why == PSX_STRAIGHT_TRANSFERRED) {
        uint32_t target = cpu->pc;
        if (target == 0)
            return why;
        cpu->pc = 0;
        g_interp_gate_calling = gate;
        cur = pump(cpu, target);
    } else if (why == PSX_STRAIGHT_PUMP_DUE) {
        g_interp_gate_calling = gate;
        cur = pump(cpu, *pc);
    } else {
        return why;
    }
pumped:
    *pc = cur;
    if (interp_run_must_recheck(cur, start, limit))
        return PSX_STRAIGHT_RECHECK;
#ifdef KORVANE_INTERP_BLOCK_TRACE
    if (g_interp_trace_active)
        interp_block_trace_chain_begin(cur);
#endif
    goto run_start;
#undef LEAVE
}

InterpChainGate *g_interp_gate_calling;

int interp_decoded_run_straight(CPUState *cpu, uint32_t *pc, uint64_t start, uint64_t limit, uint64_t pump_gap)
{
    return decoded_run(cpu, pc, start, limit, pump_gap, NULL, NULL, NULL, NULL);
}

int interp_decoded_run_chained(CPUState *cpu, uint32_t *pc, uint64_t start, uint64_t limit, uint64_t pump_gap,
                               InterpPumpFn pump, InterpQuietPumpFn quiet, InterpQuietSettleFn settle)
{
    return decoded_run(cpu, pc, start, limit, pump_gap, pump, quiet, settle, NULL);
}

int interp_decoded_gated_ok(void)
{
    settle_switches();
    return fast_books_ok() && !hooks_need_reference();
}

int interp_decoded_run_gated(CPUState *cpu, uint32_t *pc, uint64_t start, uint64_t limit, uint64_t pump_gap,
                             InterpPumpFn pump, InterpQuietPumpFn quiet, InterpQuietSettleFn settle,
                             InterpChainGate *gate)
{
    gate->mtc0 = 0;
    gate->declined = 0;
    gate->nested = 0;
    gate->page = gate_page_of(*pc);
    return decoded_run(cpu, pc, start, limit, pump_gap, pump, quiet, settle, gate);
}

