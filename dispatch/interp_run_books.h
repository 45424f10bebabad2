/* interp_run_books.h: the run loop's looks at its books held in locals
** (interp_decoded.cpp, "Books held in locals"): the switches they rest on,
** the stop count, settling and reloading them around calls out, stores and
** fetch misses on them, and whether a stretch fits before the service point
** and the stop. Included once, by interp_decoded.cpp before decoded_run,
** whose locals the macros use. */
#ifndef KORVANE_DISPATCH_INTERP_RUN_BOOKS_H
#define KORVANE_DISPATCH_INTERP_RUN_BOOKS_H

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

/* The service point cannot fall inside the stretch run from count. */
static inline int stretch_fits_count(const Stretch *st, uint64_t count, uint64_t next)
{
    return count + st->bound + 64u <= next;
}

/* Neither the service point nor a stop can fall inside the stretch run
** from count and insns. A chained run goes on past its transfers, so its
** stretches end short of the stop count. A straight run (no pump) ends at
** its transfer, which the step makes with no look at the stop count after
** the branch: there a stretch fits where no look the step makes inside it
** would find the stop reached. */
static inline int stretch_fits(const Stretch *st, uint64_t count, uint64_t next, uint64_t insns, uint64_t stop_at,
                               int straight)
{
    return stretch_fits_count(st, count, next) && insns + (straight ? st->checks : st->len) < stop_at;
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

/* lands_in_place for a stretch a link goes on to, with the stop count the
** transfer on credit leaves (the pump's mark moved to insns): where
** link_limit is not 0 the pump's gap is longer than any stretch
** (decoded_run), so only the limit is left to look at. */
static_assert(sizeof(Stretch::len) == 1, "a stretch is at most UINT8_MAX ops long");
static inline int links_in_place(const Stretch *st, uint64_t count, uint64_t next, uint64_t insns,
                                 uint64_t link_limit, const CPUState *cpu)
{
    return stretch_fits_count(st, count, next) && insns + st->len < link_limit &&
           stretch_ready_as_worked_out(st, count, cpu);
}

/* The load-delay books from a stretch's: the countdowns, the stall, what is
** pending and the CPU's own. */
#define TAKE_LOAD_BOOKS(bk_)                                                                                           \
    do {                                                                                                               \
        memcpy(ld, (bk_).ld, sizeof(bk_).ld);                                                                          \
        stall = (bk_).stall;                                                                                           \
        pend = (bk_).pend;                                                                                             \
        cpu->prev_load_reg = (bk_).prev;                                                                               \
        cpu->pending_load_delay = (bk_).pld;                                                                           \
    } while (0)
/* The books a stretch's end left to it (books_of), but the batch and its
** limit, which the loop keeps up: given before anything but a stretch gone
** on to by a link or a round looks at them. */
#define GIVE_BOOKS()                                                                                                   \
    do {                                                                                                               \
        if (books_of) {                                                                                                \
            TAKE_LOAD_BOOKS(books_of->out);                                                                            \
            nz = books_of->nz_out;                                                                                     \
            books_of = NULL;                                                                                           \
        }                                                                                                              \
    } while (0)
/* The loop's books from a stretch's (nz aside). */
#define TAKE_BOOKS(bk_)                                                                                                \
    do {                                                                                                               \
        TAKE_LOAD_BOOKS(bk_);                                                                                          \
        batch = (bk_).batch;                                                                                           \
        g_psx_cyc_batch_limit = (bk_).blim;                                                                            \
    } while (0)

/* An op's register fields, read where each case needs them. */
static inline uint32_t op_rs(const DecodedOp *o) { return o->rs; }
static inline uint32_t op_rt(const DecodedOp *o) { return o->rt; }
static inline uint32_t op_rd(const DecodedOp *o) { return o->rd; }

#endif
