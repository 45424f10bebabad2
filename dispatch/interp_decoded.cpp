/* interp_decoded.cpp: pre-decoded blocks for the guest interpreter.
** Owns: the block store (a fixed table, direct-mapped by PC), decoding,
** block validity and the loop that runs decoded blocks under the contract
** of interp_run_straight.
** Also the timed stretches: the charges of a run of ops worked out once per
** starting books and applied at once.
** Leaves to the fetch-and-decode step (interpreter.cpp): every instruction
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
#include "dispatch/interp_decoded.h"
#include "dispatch/interp_decoded_duties.h"
#include "dispatch/interp_loop_rounds.h"
#include "dispatch/interpreter_internal.h"
#include "dispatch/code_guard_bus_hooks.h"
#include "dispatch/dirty_ram.h"
#include "dispatch/dirty_run_plan.h"
#include "enhance/ws_interp_sites.h"
#include "core/dma_bus_hooks.h"
#include "core/memory.h"
#include "core/timed_loads.h"
#include "debug/bus_trace_hooks.h"

#include <emmintrin.h>
#include <stdlib.h>
#include <string.h>

uint32_t g_interp_code_page_gen[512];
uint64_t g_interp_page_watch[512];
uint64_t g_interp_link_world = 1;
uint32_t g_interp_decoded_words[16384];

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
    OP_JAL, /* a call: never in a stretch; settled by the call protocol after its slot */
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
    /* pkind's handler inside a timed stretch: one load from the op to the
    ** jump, where a table would take two. */
    const void *timed;
} DecodedOp;

#define OPF_SLOT 1u /* a branch whose delay slot is the next op, in the same page */
#define OPF_MAY_RAISE 2u /* a kind that can go to the step (kind_may_raise) */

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
    /* link_key() when last looked at fully and found to hold; 0 = not yet. */
    uint64_t key;
    uint32_t stamp;  /* s_link_stamp when made; 0 = none */
    uint16_t st_at;  /* the stretch's offset in the block, in bytes */
} StretchLink;

/* The stretch starts at the block's top and leaves the books it starts from,
** but for the open batch and its limit. */
#define END_SELF_LOOP 1u
/* And a transfer on credit, landing the batch, leaves it the batch and the
** limit it starts from. */
#define END_ROUND_ON_CREDIT 2u

/* What a stretch leaves for one set of multiply latencies. */
typedef struct StretchEnd {
    StretchBooks out;
    uint64_t lats;     /* the multiplies' latency classes, two bits each, in order */
    uint32_t nz_out;   /* countdown mask of out.ld */
    uint32_t cycles;   /* count advanced over the stretch */
    uint32_t ready;    /* HI/LO ready time it leaves, from the count it started at */
    uint8_t ready_set; /* a multiply, a divide or a read of HI/LO set that time */
    uint8_t loop; /* END_* */
    /* This working-out among those of every end now kept; 0 = unused. */
    uint16_t id;
    StretchLink link[2]; /* by the branch's way: [0] on, [1] taken */
} StretchEnd;

typedef struct Stretch {
    StretchBooks in;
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
} Stretch;

typedef struct DecodedBlock {
    uint32_t pc;
    uint32_t page_gen; /* g_interp_code_page_gen of the page when decoded */
    uint32_t epoch;    /* s_epoch when decoded; older blocks are dropped */
    uint32_t page;     /* its RAM page */
    uint32_t count;
    const struct DecodedOp *end; /* ops + count */
    /* The executed-PC bits of all ops: words mark_word[0..1] of the bitmap
    ** under mark_mask[0..1] (a block spans at most two). */
    uint32_t mark_word[2], mark_mask[2];
    /* g_psx_icache_tag_writes when every word was last seen to hit; the
    ** tags are unchanged while the count is. 0 = not seen. */
    uint64_t hits_at_tag_writes;
    uint32_t stretch_victim; /* the slot a new stretch takes when all are used */
    /* For the dirty-RAM loop's run plans: the block's words up to and with
    ** its closing transfer (plan_known), and the first of them that ends a
    ** straight run there (dirty_run_plan.h), plan_known when none does. */
    uint8_t plan_known, plan_stop;
    Stretch stretches[INTERP_STRETCHES];
    DecodedOp ops[INTERP_DECODED_MAX_OPS + 2]; /* + the last branch's delay slot + an OP_END */
} DecodedBlock;

static_assert(sizeof(DecodedBlock) <= UINT16_MAX, "a link holds a stretch's offset in its block in 16 bits");

/* Has the block's page been written since it was decoded? */
static inline int block_written(const DecodedBlock *b)
{
    return g_interp_code_page_gen[b->page] != b->page_gen;
}

static DecodedBlock s_blocks[INTERP_DECODED_SLOTS];
/* The run loop's timed handlers by pkind, published by the loop before it
** decodes anything. */
static const void *const *s_timed_handlers;
static uint16_t s_end_ids; /* the last StretchEnd id given */
/* Moves on whenever a block, a stretch or an end is built or the blocks are
** dropped: every link made before is void. */
static uint32_t s_link_stamp = 1;
static uint32_t s_epoch = 1;
static uint32_t s_code_gen_seen;
static InterpDecodedStats s_stats;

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
static MarkingRun s_marking;
int g_interp_reference_mode = -1;

/* Does slot b hold the block decoded at pc, of the current epoch and with
** its page unwritten since? */
static inline int block_current(const DecodedBlock *b, uint32_t pc)
{
    return b->pc == pc && b->epoch == s_epoch && b->page_gen == g_interp_code_page_gen[(pc & 0x1FFFFFu) >> 12];
}

int interp_reference_mode_settle(void)
{
    const char *v = getenv("KORVANE_INTERP_REFERENCE");
    g_interp_reference_mode = v && *v && strcmp(v, "0") != 0;
    return g_interp_reference_mode;
}

void interp_set_reference_mode(int on)
{
    g_interp_reference_mode = on ? 1 : 0;
}

void interp_reset_reference_mode(void)
{
    g_interp_reference_mode = -1;
}

/* Voids every link between stretches. A wrap clears them all, so no old
** stamp can match again. */
static void links_void(void)
{
    g_interp_link_world++;
    if (++s_link_stamp != 0)
        return;
    for (uint32_t i = 0; i < INTERP_DECODED_SLOTS; i++)
        for (uint32_t k = 0; k < INTERP_STRETCHES; k++)
            for (uint32_t j = 0; j < INTERP_STRETCH_ENDS; j++)
                memset(s_blocks[i].stretches[k].ends[j].link, 0, sizeof s_blocks[i].stretches[k].ends[j].link);
    s_link_stamp = 1;
}

void interp_decoded_drop_all(void)
{
    /* Every block carries the epoch it was built in: moving the epoch on
    ** drops them all at once. A wrap clears the table so no old block can
    ** match again. */
    if (++s_epoch == 0) {
        memset(s_blocks, 0, sizeof s_blocks);
        s_epoch = 1;
    }
    links_void();
    s_stats.drops++;
    s_stats.live_blocks = 0;
    s_code_gen_seen = g_dirty_ram_code_gen;
}

uint32_t interp_decoded_run_stop(uint32_t pc, uint32_t *known)
{
    const DecodedBlock *b = &s_blocks[(pc >> 2) & (INTERP_DECODED_SLOTS - 1u)];
    if (!block_current(b, pc) || g_dirty_ram_code_gen != s_code_gen_seen) {
        *known = 0;
        return 0;
    }
    *known = b->plan_known;
    return b->plan_stop;
}

void interp_decoded_stats(InterpDecodedStats *out)
{
    *out = s_stats;
    out->budget_bytes = (uint32_t)sizeof s_blocks;
}

void interp_decoded_note_all_marks_wiped(void)
{
    for (uint32_t i = 0; i < 512u; i++)
        g_interp_page_watch[i]++;
    g_interp_link_world++;
}

void interp_decoded_reset(void)
{
    memset(&s_stats, 0, sizeof s_stats);
    memset(&s_marking, 0, sizeof s_marking);
    memset(s_blocks, 0, sizeof s_blocks);
    memset(g_interp_decoded_words, 0, sizeof g_interp_decoded_words);
    s_epoch = 1;
    s_link_stamp = 1;
    s_code_gen_seen = g_dirty_ram_code_gen;
}

static uint8_t special_kind(uint32_t funct)
{
    switch (funct) {
    case 0x00: return OP_SLL;
    case 0x02: return OP_SRL;
    case 0x03: return OP_SRA;
    case 0x04: return OP_SLLV;
    case 0x06: return OP_SRLV;
    case 0x07: return OP_SRAV;
    case 0x08: return OP_JR;
    case 0x10: return OP_MFHI;
    case 0x11: return OP_MTHI;
    case 0x12: return OP_MFLO;
    case 0x13: return OP_MTLO;
    case 0x18: return OP_MULT;
    case 0x19: return OP_MULTU;
    case 0x1A: return OP_DIV;
    case 0x1B: return OP_DIVU;
    case 0x20: return OP_ADD;
    case 0x21: return OP_ADDU;
    case 0x22: return OP_SUB;
    case 0x23: return OP_SUBU;
    case 0x24: return OP_AND;
    case 0x25: return OP_OR;
    case 0x26: return OP_XOR;
    case 0x27: return OP_NOR;
    case 0x2A: return OP_SLT;
    case 0x2B: return OP_SLTU;
    default: return OP_REF;
    }
}

static uint8_t primary_kind(uint32_t op)
{
    switch (op) {
    case 0x02: return OP_J;
    case 0x03: return OP_JAL;
    case 0x04: return OP_BEQ;
    case 0x05: return OP_BNE;
    case 0x06: return OP_BLEZ;
    case 0x07: return OP_BGTZ;
    case 0x08: return OP_ADDI;
    case 0x09: return OP_ADDIU;
    case 0x0A: return OP_SLTI;
    case 0x0B: return OP_SLTIU;
    case 0x0C: return OP_ANDI;
    case 0x0D: return OP_ORI;
    case 0x0E: return OP_XORI;
    case 0x0F: return OP_LUI;
    case 0x20: return OP_LB;
    case 0x21: return OP_LH;
    case 0x22: return OP_LWL;
    case 0x23: return OP_LW;
    case 0x24: return OP_LBU;
    case 0x25: return OP_LHU;
    case 0x26: return OP_LWR;
    case 0x28: return OP_SB;
    case 0x29: return OP_SH;
    case 0x2A: return OP_SWL;
    case 0x2B: return OP_SW;
    case 0x2E: return OP_SWR;
    default: return OP_REF;
    }
}

