/* interp_decoded_internal.h: what the files of the interpreter's decoded
** blocks share: the block, op and stretch records, the block store's state,
** and the inline looks the run loop makes at them.
**   interp_block_store.cpp    the store: its table, lookup, drops, counters
**   interp_block_decode.cpp   decoding a block and marking where stretches start
**   interp_stretch.cpp        working out a timed stretch's charges and ends
**   interp_stretch_links.cpp  links between stretches, marking runs
**   interp_decoded.cpp        the run loop
**   interp_run_books.h        its looks at the books it holds in locals
**   interp_run_transfers.h    the transfers it takes without leaving
**   interp_fused_ops.h        its plain ops' bodies and the fused forms' lists
** The charge macros the run loop and the stretches' working-out share are in
** interp_decoded_books.h. */
#ifndef KORVANE_DISPATCH_INTERP_DECODED_INTERNAL_H
#define KORVANE_DISPATCH_INTERP_DECODED_INTERNAL_H

#include "dispatch/interp_decoded.h"
#include "dispatch/dirty_ram.h"
#include "core/icache.h"
#include "dispatch/bios_registry.h"
#include "enhance/ws_interp_sites.h"

#include <emmintrin.h>

#define BIT(r) (1u << (r))

enum {
    OP_REF = 0, /* the reference step on insn */
    OP_SLL, OP_SRL, OP_SRA, OP_SLLV, OP_SRLV, OP_SRAV,
    OP_MFHI, OP_MTHI, OP_MFLO, OP_MTLO, OP_MULT, OP_MULTU, OP_DIV, OP_DIVU,
    OP_ADD, OP_ADDU, OP_SUB, OP_SUBU, OP_AND, OP_OR, OP_XOR, OP_NOR, OP_SLT, OP_SLTU,
    OP_ADDI, OP_ADDIU, OP_SLTI, OP_SLTIU, OP_ANDI, OP_ORI, OP_XORI, OP_LUI,
    OP_LB, OP_LBU, OP_LH, OP_LHU, OP_LW, OP_LWL, OP_LWR,
    OP_SB, OP_SH, OP_SW, OP_SWL, OP_SWR,
    /* Transfers last: kind >= OP_BEQ is a branch or jump op. */
    OP_BEQ, OP_BNE, OP_BLEZ, OP_BGTZ, OP_BLTZ, OP_BGEZ, OP_BLTZAL, OP_BGEZAL, OP_J, OP_JR,
    OP_JAL, /* a call: settled by the call protocol after its slot, in a stretch only to a plain target */
    OP_COUNT,
    OP_END = OP_COUNT, /* pkind: where a timed stretch ends */
    OP_TRY,            /* dkind: try a timed stretch first */
    OP_TNOP,           /* pkind: an op that only writes R0, inside a stretch */
    OP_TBRANCH_END     /* the end op's handler where a stretch closes with a branch */
};

typedef struct DecodedOp {
    uint32_t pc;
    uint32_t insn;
    uint32_t imm;   /* sign- or zero-extended immediate, shift amount or jump target */
    uint32_t touch; /* the role mask without R0: registers whose load overlap ends */
    uint8_t kind;
    uint8_t rs, rt, rd;
    uint8_t flags; /* OPF_* */
    uint8_t pkind; /* kind inside a timed stretch, or OP_END where one ends */
    uint8_t dkind; /* kind to dispatch on: OP_TRY where a stretch may start */
    uint8_t tlen;  /* where dkind is OP_TRY: the ops a stretch from here runs */
    /* pkind's handler inside a timed stretch: one load from the op to the
    ** jump, where a table would take two. */
    const void *timed;
} DecodedOp;

#define OPF_SLOT 1u /* a branch whose delay slot is the next op, in the same page */
#define OPF_MAY_RAISE 2u /* a kind that can go to the step (kind_may_raise) */
#define OPF_CALL_PLAIN 4u /* a JAL whose target the call protocol may only go on at (interp_call_target_plain) */

/* A timed stretch: ops whose charges depend on nothing but the books they
** start from and the multiplies' latencies, so the books they leave and the
** cycles they take are worked out once and applied at once. */
typedef struct StretchBooks {
    uint8_t ld[33];     /* load_delay */
    uint8_t stall;      /* stall register, & 31 */
    uint8_t prev;       /* prev_load_reg */
    uint8_t pend;       /* pending register in the loop's coding */
    uint32_t pld;       /* pending_load_delay */
    uint32_t batch;     /* the open batch */
    uint32_t blim;      /* the batch limit */
} StretchBooks;

#define INTERP_STRETCHES 4u /* stretches remembered per block */
#define STRETCH_NONE 0xFFu

