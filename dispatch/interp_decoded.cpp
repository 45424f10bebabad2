/* interp_decoded.cpp: pre-decoded blocks for the guest interpreter.
** Owns: the block store (a fixed table, direct-mapped by PC), decoding,
** block validity and the loop that runs decoded blocks under the contract
** of interp_run_straight.
** Leaves to the fetch-and-decode step (interpreter.cpp): every instruction
** whose result is not the plain computation (widescreen and precision hooks,
** exceptions, calls, system calls, coprocessors, the kernel-area load delay).
** Such an instruction runs as a reference op: the step itself on the word.
**
** Why the result is the same as the reference loop's:
**   - a block runs only while its page's write count equals the count it was
**     decoded at, and the count is checked after every instruction, so a
**     store, DMA or device write into the page is seen at the next
**     instruction, as the reference sees it when it fetches;
**   - each decoded op does the step's duties in the step's order (executed
**     PC, fetch timing, charge, operation) with the same helpers;
**   - an op that would raise an exception (overflow, misaligned address or
**     jump target) runs as a reference op before doing anything;
**   - with hooks active, in the kernel area or with a delayed load armed the
**     rest of the run goes to the reference loop, whose stop rules are the
**     same as the ones here.
*/
#include "dispatch/interp_decoded.h"
#include "dispatch/interp_decoded_duties.h"
#include "dispatch/interpreter_internal.h"
#include "dispatch/dirty_ram.h"
#include "enhance/ws_interp_sites.h"

#include <stdlib.h>
#include <string.h>

uint32_t g_interp_code_page_gen[512];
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
};

typedef struct DecodedOp {
    uint32_t pc;
    uint32_t insn;
    uint32_t imm; /* sign- or zero-extended immediate, shift amount or jump target */
    uint8_t kind;
    uint8_t rs, rt, rd;
    uint8_t flags; /* OPF_* */
} DecodedOp;

#define OPF_SLOT 1u /* a branch whose delay slot is the next op, in the same page */

typedef struct DecodedBlock {
    uint32_t pc;
    uint32_t page_gen; /* g_interp_code_page_gen of the page when decoded */
    uint32_t epoch;    /* s_epoch when decoded; older blocks are dropped */
    uint32_t page;     /* its RAM page */
    uint32_t count;
    const struct DecodedOp *end; /* ops + count */
    DecodedOp ops[INTERP_DECODED_MAX_OPS + 1]; /* + the last branch's delay slot */
} DecodedBlock;

/* Has the block's page been written since it was decoded? */
static inline int block_written(const DecodedBlock *b)
{
    return g_interp_code_page_gen[b->page] != b->page_gen;
}

static DecodedBlock s_blocks[INTERP_DECODED_SLOTS];
static uint32_t s_epoch = 1;
static uint32_t s_code_gen_seen;
static InterpDecodedStats s_stats;
int g_interp_reference_mode = -1;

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

void interp_decoded_drop_all(void)
{
    /* Every block carries the epoch it was built in: moving the epoch on
    ** drops them all at once. A wrap clears the table so no old block can
    ** match again. */
    if (++s_epoch == 0) {
        memset(s_blocks, 0, sizeof s_blocks);
        s_epoch = 1;
    }
    s_stats.drops++;
    s_stats.live_blocks = 0;
    s_code_gen_seen = g_dirty_ram_code_gen;
}

void interp_decoded_stats(InterpDecodedStats *out)
{
    *out = s_stats;
    out->budget_bytes = (uint32_t)sizeof s_blocks;
}

void interp_decoded_reset(void)
{
    memset(&s_stats, 0, sizeof s_stats);
    memset(s_blocks, 0, sizeof s_blocks);
    memset(g_interp_decoded_words, 0, sizeof g_interp_decoded_words);
    s_epoch = 1;
    s_code_gen_seen = g_dirty_ram_code_gen;
}

static inline int is_control_transfer(uint32_t insn)
{
    uint32_t op = insn >> 26;
    if (op >= 1 && op <= 7)
        return 1;
    return op == 0 && ((insn & 63u) == 0x08 || (insn & 63u) == 0x09);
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
        else if (op == 0x02)
            o->imm = ((pc + 4) & 0xF0000000u) | ((insn & 0x03FFFFFFu) << 2);
    }
    if (o->kind >= OP_BEQ && o->kind <= OP_BGEZAL)
        o->imm = pc + 4 + (o->imm << 2);
}