#define BIT(r) (1u << (r))

/* The registers of an op's role mask (the step's charge3 arguments); for a
** load, the mask its timing helper gets. */
static uint32_t role_mask(const DecodedOp *o)
{
    switch (o->kind) {
    case OP_SLL: case OP_SRL: case OP_SRA:
        return BIT(o->rt) | BIT(o->rd);
    case OP_SLLV: case OP_SRLV: case OP_SRAV:
    case OP_ADD: case OP_ADDU: case OP_SUB: case OP_SUBU: case OP_AND: case OP_OR: case OP_XOR: case OP_NOR:
    case OP_SLT: case OP_SLTU:
        return BIT(o->rs) | BIT(o->rt) | BIT(o->rd);
    case OP_JR:
        return BIT(o->rs) | BIT(o->rd);
    case OP_MFHI: case OP_MFLO:
        return BIT(o->rd);
    case OP_MTHI: case OP_MTLO:
    case OP_BLEZ: case OP_BGTZ: case OP_BLTZ: case OP_BGEZ:
    case OP_LB: case OP_LBU: case OP_LH: case OP_LHU: case OP_LW: case OP_LWL: case OP_LWR:
        return BIT(o->rs);
    case OP_BLTZAL: case OP_BGEZAL:
        return BIT(o->rs) | BIT(31);
    case OP_LUI:
        return BIT(o->rt);
    case OP_JAL:
        return BIT(31);
    case OP_J: case OP_REF:
        return 0;
    default: /* MULT..DIVU, BEQ, BNE, I-type arithmetic, stores */
        return BIT(o->rs) | BIT(o->rt);
    }
}

/* The kinds that can go to the step: a reference op, or one that raises an
** exception on some operands. would_raise below looks at exactly these. */
static int kind_may_raise(uint32_t kind)
{
    switch (kind) {
    case OP_REF: case OP_ADD: case OP_SUB: case OP_ADDI: case OP_LH: case OP_LHU: case OP_SH: case OP_LW: case OP_SW:
    case OP_JR:
        return 1;
    default:
        return 0;
    }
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

/* The op for one word; REF for anything the step must do itself. */
static void decode(DecodedOp *o, uint32_t pc, uint32_t insn)
{
    uint32_t op = insn >> 26;
    o->pc = pc;
    o->insn = insn;
    o->rs = (uint8_t)((insn >> 21) & 31u);
    o->rt = (uint8_t)((insn >> 16) & 31u);
    o->rd = (uint8_t)((insn >> 11) & 31u);
    o->imm = (uint32_t)(int32_t)(int16_t)insn;
    o->kind = OP_REF;
    o->flags = 0;
    if (op == 0) {
        o->kind = special_kind(insn & 63u);
        if (o->kind == OP_SLL || o->kind == OP_SRL || o->kind == OP_SRA)
            o->imm = (insn >> 6) & 31u;
    } else if (op == 1) {
        switch (o->rt) {
        case 0x00: o->kind = OP_BLTZ; break;
        case 0x01: o->kind = OP_BGEZ; break;
        case 0x10: o->kind = OP_BLTZAL; break;
        case 0x11: o->kind = OP_BGEZAL; break;
        default: break;
        }
    } else {
        o->kind = primary_kind(op);
        if (op == 0x0C || op == 0x0D || op == 0x0E || op == 0x0F)
            o->imm = insn & 0xFFFFu;
        else if (op == 0x02 || op == 0x03)
            o->imm = ((pc + 4) & 0xF0000000u) | ((insn & 0x03FFFFFFu) << 2);
    }
    if (o->kind >= OP_BEQ && o->kind <= OP_BGEZAL)
        o->imm = pc + 4 + (o->imm << 2);
    o->touch = role_mask(o) & ~1u;
    if (kind_may_raise(o->kind))
        o->flags |= OPF_MAY_RAISE;
}

/* Ops whose charge depends on the books alone (a read of HI/LO also on
** the multiplies' latencies, which a stretch's ends are kept by): not the
** step, and of the stores only those the bus takes whole (a store into RAM
** reads no books; any other leaves the stretch). */
static int timed_kind(uint32_t kind)
{
    return kind != OP_REF && kind != OP_SWL && kind != OP_SWR;
}

/* An op whose only effect in a stretch would be a write to R0: plain
** arithmetic, logic and reads of HI/LO into R0 (ops that can raise an
** exception or load keep theirs). */
static int writes_only_r0(const DecodedOp *o)
{
    switch (o->kind) {
    case OP_SLL: case OP_SRL: case OP_SRA: case OP_SLLV: case OP_SRLV: case OP_SRAV:
    case OP_MFHI: case OP_MFLO:
    case OP_ADDU: case OP_SUBU: case OP_AND: case OP_OR: case OP_XOR: case OP_NOR: case OP_SLT: case OP_SLTU:
        return o->rd == 0;
    case OP_ADDIU: case OP_SLTI: case OP_SLTIU: case OP_ANDI: case OP_ORI: case OP_XORI: case OP_LUI:
        return o->rt == 0;
    default:
        return 0;
    }
}

/* Each op's pkind and where timed stretches may start. A branch joins a
** stretch only with its delay slot; a stretch never starts at a slot. */
static void mark_stretches(DecodedBlock *b)
{
    uint32_t n = b->count;
    for (uint32_t i = 0; i < n; i++) {
        DecodedOp *o = &b->ops[i];
        int timed = timed_kind(o->kind);
        if (o->kind >= OP_BEQ)
            timed = o->kind != OP_JAL && (o->flags & OPF_SLOT) && i + 1 < n && timed_kind(b->ops[i + 1].kind);
        o->pkind = timed ? o->kind : (uint8_t)OP_END;
        if (timed && writes_only_r0(o))
            o->pkind = OP_TNOP;
    }
    for (uint32_t i = 0; i < n; i++) {
        int after_branch = i > 0 && b->ops[i - 1].kind >= OP_BEQ;
        int after_end = i == 0 || b->ops[i - 1].pkind == OP_END;
        DecodedOp *o = &b->ops[i];
        o->dkind = o->kind;
        if (o->pkind != OP_END && after_end && !after_branch)
            o->dkind = OP_TRY;
    }
    DecodedOp *sentinel = &b->ops[n];
    memset(sentinel, 0, sizeof *sentinel);
    sentinel->kind = sentinel->pkind = sentinel->dkind = OP_END;
    for (uint32_t i = 0; i <= n; i++)
        b->ops[i].timed = s_timed_handlers[b->ops[i].pkind];
    /* A stretch that reaches the block's end closes with the block's branch
    ** and its slot wherever that branch runs in a stretch: its end takes the
    ** branch's way. */
    if (n >= 2 && b->ops[n - 2].kind >= OP_BEQ && b->ops[n - 2].pkind != OP_END)
        sentinel->timed = s_timed_handlers[OP_TBRANCH_END];
    for (uint32_t i = 0; i < INTERP_STRETCHES; i++)
        b->stretches[i].start = STRETCH_NONE;
    b->stretch_victim = 0;
}

static DecodedBlock *decode_block(DecodedBlock *b, uint32_t pc);

/* The block at pc, decoded now if the slot holds no valid one. */
static inline DecodedBlock *lookup(uint32_t pc)
{
    DecodedBlock *b = &s_blocks[(pc >> 2) & (INTERP_DECODED_SLOTS - 1u)];
    if (__builtin_expect(block_current(b, pc), 1))
        return b;
    return decode_block(b, pc);
}

/* Decodes the block at pc into its slot b. */
static __attribute__((noinline)) DecodedBlock *decode_block(DecodedBlock *b, uint32_t pc)
{
    uint32_t page = (pc & 0x1FFFFFu) >> 12;
    if (b->epoch == s_epoch && b->count) {
        if (b->pc == pc)
            s_stats.stale_redecodes++;
        else
            s_stats.evictions++;
    } else {
        s_stats.live_blocks++;
    }
    s_stats.blocks_decoded++;
    links_void();
    b->pc = pc;
    b->epoch = s_epoch;
    b->page_gen = g_interp_code_page_gen[page];
    b->page = page;
    uint32_t n = 0, at = pc;
    while (n < INTERP_DECODED_MAX_OPS) {
        uint32_t insn = interp_fetch_word(at & 0x1FFFFFFFu);
        decode(&b->ops[n++], at, insn);
        if (interp_is_control_transfer(insn)) {
            /* The delay slot goes with its branch when it is in this page
            ** and an op that runs without the step. */
            DecodedOp *branch = &b->ops[n - 1];
            if (branch->kind >= OP_BEQ && ((at + 4) & 0xFFFu) != 0) {
                uint32_t slot = interp_fetch_word((at + 4) & 0x1FFFFFFFu);
                decode(&b->ops[n], at + 4, slot);
                if (b->ops[n].kind != OP_REF && b->ops[n].kind < OP_BEQ && !interp_is_control_transfer(slot)) {
                    branch->flags |= OPF_SLOT;
                    n++;
                }
            }
            break;
        }
        at += 4;
        if ((at & 0xFFFu) == 0)
            break; /* a block never leaves its page */
    }
    b->count = n;
    b->end = b->ops + n;
    b->hits_at_tag_writes = 0;
    /* The run plan's words: up to and with the closing transfer, not its
    ** delay slot. */
    const uint32_t plan_words = n >= 2 && (b->ops[n - 2].flags & OPF_SLOT) ? n - 1 : n;
    uint32_t stop = 0;
    while (stop < plan_words && !interp_is_control_transfer(b->ops[stop].insn) &&
           !dirty_run_is_mtc0_sr_cause(b->ops[stop].insn))
        stop++;
    b->plan_known = (uint8_t)plan_words;
    b->plan_stop = (uint8_t)stop;
    mark_stretches(b);
    uint32_t w0 = (pc & 0x1FFFFFu) >> 7;
    b->mark_word[0] = b->mark_word[1] = w0;
    b->mark_mask[0] = b->mark_mask[1] = 0;
    /* From now on a store into any of these words makes the page stale. */
    for (uint32_t i = 0; i < n; i++) {
        uint32_t w = (b->ops[i].pc & 0x1FFFFFu) >> 2;
        g_interp_decoded_words[w >> 5] |= 1u << (w & 31u);
        uint32_t k = (w >> 5) != w0;
        b->mark_word[k] = w >> 5;
        b->mark_mask[k] |= 1u << (w & 31u);
    }
    return b;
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
        g_dirty_ram_exec_page_bitmap[wi >> 15] |= 1u << ((wi >> 10) & 31u);
    }
}
/* ---- Running decoded ops ------------------------------------------------
** Map of one run (interp_decoded_run_straight):
**   block top:  kernel area or mirror -> the reference loop; a code-guard
**               generation change drops every block; look the block up;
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
** nothing was called since the last transfer (CREDIT_TRANSFER).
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
** model on, loads not recorded and the instruction-cache switch settled.
** Otherwise the reference loop runs.
*/