#define INTERP_STRETCH_ENDS 2u /* ends remembered per stretch */
#define INTERP_STRETCH_FILLS 4u /* fills a stretch keeps worked out */
#define INTERP_STRETCH_KEPT_LINES 4u /* lines whose tags a stretch keeps, where they matched */

struct DecodedBlock;

/* Where an end's transfer one way led last: the block there and its
** stretch from the top, worked out from the books this end leaves (but for
** the batch and its limit). Good while no block, stretch or end has been
** built or dropped since (stamp). */
typedef struct StretchLink {
    struct DecodedBlock *b;
    /* g_interp_page_watch of the block's page when made, when the block was
    ** unwritten and all its words marked: both still hold while it stands
    ** (64 bits: the count never comes round again). */
    uint64_t watch;
    /* link_key() when last looked at fully and found to hold; 0 = not yet.
    ** A link that answers from kept tags (LINK_FETCHES, LINK_KEPT_HITS)
    ** once its key failed keeps LINK_WORLD_KEY here instead. */
    uint64_t key;
    uint32_t stamp;  /* s_link_stamp when made; 0 = none */
    uint16_t st_at;  /* the stretch's offset in the block, in bytes */
    uint8_t answer;  /* LINK_*: how it answers once its key fails */
} StretchLink;

/* The full look (interp_link_block_look). */
#define LINK_LOOKS 0u
/* Its stretch was worked out for fetch misses: the tags the stretch kept
** where they stand, else the look at its misses. */
#define LINK_FETCHES 1u
/* Its stretch hits, and keeps the tags its block was last found hitting
** under, other code's fills having moved the tags: those where they stand,
** else the full look. */
#define LINK_KEPT_HITS 2u

/* The stretch starts at the block's top and leaves the books it starts from,
** but for the open batch and its limit. */
#define END_SELF_LOOP 1u
/* And a transfer on credit, landing the batch, leaves it the batch and the
** limit it starts from. */
#define END_ROUND_ON_CREDIT 2u

/* The stretch fetched: its end fills the missed lines. */
#define END_FILLS 1u
/* It closes with a call: its end asks whether the call goes on in place. */
#define END_CALLS 2u
/* It closes with a jump through a register, which always goes its taken
** way: link[0] holds a second target (T_BRANCH_END). */
#define END_JUMPS_REG 4u
/* It sets HI/LO's ready time (ready_set). */
#define END_READY 8u

/* Latencies no run has (no class is 3): an unused end's. */
#define LATS_NONE UINT64_MAX

/* What a stretch leaves for one set of multiply latencies. */
typedef struct StretchEnd {
    StretchBooks out;
    uint64_t lats;     /* the multiplies' latency classes, two bits each, the last lowest; LATS_NONE: unused */
    uint32_t nz_out;   /* countdown mask of out.ld */
    uint32_t cycles;   /* count advanced over the stretch */
    uint32_t ready;    /* HI/LO ready time it leaves, from the count it started at */
    uint8_t ready_set; /* a multiply, a divide or a read of HI/LO set that time */
    uint8_t loop; /* END_* */
    uint8_t rare; /* END_*: what the end has to do beyond its books */
    uint8_t len;  /* the stretch's ops, as it keeps them, beside the cycles */
    /* This working-out among those of every end now kept; 0 = unused. */
    uint16_t id;
    uint8_t slots; /* of those ops, a closing branch's delay slot (1) or none */
    StretchLink link[2]; /* by the branch's way: [0] on, [1] taken; a jump's both taken (END_JUMPS_REG) */
} StretchEnd;

typedef struct Stretch {
    StretchBooks in;
    /* The ops whose instruction fetch misses (bit i: op start + i), each at
    ** the first of its line's words the stretch runs: the tags it was worked
    ** out for. 0 for a block that hits throughout. */
    uint64_t fetch;
    uint32_t ready_in;   /* HI/LO ready time from the start's count, 0 when due (if reads_ready) */
    uint32_t bound;      /* count and batch a run advances at most: every multiply at its slowest */
    uint8_t start;       /* first op; STRETCH_NONE = unused */
    uint8_t len;         /* ops in the stretch */
    /* Ops after which the step looks at the stop count: all but a closing
    ** branch and its delay slot, which run with no look in between. */
    uint8_t checks;
    uint8_t reads_ready; /* a read of HI/LO comes before any multiply or divide */
    uint8_t end_victim;  /* the end a new latency set takes when all are used */
    /* The end whose books, but for the batch and its limit, last matched
    ** this stretch's; 0 = none. */
    uint16_t from_id;
    StretchEnd ends[INTERP_STRETCH_ENDS];
    /* Read only where the stretch fetches, so kept after what every run
    ** reads. Its tags as words that must hit and words that must miss,
    ** from the first op's line's first word (fetch_matches). */
    uint64_t fetch_hit, fetch_miss;
    /* The tags its fills write, as fetch_fills writes them, where it has at
    ** most INTERP_STRETCH_FILLS: the lines' first tag words and their tags. */
    uint32_t fill_tags[INTERP_STRETCH_FILLS][4];
    uint16_t fill_at[INTERP_STRETCH_FILLS];
    uint8_t fills; /* their number; more than INTERP_STRETCH_FILLS: worked out at each end */
    /* The tags of its lines (from the first op's line) when its fetches
    ** were last found to miss as it was worked out for, where it spans at
    ** most INTERP_STRETCH_KEPT_LINES lines: the same tags answer the same
    ** (fetch_matches_kept), from the tag word kept_at on. For a stretch
    ** that hits, the tags of its whole block's lines when a link's look
    ** last found them all hitting. 0 lines: none kept. */
    uint8_t kept_lines;
    uint16_t kept_at;
    uint32_t kept_tags[INTERP_STRETCH_KEPT_LINES][4];
} Stretch;

