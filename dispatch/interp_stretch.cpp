/* interp_stretch.cpp: timed stretches of the interpreter's decoded blocks.
** Owns: working out what a stretch's charges leave (its books, its cycles,
** HI/LO's ready time) for its starting books and each set of multiply
** latencies met, and keeping those workings-out (a stretch's ends, their
** ids).
** Leaves to others: where stretches may start (interp_block_decode.cpp),
** running them and taking their results (interp_decoded.cpp).
*/
#include "dispatch/interp_decoded_internal.h"
#include "dispatch/interp_decoded_books.h"
#include "core/cycles.h"

#include <string.h>

static uint16_t s_end_ids; /* the last StretchEnd id given */

/* ---- Timed stretches ------------------------------------------------------
** A stretch's charges are worked out by the same macros on a copy of the
** books, with the service point out of reach; the loop applies the result
** only where the real service point is at least the stretch's bound (its
** count and batch with every multiply at its slowest) plus a full batch
** limit away, so no charge in it could have met the service point or sized
** a batch limit below 64, and the copy's books are the books the ops would
** have left one by one. */
#define BLIM blim
#define SERVICE() do { } while (0) /* out of reach */

#define LATS_SLOWEST 0xAAAAAAAAAAAAAAAAull /* every multiply of class 2 */

/* Runs the charges of ops [o, stop) on bk from a count of 0, with HI/LO
** ready at *ready (from that count), the multiplies' latency classes lats
** and the fetch misses fetch (bit i: op o + i, as Stretch.fetch); cycles
** gets the count they advance and *ready the ready time they leave.
** Returns 1 when they set the ready time. */
int interp_stretch_books(const DecodedOp *o, const DecodedOp *stop, StretchBooks *bk, uint64_t lats,
                         uint64_t fetch, uint32_t *cycles, uint32_t *ready_io)
{
    struct {
        uint8_t prev_load_reg;
        uint32_t pending_load_delay;
    } held = {bk->prev, bk->pld}, *const cpu = &held;
    uint8_t *const ld = bk->ld;
    uint64_t count = 0, ready = *ready_io;
    const uint64_t next = UINT64_MAX;
    uint32_t batch = bk->batch, blim = bk->blim, stall = bk->stall, pend = bk->pend, nz = countdown_mask(ld);
    /* The class of the multiply after nth of them: the first multiply's
    ** class is the highest in lats. */
    uint32_t nth = 0;
    for (const DecodedOp *m = o; m < stop; m++)
        nth += m->kind == OP_MULT || m->kind == OP_MULTU;
    int set = 0;
    for (; o < stop; o++, fetch >>= 1) {
        if (fetch & 1u) {
            /* The miss, before the op's charge: it ends the load overlap
            ** and fills the line (psx_icache_fetch). */
            SET_COUNTDOWN(stall, 0);
            stall = 0;
            ADVANCE(7u - ((o->pc >> 2) & 3u));
        }
        switch (o->kind) {
        case OP_LB: case OP_LBU:
            BYTE_TIMING(o->rt, o->touch);
            break;
        case OP_LH: case OP_LHU: case OP_LW: case OP_LWL: case OP_LWR:
            LOAD_TIMING(o->rt, o->touch);
            break;
        case OP_MULT: case OP_MULTU:
            CHARGE(o->touch);
            ready = count + k_mult_cycles[(lats >> (2u * --nth)) & 3u];
            set = 1;
            break;
        case OP_DIV: case OP_DIVU:
            CHARGE(o->touch);
            ready = count + 37u;
            set = 1;
            break;
        case OP_MFHI: case OP_MFLO:
            /* psx_muldiv_stall, as the op runs it */
            CHARGE(o->touch);
            if (count < ready) {
                if (ready == count + 1) {
                    ready = count;
                    set = 1;
                } else {
                    uint32_t c = (uint32_t)(ready - count);
                    SET_COUNTDOWN(stall, c >= ld[stall] ? 0u : (uint32_t)(ld[stall] - c));
                    ADVANCE(c);
                }
            }
            break;
        default:
            CHARGE(o->touch);
            break;
        }
    }
    (void)nz;
    bk->batch = batch;
    bk->blim = blim;
    bk->stall = (uint8_t)stall;
    bk->pend = (uint8_t)pend;
    bk->prev = held.prev_load_reg;
    bk->pld = held.pending_load_delay;
    *cycles = (uint32_t)count;
    *ready_io = (uint32_t)ready;
    return set;
}

