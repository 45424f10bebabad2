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
#include "core/ram_store_fast.h"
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

#include "dispatch/interp_run_books.h"
#include "dispatch/interp_run_transfers.h"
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
    /* The limit a stretch gone on to by a link on credit must end short of,
    ** where the pump's gap is longer than any stretch (links_in_place);
    ** else 0: no link lands, the lookup's stretch looks at the stop count. */
    const uint64_t link_limit = pump_gap > UINT8_MAX ? limit_at : 0u;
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
    /* A timed stretch under way: its books, and the multiply latencies
    ** seen. Its ops move neither count nor insns: both stay at its start
    ** until its end or exit moves them on. */
    Stretch *st = NULL;
    uint64_t t_lats = 0;
    /* What the stretch that made the transfer left, if one did. */
    const StretchEnd *t_end = NULL;
    /* The end whose books the loop's are, not yet given (GIVE_BOOKS). */
    const StretchEnd *books_of = NULL;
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

/* Does the stretch st fit (stretch_fits)? Where only the stop count stands
** in its way, one a link on credit left behind (CREDIT_LINK_TRANSFER) is
** worked out again, as the stop's look would, before the stretch is given
** up on (a count of 0 lets none fit). */
#define STRETCH_FITS()                                                                                                 \
    (stretch_fits(st, count, next, insns, stop_at, pump == NULL) ||                                                    \
     (stretch_fits_count(st, count, next) && (stop_at = stop_count(insns, start, limit_at, pump_gap)) != 0 &&          \
      stretch_fits(st, count, next, insns, stop_at, pump == NULL)))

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
            int marking; /* the stretch being left is a marking run */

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
                    from_link->answer = LINK_LOOKS;
                }
                if (!STRETCH_FITS())
                    goto *k_handlers[o->kind];
                goto stretch_run;
            fetching_try:
                st = stretch_for(b, (uint32_t)(o - b->ops), ld, stall, pend, batch, cpu, count,
                                 insns == from_insns ? from_id : 0, fetch_pattern(b, (uint32_t)(o - b->ops), o->tlen));
                if (!st)
                    goto each_duties;
                if (insns == from_insns && from_link && o == b->ops && st->fetch) {
                    /* As at L_TRY; the link holds while its block's fetches
                    ** miss as they do now, which no key can keep (its fills
                    ** move the tags): it stands in this world, and answers
                    ** from the tags the stretch keeps (link_block). */
                    from_link->b = b;
                    from_link->st_at = (uint16_t)((const char *)st - (const char *)b);
                    from_link->stamp = g_interp_link_stamp;
                    from_link->watch = g_interp_page_watch[b->page];
                    from_link->key = LINK_WORLD_KEY(g_interp_link_world);
                    from_link->answer = LINK_FETCHES;
                }
                if (!STRETCH_FITS())
                    goto each_duties;
                goto stretch_run;
            marking_try:
                st = stretch_for(b, (uint32_t)(o - b->ops), ld, stall, pend, batch, cpu, count,
                                 insns == from_insns ? from_id : 0, 0);
                if (!st || !STRETCH_FITS() ||
                    !interp_marking_run_start(b, st, insns))
                    goto each_duties;
                /* The block is all marked now and all hits: no duty is left
                ** for the ops after the stretch either, unless it leaves
                ** early and gives some marks back. */
                each = 0;
            stretch_run:
                lp.st = NULL;
            stretch_rerun:
                g_interp_decoded_stats.stretches_run++;
            stretch_linked: /* counted by the link (LINK_ON_CREDIT) */
                if (__builtin_expect(st->fetch != 0, 0))
                    g_interp_decoded_stats.stretches_fetching++;
            stretch_started:
                t_lats = 0;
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
#undef STRETCH_FITS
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