/* Where a stretch of the block was last left early, and the books its ops
** before that op leave for the multiply latencies seen: a loop that leaves
** its stretch at a load off RAM (a poll of a device register) leaves it at
** the same op each time round. Good while that stretch stands. */
typedef struct StretchExit {
    const Stretch *st; /* the stretch left; NULL = none */
    uint64_t lats;     /* the latency classes of the multiplies run before */
    StretchBooks bk;   /* the books left */
    uint32_t nz;       /* countdown mask of bk.ld */
    uint32_t cycles;   /* count advanced by the ops run */
    uint32_t ready;    /* HI/LO ready time they leave, from the stretch's start count */
    uint8_t upto;      /* the op it was left before (the block's op index) */
    uint8_t ready_set; /* they set that time */
} StretchExit;

typedef struct DecodedBlock {
    uint32_t pc;
    uint32_t page_gen; /* g_interp_code_page_gen of the page when decoded */
    uint32_t epoch;    /* g_interp_block_epoch when decoded; older blocks are dropped */
    uint32_t page;     /* its RAM page */
    uint32_t count;
    const struct DecodedOp *end; /* ops + count */
    /* The executed-PC bits of all ops: words mark_word[0..1] of the bitmap
    ** under mark_mask[0..1] (a block spans at most two). */
    uint32_t mark_word[2], mark_mask[2];
    /* g_psx_icache_tag_writes when every word was last seen to hit; the
    ** tags are unchanged while the count is. 0 = not seen. */
    uint64_t hits_at_tag_writes;
    /* g_dirty_ram_insns_run when decoded: how long it lived, when evicted. */
    uint64_t decoded_at_insns;
    uint32_t stretch_victim; /* the slot a new stretch takes when all are used */
    /* For the dirty-RAM loop's run plans: the block's words up to and with
    ** its closing transfer (plan_known), and the first of them that ends a
    ** straight run there (dirty_run_plan.h), plan_known when none does. */
    uint8_t plan_known, plan_stop;
    /* For a closing JAL to a plain target: g_dirty_ram_code_gen and the
    ** target page's g_interp_code_page_gen when its callee was last found
    ** dirty code to go on at (interp_call_goes_in_place); 0: not yet. */
    uint32_t call_code_gen, call_page_gen;
    StretchExit exit;
    Stretch stretches[INTERP_STRETCHES];
    DecodedOp ops[INTERP_DECODED_MAX_OPS + 2]; /* + the last branch's delay slot + an OP_END */
} DecodedBlock;

static_assert(sizeof(DecodedBlock) <= UINT16_MAX, "a link holds a stretch's offset in its block in 16 bits");

/* Has the block's page been written since it was decoded? */
static inline int block_written(const DecodedBlock *b)
{
    return g_interp_code_page_gen[b->page] != b->page_gen;
}

/* ---- The store's state ---------------------------------------------------- */

/* The blocks, set by set: set s holds g_interp_blocks[s * WAYS .. + WAYS). */
extern DecodedBlock g_interp_blocks[INTERP_DECODED_SLOTS];