static int stretch_books_equal(const StretchBooks *a, const StretchBooks *b)
{
    return memcmp(a->ld, b->ld, sizeof a->ld) == 0 && a->stall == b->stall && a->prev == b->prev &&
           a->pend == b->pend && a->pld == b->pld && a->batch == b->batch && a->blim == b->blim;
}

static inline void stretch_books_take(StretchBooks *k, const uint8_t *ld, uint32_t stall, uint32_t pend,
                                      uint32_t batch, const CPUState *cpu)
{
    memcpy(k->ld, ld, sizeof k->ld);
    k->stall = (uint8_t)stall;
    k->pend = (uint8_t)pend;
    k->batch = batch;
    k->blim = g_psx_cyc_batch_limit;
    k->prev = cpu->prev_load_reg;
    k->pld = cpu->pending_load_delay;
}

/* The words of stretch st at pc0 that must hit and those that must miss
** for its fetches to miss as it was worked out for (fetch_matches), from
** pc0's line's first word: in each line the stretch reaches, its miss and
** the words before it from the first the stretch runs, or all those words
** where the line has none. A pattern with two misses in one line never
** comes about: its masks ask for a word to hit and to miss at once. */
static void stretch_fetch_masks(Stretch *st, uint32_t pc0)
{
    const uint32_t lead = (pc0 >> 2) & 3u, words = lead + st->len;
    const uint64_t range = ((1ull << words) - 1u) & ~((1ull << lead) - 1u);
    const uint64_t miss = st->fetch << lead;
    uint64_t hit = 0;
    int once = (miss & ~range) == 0;
    for (uint32_t g = 0; g < words; g += 4) {
        const uint64_t line = range & (15ull << g), line_miss = miss & line;
        once &= (line_miss & (line_miss - 1u)) == 0;
        hit |= line_miss ? line & (line_miss - 1u) : line;
    }
    st->fetch_hit = once ? hit : 1u;
    st->fetch_miss = once ? miss : 1u;
}

/* The tags the fills of stretch st of block b write, kept where there are
** at most INTERP_STRETCH_FILLS, as fetch_fills works them out. */
static void stretch_keep_fills(Stretch *st, const DecodedBlock *b)
{
    uint32_t n = 0;
    for (uint64_t f = st->fetch; f; f &= f - 1, n++) {
        if (n >= INTERP_STRETCH_FILLS)
            continue;
        const uint32_t pc = b->pc + 4u * (st->start + (uint32_t)__builtin_ctzll(f)), w = (pc >> 2) & 3u;
        st->fill_at[n] = (uint16_t)((pc >> 2) & 0x3FCu);
        for (uint32_t i = 0; i < 4; i++)
            st->fill_tags[n][i] = ((pc & ~0xFu) + 4u * i) | (i < w ? 2u : 0u);
    }
    st->fills = (uint8_t)n;
}

/* Every end of st unused: no id, and latencies no run has. */
static void stretch_ends_forget(Stretch *st)
{
    for (uint32_t i = 0; i < INTERP_STRETCH_ENDS; i++) {
        st->ends[i].id = 0;
        st->ends[i].lats = LATS_NONE;
    }
}

/* Works out a new stretch at op s into st (or a slot taken in turn). */
__attribute__((noinline)) Stretch *interp_stretch_build(DecodedBlock *b, uint32_t s, Stretch *st, const uint8_t *ld,
                                                        uint32_t stall, uint32_t pend, uint32_t batch,
                                                        const CPUState *cpu, uint64_t ready, uint64_t fetch)
{
    uint32_t e = s, reads_ready = 0;
    for (int seen = 0; b->ops[e].pkind != OP_END; e++) {
        uint32_t k = b->ops[e].kind;
        if (!seen && (k == OP_MFHI || k == OP_MFLO))
            reads_ready = 1;
        seen |= k == OP_MFHI || k == OP_MFLO || (k >= OP_MULT && k <= OP_DIVU);
    }
    if (reads_ready && ready > 0xFFFFu)
        return NULL;
    /* A start may hold several books (a block entered from different
    ** places); with no room left the slots are taken in turn. */
    if (!st)
        st = &b->stretches[b->stretch_victim++ % INTERP_STRETCHES];
    st->start = (uint8_t)s;
    st->fetch = fetch;
    st->len = (uint8_t)(e - s);
    st->checks = (uint8_t)(e - s >= 2 && b->ops[e - 2].kind >= OP_BEQ ? e - s - 2 : e - s);
    stretch_fetch_masks(st, b->pc + 4u * s);
    stretch_keep_fills(st, b);
    st->kept_lines = 0;
    st->reads_ready = (uint8_t)reads_ready;
    st->ready_in = reads_ready ? (uint32_t)ready : 0u;
    stretch_books_take(&st->in, ld, stall, pend, batch, cpu);
    /* Slower multiplies only delay the reads of HI/LO, and a later time
    ** never ends a run sooner: the slowest set bounds every run's count
    ** and batch. */
    StretchBooks slowest = st->in;
    uint32_t cycles, ready_out = st->ready_in;
    interp_stretch_books(&b->ops[s], &b->ops[e], &slowest, LATS_SLOWEST, fetch, &cycles, &ready_out);
    st->bound = cycles + slowest.batch;
    stretch_ends_forget(st);
    st->end_victim = 0;
    st->from_id = 0;
    b->exit.st = NULL;
    interp_links_void();
    g_interp_decoded_stats.stretches_built++;
    return st;
}

