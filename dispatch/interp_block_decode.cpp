/* interp_block_decode.cpp: decoding guest RAM code into a block of the
** interpreter's decoded-block store.
** Owns: what each word decodes to (its kind, fields, role mask and the
** flags that say it may go to the step), where a block ends, the plan the
** dirty-RAM loop reads from it, and where timed stretches may start.
** Leaves to others: the store itself (interp_block_store.cpp), running the
** ops (interp_decoded.cpp), working out stretches (interp_stretch.cpp).
** A block runs from its PC to its first control transfer (with the delay
** slot when that is in the same page and runs without the step), to its
** 32nd op or to its page's end, whichever comes first.
*/
#include "dispatch/interp_decoded_internal.h"
#include "dispatch/interpreter_internal.h"
#include "dispatch/dirty_run_plan.h"
#include "dispatch/interp_calls.h"
#include "dispatch/interp_ws_hooks.h"

#include <string.h>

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
** exception on some operands. would_raise (interp_decoded.cpp) looks at
** exactly these. */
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

/* The op for one word; REF for anything the step must do itself, such as
** an instruction a widescreen site names (the step asks its questions). */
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
    if (interp_ws_site_named(pc, insn))
        o->kind = OP_REF;
    if (o->kind == OP_JAL && interp_call_target_plain(o->imm))
        o->flags |= OPF_CALL_PLAIN;
    o->touch = role_mask(o) & ~1u;
    if (kind_may_raise(o->kind))
        o->flags |= OPF_MAY_RAISE;
}