/* One set of the store: the PCs its ways were decoded at (so a lookup reads
** one line, not four blocks), the way a new block takes next, and how the
** set fares: evictions in a row of blocks that lived only briefly, and the
** misses still to be given to the reference step once it was found to keep
** evicting (interp_block_store.cpp). */
typedef struct BlockSet {
    uint32_t pc[INTERP_DECODED_WAYS];
    uint16_t victim;
    uint16_t short_lives;
    uint32_t reference_left;
} BlockSet;
extern BlockSet g_interp_sets[INTERP_DECODED_SETS];
/* The run loop's timed handlers by pkind, published by the loop before it
** decodes anything. */
extern const void *const *g_interp_timed_handlers;
/* The forms of a closing branch with a plain operation in its delay slot:
** the slot's own that goes straight on to the end (S), or the branch and
** its slot at once, by the branch's kind. */
enum { SLOT_FORM_S, SLOT_FORM_EQ, SLOT_FORM_NE, SLOT_FORM_J, SLOT_FORM_JAL, SLOT_FORM_JR, SLOT_FORMS };
/* Their handlers by form and the slot's pkind, NULL where the slot has no
** such form; published with the timed handlers. */
extern const void *(*g_interp_slot_forms)[OP_TBRANCH_END + 1];
/* The handlers of two ops in a row run at once, by the first's pkind and
** the second's, NULL where there is none; published with the timed ones. */
extern const void *(*g_interp_pair_handlers)[OP_TBRANCH_END + 1];
/* The handlers of an op, a closing BEQ ([0]) or BNE ([1]) and its slot run
** at once, by the op's pkind and the slot's, NULL where there is none. */
extern const void *(*g_interp_branch_triples)[OP_TBRANCH_END + 1][OP_TBRANCH_END + 1];
/* Moves on whenever a block, a stretch or an end is built or the blocks are
** dropped: every link made before is void. */
extern uint32_t g_interp_link_stamp;
/* The epoch blocks are decoded in; older blocks are dropped. */
extern uint32_t g_interp_block_epoch;
/* g_dirty_ram_code_gen, g_ws_interp_sites_gen and g_psx_game_tables_gen
** when the blocks were last dropped for them. */
extern uint32_t g_interp_code_gen_seen, g_interp_ws_gen_seen, g_interp_tables_gen_seen;
/* Have the code map, the widescreen sites (what decodes to a reference op)
** or the game's tables (what a call's target is) changed since? Then every
** block must go. */
static inline int blocks_outdated(void)
{
    return g_dirty_ram_code_gen != g_interp_code_gen_seen || g_ws_interp_sites_gen != g_interp_ws_gen_seen ||
           g_psx_game_tables_gen != g_interp_tables_gen_seen;
}
extern InterpDecodedStats g_interp_decoded_stats;
/* Stretches gone to straight from a transfer on credit by their end's link:
** each is a stretch run, a link, a transfer on credit and a quiet transfer,
** counted once here and added to all four when the counters are read. */
extern uint64_t g_interp_credit_links;

/* A stretch that marks its words as it starts, in a block not all marked
** (its run is the one from st at insns0): the bits it found. */
typedef struct MarkingRun {
    const Stretch *st;
    uint64_t insns0;
    uint32_t bits[2];
} MarkingRun;

/* The last marking run. No run of the loop nests inside a stretch, and the
** instruction count only grows between reloads of the books, which forget
** it: its stretch and start count name that one run. */
extern MarkingRun g_interp_marking;

/* Does slot b hold the block decoded at pc, of the current epoch and with
** its page unwritten since? */
static inline int block_current(const DecodedBlock *b, uint32_t pc)
{
    return b->pc == pc && b->epoch == g_interp_block_epoch &&
           b->page_gen == g_interp_code_page_gen[(pc & 0x1FFFFFu) >> 12];
}

/* Voids every link between stretches. */
void interp_links_void(void);
/* Decodes the block at pc into its slot b (interp_block_decode.cpp). */
DecodedBlock *interp_block_decode(DecodedBlock *b, uint32_t pc);

/* The set of the block at pc: its word in its page, mixed with its page, so
** blocks at the same place in pages any power of two apart (routines laid
** out 16 KiB apart, say) land in different sets. */
static inline uint32_t block_set_of(uint32_t pc)
{
    return ((pc >> 2) ^ (pc >> 12)) & (INTERP_DECODED_SETS - 1u);
}

/* A miss in set s: decodes the block at pc into a way of it, or answers
** NULL when the set keeps evicting (interp_block_store.cpp). */
DecodedBlock *interp_block_miss(uint32_t s, uint32_t pc);

/* The block at pc, decoded now when its set holds no current one; NULL when
** its set keeps evicting, and the code is the reference step's for now. */
static inline DecodedBlock *lookup(uint32_t pc)
{
    const uint32_t s = block_set_of(pc);
    const uint32_t *tags = g_interp_sets[s].pc;
    for (uint32_t w = 0; w < INTERP_DECODED_WAYS; w++) {
        DecodedBlock *b = &g_interp_blocks[s * INTERP_DECODED_WAYS + w];
        if (tags[w] == pc && __builtin_expect(block_current(b, pc), 1)) {
            g_interp_decoded_stats.hits++;
            return b;
        }
    }
    return interp_block_miss(s, pc);
}