/* A new end's id. When they run out, every end kept is dropped (worked out
** again when next met) and every stretch forgets where its books came
** from, so no id names two workings-out. */
static uint16_t next_end_id(void)
{
    if (++s_end_ids != 0)
        return s_end_ids;
    for (uint32_t i = 0; i < INTERP_DECODED_SLOTS; i++)
        for (uint32_t k = 0; k < INTERP_STRETCHES; k++) {
            Stretch *c = &g_interp_blocks[i].stretches[k];
            c->from_id = 0;
            stretch_ends_forget(c);
        }
    return s_end_ids = 1;
}

__attribute__((noinline)) StretchEnd *interp_stretch_end_build(Stretch *st, const DecodedBlock *b, uint64_t lats)
{
    StretchEnd *e = &st->ends[st->end_victim++ % INTERP_STRETCH_ENDS];
    /* The id first: when the ids run out every end is forgotten, this one
    ** with them. */
    e->id = next_end_id();
    e->out = st->in;
    e->lats = lats;
    e->ready = st->ready_in;
    e->ready_set = (uint8_t)interp_stretch_books(&b->ops[st->start], &b->ops[st->start + st->len], &e->out, lats,
                                                 st->fetch, &e->cycles, &e->ready);
    e->nz_out = countdown_mask(e->out.ld);
    e->len = st->len;
    e->slots = (uint8_t)((st->len - st->checks) >> 1);
    const DecodedOp *last = &b->ops[st->start + st->len];
    e->rare = (uint8_t)((st->fetch ? END_FILLS : 0u) | (st->len >= 2 && last[-2].kind == OP_JAL ? END_CALLS : 0u) |
                        (st->len >= 2 && last[-2].kind == OP_JR ? END_JUMPS_REG : 0u) |
                        (e->ready_set ? END_READY : 0u));
    memset(e->link, 0, sizeof e->link);
    /* The batch and its limit are what a pump may change: compared when
    ** the stretch goes round again. */
    StretchBooks pumped = e->out;
    pumped.batch = st->in.batch;
    pumped.blim = st->in.blim;
    e->loop = 0;
    /* A stretch that fetches leaves its block hitting: it never goes round. */
    if (st->start == 0 && st->fetch == 0 && stretch_books_equal(&pumped, &st->in)) {
        e->loop = END_SELF_LOOP;
        if (st->in.batch == 0 && st->in.blim == (e->out.batch ? 0u : e->out.blim))
            e->loop |= END_ROUND_ON_CREDIT;
    }
    return e;
}

__attribute__((noinline)) const StretchExit *interp_stretch_exit_build(DecodedBlock *b, const Stretch *st,
                                                                       uint32_t upto, uint64_t lats)
{
    StretchExit *x = &b->exit;
    x->bk = st->in;
    x->ready = st->ready_in;
    /* The misses of the ops that ran. */
    const uint64_t fetched = st->fetch & ((1ull << (upto - st->start)) - 1u);
    x->ready_set = (uint8_t)interp_stretch_books(&b->ops[st->start], &b->ops[upto], &x->bk, lats, fetched,
                                                 &x->cycles, &x->ready);
    x->nz = countdown_mask(x->bk.ld);
    x->st = st;
    x->upto = (uint8_t)upto;
    x->lats = lats;
    return x;
}