static inline int fast_books_ok(void)
{
    return !(g_ls_replay_active | g_event_step_conservative | psx_in_device_service | g_ls_mode | g_ds_recording) &&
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

/* The executed-PC bits of ops [from, to) of block b, from bit 0 of the
** bitmap word holding its first op's bit: a block of at most 33 words
** spans that word and the next. */
static inline uint64_t block_span_bits(const DecodedBlock *b, uint32_t from, uint32_t to)
{
    uint32_t n = to - from, first = ((b->pc >> 2) & 31u) + from;
    return n == 0 ? 0u : (n >= 64u ? ~0ull : (1ull << n) - 1u) << first;
}

/* Sets the executed-PC bits of the stretch st's words and its page's bit,
** keeping what they were in s_marking, where that leaves the whole block
** marked; else changes nothing and answers 0. A stretch that runs whole
** leaves the bits the step leaves op by op: nothing it calls reads them but
** a store's wipe of the page, which clears them either way. */
static __attribute__((noinline)) int marking_run_start(const DecodedBlock *b, const Stretch *st, uint64_t insns)
{
    uint32_t *bm = &g_dirty_ram_exec_pc_bitmap[(b->pc & 0x1FFFFFu) >> 7];
    const uint64_t span = block_span_bits(b, st->start, st->start + st->len);
    const uint32_t lo = (uint32_t)span, hi = (uint32_t)(span >> 32);
    /* mark_word[0] is bm[0]; mark_word[1] is bm[1] where the block spans two. */
    const uint32_t two = b->mark_word[1] != b->mark_word[0];
    if (((bm[0] | lo) & b->mark_mask[0]) != b->mark_mask[0] ||
        (two && ((bm[1] | hi) & b->mark_mask[1]) != b->mark_mask[1]))
        return 0;
    s_marking.st = st;
    s_marking.insns0 = insns;
    s_marking.bits[0] = bm[0];
    s_marking.bits[1] = hi ? bm[1] : 0u;
    bm[0] |= lo;
    if (hi)
        bm[1] |= hi;
    g_dirty_ram_exec_page_bitmap[b->page >> 5] |= 1u << (b->page & 31u);
    s_stats.stretches_marking++;
    return 1;
}

/* The marking run left its stretch before op `from`: of the ops from there
** to its end, the bits it set are cleared (a store's wipe of the page on
** the way cleared them already, as the step's run leaves them). The page's
** bit stays: op `from` runs next, with its duties (the step marks even an
** op that raises). No link stands on a bit cleared here: a link needs its
** block all marked when made, and the run makes none (its block was not all
** marked; a block that was keeps its bits). The run is over. */
static __attribute__((noinline)) void marking_run_leave(const DecodedBlock *b, uint32_t from)
{
    const Stretch *st = s_marking.st;
    uint32_t *bm = &g_dirty_ram_exec_pc_bitmap[(b->pc & 0x1FFFFFu) >> 7];
    const uint64_t back = block_span_bits(b, from, st->start + st->len);
    const uint32_t lo = (uint32_t)back, hi = (uint32_t)(back >> 32);
    bm[0] &= ~(lo & ~s_marking.bits[0]);
    if (hi)
        bm[1] &= ~(hi & ~s_marking.bits[1]);
    s_marking.st = NULL;
}

/* Does every word of the block hit in the instruction cache? A block lies
** in one 4 KiB page, so its tags are consecutive; the answer is kept while
** no tag changes. */
static inline int block_hits(DecodedBlock *b)
{
    uint64_t writes = g_psx_icache_tag_writes;
    if (b->hits_at_tag_writes == writes && writes != 0)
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

/* What a link's full look reads but its block's PC and the cache's switch:
** both parts only grow, so the key stands only while each does. A key is
** kept only from a look made with the cache on: the tags it found hitting
** still hit while their write count stands, whatever the switch did since. */
static inline uint64_t link_key(void)
{
    return g_interp_link_world + g_psx_icache_tag_writes;
}

/* The block a link of the current stamp leads to, where it is still the
** block at pc; else NULL. */
static inline DecodedBlock *link_target(const StretchLink *lk, uint32_t pc)
{
    if (lk->stamp != s_link_stamp)
        return NULL;
    DecodedBlock *tb = lk->b;
    return tb->pc == pc ? tb : NULL;
}

/* The block a link leads to, where it still runs at pc as the lookup would
** find it there: unwritten and all its words marked (both held when the link
** was made, and hold while its page's watch count stands) and all hitting;
** else NULL. A link found to hold answers again without the look while
** nothing it reads has moved. */
static __attribute__((noinline)) DecodedBlock *link_block_look(StretchLink *lk, uint32_t pc)
{
    DecodedBlock *tb = link_target(lk, pc);
    if (!tb)
        return NULL;
    if (g_interp_page_watch[tb->page] != lk->watch) {
        /* The page's bits were cleared or a word of it written since: the
        ** link holds again where the block is still unwritten and all its
        ** words are marked again, as when it was made. */
        if (block_written(tb) || !block_marked(tb))
            return NULL;
        lk->watch = g_interp_page_watch[tb->page];
    }
    if (g_psx_icache_active && (tb->hits_at_tag_writes != g_psx_icache_tag_writes || tb->hits_at_tag_writes == 0))
        return NULL;
    lk->key = g_psx_icache_active ? link_key() : 0u;
    return tb;
}

/* The block a link leads to where its marks alone fail it (a store into its
** page cleared them): still unwritten and all hits, so its stretch there may
** run as a marking run; else NULL. */
static __attribute__((noinline)) DecodedBlock *link_block_unmarked(const StretchLink *lk, uint32_t pc)
{
    DecodedBlock *tb = link_target(lk, pc);
    if (!tb || block_written(tb) || block_marked(tb))
        return NULL;
    if (g_psx_icache_active && !block_hits(tb))
        return NULL;
    return tb;
}

static inline __attribute__((always_inline)) DecodedBlock *link_block(StretchLink *lk, uint32_t pc)
{
    if (__builtin_expect(lk->key == link_key(), 1)) {
        DecodedBlock *tb = lk->b;
        return tb->pc == pc ? tb : NULL;
    }
    return link_block_look(lk, pc);
}

/* The stretch a link holds in its block. */
static inline Stretch *link_stretch(const StretchLink *lk, DecodedBlock *tb)
{
    return (Stretch *)((char *)tb + lk->st_at);
}

/* Hooks that change results or a delayed load in flight: the reference. */
static inline int hooks_need_reference(void)
{
    return g_pgxp_active || interp_load_delay_armed() || !psx_ws_interp_sites_quiet();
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

/* Byte loads read RAM straight when nothing observes the access and no
** poll-proof cycles are charged; otherwise the timed-load helper runs. */
static inline int byte_loads_direct(void)
{
    int extra = g_psx_poll_proof;
    if (extra < 0)
        extra = (int)psx_timed_loads_poll_proof_cycles();
    return g_dma_exec_depth <= 0 && !g_ram_read_watch_active && extra == 0;
}

#define PEND_STEADY 96u /* (2); & 63 gives PSX_NO_REG */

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
        s_marking.st = NULL;                                                                                           \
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

/* load_delay[r] = v, keeping nz (1). */
#define SET_COUNTDOWN(r_, v_)                                                                                          \
    do {                                                                                                               \
        uint32_t r__ = (r_);                                                                                           \
        uint8_t v__ = (uint8_t)(v_);                                                                                   \
        ld[r__] = v__;                                                                                                 \
        if (r__ < 32u)                                                                                                 \
            nz = v__ ? (nz | BIT(r__)) : (nz & ~BIT(r__));                                                             \
    } while (0)

/* The stall register's countdown absorbs this cycle: 1, else 0. */
#define ABSORBED()                                                                                                     \
    (((nz >> stall) & 1u) && (ld[stall] ? (ld[stall]--, ld[stall] ? 1 : (nz &= ~BIT(stall), 1))                       \
                                        : (nz &= ~BIT(stall), 0)))

/* psx_advance_cycles(n). */
#define ADVANCE(n_)                                                                                                    \
    do {                                                                                                               \
        uint32_t adv_n__ = (n_);                                                                                           \
        if (batch != 0) {                                                                                              \
            uint32_t adv_old__ = batch, adv_sum__ = adv_n__ + adv_old__;                                                               \
            batch = 0;                                                                                                 \
            BLIM = 0;                                                                                 \
            if (adv_sum__ < adv_n__) {                                                                                         \
                count += adv_old__;                                                                                        \
                if (__builtin_expect(count >= next, 0))                                                                \
                    SERVICE();                                                                                         \
            } else {                                                                                                   \
                adv_n__ = adv_sum__;                                                                                           \
            }                                                                                                          \
        }                                                                                                              \
        if (adv_n__ != 0) {                                                                                                \
            count += adv_n__;                                                                                          \
            if (__builtin_expect(count >= next, 0))                                                                    \
                SERVICE();                                                                                             \
        }                                                                                                              \
    } while (0)

/* psx_cyc_charge(n): the batch tier. */
#define CHARGE_BATCH(n_)                                                                                               \
    do {                                                                                                               \
        uint32_t n__ = (n_), b__ = batch, s__ = b__ + n__;                                                             \
        if (s__ < b__) {                                                                                               \
            ADVANCE(n__);                                                                                              \
            break;                                                                                                     \
        }                                                                                                              \
        if (b__ == 0) {                                                                                                \
            if (__builtin_expect(count >= next, 0)) {                                                                                       \
                BLIM = 1;                                                                                            \
                count += s__;                                                                                          \
                SERVICE();                                                                                             \
                break;                                                                                                 \
            }                                                                                                          \
            uint64_t dist__ = next - count;                                                                            \
            BLIM = dist__ < 64u ? (uint32_t)dist__ : 64u;                                                            \
        }                                                                                                              \
        if (s__ < BLIM) {                                                                                            \
            batch = s__;                                                                                               \
            break;                                                                                                     \
        }                                                                                                              \
        batch = 0;                                                                                                     \
        BLIM = 0;                                                                                     \
        count += s__;                                                                                                  \
        if (__builtin_expect(count >= next, 0))                                                                        \
            SERVICE();                                                                                                 \
    } while (0)

/* The overlaps of the op's registers end. */
#define CLEARS(m_)                                                                                                     \
    do {                                                                                                               \
        uint32_t c__ = nz & (m_);                                                                                      \
        if (__builtin_expect(c__ != 0, 0)) {                                                                           \
            nz &= ~c__;                                                                                                \
            do {                                                                                                       \
                ld[__builtin_ctz(c__)] = 0;                                                                            \
                c__ &= c__ - 1u;                                                                                       \
            } while (c__);                                                                                             \
        }                                                                                                              \
    } while (0)

/* Retire the pending load (2). */
#define RETIRE()                                                                                                       \
    do {                                                                                                               \
        if (pend != PEND_STEADY) {                                                                                     \
            uint32_t p__ = pend;                                                                                       \
            SET_COUNTDOWN(p__, cpu->pending_load_delay);                                                               \
            stall |= p__ & 31u;                                                                                        \
            cpu->prev_load_reg = (uint8_t)p__;                                                                         \
            pend = p__ == PSX_NO_REG ? PEND_STEADY : PSX_NO_REG;                                                       \
        }                                                                                                              \
    } while (0)

/* One instruction's charge as the step makes it: the open batch and this
** cycle go into the count at once unless the stall register absorbs it. */
#define CHARGE(m_)                                                                                                     \
    do {                                                                                                               \
        if (!ABSORBED()) {                                                                                             \
            count += (uint64_t)batch + 1u;                                                                             \
            batch = 0;                                                                                                 \
            BLIM = 0;                                                                                 \
            if (__builtin_expect(count >= next, 0))                                                                    \
                SERVICE();                                                                                             \
        }                                                                                                              \
        CLEARS(m_);                                                                                                    \
        RETIRE();                                                                                                      \
    } while (0)

/* A word or halfword load's timing from RAM (psx_cyc_load_timing). */
#define LOAD_TIMING(dest_, m_)                                                                                         \
    do {                                                                                                               \
        uint32_t dest__ = (dest_);                                                                                     \
        if (!ABSORBED())                                                                                               \
            CHARGE_BATCH(1u);                                                                                          \
        CLEARS(m_);                                                                                                    \
        uint32_t lat__ = 7u;                                                                                           \
        if (__builtin_expect(pend != PEND_STEADY, 0)) {                                                                \
            uint32_t p__ = pend & 63u;                                                                                 \
            if (p__ == dest__)                                                                                         \
                p__ = 0;                                                                                               \
            lat__ = p__ == PSX_NO_REG ? 7u : 5u;                                                                       \
            SET_COUNTDOWN(p__, cpu->pending_load_delay);                                                               \
            cpu->prev_load_reg = (uint8_t)p__;                                                                         \
            stall |= p__ & 31u;                                                                                        \
        }                                                                                                              \
        /* Steady (2): the retirement of nothing would store what is there. */                                         \
        SET_COUNTDOWN(stall, 0);                                                                                       \
        stall = 0;                                                                                                     \
        cpu->pending_load_delay = 5;                                                                                   \
        CHARGE_BATCH(lat__);                                                                                           \
        pend = dest__;                                                                                                 \
    } while (0)

/* A byte load's timing from RAM (the timed-load helper's). */
#define BYTE_TIMING(dest_, m_)                                                                                         \
    do {                                                                                                               \
        uint32_t dest__ = (dest_), s__ = stall, t__, k__;                                                              \
        if (!ABSORBED())                                                                                               \
            CHARGE_BATCH(1u);                                                                                          \
        CLEARS(m_);                                                                                                    \
        uint32_t p__ = pend & 63u;                                                                                     \
        if (__builtin_expect(pend == PEND_STEADY, 1)) {                                                                \
            /* (2): the retirement of nothing would store what is there. */                                          \
            t__ = PSX_NO_REG;                                                                                          \
            k__ = s__;                                                                                                 \
        } else {                                                                                                       \
            if (dest__ == p__) {                                                                                       \
                t__ = 0;                                                                                               \
                k__ = s__;                                                                                             \
            } else {                                                                                                   \
                t__ = p__;                                                                                             \
                k__ = s__ | (p__ & 31u);                                                                               \
            }                                                                                                          \
            SET_COUNTDOWN(t__, cpu->pending_load_delay);                                                               \
            cpu->prev_load_reg = (uint8_t)t__;                                                                         \
        }                                                                                                              \
        pend = PSX_NO_REG;                                                                                             \
        SET_COUNTDOWN(k__, 0);                                                                                         \
        stall = 0;                                                                                                     \
        cpu->pending_load_delay = 5;                                                                                   \
        ADVANCE(t__ == PSX_NO_REG ? 7u : 5u);                                                                          \
        pend = dest__;                                                                                                 \
    } while (0)

/* ---- Timed stretches ------------------------------------------------------
** A stretch's charges are worked out by the same macros on a copy of the
** books, with the service point out of reach; the loop applies the result
** only where the real service point is at least the stretch's bound (its
** count and batch with every multiply at its slowest) plus a full batch
** limit away, so no charge in it could have met the service point or sized
** a batch limit below 64, and the copy's books are the books the ops would
** have left one by one. */
#define BLIM blim
#undef SERVICE
#define SERVICE() do { } while (0) /* out of reach */

#define LATS_SLOWEST 0xAAAAAAAAAAAAAAAAull /* every multiply of class 2 */

/* Runs the charges of ops [o, stop) on bk from a count of 0, with HI/LO
** ready at *ready (from that count) and the multiplies' latency classes
** lats; cycles gets the count they advance and *ready the ready time they
** leave. Returns 1 when they set the ready time. */
static int stretch_books(const DecodedOp *o, const DecodedOp *stop, StretchBooks *bk, uint64_t lats,
                         uint32_t *cycles, uint32_t *ready_io)
{
    struct {
        uint8_t prev_load_reg;
        uint32_t pending_load_delay;
    } held = {bk->prev, bk->pld}, *const cpu = &held;
    uint8_t *const ld = bk->ld;
    uint64_t count = 0, ready = *ready_io;
    const uint64_t next = UINT64_MAX;
    uint32_t batch = bk->batch, blim = bk->blim, stall = bk->stall, pend = bk->pend, nz = countdown_mask(ld);
    uint32_t nth = 0;
    int set = 0;
    for (; o < stop; o++) {
        switch (o->kind) {
        case OP_LB: case OP_LBU:
            BYTE_TIMING(o->rt, o->touch);
            break;
        case OP_LH: case OP_LHU: case OP_LW: case OP_LWL: case OP_LWR:
            LOAD_TIMING(o->rt, o->touch);
            break;
        case OP_MULT: case OP_MULTU:
            CHARGE(o->touch);
            ready = count + k_mult_cycles[(lats >> (2u * nth++)) & 3u];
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

#undef BLIM
#undef SERVICE
#define BLIM g_psx_cyc_batch_limit
#define SERVICE() CALL_OUT(psx_devices_service_to_now())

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

static Stretch *stretch_build(DecodedBlock *b, uint32_t s, Stretch *st, const uint8_t *ld, uint32_t stall,
                             uint32_t pend, uint32_t batch, const CPUState *cpu, uint64_t ready);

/* How far ahead of count HI/LO becomes readable; 0 when it already is. */
static inline uint64_t ready_ahead(const CPUState *cpu, uint64_t count)
{
    return cpu->muldiv_ready_cycle > count ? cpu->muldiv_ready_cycle - count : 0;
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
    return count + st->bound + 64u <= next && insns + (straight ? st->checks : st->len) < stop_at;
}

/* HI/LO is ready as the stretch was worked out for, where it reads it first. */
static inline int stretch_ready_as_worked_out(const Stretch *st, uint64_t count, const CPUState *cpu)
{
    return !st->reads_ready || st->ready_in == ready_ahead(cpu, count);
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

/* The block's stretch starting at op s, for books matching or worked out
** now (count is the loop's); NULL where HI/LO is ready too far ahead.
** from_id, where not 0, is the end the books were left by, untouched since
** but for the batch and its limit: a stretch they matched before matches
** again when those two do. */
static inline Stretch *stretch_for(DecodedBlock *b, uint32_t s, const uint8_t *ld, uint32_t stall, uint32_t pend,
                            uint32_t batch, const CPUState *cpu, uint64_t count, uint32_t from_id)
{
    Stretch *st = NULL;
    for (uint32_t i = 0; i < INTERP_STRETCHES; i++) {
        Stretch *c = &b->stretches[i];
        if (c->start != s)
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
    st = stretch_build(b, s, st, ld, stall, pend, batch, cpu, ready_ahead(cpu, count));
    if (st)
        st->from_id = from_id;
    return st;
}

/* Works out a new stretch at op s into st (or a slot taken in turn). */
static __attribute__((noinline)) Stretch *stretch_build(DecodedBlock *b, uint32_t s, Stretch *st, const uint8_t *ld,
                                                        uint32_t stall, uint32_t pend, uint32_t batch,
                                                        const CPUState *cpu, uint64_t ready)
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
    st->len = (uint8_t)(e - s);
    st->checks = (uint8_t)(e - s >= 2 && b->ops[e - 2].kind >= OP_BEQ ? e - s - 2 : e - s);
    st->reads_ready = (uint8_t)reads_ready;
    st->ready_in = reads_ready ? (uint32_t)ready : 0u;
    stretch_books_take(&st->in, ld, stall, pend, batch, cpu);
    /* Slower multiplies only delay the reads of HI/LO, and a later time
    ** never ends a run sooner: the slowest set bounds every run's count
    ** and batch. */
    StretchBooks slowest = st->in;
    uint32_t cycles, ready_out = st->ready_in;
    stretch_books(&b->ops[s], &b->ops[e], &slowest, LATS_SLOWEST, &cycles, &ready_out);
    st->bound = cycles + slowest.batch;
    for (uint32_t i = 0; i < INTERP_STRETCH_ENDS; i++)
        st->ends[i].id = 0;
    st->end_victim = 0;
    st->from_id = 0;
    links_void();
    s_stats.stretches_built++;
    return st;
}

static StretchEnd *stretch_end_build(Stretch *st, const DecodedBlock *b, uint64_t lats);

/* A new end's id. When they run out, every end kept is dropped (worked out
** again when next met) and every stretch forgets where its books came
** from, so no id names two workings-out. */
static uint16_t next_end_id(void)
{
    if (++s_end_ids != 0)
        return s_end_ids;
    for (uint32_t i = 0; i < INTERP_DECODED_SLOTS; i++)
        for (uint32_t k = 0; k < INTERP_STRETCHES; k++) {
            Stretch *c = &s_blocks[i].stretches[k];
            c->from_id = 0;
            for (uint32_t j = 0; j < INTERP_STRETCH_ENDS; j++)
                c->ends[j].id = 0;
        }
    return s_end_ids = 1;
}

/* What the stretch leaves for the multiply latencies lats, worked out now
** if none of its ends holds them. */
static inline StretchEnd *stretch_end(Stretch *st, const DecodedBlock *b, uint64_t lats)
{
    if (__builtin_expect(st->ends[0].lats == lats && st->ends[0].id, 1))
        return &st->ends[0];
    for (uint32_t i = 1; i < INTERP_STRETCH_ENDS; i++)
        if (st->ends[i].id && st->ends[i].lats == lats)
            return &st->ends[i];
    return stretch_end_build(st, b, lats);
}

static __attribute__((noinline)) StretchEnd *stretch_end_build(Stretch *st, const DecodedBlock *b, uint64_t lats)
{
    StretchEnd *e = &st->ends[st->end_victim++ % INTERP_STRETCH_ENDS];
    e->out = st->in;
    e->lats = lats;
    e->ready = st->ready_in;
    e->ready_set = (uint8_t)stretch_books(&b->ops[st->start], &b->ops[st->start + st->len], &e->out, lats,
                                          &e->cycles, &e->ready);
    e->nz_out = countdown_mask(e->out.ld);
    e->id = next_end_id();
    memset(e->link, 0, sizeof e->link);
    /* The batch and its limit are what a pump may change: compared when
    ** the stretch goes round again. */
    StretchBooks pumped = e->out;
    pumped.batch = st->in.batch;
    pumped.blim = st->in.blim;
    e->loop = 0;
    if (st->start == 0 && stretch_books_equal(&pumped, &st->in)) {
        e->loop = END_SELF_LOOP;
        if (st->in.batch == 0 && st->in.blim == (e->out.batch ? 0u : e->out.blim))
            e->loop |= END_ROUND_ON_CREDIT;
    }
    return e;
}

/* The loop's books from a stretch's (nz aside). */
#define TAKE_BOOKS(bk_)                                                                                                \
    do {                                                                                                               \
        memcpy(ld, (bk_).ld, sizeof(bk_).ld);                                                                          \
        stall = (bk_).stall;                                                                                           \
        pend = (bk_).pend;                                                                                             \
        batch = (bk_).batch;                                                                                           \
        g_psx_cyc_batch_limit = (bk_).blim;                                                                            \
        cpu->prev_load_reg = (bk_).prev;                                                                               \
        cpu->pending_load_delay = (bk_).pld;                                                                           \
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
        s_stats.credit_transfers++;                                                                                    \
        s_stats.quiet_transfers++;                                                                                     \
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
            lp.fit = interp_loop_rounds_fit(count, next - need__, insns, limit_at - 2u * (uint64_t)st->len - 1u,       \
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
            credit -= n__;                                                                                             \
            on_credit += n__;                                                                                          \
            g_dirty_ram_insns_run = insns0;                                                                            \
            s_last_dirty_irq_pump_insns = insns0;                                                                      \
        }                                                                                                              \
        s_stats.stretches_run += n__;                                                                                  \
        s_stats.stretch_loops += n__;                                                                                  \
        s_stats.credit_transfers += n__;                                                                               \
        s_stats.quiet_transfers += n__;                                                                                \
        lp.st = NULL;                                                                                                  \
    } while (0)

/* One run under interp_run_straight's contract; with a pump, run after run
** under interp_run_chained's (see "Chained runs" above). */
static int decoded_run(CPUState *cpu, uint32_t *pc, uint64_t start, uint64_t limit, uint64_t pump_gap,
                       InterpPumpFn pump, InterpQuietPumpFn quiet, InterpQuietSettleFn settle)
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
        &&T_END, &&T_END, &&T_END, &&T_NOP, &&T_BRANCH_END,
    };
    s_timed_handlers = k_timed;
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

#ifdef KORVANE_INTERP_BLOCK_TRACE
    if (pump && g_interp_trace_active)
        interp_block_trace_chain_begin(*pc);
#endif
    cur = *pc;
run_start:
    if (__builtin_expect(!fast_books_ok(), 0)) {
        settle_switches();
        if (!fast_books_ok())
            LEAVE(interp_run_straight_reference(cpu, pc, start, limit, pump_gap));
    }
    if (hooks_need_reference())
        LEAVE(interp_run_straight_reference(cpu, pc, start, limit, pump_gap));
    RELOAD();
    called_out = 0;
    outs = 0;
    credit = 0;
    from_insns = UINT64_MAX;
    g_unsupported_seen = 0;
    stop_at = stop_count(insns, start, limit_at, pump_gap);
    for (;;) {
    block_top:
        /* The kernel area keeps its load delay, and RAM mirrors leave no
        ** executed-PC evidence: both run on the reference step. */
        if (__builtin_expect((cur & 0x1FFFFFFFu) - 0x10000u >= 0x1F0000u, 0)) {
            SETTLE();
            *pc = cur;
            LEAVE(interp_run_straight_reference(cpu, pc, start, limit, pump_gap));
        }
        if (__builtin_expect(g_dirty_ram_code_gen != s_code_gen_seen, 0))
            interp_decoded_drop_all();
    block_lookup:
        DecodedBlock *b = lookup(cur);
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
                ** where the cache hits: it marks its words as it starts. */
                if (o->dkind == OP_TRY && !(g_psx_icache_active && !block_hits(b)))
                    goto marking_try;
            each_duties:
                if (!would_raise(o, r)) {
                    mark_ram_word(opc);
                    if (g_psx_icache_active && g_psx_icache_tv[(opc >> 2) & 0x3FFu] != opc)
                        CALL_OUT(psx_icache_fetch_miss(cpu, opc));
                }
                goto *k_handlers[o->kind];
            }
            goto *k_handlers[o->dkind];
            L_SLL: CHARGE(o->touch); r[rd] = r[rt] << o->imm; NEXT();
            L_SRL: CHARGE(o->touch); r[rd] = r[rt] >> o->imm; NEXT();
            L_SRA: CHARGE(o->touch); r[rd] = (uint32_t)((int32_t)r[rt] >> o->imm); NEXT();
            L_SLLV: CHARGE(o->touch); r[rd] = r[rt] << (r[rs] & 31u); NEXT();
            L_SRLV: CHARGE(o->touch); r[rd] = r[rt] >> (r[rs] & 31u); NEXT();
            L_SRAV: CHARGE(o->touch); r[rd] = (uint32_t)((int32_t)r[rt] >> (r[rs] & 31u)); NEXT();
            L_MFHI:
            L_MFLO: {
                CHARGE(o->touch);
                /* psx_muldiv_stall */
                uint64_t ready = cpu->muldiv_ready_cycle;
                if (count < ready) {
                    if (ready == count + 1) {
                        cpu->muldiv_ready_cycle = count;
                    } else {
                        uint32_t c = (uint32_t)(ready - count);
                        SET_COUNTDOWN(stall, c >= ld[stall] ? 0u : (uint32_t)(ld[stall] - c));
                        ADVANCE(c);
                    }
                }
                r[rd] = o->kind == OP_MFHI ? cpu->hi : cpu->lo;
                NEXT();
            }
            L_MTHI: CHARGE(o->touch); cpu->hi = r[rs]; NEXT();
            L_MTLO: CHARGE(o->touch); cpu->lo = r[rs]; NEXT();
            L_MULT: {
                CHARGE(o->touch);
                uint32_t a = r[rs];
                interp_mult(cpu, a, r[rt]);
                cpu->muldiv_ready_cycle = count + mult_latency(a ^ (uint32_t)((int32_t)a >> 31));
                NEXT();
            }
            L_MULTU: {
                CHARGE(o->touch);
                uint32_t a = r[rs];
                interp_multu(cpu, a, r[rt]);
                cpu->muldiv_ready_cycle = count + mult_latency(a);
                NEXT();
            }
            L_DIV: {
                CHARGE(o->touch);
                interp_div(cpu, r[rs], r[rt]);
                cpu->muldiv_ready_cycle = count + 37u;
                NEXT();
            }
            L_DIVU: {
                CHARGE(o->touch);
                interp_divu(cpu, r[rs], r[rt]);
                cpu->muldiv_ready_cycle = count + 37u;
                NEXT();
            }
            L_ADD:
                v = r[rs] + r[rt];
                if ((~(r[rs] ^ r[rt]) & (r[rs] ^ v)) >> 31)
                    goto step;
                CHARGE(o->touch);
                r[rd] = v;
                NEXT();
            L_ADDU: CHARGE(o->touch); r[rd] = r[rs] + r[rt]; NEXT();
            L_SUB:
                v = r[rs] - r[rt];
                if (((r[rs] ^ r[rt]) & (r[rs] ^ v)) >> 31)
                    goto step;
                CHARGE(o->touch);
                r[rd] = v;
                NEXT();
            L_SUBU: CHARGE(o->touch); r[rd] = r[rs] - r[rt]; NEXT();
            L_AND: CHARGE(o->touch); r[rd] = r[rs] & r[rt]; NEXT();
            L_OR: CHARGE(o->touch); r[rd] = r[rs] | r[rt]; NEXT();
            L_XOR: CHARGE(o->touch); r[rd] = r[rs] ^ r[rt]; NEXT();
            L_NOR: CHARGE(o->touch); r[rd] = ~(r[rs] | r[rt]); NEXT();
            L_SLT: CHARGE(o->touch); r[rd] = (int32_t)r[rs] < (int32_t)r[rt]; NEXT();
            L_SLTU: CHARGE(o->touch); r[rd] = r[rs] < r[rt]; NEXT();
            L_ADDI:
                if ((~(r[rs] ^ o->imm) & (r[rs] ^ addr)) >> 31)
                    goto step;
                CHARGE(o->touch);
                r[rt] = addr;
                NEXT();
            L_ADDIU: CHARGE(o->touch); r[rt] = addr; NEXT();
            L_SLTI: CHARGE(o->touch); r[rt] = (int32_t)r[rs] < (int32_t)o->imm; NEXT();
            L_SLTIU: CHARGE(o->touch); r[rt] = r[rs] < o->imm; NEXT();
            L_ANDI: CHARGE(o->touch); r[rt] = r[rs] & o->imm; NEXT();
            L_ORI: CHARGE(o->touch); r[rt] = r[rs] | o->imm; NEXT();
            L_XORI: CHARGE(o->touch); r[rt] = r[rs] ^ o->imm; NEXT();
            L_LUI: CHARGE(o->touch); r[rt] = o->imm << 16; NEXT();
            L_LB:
            L_LBU:
                if (byte_direct < 0)
                    byte_direct = byte_loads_direct();
                if (__builtin_expect(byte_direct && addr <= 0xBFFFFFFFu && !(addr & 0x1F800000u), 1)) {
                    BYTE_TIMING(rt, o->touch);
                    v = g_psx_ram[addr & 0x1FFFFFu];
                } else {
                    CALL_OUT(v = psx_cyc_load_byte(cpu, addr, rt, BIT(rs)) & 0xFFu);
                }
                r[rt] = o->kind == OP_LB ? (uint32_t)(int32_t)(int8_t)v : v;
                NEXT();
            L_LH:
            L_LHU:
                if (addr & 1u)
                    goto step;
                if (__builtin_expect(!(addr & 0x1F800000u), 1)) {
                    LOAD_TIMING(rt, o->touch);
                    v = psx_ram_le16(addr & 0x1FFFFEu);
                } else {
                    CALL_OUT(v = psx_cyc_load_half_slow(cpu, addr, rt, BIT(rs)) & 0xFFFFu);
                }
                r[rt] = o->kind == OP_LH ? (uint32_t)(int32_t)(int16_t)v : v;
                NEXT();
            L_LW:
                if (addr & 3u)
                    goto step;
                /* fall through */
            L_LWL:
            L_LWR: {
                uint32_t word_addr = o->kind == OP_LW ? addr : addr & ~3u;
                if (__builtin_expect(!(word_addr & 0x1F800000u), 1)) {
                    LOAD_TIMING(rt, o->touch);
                    v = psx_ram_le32(word_addr & 0x1FFFFCu);
                } else {
                    CALL_OUT(v = psx_cyc_load_word_slow(cpu, word_addr, rt, BIT(rs)));
                }
                if (o->kind == OP_LWL)
                    v = interp_lwl_merge(v, r[rt], addr);
                else if (o->kind == OP_LWR)
                    v = interp_lwr_merge(v, r[rt], addr);
                r[rt] = v;
                NEXT();
            }
            L_SB:
                CHARGE(o->touch);
                g_debug_last_store_pc = opc;
                STORE_OUT(write8, psx_write_byte, addr, r[rt] & 0xFFu);
                NEXT();
            L_SH:
                if (addr & 1u)
                    goto step;
                CHARGE(o->touch);
                g_debug_last_store_pc = opc;
                STORE_OUT(write16, psx_write_half, addr, r[rt] & 0xFFFFu);
                NEXT();
            L_SW:
                if (addr & 3u)
                    goto step;
                CHARGE(o->touch);
                g_debug_last_store_pc = opc;
                STORE_OUT(write32, psx_write_word, addr, r[rt]);
                NEXT();
            L_SWL:
                CHARGE(o->touch);
                g_debug_last_store_pc = opc;
                CALL_OUT(psx_swl(cpu, addr, r[rt]));
                NEXT();
            L_SWR:
                CHARGE(o->touch);
                g_debug_last_store_pc = opc;
                CALL_OUT(psx_swr(cpu, addr, r[rt]));
                NEXT();
            /* Branches: the condition and the target before the delay slot. */
            L_BEQ: taken = r[rs] == r[rt]; target = o->imm; CHARGE(o->touch); goto branch;
            L_BNE: taken = r[rs] != r[rt]; target = o->imm; CHARGE(o->touch); goto branch;
            L_BLEZ: taken = (int32_t)r[rs] <= 0; target = o->imm; CHARGE(o->touch); goto branch;
            L_BGTZ: taken = (int32_t)r[rs] > 0; target = o->imm; CHARGE(o->touch); goto branch;
            L_BLTZ: taken = (int32_t)r[rs] < 0; target = o->imm; CHARGE(o->touch); goto branch;
            L_BGEZ: taken = (int32_t)r[rs] >= 0; target = o->imm; CHARGE(o->touch); goto branch;
            L_BLTZAL:
                taken = (int32_t)r[rs] < 0;
                target = o->imm;
                CHARGE(o->touch);
                r[31] = opc + 8;
                goto branch;
            L_BGEZAL:
                taken = (int32_t)r[rs] >= 0;
                target = o->imm;
                CHARGE(o->touch);
                r[31] = opc + 8;
                goto branch;
            L_J: taken = 1; target = o->imm; CHARGE(o->touch); goto branch;
            L_JR:
                if (r[rs] & 3u)
                    goto step;
                taken = 1;
                target = r[rs];
                CHARGE(o->touch);
                goto branch;
            L_JAL:
                /* A call: its slot runs here when decoded with it, as a
                ** branch's does, then the call protocol settles it; any other
                ** slot goes through the step's call ending. */
                taken = 1;
                target = o->imm;
                CHARGE(o->touch);
                r[31] = opc + 8;
                if ((o->flags & OPF_SLOT) && !block_written(b) && g_dirty_ram_code_gen == s_code_gen_seen) {
                    in_slot = 1;
                    calling = 1;
                    o++;
                    continue;
                }
                step_pc = opc;
                goto call_by_step;
            L_REF:
                goto step;

            /* A timed stretch may start here: run it when its books match
            ** (or are worked out now) and neither the service point nor a
            ** stop can fall inside it; otherwise the op runs as usual. */
            L_TRY:
                st = stretch_for(b, (uint32_t)(o - b->ops), ld, stall, pend, batch, cpu, count,
                                 insns == from_insns ? from_id : 0);
                if (!st)
                    goto *k_handlers[o->kind];
                if (insns == from_insns && from_link && o == b->ops) {
                    /* Straight from that end's transfer: its books, but
                    ** for the batch and its limit, are this stretch's. */
                    from_link->b = b;
                    from_link->st_at = (uint16_t)((const char *)st - (const char *)b);
                    from_link->stamp = s_link_stamp;
                    from_link->watch = g_interp_page_watch[b->page];
                    /* It holds now, as the full look would find: the block
                    ** was looked up unwritten, marked and all hits. */
                    from_link->key = g_psx_icache_active ? link_key() : 0u;
                }
                if (!stretch_fits(st, count, next, insns, stop_at, pump == NULL))
                    goto *k_handlers[o->kind];
                goto stretch_run;
            marking_try:
                st = stretch_for(b, (uint32_t)(o - b->ops), ld, stall, pend, batch, cpu, count,
                                 insns == from_insns ? from_id : 0);
                if (!st || !stretch_fits(st, count, next, insns, stop_at, pump == NULL) ||
                    !marking_run_start(b, st, insns))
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
                s_stats.stretches_run++;
                goto *o->timed;
/* Ops that could write R0 are T_NOP here, but for the loads and the
** trapping adds, which put R0 back themselves. */
#define TNEXT()                                                                                                        \
    do {                                                                                                               \
        o++;                                                                                                           \
        goto *o->timed;                                                                                                \
    } while (0)
            T_NOP: TNEXT();
            T_SLL: r[rd] = r[rt] << o->imm; TNEXT();
            T_SRL: r[rd] = r[rt] >> o->imm; TNEXT();
            T_SRA: r[rd] = (uint32_t)((int32_t)r[rt] >> o->imm); TNEXT();
            T_SLLV: r[rd] = r[rt] << (r[rs] & 31u); TNEXT();
            T_SRLV: r[rd] = r[rt] >> (r[rs] & 31u); TNEXT();
            T_SRAV: r[rd] = (uint32_t)((int32_t)r[rt] >> (r[rs] & 31u)); TNEXT();
            T_MFHI: r[rd] = cpu->hi; TNEXT();
            T_MFLO: r[rd] = cpu->lo; TNEXT();
            T_MTHI: cpu->hi = r[rs]; TNEXT();
            T_MTLO: cpu->lo = r[rs]; TNEXT();
            T_MULT: {
                uint32_t a = r[rs];
                interp_mult(cpu, a, r[rt]);
                t_lats |= (uint64_t)mult_class(a ^ (uint32_t)((int32_t)a >> 31)) << (2u * t_nth++);
                TNEXT();
            }
            T_MULTU: {
                uint32_t a = r[rs];
                interp_multu(cpu, a, r[rt]);
                t_lats |= (uint64_t)mult_class(a) << (2u * t_nth++);
                TNEXT();
            }
            T_DIV: {
                interp_div(cpu, r[rs], r[rt]);
                TNEXT();
            }
            T_DIVU: {
                interp_divu(cpu, r[rs], r[rt]);
                TNEXT();
            }
            T_ADD:
                v = r[rs] + r[rt];
                if ((~(r[rs] ^ r[rt]) & (r[rs] ^ v)) >> 31)
                    goto t_exit;
                r[rd] = v;
                r[0] = 0;
                TNEXT();
            T_ADDU: r[rd] = r[rs] + r[rt]; TNEXT();
            T_SUB:
                v = r[rs] - r[rt];
                if (((r[rs] ^ r[rt]) & (r[rs] ^ v)) >> 31)
                    goto t_exit;
                r[rd] = v;
                r[0] = 0;
                TNEXT();
            T_SUBU: r[rd] = r[rs] - r[rt]; TNEXT();
            T_AND: r[rd] = r[rs] & r[rt]; TNEXT();
            T_OR: r[rd] = r[rs] | r[rt]; TNEXT();
            T_XOR: r[rd] = r[rs] ^ r[rt]; TNEXT();
            T_NOR: r[rd] = ~(r[rs] | r[rt]); TNEXT();
            T_SLT: r[rd] = (int32_t)r[rs] < (int32_t)r[rt]; TNEXT();
            T_SLTU: r[rd] = r[rs] < r[rt]; TNEXT();
            T_ADDI:
                if ((~(r[rs] ^ o->imm) & (r[rs] ^ addr)) >> 31)
                    goto t_exit;
                r[rt] = addr;
                r[0] = 0;
                TNEXT();
            T_ADDIU: r[rt] = addr; TNEXT();
            T_SLTI: r[rt] = (int32_t)r[rs] < (int32_t)o->imm; TNEXT();
            T_SLTIU: r[rt] = r[rs] < o->imm; TNEXT();
            T_ANDI: r[rt] = r[rs] & o->imm; TNEXT();
            T_ORI: r[rt] = r[rs] | o->imm; TNEXT();
            T_XORI: r[rt] = r[rs] ^ o->imm; TNEXT();
            T_LUI: r[rt] = o->imm << 16; TNEXT();
            T_LB:
            T_LBU:
                if (byte_direct < 0)
                    byte_direct = byte_loads_direct();
                if (__builtin_expect(!byte_direct || addr > 0xBFFFFFFFu || (addr & 0x1F800000u), 0))
                    goto t_exit;
                v = g_psx_ram[addr & 0x1FFFFFu];
                r[rt] = o->kind == OP_LB ? (uint32_t)(int32_t)(int8_t)v : v;
                r[0] = 0;
                TNEXT();
            T_LH:
            T_LHU:
                if (__builtin_expect(addr & 0x1F800001u, 0))
                    goto t_exit;
                v = psx_ram_le16(addr & 0x1FFFFEu);
                r[rt] = o->kind == OP_LH ? (uint32_t)(int32_t)(int16_t)v : v;
                r[0] = 0;
                TNEXT();
            T_LW:
                if (__builtin_expect(addr & 0x1F800003u, 0))
                    goto t_exit;
                r[rt] = psx_ram_le32(addr & 0x1FFFFCu);
                r[0] = 0;
                TNEXT();
            T_LWL:
            T_LWR: {
                uint32_t word_addr = addr & ~3u;
                if (__builtin_expect(word_addr & 0x1F800000u, 0))
                    goto t_exit;
                v = psx_ram_le32(word_addr & 0x1FFFFCu);
                r[rt] = o->kind == OP_LWL ? interp_lwl_merge(v, r[rt], addr) : interp_lwr_merge(v, r[rt], addr);
                r[0] = 0;
                TNEXT();
            }
            /* A store the bus takes (see BUS_TAKES_STORE) is made in place,
            ** the books unsettled; any other store leaves the stretch. One
            ** that changes the block, the code map or the block's marks ends
            ** the stretch after it: a store writes the page count and wipes
            ** the marks of its own page only, so only a store into the
            ** block's page can change those two. */
#define T_STORE(accessor_, bus_store_, align_, v_)                                                                     \
    do {                                                                                                               \
        uint32_t sa__ = addr;                                                                                          \
        if ((sa__ & (align_)) || !BUS_TAKES_STORE(accessor_, bus_store_, sa__))                                        \
            goto t_exit;                                                                                               \
        g_debug_last_store_pc = opc;                                                                                   \
        bus_store_(sa__, (v_));                                                                                        \
        if (g_dirty_ram_code_gen != s_code_gen_seen ||                                                                 \
            (((sa__ ^ b->pc) & 0x1FF000u) == 0 && (block_written(b) || !block_marked(b))))                             \
            goto t_exit_after;                                                                                         \
        TNEXT();                                                                                                       \
    } while (0)
            T_SB: T_STORE(write8, psx_write_byte, 0u, r[rt] & 0xFFu);
            T_SH: T_STORE(write16, psx_write_half, 1u, r[rt] & 0xFFFFu);
            T_SW: T_STORE(write32, psx_write_word, 3u, r[rt]);
#undef T_STORE
            T_BEQ: taken = r[rs] == r[rt]; target = o->imm; TNEXT();
            T_BNE: taken = r[rs] != r[rt]; target = o->imm; TNEXT();
            T_BLEZ: taken = (int32_t)r[rs] <= 0; target = o->imm; TNEXT();
            T_BGTZ: taken = (int32_t)r[rs] > 0; target = o->imm; TNEXT();
            T_BLTZ: taken = (int32_t)r[rs] < 0; target = o->imm; TNEXT();
            T_BGEZ: taken = (int32_t)r[rs] >= 0; target = o->imm; TNEXT();
            T_BLTZAL:
                taken = (int32_t)r[rs] < 0;
                target = o->imm;
                r[31] = opc + 8;
                TNEXT();
            T_BGEZAL:
                taken = (int32_t)r[rs] >= 0;
                target = o->imm;
                r[31] = opc + 8;
                TNEXT();
            T_J: taken = 1; target = o->imm; TNEXT();
            T_JR:
                if (r[rs] & 3u)
                    goto t_exit;
                taken = 1;
                target = r[rs];
                TNEXT();
#undef TNEXT
/* On to the stretch ts_ of block tb_ by a link (the PC and the books set). */
#define LINK_GO(tb_, ts_)                                                                                              \
    do {                                                                                                               \
        b = (tb_);                                                                                                     \
        end = b->end;                                                                                                  \
        o = b->ops;                                                                                                    \
        st = (ts_);                                                                                                    \
        s_stats.stretch_links++;                                                                                       \
        goto stretch_run;                                                                                              \
    } while (0)
/* The stretch ran whole: its charges at once, from its end for the
** multiplies' latencies seen. */
#define STRETCH_END_BOOKS(e_)                                                                                          \
    do {                                                                                                               \
        if ((e_)->loop) {                                                                                              \
            /* The books are the ones it started from: all but the batch are                                           \
            ** what it leaves. */                                                                                      \
            batch = (e_)->out.batch;                                                                                   \
            g_psx_cyc_batch_limit = (e_)->out.blim;                                                                    \
        } else {                                                                                                       \
            TAKE_BOOKS((e_)->out);                                                                                     \
            nz = (e_)->nz_out;                                                                                         \
        }                                                                                                              \
        if ((e_)->ready_set)                                                                                           \
            cpu->muldiv_ready_cycle = count0 + (e_)->ready;                                                            \
        count = count0 + (e_)->cycles;                                                                                 \
        insns = insns0 + st->len;                                                                                      \
    } while (0)
/* The books are now this end's: a stretch found straight after, before any
** op runs, may take them from it and the link the way it goes on. */
#define FROM_END(link_)                                                                                                \
    do {                                                                                                               \
        from_id = e->id;                                                                                               \
        from_insns = insns;                                                                                            \
        from_link = (link_);                                                                                           \
    } while (0)
            T_BRANCH_END: {
                /* The stretch closed with a branch and its delay slot: the
                ** block's end (mark_stretches). */
                if (lp.st) {
                    /* A loop going round (LOOP_ROUND): a round that ended
                    ** as the first did goes round again while it fits. */
                    if (t_lats == lp.lats && taken && target == b->pc && lp.rounds < lp.fit) {
                        lp.rounds++;
                        o = b->ops;
                        t_lats = 0;
                        t_nth = 0;
                        goto *o->timed;
                    }
                    LOOP_TAKE_UP();
                }
                StretchEnd *e = stretch_end(st, b, t_lats);
                STRETCH_END_BOOKS(e);
                /* On credit, with nothing called since the last transfer
                ** (a call out ends the credit), the transfer is taken here:
                ** a one-block loop goes round in place, or a target that
                ** passes the caller's checks and lies outside the kernel
                ** area has its block looked up straight away (the code map
                ** is as the last lookup saw it: only a call out changes
                ** it). */
                if (credit && (batch == 0 || count + batch < next)) {
                    const uint64_t landed = count + batch;
                    /* Credit is a chained run's, whose stretches end short
                    ** of the stop count (stretch_fits): the run is past its
                    ** start and short of its limit. */
                    const uint64_t stop_landed = pump_gap < limit_at - insns ? insns + pump_gap : limit_at;
                    if ((e->loop & END_ROUND_ON_CREDIT) && taken && target == b->pc &&
                        lands_in_place(st, landed, next, insns, stop_landed, cpu)) {
                        FROM_END(&e->link[1]);
                        CREDIT_TRANSFER(target);
                        s_stats.stretch_loops++;
                        o = b->ops;
                        LOOP_ROUND(e);
                        goto stretch_rerun;
                    }
                    /* The target is word-aligned (a jump register's was
                    ** checked before it). The link this way, where it still
                    ** holds, saves the lookup and the search for the
                    ** stretch: the block there is unwritten, marked and all
                    ** hits, as the lookup would find it, and was decoded at
                    ** that PC, so the PC lies outside the kernel area. Such a
                    ** link is made only straight after a transfer on credit
                    ** this way (FROM_END below), so its stretch was found for
                    ** the books landed here. The stretch there runs before
                    ** anyone could ask for this end's books (FROM_END): its
                    ** own end or exit comes first. */
                    const uint32_t next_pc = taken ? target : o[-1].pc + 4;
                    StretchLink *lk = &e->link[taken];
                    DecodedBlock *tb = link_block(lk, next_pc);
                    if (tb) {
                        Stretch *ts = link_stretch(lk, tb);
                        if (lands_in_place(ts, landed, next, insns, stop_landed, cpu)) {
                            CREDIT_TRANSFER(next_pc);
                            cur = next_pc;
                            LINK_GO(tb, ts);
                        }
                    } else if ((tb = link_block_unmarked(lk, next_pc)) != NULL) {
                        /* Its stretch marks the block's words as it starts,
                        ** as the lookup's would (marking_try). */
                        Stretch *ts = link_stretch(lk, tb);
                        if (lands_in_place(ts, landed, next, insns, stop_landed, cpu) &&
                            marking_run_start(tb, ts, insns)) {
                            CREDIT_TRANSFER(next_pc);
                            cur = next_pc;
                            each = 0;
                            LINK_GO(tb, ts);
                        }
                    }
                    if ((next_pc & 0x1FFFFFFFu) - 0x10000u < 0x1F0000u) {
                        FROM_END(lk);
                        CREDIT_TRANSFER(next_pc);
                        cur = next_pc;
                        goto block_lookup;
                    }
                }
                /* The pump may leave other books: no link from here. */
                FROM_END(NULL);
                cpu->pc = taken ? target : o[-1].pc + 4;
                *pc = o[-2].pc;
                t_end = e;
                goto transfer;
            }
            T_END: {
                /* The stretch ended before an op that does not run in one,
                ** or at its block's end with no branch. (A loop goes round
                ** only by its branch's end, and leaves its rounds only by
                ** that end or an exit.) */
                StretchEnd *e = stretch_end(st, b, t_lats);
                STRETCH_END_BOOKS(e);
                FROM_END(o == end ? &e->link[0] : NULL);
                if (o == end) {
                    /* The block ended with no branch (its op cap or its
                    ** page's end) and the next block follows: straight to
                    ** the stretch the link holds, where it still holds, as
                    ** after a transfer on credit but with the books in hand.
                    ** A traced run looks the block up, for the trace's
                    ** block end. */
                    const uint32_t next_pc = o[-1].pc + 4;
                    DecodedBlock *tb = LOOP_TRACED() ? NULL : link_block(from_link, next_pc);
                    if (tb) {
                        Stretch *ts = link_stretch(from_link, tb);
                        if (goes_round_in_place(ts, batch, g_psx_cyc_batch_limit, count, next, insns, stop_at,
                                                pump == NULL, cpu)) {
                            cur = next_pc;
                            LINK_GO(tb, ts);
                        }
                    }
                    goto block_end;
                }
                goto *k_handlers[o->kind];
            }
#undef FROM_END
#undef STRETCH_END_BOOKS
/* Leaving the stretch before the op at upto_: the charges of the ops before
** it, as if the stretch had run one op at a time. */
#define T_EXIT_BOOKS(upto_)                                                                                            \
    do {                                                                                                               \
        StretchBooks bk = st->in;                                                                                      \
        uint32_t cycles, ready = st->ready_in;                                                                         \
        uint32_t done = (uint32_t)(o - b->ops) - st->start;                                                            \
        int ready_set = stretch_books(b->ops + st->start, (upto_), &bk, t_lats, &cycles, &ready);                      \
        TAKE_BOOKS(bk);                                                                                                \
        nz = countdown_mask(ld);                                                                                       \
        if (ready_set)                                                                                                 \
            cpu->muldiv_ready_cycle = count0 + ready;                                                                  \
        count = count0 + cycles;                                                                                       \
        s_stats.stretch_exits++;                                                                                       \
        if (o > b->ops + st->start && o[-1].kind >= OP_BEQ) {                                                          \
            /* The delay slot: its branch counts with it. */                                                           \
            in_slot = 1;                                                                                               \
            insns = insns0 + done - 1;                                                                                 \
        } else {                                                                                                       \
            insns = insns0 + done;                                                                                     \
        }                                                                                                              \
    } while (0)
            t_exit:
                /* The op at o must run as usual (it would raise an exception,
                ** load off RAM or store elsewhere). */
                if (lp.st)
                    LOOP_TAKE_UP();
                T_EXIT_BOOKS(o);
                if (__builtin_expect(s_marking.st == st && s_marking.insns0 == insns0, 0)) {
                    /* A marking run: the op at o and those after it did not
                    ** run; they get their duties as they run. */
                    marking_run_leave(b, (uint32_t)(o - b->ops));
                    each = !block_marked(b);
                    if (each)
                        goto each_duties;
                }
                goto *k_handlers[o->kind];
            t_exit_after:
                /* The store at o ran and changed the block, the code map or
                ** the block's marks: its charge too, then on as after any
                ** call out. */
                if (lp.st)
                    LOOP_TAKE_UP();
                T_EXIT_BOOKS(o + 1);
                if (__builtin_expect(s_marking.st == st && s_marking.insns0 == insns0, 0)) {
                    /* A marking run: the look after the call sets the duties. */
                    marking_run_leave(b, (uint32_t)(o - b->ops) + 1u);
                }
                called_out = 1;
                goto attention;
#undef T_EXIT_BOOKS

        attention:
            if (calling) {
                /* A call's slot ran: it counts before the call settles, the
                ** call after, as the step counts them. */
                insns++;
                SETTLE_ALL();
                step_pc = o[-1].pc;
                step_transferred = interp_call_after_slot(cpu, step_pc, target, &step_after);
                goto step_done;
            }
            if (in_slot) {
                /* The delay slot ran: the branch's transfer. */
                insns += 2;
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
                /* What the call may have changed: the switches, the block's
                ** page or the code map, the executed-PC bits. */
                called_out = 0;
                cur = o->pc + 4;
                if (!fast_books_ok()) {
                    SETTLE();
                    *pc = cur;
                    LEAVE(interp_run_straight_reference(cpu, pc, start, limit, pump_gap));
                }
                if (block_written(b) || g_dirty_ram_code_gen != s_code_gen_seen)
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
            if ((o->flags & OPF_SLOT) && !block_written(b) && g_dirty_ram_code_gen == s_code_gen_seen) {
                in_slot = 1;
                o++;
                continue;
            }
            SETTLE_ALL();
            interp_finish_branch(cpu, opc, taken, target);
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
            if (credit && (batch == 0 || count + batch < next)) {
                TAKE_CREDIT();
            } else {
                SETTLE_ALL();
                if (!quiet(cpu, cur, &credit)) {
                    credit = 0;
                    cur = pump(cpu, cur);
                    goto pumped;
                }
                if (!settle)
                    credit = 0;
                /* The batch landed in the count and the pump was noted. */
                count = psx_cycle_count;
                batch = g_psx_cyc_batch;
                next = psx_next_service_cycle;
                s_stats.quiet_transfers++;
            }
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
                    s_stats.stretch_loops++;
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
                step_transferred = interp_finish_call(cpu, step_pc, target, &step_after);
                goto step_done;
            }
            if (in_slot) {
                /* The slot would raise an exception: the step's branch
                ** ending runs it. */
                SETTLE_ALL();
                interp_finish_branch(cpu, o[-1].pc, taken, target);
                g_dirty_ram_insns_run++;
                *pc = o[-1].pc;
                LEAVE(g_unsupported_seen ? PSX_STRAIGHT_REFUSED : PSX_STRAIGHT_TRANSFERRED);
            }
            /* The step itself: reference ops and would-be exceptions. */
            SETTLE_ALL();
            step_pc = opc;
            step_transferred = exec_one_fetched(cpu, opc, o->insn, &step_after);
        step_done:
            {
                g_dirty_ram_insns_run++;
                if (g_unsupported_seen) {
                    *pc = step_pc;
                    LEAVE(PSX_STRAIGHT_REFUSED);
                }
                if (step_transferred) {
                    *pc = step_pc;
                    LEAVE(PSX_STRAIGHT_TRANSFERRED);
                }
                cur = step_after;
                *pc = cur;
                if (g_dirty_ram_insns_run - s_last_dirty_irq_pump_insns >= pump_gap)
                    LEAVE(PSX_STRAIGHT_PUMP_DUE);
                if (interp_run_must_recheck(cur, start, limit))
                    LEAVE(PSX_STRAIGHT_RECHECK);
                /* The step may have run guest code of its own: take the
                ** reference's way if it left hooks, a delayed load or other
                ** switches, and find the block at cur again. */
                if (hooks_need_reference() || !fast_books_ok())
                    LEAVE(interp_run_straight_reference(cpu, pc, start, limit, pump_gap));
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
        cur = pump(cpu, target);
    } else if (why == PSX_STRAIGHT_PUMP_DUE) {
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

int interp_decoded_run_straight(CPUState *cpu, uint32_t *pc, uint64_t start, uint64_t limit, uint64_t pump_gap)
{
    return decoded_run(cpu, pc, start, limit, pump_gap, NULL, NULL, NULL);
}

int interp_decoded_run_chained(CPUState *cpu, uint32_t *pc, uint64_t start, uint64_t limit, uint64_t pump_gap,
                               InterpPumpFn pump, InterpQuietPumpFn quiet, InterpQuietSettleFn settle)
{
    return decoded_run(cpu, pc, start, limit, pump_gap, pump, quiet, settle);
}