/* The executed-PC evidence of a decoded op: its PC is a word-aligned RAM
** address by construction, so only the bit test is left. */
static inline __attribute__((always_inline)) void mark_ram_word(uint32_t pc)
{
    uint32_t wi = (pc & 0x1FFFFFu) >> 2;
    uint32_t bit = 1u << (wi & 31u);
    uint32_t *w = &g_dirty_ram_exec_pc_bitmap[wi >> 5];
    if (__builtin_expect(!(*w & bit), 0)) {
        *w |= bit;
        dirty_ram_exec_page_set(wi >> 10);
    }
}

/* Bit r set where load_delay[r] is non-zero, r < 32. */
static inline uint32_t countdown_mask(const uint8_t *ld)
{
    __m128i zero = _mm_setzero_si128();
    uint32_t lo = (uint32_t)_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128((const __m128i *)ld), zero));
    uint32_t hi = (uint32_t)_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128((const __m128i *)(ld + 16)), zero));
    return ~(lo | (hi << 16));
}

/* Are all the block's words marked executed? */
static inline int block_marked(const DecodedBlock *b)
{
    const uint32_t *bm = g_dirty_ram_exec_pc_bitmap;
    return (bm[b->mark_word[0]] & b->mark_mask[0]) == b->mark_mask[0] &&
           (bm[b->mark_word[1]] & b->mark_mask[1]) == b->mark_mask[1];
}

/* Does every word of the block hit in the instruction cache? A block lies
** in one 4 KiB page, so its tags are consecutive; the answer is kept while
** no tag changes. */
static inline int block_hits_kept(const DecodedBlock *b)
{
    const uint64_t writes = g_psx_icache_tag_writes;
    return b->hits_at_tag_writes == writes && writes != 0;
}
static inline int block_hits(DecodedBlock *b)
{
    const uint64_t writes = g_psx_icache_tag_writes;
    if (block_hits_kept(b))
        return 1;
    const uint32_t *tv = &g_psx_icache_tv[(b->pc >> 2) & 0x3FFu];
    uint32_t n = b->count, i = 0;
    __m128i want = _mm_add_epi32(_mm_set1_epi32((int)b->pc), _mm_setr_epi32(0, 4, 8, 12));
    const __m128i step = _mm_set1_epi32(16);
    for (; i + 4 <= n; i += 4) {
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_loadu_si128((const __m128i *)(tv + i)), want)) != 0xFFFF)
            return 0;
        want = _mm_add_epi32(want, step);
    }
    for (; i < n; i++)
        if (tv[i] != b->pc + 4u * i)
            return 0;
    b->hits_at_tag_writes = writes;
    return 1;
}

/* The misses of the instruction fetches of n ops from op s of a cached
** block under the tags now, as Stretch.fetch keeps them: a miss fills its
** line from its word on, so the first word of each line the ops reach that
** misses is the line's one miss. The block lies in one page, so its lines'
** tags are consecutive, read four to a line from the first op's line. */
static inline __attribute__((always_inline)) uint64_t fetch_pattern(const DecodedBlock *b, uint32_t s, uint32_t n)
{
    const uint32_t pc0 = b->pc + 4u * s, line_pc = pc0 & ~0xFu;
    const uint32_t lead = (pc0 >> 2) & 3u, words = lead + n;
    const uint32_t *tv = &g_psx_icache_tv[(line_pc >> 2) & 0x3FFu];
    __m128i want = _mm_add_epi32(_mm_set1_epi32((int)line_pc), _mm_setr_epi32(0, 4, 8, 12));
    const __m128i step = _mm_set1_epi32(16);
    uint64_t m = 0; /* words that do not hit, from the line's first */
    for (uint32_t i = 0; i < words; i += 4) {
        const __m128i hit = _mm_cmpeq_epi32(_mm_loadu_si128((const __m128i *)(tv + i)), want);
        m |= (uint64_t)(~_mm_movemask_ps(_mm_castsi128_ps(hit)) & 15) << i;
        want = _mm_add_epi32(want, step);
    }
    m &= ~((1ull << lead) - 1u) & (words < 64u ? (1ull << words) - 1u : ~0ull);
    /* Each line's first: no lower word of its four missed. */
    uint64_t below = m | ((m << 1) & 0xEEEEEEEEEEEEEEEEull);
    below |= (below << 2) & 0xCCCCCCCCCCCCCCCCull;
    return (m & ~((below << 1) & 0xEEEEEEEEEEEEEEEEull)) >> lead;
}