/* Ops whose charge depends on the books alone (a read of HI/LO also on
** the multiplies' latencies, which a stretch's ends are kept by): not the
** step, and of the stores only those the bus takes whole (a store into RAM
** reads no books; any other leaves the stretch). A load or a trapping add
** into R0 runs as usual, so that no handler in a stretch need put R0 back
** (compiled code never makes one). */
static int timed_op(const DecodedOp *o)
{
    switch (o->kind) {
    case OP_REF: case OP_SWL: case OP_SWR:
        return 0;
    case OP_LB: case OP_LBU: case OP_LH: case OP_LHU: case OP_LW: case OP_LWL: case OP_LWR: case OP_ADDI:
        return o->rt != 0;
    case OP_ADD: case OP_SUB:
        return o->rd != 0;
    default:
        return 1;
    }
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

/* The slot form (interp_slot_forms) of a closing branch of this kind. */
static uint32_t slot_form_of(uint32_t kind)
{
    switch (kind) {
    case OP_BEQ: return SLOT_FORM_EQ;
    case OP_BNE: return SLOT_FORM_NE;
    case OP_J: return SLOT_FORM_J;
    case OP_JAL: return SLOT_FORM_JAL;
    case OP_JR: return SLOT_FORM_JR;
    default: return SLOT_FORM_S;
    }
}

/* Each op's pkind and where timed stretches may start. A branch joins a
** stretch only with its delay slot; a stretch never starts at a slot. */
static void mark_stretches(DecodedBlock *b)
{
    uint32_t n = b->count;
    for (uint32_t i = 0; i < n; i++) {
        DecodedOp *o = &b->ops[i];
        int timed = timed_op(o);
        if (o->kind >= OP_BEQ)
            timed = (o->kind != OP_JAL || (o->flags & OPF_CALL_PLAIN)) && (o->flags & OPF_SLOT) && i + 1 < n &&
                    timed_op(&b->ops[i + 1]);
        o->pkind = timed ? o->kind : (uint8_t)OP_END;
        if (timed && writes_only_r0(o))
            o->pkind = OP_TNOP;
    }
    for (uint32_t i = 0; i < n; i++) {
        int after_branch = i > 0 && b->ops[i - 1].kind >= OP_BEQ;
        int after_end = i == 0 || b->ops[i - 1].pkind == OP_END;
        DecodedOp *o = &b->ops[i];
        o->dkind = o->kind;
        o->tlen = 0;
        if (o->pkind != OP_END && after_end && !after_branch) {
            o->dkind = OP_TRY;
            while (i + o->tlen < n && b->ops[i + o->tlen].pkind != OP_END)
                o->tlen++;
        }
    }
    DecodedOp *sentinel = &b->ops[n];
    memset(sentinel, 0, sizeof *sentinel);
    sentinel->kind = sentinel->pkind = sentinel->dkind = OP_END;
    for (uint32_t i = 0; i <= n; i++)
        b->ops[i].timed = g_interp_timed_handlers[b->ops[i].pkind];
    /* A stretch that reaches the block's end closes with the block's branch
    ** and its slot wherever that branch runs in a stretch: its end takes the
    ** branch's way. */
    /* Pairs stop short of the ops a closing branch's forms take. */
    uint32_t pairs_end = n;
    if (n >= 2 && b->ops[n - 2].kind >= OP_BEQ && b->ops[n - 2].pkind != OP_END) {
        sentinel->timed = g_interp_timed_handlers[OP_TBRANCH_END];
        /* A plain operation in the slot: the branch and its slot at once
        ** where the branch has such a form, else the slot on to the end;
        ** and the op before a BEQ or BNE with them where it has that form
        ** too (the branch is never where a stretch starts, as it runs in
        ** one). */
        DecodedOp *branch = &b->ops[n - 2], *slot = &b->ops[n - 1];
        const uint32_t form = slot_form_of(branch->kind);
        const void *h = g_interp_slot_forms[form][slot->pkind];
        const void *before = NULL;
        if (h && n >= 3 && b->ops[n - 3].pkind != OP_END && (form == SLOT_FORM_EQ || form == SLOT_FORM_NE))
            before = g_interp_branch_triples[form == SLOT_FORM_NE][b->ops[n - 3].pkind][slot->pkind];
        if (before) {
            b->ops[n - 3].timed = before;
            pairs_end = n - 3;
        } else if (h && form == SLOT_FORM_S) {
            slot->timed = h;
            pairs_end = n - 2;
        } else if (h) {
            branch->timed = h;
            pairs_end = n - 2;
        }
    }
    /* Two ops in a row of a stretch, neither a branch or its slot, run by
    ** one handler where they have one, from the first on. The second is
    ** never where a stretch starts, as the first runs in one. */
    for (uint32_t i = 0; i + 1 < pairs_end; i++) {
        const DecodedOp *first = &b->ops[i], *second = &b->ops[i + 1];
        if (first->pkind == OP_END || second->pkind == OP_END || first->kind >= OP_BEQ || second->kind >= OP_BEQ)
            continue;
        const void *h = g_interp_pair_handlers[first->pkind][second->pkind];
        if (h) {
            b->ops[i].timed = h;
            i++;
        }
    }
    for (uint32_t i = 0; i < INTERP_STRETCHES; i++)
        b->stretches[i].start = STRETCH_NONE;
    b->stretch_victim = 0;
    b->exit.st = NULL;
}

/* Decodes the block at pc into its slot b. */
__attribute__((noinline)) DecodedBlock *interp_block_decode(DecodedBlock *b, uint32_t pc)
{
    uint32_t page = (pc & 0x1FFFFFu) >> 12;
    if (b->epoch == g_interp_block_epoch && b->count) {
        if (b->pc == pc)
            g_interp_decoded_stats.stale_redecodes++;
        else
            g_interp_decoded_stats.evictions++;
    } else {
        g_interp_decoded_stats.live_blocks++;
    }
    g_interp_decoded_stats.blocks_decoded++;
    interp_links_void();
    b->pc = pc;
    b->epoch = g_interp_block_epoch;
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
    b->decoded_at_insns = g_dirty_ram_insns_run;
    b->call_code_gen = b->call_page_gen = 0;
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
        g_dirty_ram_store_duty[w >> 10] |= STORE_DUTY_DECODED;
        uint32_t k = (w >> 5) != w0;
        b->mark_word[k] = w >> 5;
        b->mark_mask[k] |= 1u << (w & 31u);
    }
    return b;
}
