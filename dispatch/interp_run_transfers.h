/* interp_run_transfers.h: the transfers the run loop takes without leaving
** it: on the quiet form's credit (with their trace), a one-block loop's
** rounds taken up at once, a call that goes on at its callee in place, and
** the pages a gate lets the run into. Included once, by interp_decoded.cpp
** before decoded_run, whose locals the macros use. */
#ifndef KORVANE_DISPATCH_INTERP_RUN_TRANSFERS_H
#define KORVANE_DISPATCH_INTERP_RUN_TRANSFERS_H

/* The stop count after a transfer on credit at a stretch's end, which moves
** the pump's mark to insns. Credit is a chained run's, whose stretches end
** short of the stop count (stretch_fits): the run is past its start and
** short of its limit. */
#define STOP_LANDED() (pump_gap < limit_at - insns ? insns + pump_gap : limit_at)
/* A stretch's transfer to next_ taken on credit at its end, as decoded_run's
** transfer takes it, with its trace, and the stop count after it.
** The caller's PC is left as it is: every way the run stops sets it. */
#ifdef KORVANE_INTERP_BLOCK_TRACE
#define CREDIT_TRACE_END(next_)                                                                                        \
    do {                                                                                                               \
        if (g_interp_trace_active) {                                                                                   \
            GIVE_BOOKS();                                                                                              \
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
        g_interp_decoded_stats.credit_transfers++;                                                                     \
        g_interp_decoded_stats.quiet_transfers++;                                                                      \
        TAKE_CREDIT_UNCOUNTED();                                                                                       \
    } while (0)
/* The same, its counting left to the caller (g_interp_credit_links). */
#define TAKE_CREDIT_UNCOUNTED()                                                                                        \
    do {                                                                                                               \
        credit--;                                                                                                      \
        on_credit++;                                                                                                   \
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
        stop_at = STOP_LANDED();                                                                                       \
        CREDIT_TRACE_BEGIN(next_);                                                                                     \
    } while (0)
/* The same, on to a stretch by a link, which counts it (LINK_ON_CREDIT).
** The stop count is left as it was: no later than the one the transfer
** would set (the pump's mark only moves on), so at worst the stops are
** looked at once more; the link's stretch fits before either stop by
** itself (links_in_place). */
#define CREDIT_LINK_TRANSFER(next_)                                                                                    \
    do {                                                                                                               \
        CREDIT_TRACE_END(next_);                                                                                       \
        TAKE_CREDIT_UNCOUNTED();                                                                                       \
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
** taken, count and insns landed; a round moves the count by the end's
** cycles and its batch, which the transfer lands): where it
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
        const uint64_t step__ = (uint64_t)(e_)->cycles + (e_)->out.batch;                                              \
        const uint64_t need__ = (uint64_t)st->bound + 64u + step__;                                                    \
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
** from that round's start), count and insns left at the last round's
** start. The stop count set at the first round's transfer stands: no later
** than the one the rounds' transfers would have set, so at worst the stops
** are looked at once more. */
#define LOOP_TAKE_UP()                                                                                                 \
    do {                                                                                                               \
        const uint32_t n__ = lp.rounds;                                                                                \
        if (n__) {                                                                                                     \
            if (lp.ready_set)                                                                                          \
                cpu->muldiv_ready_cycle = count + (uint64_t)(n__ - 1u) * lp.step + lp.ready;                           \
            count += (uint64_t)n__ * lp.step;                                                                          \
            insns += (uint64_t)n__ * st->len;                                                                          \
            if (gate)                                                                                                  \
                g_interp_delay_slots_run += n__; /* a self loop closes with its branch */                              \
            credit -= n__;                                                                                             \
            on_credit += n__;                                                                                          \
            g_dirty_ram_insns_run = insns;                                                                             \
            s_last_dirty_irq_pump_insns = insns;                                                                       \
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

#endif