/* Do the instruction fetches of stretch st of block b miss under the tags
** now as it was worked out for (fetch_pattern(b, st->start, st->len) ==
** st->fetch)? The words from the first op's line's first one that do not
** hit must take in each line's miss and none of the words before it. */
static inline __attribute__((always_inline)) int fetch_matches(const DecodedBlock *b, const Stretch *st)
{
    const uint32_t pc0 = b->pc + 4u * st->start, line_pc = pc0 & ~0xFu;
    const uint32_t words = ((pc0 >> 2) & 3u) + st->len;
    const uint32_t *tv = &g_psx_icache_tv[(line_pc >> 2) & 0x3FFu];
    __m128i want = _mm_add_epi32(_mm_set1_epi32((int)line_pc), _mm_setr_epi32(0, 4, 8, 12));
    const __m128i step = _mm_set1_epi32(16);
    uint64_t m = 0;
    for (uint32_t i = 0; i < words; i += 4) {
        const __m128i hit = _mm_cmpeq_epi32(_mm_loadu_si128((const __m128i *)(tv + i)), want);
        m |= (uint64_t)(~_mm_movemask_ps(_mm_castsi128_ps(hit)) & 15) << i;
        want = _mm_add_epi32(want, step);
    }
    return (m & st->fetch_hit) == 0 && (m & st->fetch_miss) == st->fetch_miss;
}

/* fetch_matches, answered from the tags kept with the stretch where its
** lines hold them still (fetch_kept_still): the answer depends on those
** tags alone. A match found otherwise keeps the tags it was found under.
** Tags are kept only where the stretch spans few enough lines, always the
** same ones: the kept answer needs neither its block nor its span worked
** out. */
static inline __attribute__((always_inline)) __m128i kept_line_same(const __m128i *tv, const Stretch *st, uint32_t i)
{
    return _mm_cmpeq_epi32(_mm_loadu_si128(tv + i), _mm_loadu_si128((const __m128i *)st->kept_tags[i]));
}
static inline __attribute__((always_inline)) int fetch_kept_still(const Stretch *st)
{
    static_assert(INTERP_STRETCH_KEPT_LINES == 4, "the lines are compared one after another, at most four");
    const uint32_t n = st->kept_lines;
    if (!n)
        return 0;
    /* Line by line in straight code: a loop here keeps its counters on the
    ** run loop's stack. */
    const __m128i *tv = (const __m128i *)&g_psx_icache_tv[st->kept_at];
    __m128i same = kept_line_same(tv, st, 0);
    if (n > 1) {
        same = _mm_and_si128(same, kept_line_same(tv, st, 1));
        if (n > 2) {
            same = _mm_and_si128(same, kept_line_same(tv, st, 2));
            if (n > 3)
                same = _mm_and_si128(same, kept_line_same(tv, st, 3));
        }
    }
    return _mm_movemask_epi8(same) == 0xFFFF;
}
/* Keeps with st the tags now of the lines of the n words from pc0, where
** they are few enough lines (a block lies in one page, so they do not wrap
** round the cache). */
static inline void stretch_keep_tags(Stretch *st, uint32_t pc0, uint32_t n)
{
    const uint32_t lines = (((pc0 >> 2) & 3u) + n + 3u) >> 2;
    if (lines > INTERP_STRETCH_KEPT_LINES)
        return;
    const __m128i *tv = (const __m128i *)&g_psx_icache_tv[(pc0 >> 2) & 0x3FCu];
    for (uint32_t i = 0; i < lines; i++)
        _mm_storeu_si128((__m128i *)st->kept_tags[i], _mm_loadu_si128(tv + i));
    st->kept_at = (uint16_t)((pc0 >> 2) & 0x3FCu);
    st->kept_lines = (uint8_t)lines;
}
/* fetch_matches in full, keeping the tags of a match found where the
** stretch spans few enough lines. */
static inline int fetch_matches_keep(const DecodedBlock *b, Stretch *st)
{
    if (!fetch_matches(b, st))
        return 0;
    stretch_keep_tags(st, b->pc + 4u * st->start, st->len);
    return 1;
}
static inline int fetch_matches_kept(const DecodedBlock *b, Stretch *st)
{
    return fetch_kept_still(st) || fetch_matches_keep(b, st);
}

/* The tags the misses f of the ops from op s leave, as the fetches write
** them (psx_icache_fetch's miss of cached code): the line's words from the
** missing one on valid, those before it not. */
static inline __attribute__((always_inline)) void fetch_fills(const DecodedBlock *b, uint32_t s, uint64_t f)
{
    static const uint32_t k_before[4][4] = {{0, 0, 0, 0}, {2, 0, 0, 0}, {2, 2, 0, 0}, {2, 2, 2, 0}};
    uint32_t n = 0;
    for (; f; f &= f - 1, n++) {
        const uint32_t pc = b->pc + 4u * (s + (uint32_t)__builtin_ctzll(f)), base = pc & ~0xFu;
        const __m128i tags = _mm_add_epi32(_mm_add_epi32(_mm_set1_epi32((int)base), _mm_setr_epi32(0, 4, 8, 12)),
                                           _mm_loadu_si128((const __m128i *)k_before[(pc >> 2) & 3u]));
        _mm_storeu_si128((__m128i *)&g_psx_icache_tv[(pc >> 2) & 0x3FCu], tags);
    }
    g_psx_icache_tag_writes += n;
}