/* The block at pc, decoded now if the slot holds no valid one. */
static DecodedBlock *lookup(uint32_t pc)
{
    DecodedBlock *b = &s_blocks[(pc >> 2) & (INTERP_DECODED_SLOTS - 1u)];
    uint32_t page = (pc & 0x1FFFFFu) >> 12;
    if (__builtin_expect(b->pc == pc && b->epoch == s_epoch && b->page_gen == g_interp_code_page_gen[page], 1))
        return b;
    if (b->epoch == s_epoch && b->count) {
        if (b->pc == pc)
            s_stats.stale_redecodes++;
        else
            s_stats.evictions++;
    } else {
        s_stats.live_blocks++;
    }
    s_stats.blocks_decoded++;
    b->pc = pc;
    b->epoch = s_epoch;
    b->page_gen = g_interp_code_page_gen[page];
    b->page = page;
    uint32_t n = 0, at = pc;
    while (n < INTERP_DECODED_MAX_OPS) {
        uint32_t insn = interp_fetch_word(at & 0x1FFFFFFFu);
        decode(&b->ops[n++], at, insn);
        if (is_control_transfer(insn)) {
            /* The delay slot goes with its branch when it is in this page
            ** and an op that runs without the step. */
            DecodedOp *branch = &b->ops[n - 1];
            if (branch->kind >= OP_BEQ && ((at + 4) & 0xFFFu) != 0) {
                uint32_t slot = interp_fetch_word((at + 4) & 0x1FFFFFFFu);
                decode(&b->ops[n], at + 4, slot);
                if (b->ops[n].kind != OP_REF && b->ops[n].kind < OP_BEQ && !is_control_transfer(slot)) {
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
    /* From now on a store into any of these words makes the page stale. */
    for (uint32_t i = 0; i < n; i++) {
        uint32_t w = (b->ops[i].pc & 0x1FFFFFu) >> 2;
        g_interp_decoded_words[w >> 5] |= 1u << (w & 31u);
    }
    return b;
}

#define BIT(r) (1u << (r))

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

/* Runs a non-transferring op with the step's duties, in the step's order.
** Returns 1 when done; 0 when the op would raise an exception or is not one
** of these: then nothing has been done yet and the step must run it. */
static inline __attribute__((always_inline)) int run_plain(CPUState *cpu, const DecodedOp *o)
{
    /* Operands are read where each op needs them: the duties before the
    ** operation never touch a general register. */
    uint32_t *r = cpu->gpr;
    const uint32_t pc = o->pc;
    const uint32_t rs = o->rs, rt = o->rt, rd = o->rd;
#define A (r[rs])
#define B (r[rt])
#define ADDR (r[rs] + o->imm)
    uint32_t v;

#define DUTIES()                                                                                                       \
    do {                                                                                                               \
        mark_ram_word(pc);                                                                                             \
        interp_fetch_timing(cpu, pc);                                                                                  \
    } while (0)

    switch (o->kind) {
    case OP_SLL: DUTIES(); interp_charge3(cpu, rt, rd, 0); r[rd] = B << o->imm; break;
    case OP_SRL: DUTIES(); interp_charge3(cpu, rt, rd, 0); r[rd] = B >> o->imm; break;
    case OP_SRA: DUTIES(); interp_charge3(cpu, rt, rd, 0); r[rd] = (uint32_t)((int32_t)B >> o->imm); break;
    case OP_SLLV: DUTIES(); interp_charge3(cpu, rs, rt, rd); r[rd] = B << (A & 31u); break;
    case OP_SRLV: DUTIES(); interp_charge3(cpu, rs, rt, rd); r[rd] = B >> (A & 31u); break;
    case OP_SRAV: DUTIES(); interp_charge3(cpu, rs, rt, rd); r[rd] = (uint32_t)((int32_t)B >> (A & 31u)); break;
    case OP_MFHI: DUTIES(); interp_charge3(cpu, rd, 0, 0); psx_muldiv_stall(cpu); r[rd] = cpu->hi; break;
    case OP_MTHI: DUTIES(); interp_charge3(cpu, rs, 0, 0); cpu->hi = A; return 1;
    case OP_MFLO: DUTIES(); interp_charge3(cpu, rd, 0, 0); psx_muldiv_stall(cpu); r[rd] = cpu->lo; break;
    case OP_MTLO: DUTIES(); interp_charge3(cpu, rs, 0, 0); cpu->lo = A; return 1;
    case OP_MULT: {
        DUTIES();
        interp_charge3(cpu, rs, rt, 0);
        uint64_t p = (uint64_t)((int64_t)(int32_t)A * (int64_t)(int32_t)B);
        cpu->hi = (uint32_t)(p >> 32);
        cpu->lo = (uint32_t)p;
        psx_muldiv_set(cpu, psx_mult_latency_s(A));
        return 1;
    }
    case OP_MULTU: {
        DUTIES();
        interp_charge3(cpu, rs, rt, 0);
        uint64_t p = (uint64_t)A * B;
        cpu->hi = (uint32_t)(p >> 32);
        cpu->lo = (uint32_t)p;
        psx_muldiv_set(cpu, psx_mult_latency_u(A));
        return 1;
    }
    case OP_DIV:
        DUTIES();
        interp_charge3(cpu, rs, rt, 0);
        if (B == 0) {
            cpu->lo = ((int32_t)A < 0) ? 1u : 0xFFFFFFFFu;
            cpu->hi = A;
        } else if (A == 0x80000000u && B == 0xFFFFFFFFu) {
            cpu->lo = 0x80000000u;
            cpu->hi = 0;
        } else {
            cpu->lo = (uint32_t)((int32_t)A / (int32_t)B);
            cpu->hi = (uint32_t)((int32_t)A % (int32_t)B);
        }
        psx_muldiv_set(cpu, 37);
        return 1;
    case OP_DIVU:
        DUTIES();
        interp_charge3(cpu, rs, rt, 0);
        if (B == 0) {
            cpu->lo = 0xFFFFFFFFu;
            cpu->hi = A;
        } else {
            cpu->lo = A / B;
            cpu->hi = A % B;
        }
        psx_muldiv_set(cpu, 37);
        return 1;
    case OP_ADD:
        v = A + B;
        if ((~(A ^ B) & (A ^ v)) >> 31)
            return 0;
        DUTIES(); interp_charge3(cpu, rs, rt, rd); r[rd] = v; break;
    case OP_ADDU: DUTIES(); interp_charge3(cpu, rs, rt, rd); r[rd] = A + B; break;
    case OP_SUB:
        v = A - B;
        if (((A ^ B) & (A ^ v)) >> 31)
            return 0;
        DUTIES(); interp_charge3(cpu, rs, rt, rd); r[rd] = v; break;
    case OP_SUBU: DUTIES(); interp_charge3(cpu, rs, rt, rd); r[rd] = A - B; break;
    case OP_AND: DUTIES(); interp_charge3(cpu, rs, rt, rd); r[rd] = A & B; break;
    case OP_OR: DUTIES(); interp_charge3(cpu, rs, rt, rd); r[rd] = A | B; break;
    case OP_XOR: DUTIES(); interp_charge3(cpu, rs, rt, rd); r[rd] = A ^ B; break;
    case OP_NOR: DUTIES(); interp_charge3(cpu, rs, rt, rd); r[rd] = ~(A | B); break;
    case OP_SLT: DUTIES(); interp_charge3(cpu, rs, rt, rd); r[rd] = (int32_t)A < (int32_t)B; break;
    case OP_SLTU: DUTIES(); interp_charge3(cpu, rs, rt, rd); r[rd] = A < B; break;
    case OP_ADDI:
        v = A + o->imm;
        if ((~(A ^ o->imm) & (A ^ v)) >> 31)
            return 0;
        DUTIES(); interp_charge3(cpu, rs, rt, 0); r[rt] = v; break;
    case OP_ADDIU: DUTIES(); interp_charge3(cpu, rs, rt, 0); r[rt] = A + o->imm; break;
    case OP_SLTI: DUTIES(); interp_charge3(cpu, rs, rt, 0); r[rt] = (int32_t)A < (int32_t)o->imm; break;
    case OP_SLTIU: DUTIES(); interp_charge3(cpu, rs, rt, 0); r[rt] = A < o->imm; break;
    case OP_ANDI: DUTIES(); interp_charge3(cpu, rs, rt, 0); r[rt] = A & o->imm; break;
    case OP_ORI: DUTIES(); interp_charge3(cpu, rs, rt, 0); r[rt] = A | o->imm; break;
    case OP_XORI: DUTIES(); interp_charge3(cpu, rs, rt, 0); r[rt] = A ^ o->imm; break;
    case OP_LUI: DUTIES(); interp_charge3(cpu, rt, 0, 0); r[rt] = o->imm << 16; break;
    case OP_LB: DUTIES(); r[rt] = (uint32_t)(int32_t)(int8_t)psx_cyc_load_byte(cpu, ADDR, rt, BIT(rs)); break;
    case OP_LBU: DUTIES(); r[rt] = psx_cyc_load_byte(cpu, ADDR, rt, BIT(rs)) & 0xFFu; break;
    case OP_LH:
        if (ADDR & 1u)
            return 0;
        DUTIES();
        r[rt] = (uint32_t)(int32_t)(int16_t)(psx_cyc_load_half(cpu, ADDR, rt, BIT(rs)) & 0xFFFFu);
        break;
    case OP_LHU:
        if (ADDR & 1u)
            return 0;
        DUTIES();
        r[rt] = psx_cyc_load_half(cpu, ADDR, rt, BIT(rs)) & 0xFFFFu;
        break;
    case OP_LW:
        if (ADDR & 3u)
            return 0;
        DUTIES();
        r[rt] = psx_cyc_load_word(cpu, ADDR, rt, BIT(rs));
        break;
    case OP_LWL: DUTIES(); r[rt] = psx_lwl(cpu, ADDR, r[rt], rt, BIT(rs)); break;
    case OP_LWR: DUTIES(); r[rt] = psx_lwr(cpu, ADDR, r[rt], rt, BIT(rs)); break;
    case OP_SB:
        DUTIES();
        interp_charge3(cpu, rs, rt, 0);
        g_debug_last_store_pc = pc;
        cpu->write8(ADDR, r[rt] & 0xFFu);
        return 1;
    case OP_SH:
        if (ADDR & 1u)
            return 0;
        DUTIES();
        interp_charge3(cpu, rs, rt, 0);
        g_debug_last_store_pc = pc;
        cpu->write16(ADDR, r[rt] & 0xFFFFu);
        return 1;
    case OP_SW:
        if (ADDR & 3u)
            return 0;
        DUTIES();
        interp_charge3(cpu, rs, rt, 0);
        g_debug_last_store_pc = pc;
        cpu->write32(ADDR, r[rt]);
        return 1;
    case OP_SWL:
        DUTIES();
        interp_charge3(cpu, rs, rt, 0);
        g_debug_last_store_pc = pc;
        psx_swl(cpu, ADDR, r[rt]);
        return 1;
    case OP_SWR:
        DUTIES();
        interp_charge3(cpu, rs, rt, 0);
        g_debug_last_store_pc = pc;
        psx_swr(cpu, ADDR, r[rt]);
        return 1;
    default:
        return 0;
    }
    r[0] = 0;
    return 1;
#undef A
#undef B
#undef ADDR
}

/* The branch at o after its charge: the delay slot, then the transfer PC.
** A slot decoded in the same page, unwritten since, runs here as the step
** would run it (its own duties, counted as a delay slot is); any other slot
** goes through the step's branch ending. */
static inline __attribute__((always_inline)) int finish_branch(CPUState *cpu, const DecodedOp *o, int taken,
                                                               uint32_t target, const DecodedBlock *b)
{
    if ((o->flags & OPF_SLOT) && !block_written(b) && run_plain(cpu, o + 1)) {
        g_dirty_ram_insns_run++;
        cpu->pc = taken ? target : o->pc + 8;
        return 1;
    }
    return interp_finish_branch(cpu, o->pc, taken, target);
}

/* Runs a branch or jump op; 1 ends the straight-line run at cpu->pc. */
static inline __attribute__((always_inline)) int run_branch(CPUState *cpu, const DecodedOp *o,
                                                            const DecodedBlock *blk)
{
    uint32_t *r = cpu->gpr;
    const uint32_t pc = o->pc;
    const uint32_t rs = o->rs, rt = o->rt;
    const uint32_t a = r[rs];
    if (o->kind == OP_JR && (a & 3u)) {
        uint32_t next;
        return exec_one_fetched(cpu, pc, o->insn, &next); /* the address error */
    }
    DUTIES();
    switch (o->kind) {
    case OP_BEQ: interp_charge3(cpu, rs, rt, 0); return finish_branch(cpu, o, a == r[rt], o->imm, blk);
    case OP_BNE: interp_charge3(cpu, rs, rt, 0); return finish_branch(cpu, o, a != r[rt], o->imm, blk);
    case OP_BLEZ: interp_charge3(cpu, rs, 0, 0); return finish_branch(cpu, o, (int32_t)a <= 0, o->imm, blk);
    case OP_BGTZ: interp_charge3(cpu, rs, 0, 0); return finish_branch(cpu, o, (int32_t)a > 0, o->imm, blk);
    case OP_BLTZ: interp_charge3(cpu, rs, 0, 0); return finish_branch(cpu, o, (int32_t)a < 0, o->imm, blk);
    case OP_BGEZ: interp_charge3(cpu, rs, 0, 0); return finish_branch(cpu, o, (int32_t)a >= 0, o->imm, blk);
    case OP_BLTZAL:
        interp_charge3(cpu, rs, 31, 0);
        r[31] = pc + 8;
        return finish_branch(cpu, o, (int32_t)a < 0, o->imm, blk);
    case OP_BGEZAL:
        interp_charge3(cpu, rs, 31, 0);
        r[31] = pc + 8;
        return finish_branch(cpu, o, (int32_t)a >= 0, o->imm, blk);
    case OP_J: interp_charge3(cpu, 0, 0, 0); return finish_branch(cpu, o, 1, o->imm, blk);
    default: /* OP_JR */ interp_charge3(cpu, rs, o->rd, 0); return finish_branch(cpu, o, 1, a, blk);
    }
#undef DUTIES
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

/* The instruction count at which the run may stop for the pump or the
** limit; the reference's own tests are made there, in its order. A count
** behind its marks (counters set by hand) makes every instruction a check. */
static inline uint64_t stop_count(uint64_t start, uint64_t limit, uint64_t pump_gap)
{
    uint64_t now = g_dirty_ram_insns_run, last = s_last_dirty_irq_pump_insns;
    if (last > now || start > now)
        return 0;
    uint64_t pump_at = saturating_add(last, pump_gap), limit_at = saturating_add(start, limit);
    return pump_at < limit_at ? pump_at : limit_at;
}

int interp_decoded_run_straight(CPUState *cpu, uint32_t *pc, uint64_t start, uint64_t limit, uint64_t pump_gap)
{
    if (hooks_need_reference())
        return interp_run_straight_reference(cpu, pc, start, limit, pump_gap);
    uint32_t cur = *pc;
    g_unsupported_seen = 0;
    uint64_t stop_at = stop_count(start, limit, pump_gap);
    for (;;) {
        /* The kernel area keeps its load delay, and RAM mirrors leave no
        ** executed-PC evidence: both run on the reference step. */
        if (__builtin_expect((cur & 0x1FFFFFFFu) - 0x10000u >= 0x1F0000u, 0)) {
            *pc = cur;
            return interp_run_straight_reference(cpu, pc, start, limit, pump_gap);
        }
        if (__builtin_expect(g_dirty_ram_code_gen != s_code_gen_seen, 0))
            interp_decoded_drop_all();
        const DecodedBlock *b = lookup(cur);
        const DecodedOp *o = b->ops;
        for (;;) {
            if (__builtin_expect(o->kind >= OP_BEQ, 0)) {
                run_branch(cpu, o, b);
                g_dirty_ram_insns_run++;
                *pc = o->pc;
                return g_unsupported_seen ? PSX_STRAIGHT_REFUSED : PSX_STRAIGHT_TRANSFERRED;
            }
            if (__builtin_expect(!run_plain(cpu, o), 0)) {
                /* The step itself: reference ops and would-be exceptions. */
                uint32_t next;
                int transferred = exec_one_fetched(cpu, o->pc, o->insn, &next);
                g_dirty_ram_insns_run++;
                if (g_unsupported_seen) {
                    *pc = o->pc;
                    return PSX_STRAIGHT_REFUSED;
                }
                if (transferred) {
                    *pc = o->pc;
                    return PSX_STRAIGHT_TRANSFERRED;
                }
                cur = next;
                *pc = cur;
                if (g_dirty_ram_insns_run - s_last_dirty_irq_pump_insns >= pump_gap)
                    return PSX_STRAIGHT_PUMP_DUE;
                if (cur == 0 || (cur & 3u) || (cur & 0x1FFFFFFFu) >= 0x200000u ||
                    g_dirty_ram_insns_run - start >= limit)
                    return PSX_STRAIGHT_RECHECK;
                /* The step may have run guest code of its own: take the
                ** reference's way if it left hooks or a delayed load, and
                ** find the block at cur again. */
                if (hooks_need_reference())
                    return interp_run_straight_reference(cpu, pc, start, limit, pump_gap);
                stop_at = stop_count(start, limit, pump_gap);
                break;
            }
            cur = o->pc + 4;
            if (__builtin_expect(++g_dirty_ram_insns_run >= stop_at, 0)) {
                *pc = cur;
                if (g_dirty_ram_insns_run - s_last_dirty_irq_pump_insns >= pump_gap)
                    return PSX_STRAIGHT_PUMP_DUE;
                if (g_dirty_ram_insns_run - start >= limit)
                    return PSX_STRAIGHT_RECHECK;
                stop_at = stop_count(start, limit, pump_gap);
            }
            /* The page was written or the block ends: find the block at cur. */
            if (__builtin_expect(block_written(b) || ++o == b->end, 0)) {
                if ((cur & 0x1FFFFFFFu) >= 0x200000u) {
                    *pc = cur;
                    return PSX_STRAIGHT_RECHECK;
                }
                break;
            }
        }
        interp_block_end(cpu, cur);
    }
}