/* The fills of stretch st's end, all its misses' (fetch_fills(b,
** st->start, st->fetch)), from the tags kept with it where it keeps them. */
static inline __attribute__((always_inline)) void stretch_fills(const DecodedBlock *b, const Stretch *st)
{
    const uint32_t n = st->fills;
    if (__builtin_expect(n > INTERP_STRETCH_FILLS, 0)) {
        fetch_fills(b, st->start, st->fetch);
        return;
    }
    static_assert(INTERP_STRETCH_FILLS == 4, "the fills are written one after another, at most four");
    /* Fill by fill in straight code, as fetch_kept_still compares. */
#define FILL_LINE(i_)                                                                                                  \
    _mm_storeu_si128((__m128i *)&g_psx_icache_tv[st->fill_at[i_]], _mm_loadu_si128((const __m128i *)st->fill_tags[i_]))
    if (n) {
        FILL_LINE(0);
        if (n > 1) {
            FILL_LINE(1);
            if (n > 2) {
                FILL_LINE(2);
                if (n > 3)
                    FILL_LINE(3);
            }
        }
    }
#undef FILL_LINE
    g_psx_icache_tag_writes += n;
}

/* ---- Links and marking runs (interp_stretch_links.cpp) -------------------- */

/* What a link's full look reads but its block's PC and the cache's switch:
** both parts only grow, so the key stands only while each does. A key is
** kept only from a look made with the cache on: the tags it found hitting
** still hit while their write count stands, whatever the switch did since. */
static inline uint64_t link_key(void)
{
    return g_interp_link_world + g_psx_icache_tag_writes;
}

DecodedBlock *interp_link_block_look(StretchLink *lk, uint32_t pc);
DecodedBlock *interp_link_block_unmarked(const StretchLink *lk, uint32_t pc);
int interp_marking_run_start(const DecodedBlock *b, const Stretch *st, uint64_t insns);
void interp_marking_run_leave(const DecodedBlock *b, uint32_t from);

/* The stretch a link holds in its block. */
static inline Stretch *link_stretch(const StretchLink *lk, DecodedBlock *tb)
{
    return (Stretch *)((char *)tb + lk->st_at);
}

/* The link's block is where it was when linked: none was built or dropped
** since, it is still at pc and its page's code is as then. */
static inline int link_block_stands(const StretchLink *lk, const DecodedBlock *tb, uint32_t pc)
{
    return lk->stamp == g_interp_link_stamp && tb->pc == pc && g_interp_page_watch[tb->page] == lk->watch;
}
/* The key of a link found standing (link_block_stands) while the world was
** w_: nothing that look reads but the block's PC moves without the world
** moving. The top bit keeps it apart from every link_key(), whose counts
** never reach it. */
#define LINK_WORLD_KEY(w_) ((w_) | (1ull << 63))
DecodedBlock *interp_link_block_answer(StretchLink *lk, uint32_t pc);
/* Does the link's key say it stood in this world? Read afresh, not shared
** with link_key()'s look at the key and the world, which comes first and
** mostly answers: the run loop keeps neither in a register for this one. */
static inline int link_world_keyed(const StretchLink *lk)
{
    return __atomic_load_n(&lk->key, __ATOMIC_RELAXED) ==
           LINK_WORLD_KEY(__atomic_load_n(&g_interp_link_world, __ATOMIC_RELAXED));
}

static inline __attribute__((always_inline)) DecodedBlock *link_block(StretchLink *lk, uint32_t pc)
{
    if (__builtin_expect(lk->key == link_key(), 1)) {
        DecodedBlock *tb = lk->b;
        return tb->pc == pc ? tb : NULL;
    }
    if (lk->answer != LINK_LOOKS) {
        /* A link that answers from the tags its stretch keeps, found
        ** standing in this world: its block where the lines hold those tags
        ** still, without the call. */
        if (link_world_keyed(lk)) {
            DecodedBlock *tb = lk->b;
            if (tb->pc == pc && fetch_kept_still(link_stretch(lk, tb)))
                return tb;
        }
        return interp_link_block_answer(lk, pc);
    }
    return interp_link_block_look(lk, pc);
}

/* ---- Timed stretches (interp_stretch.cpp) --------------------------------- */

/* MULT's latency class (0: 7 cycles, 1: 10, 2: 14) by the magnitude of its
** first operand (the signed form takes NOT x for a negative x). */
static inline uint32_t mult_class(uint32_t v)
{
    v |= 0x400u;
    return v >= (1u << 20) ? 2u : v >= (1u << 11) ? 1u : 0u;
}

static const uint32_t k_mult_cycles[4] = {7u, 10u, 14u, 14u};
/* MULT's latency in cycles. */
static inline uint32_t mult_latency(uint32_t v)
{
    return k_mult_cycles[mult_class(v)];
}

int interp_stretch_books(const DecodedOp *o, const DecodedOp *stop, StretchBooks *bk, uint64_t lats,
                         uint64_t fetch, uint32_t *cycles, uint32_t *ready_io);
Stretch *interp_stretch_build(DecodedBlock *b, uint32_t s, Stretch *st, const uint8_t *ld, uint32_t stall,
                              uint32_t pend, uint32_t batch, const CPUState *cpu, uint64_t ready, uint64_t fetch);
StretchEnd *interp_stretch_end_build(Stretch *st, const DecodedBlock *b, uint64_t lats);
const StretchExit *interp_stretch_exit_build(DecodedBlock *b, const Stretch *st, uint32_t upto, uint64_t lats);

/* Are the books now the ones the stretch was worked out from? */
static inline int stretch_books_match(const StretchBooks *k, const uint8_t *ld, uint32_t stall, uint32_t pend,
                                      uint32_t batch, const CPUState *cpu)
{
    __m128i e0 = _mm_cmpeq_epi8(_mm_loadu_si128((const __m128i *)ld), _mm_loadu_si128((const __m128i *)k->ld));
    __m128i e1 =
        _mm_cmpeq_epi8(_mm_loadu_si128((const __m128i *)(ld + 16)), _mm_loadu_si128((const __m128i *)(k->ld + 16)));
    return _mm_movemask_epi8(_mm_and_si128(e0, e1)) == 0xFFFF && ld[32] == k->ld[32] && stall == k->stall &&
           pend == k->pend && batch == k->batch && g_psx_cyc_batch_limit == k->blim &&
           cpu->prev_load_reg == k->prev && cpu->pending_load_delay == k->pld;
}

/* How far ahead of count HI/LO becomes readable; 0 when it already is. */
static inline uint64_t ready_ahead(const CPUState *cpu, uint64_t count)
{
    return cpu->muldiv_ready_cycle > count ? cpu->muldiv_ready_cycle - count : 0;
}

/* HI/LO is ready as the stretch was worked out for, where it reads it first. */
static inline int stretch_ready_as_worked_out(const Stretch *st, uint64_t count, const CPUState *cpu)
{
    return !st->reads_ready || st->ready_in == ready_ahead(cpu, count);
}

/* The block's stretch starting at op s, for books matching or worked out
** now (count is the loop's); NULL where HI/LO is ready too far ahead.
** from_id, where not 0, is the end the books were left by, untouched since
** but for the batch and its limit: a stretch they matched before matches
** again when those two do. */
static inline Stretch *stretch_for(DecodedBlock *b, uint32_t s, const uint8_t *ld, uint32_t stall, uint32_t pend,
                            uint32_t batch, const CPUState *cpu, uint64_t count, uint32_t from_id, uint64_t fetch)
{
    Stretch *st = NULL;
    for (uint32_t i = 0; i < INTERP_STRETCHES; i++) {
        Stretch *c = &b->stretches[i];
        if (c->start != s || c->fetch != fetch)
            goto next_slot;
        if (from_id != 0 && c->from_id == from_id) {
            if (batch != c->in.batch || g_psx_cyc_batch_limit != c->in.blim)
                goto next_slot;
        } else if (stretch_books_match(&c->in, ld, stall, pend, batch, cpu)) {
            c->from_id = from_id;
        } else {
            goto next_slot;
        }
        if (stretch_ready_as_worked_out(c, count, cpu))
            return c;
    next_slot:
        if (!st && c->start == STRETCH_NONE)
            st = c;
    }
    st = interp_stretch_build(b, s, st, ld, stall, pend, batch, cpu, ready_ahead(cpu, count), fetch);
    if (st)
        st->from_id = from_id;
    return st;
}

/* What the stretch leaves for the multiply latencies lats, worked out now
** if none of its ends holds them. */
static inline StretchEnd *stretch_end(Stretch *st, const DecodedBlock *b, uint64_t lats)
{
    if (__builtin_expect(st->ends[0].lats == lats, 1))
        return &st->ends[0];
    for (uint32_t i = 1; i < INTERP_STRETCH_ENDS; i++)
        if (st->ends[i].lats == lats)
            return &st->ends[i];
    return interp_stretch_end_build(st, b, lats);
}

/* The books stretch st leaves when left before op upto, its multiplies
** before having latencies lats, worked out now if not kept. */
static inline const StretchExit *stretch_exit(DecodedBlock *b, const Stretch *st, uint32_t upto, uint64_t lats)
{
    const StretchExit *x = &b->exit;
    if (__builtin_expect(x->st == st && x->upto == upto && x->lats == lats, 1))
        return x;
    return interp_stretch_exit_build(b, st, upto, lats);
}

#endif
