/* interpreter.cpp: the MIPS I instruction step of the guest interpreter.
** Owns: decoding and executing one R3000A instruction on the shared CPUState,
** its cycle charge, the executed-PC bitmaps, branch delay slots and the
** exceptions the step raises itself (address error, overflow).
** The load-delay slot of kernel code sits at the end of this file.
** Leaves to others: the settling of interpreted calls (interp_calls.cpp), the loop that feeds
** instructions and polls interrupts (dirty_ram_dispatch.cpp).
**
** Map of one step (exec_one_fetched_inner):
**   1. executed-PC bitmaps   2. decode   3. instruction fetch timing
**   4. charge (loads charge through their helpers)   5. execute
** Result 0: continue at *next. Result 1: cpu->pc says where execution goes
** (branches, jumps, exceptions, a SYSCALL that took over) or the instruction
** was refused (g_unsupported_seen).
**
** Exceptions raised inside a branch delay slot enter the handler as the
** hardware does: EPC holds the branch's address and CAUSE.BD (bit 31) is set,
** and the branch then leaves the transfer PC at the vector. Every other
** exception entry clears BD.
*/
#include "dispatch/interpreter_internal.h"
#include "dispatch/interp_decoded.h"
#include "dispatch/interp_decoded_duties.h"
#include "dispatch/interp_ws_hooks.h"
#include "enhance/ws_interp_sites.h"
#include "core/scheduler.h"
#include "debug/hooks.h"

uint32_t g_dirty_ram_exec_pc_bitmap[PSX_EXEC_PC_BITMAP_WORDS];
uint32_t g_dirty_ram_exec_page_bitmap[PSX_PAGE_BITMAP_WORDS];

int g_unsupported_seen;
uint32_t g_unsupported_pc;
uint32_t g_unsupported_insn;
const char *g_unsupported_reason = "";
uint64_t g_dirty_ram_aborts;
uint64_t g_dirty_ram_insns_run;
uint64_t g_interp_delay_slots_run;
int g_dirty_interp_active;

enum {
    EXC_ADEL = 4,  /* address error on a load, an instruction fetch or a jump target */
    EXC_ADES = 5,  /* address error on a store */
    EXC_OV = 12,   /* arithmetic overflow */
};

#define SR_BEV (1u << 22)
#define CAUSE_BD 0x80000000u
#define COP0_BADVADDR 8

/* Delay-slot context: set only while exec_delay_slot runs its instruction and
** cleared before anything that may interpret nested guest code, so that an
** exception raised there attributes itself to the branch. */
static struct {
    int active;
    uint32_t branch_pc;
    int raised;       /* the slot's instruction entered an exception handler */
    int soft_irq_due; /* the slot's MTC0 made a software interrupt deliverable */
} s_ds;

uint32_t fetch_word(uint32_t physical_address)
{
    /* RAM mirrors every 2 MiB, so the word after the last one is word 0. */
    return interp_fetch_word(physical_address);
}

int dirty_ram_interp_is_active(void)
{
    return g_dirty_interp_active;
}

int psx_exec_phase(void)
{
    return g_exec_phase.load(std::memory_order_relaxed);
}

static int refuse(uint32_t pc, uint32_t insn, const char *reason)
{
    g_dirty_ram_aborts++;
    g_unsupported_seen = 1;
    g_unsupported_pc = pc;
    g_unsupported_insn = insn;
    g_unsupported_reason = reason;
    return 1;
}

/* Enter the exception handler: CAUSE code, the SR mode stack push, EPC and
** the vector as the transfer PC. */
static int raise_exception(CPUState *cpu, uint32_t code, uint32_t pc)
{
    uint32_t cause = (cpu->cop0[PSX_COP0_CAUSE] & 0x7FFFFF83u) | (code << 2);
    uint32_t epc = pc;
    if (s_ds.active) {
        cause |= CAUSE_BD;
        epc = s_ds.branch_pc;
        s_ds.raised = 1;
    }
    uint32_t sr = cpu->cop0[PSX_COP0_SR];
    cpu->cop0[PSX_COP0_CAUSE] = cause;
    cpu->cop0[PSX_COP0_SR] = (sr & ~0x3Fu) | ((sr << 2) & 0x3Cu);
    cpu->cop0[PSX_COP0_EPC] = epc;
    cpu->pc = (sr & SR_BEV) ? 0xBFC00180u : 0x80000080u;
    psx_exception_note_synchronous_entry();
    return 1;
}

static int address_error(CPUState *cpu, uint32_t code, uint32_t pc, uint32_t address)
{
    cpu->cop0[COP0_BADVADDR] = address;
    return raise_exception(cpu, code, pc);
}

#define charge3 interp_charge3

#define BIT(r) (1u << (r))

static inline void pgxp_alu(CPUState *cpu, uint32_t insn, uint32_t result, uint32_t a, uint32_t b)
{
    if (g_pgxp_active)
        psx_pgxp_alu(cpu, insn, result, a, b);
}

/* The interrupt check at an instruction boundary, resuming at resume_pc:
** the software interrupt an MTC0 unmasked is taken there. Leaves the
** transfer PC where the check left it (resume_pc when nothing was taken). */
static void take_soft_irq_at(CPUState *cpu, uint32_t resume_pc)
{
    int saved_ds = s_ds.active;
    s_ds.active = 0;
    dirty_ram_ld_delay_flush(cpu);
    cpu->pc = resume_pc;
    g_dirty_safe_resume_pc = resume_pc;
    psx_check_interrupts(cpu);
    g_dirty_safe_resume_pc = 0;
    s_ds.active = saved_ds;
}

static inline int slot_soft_irq_due(void)
{
    int due = s_ds.soft_irq_due;
    s_ds.soft_irq_due = 0;
    return due;
}

/* Runs the delay slot of the transfer at pc; 1 when its instruction entered
** an exception handler (the transfer then goes no further). */
static inline int slot_entered_handler(CPUState *cpu, uint32_t pc)
{
    s_ds.raised = 0;
    s_ds.soft_irq_due = 0;
    exec_delay_slot(cpu, pc + 4);
    if (!s_ds.raised)
        return 0;
    s_ds.raised = 0;
    s_ds.soft_irq_due = 0;
    return 1;
}

/* Runs the delay slot, then sets the transfer PC unless the slot's
** instruction entered an exception handler. A software interrupt the slot
** unmasked is taken at the branch's destination, as at any boundary. */
static inline int finish_branch(CPUState *cpu, uint32_t pc, int taken, uint32_t target)
{
    if (slot_entered_handler(cpu, pc))
        return 1;
    uint32_t dest = taken ? target : pc + 8;
    cpu->pc = dest;
    if (__builtin_expect(slot_soft_irq_due(), 0)) {
        take_soft_irq_at(cpu, dest);
        if (cpu->pc == 0)
            cpu->pc = dest;
    }
    return 1;
}

int interp_finish_branch(CPUState *cpu, uint32_t pc, int taken, uint32_t target)
{
    return finish_branch(cpu, pc, taken, target);
}

/* A call's ending once its delay slot ran and entered no handler. */
static int settle_after_slot(CPUState *cpu, uint32_t pc, uint32_t target, int is_jalr, uint32_t rd, uint32_t *next)
{
    /* A load in the slot (an argument, as compilers place them) must reach
    ** the callee: translated and native callees know no load delay, and the
    ** held value would otherwise land on top of what the callee returned. */
    dirty_ram_ld_delay_flush(cpu);
    if (__builtin_expect(slot_soft_irq_due(), 0)) {
        /* Taken at the callee's first instruction, before the call settles. */
        take_soft_irq_at(cpu, target);
        if (cpu->pc != 0 && cpu->pc != target)
            return 1;
        cpu->pc = 0;
    }
    return interp_settle_call(cpu, pc, target, is_jalr, rd, next);
}

static int exec_call(CPUState *cpu, uint32_t pc, uint32_t target, int is_jalr, uint32_t rd, uint32_t *next)
{
    if (slot_entered_handler(cpu, pc))
        return 1;
    return settle_after_slot(cpu, pc, target, is_jalr, rd, next);
}

int interp_finish_call(CPUState *cpu, uint32_t pc, uint32_t target, uint32_t *next)
{
    return exec_call(cpu, pc, target, 0, 31, next);
}

int interp_call_after_slot(CPUState *cpu, uint32_t pc, uint32_t target, uint32_t *next)
{
    s_ds.raised = 0;
    s_ds.soft_irq_due = 0;
    return settle_after_slot(cpu, pc, target, 0, 31, next);
}

/* MTC0/CTC0 to SR or CAUSE that unmasks a pending software interrupt takes it
** at the next instruction; in a delay slot, the next instruction is the
** branch's destination, so the branch takes it once it has set that. */
static int cop0_write(CPUState *cpu, uint32_t pc, uint32_t rd, uint32_t value)
{
    if (rd == PSX_COP0_CAUSE)
        cpu->cop0[rd] = (cpu->cop0[rd] & ~0x300u) | (value & 0x300u);
    else
        cpu->cop0[rd] = value;
    if (rd != PSX_COP0_SR && rd != PSX_COP0_CAUSE)
        return 0;
    uint32_t sr = cpu->cop0[PSX_COP0_SR];
    if (!((sr & cpu->cop0[PSX_COP0_CAUSE] & 0x300u) && (sr & 1u)))
        return 0;
    if (s_ds.active) {
        s_ds.soft_irq_due = 1;
        return 0;
    }
    take_soft_irq_at(cpu, pc + 4);
    if (cpu->pc != pc + 4)
        return 1;
    cpu->pc = 0;
    return 0;
}

/* The service's answer decides, as in generated code: 0 continues after the
** SYSCALL with no transfer PC; 1 ends the straight-line run at whatever
** transfer PC the service left (the exception vector, where the guest's
** handler is entered as a transfer). */
static int exec_syscall(CPUState *cpu, uint32_t pc, uint32_t insn)
{
    (void)insn; /* the number is in a0 */
    int in_slot = s_ds.active;
    /* A SYSCALL in a delay slot resumes at its branch, with BD set. */
    cpu->pc = in_slot ? s_ds.branch_pc : pc;
    s_ds.active = 0;
    int leave = psx_syscall_interpreted(cpu, in_slot);
    s_ds.active = in_slot;
    if (!leave) {
        cpu->pc = 0;
        return 0;
    }
    if (in_slot)
        s_ds.raised = 1;
    return 1;
}

static STEP_INLINE int exec_special(CPUState *cpu, uint32_t pc, uint32_t insn, uint32_t *next)
{
    uint32_t rs = (insn >> 21) & 31u, rt = (insn >> 16) & 31u, rd = (insn >> 11) & 31u;
    uint32_t sa = (insn >> 6) & 31u;
    uint32_t *r = cpu->gpr;
    uint32_t a = r[rs], b = r[rt], v;

    switch (insn & 63u) {
    case 0x00: charge3(cpu, rt, rd, 0); v = b << sa; r[rd] = v; pgxp_alu(cpu, insn, v, b, sa); break;
    case 0x02: charge3(cpu, rt, rd, 0); v = b >> sa; r[rd] = v; pgxp_alu(cpu, insn, v, b, sa); break;
    case 0x03: charge3(cpu, rt, rd, 0); v = (uint32_t)((int32_t)b >> sa); r[rd] = v; pgxp_alu(cpu, insn, v, b, sa); break;
    case 0x04: charge3(cpu, rs, rt, rd); v = b << (a & 31u); r[rd] = v; pgxp_alu(cpu, insn, v, b, a); break;
    case 0x06: charge3(cpu, rs, rt, rd); v = b >> (a & 31u); r[rd] = v; pgxp_alu(cpu, insn, v, b, a); break;
    case 0x07: charge3(cpu, rs, rt, rd); v = (uint32_t)((int32_t)b >> (a & 31u)); r[rd] = v; pgxp_alu(cpu, insn, v, b, a); break;
    case 0x08: /* JR */
    case 0x09: { /* JALR */
        int link = (insn & 63u) == 0x09;
        charge3(cpu, rs, rd, 0);
        if (a & 3u)
            return address_error(cpu, EXC_ADEL, pc, a);
        if (!link)
            return finish_branch(cpu, pc, 1, a);
        r[rd ? rd : 31] = pc + 8;
        r[0] = 0;
        return exec_call(cpu, pc, a, 1, rd, next);
    }
    case 0x0C: charge3(cpu, 0, 0, 0); return exec_syscall(cpu, pc, insn);
    case 0x0D: charge3(cpu, 0, 0, 0); psx_break(cpu, insn >> 6, pc); return 0;
    case 0x0F: charge3(cpu, 0, 0, 0); return 0; /* SYNC-shaped word: nothing on the R3000 */
    case 0x10: charge3(cpu, rd, 0, 0); psx_muldiv_stall(cpu); v = cpu->hi; r[rd] = v; pgxp_alu(cpu, insn, v, v, 0); break;
    case 0x11: charge3(cpu, rs, 0, 0); cpu->hi = a; pgxp_alu(cpu, insn, a, a, 0); return 0;
    case 0x12: charge3(cpu, rd, 0, 0); psx_muldiv_stall(cpu); v = cpu->lo; r[rd] = v; pgxp_alu(cpu, insn, v, v, 0); break;
    case 0x13: charge3(cpu, rs, 0, 0); cpu->lo = a; pgxp_alu(cpu, insn, a, a, 0); return 0;
    case 0x18: { /* MULT */
        charge3(cpu, rs, rt, 0);
        interp_mult(cpu, a, b);
        if (g_pgxp_active)
            psx_pgxp_muldiv(cpu, insn, cpu->hi, cpu->lo);
        psx_muldiv_set(cpu, psx_mult_latency_s(a));
        return 0;
    }
    case 0x19: { /* MULTU */
        charge3(cpu, rs, rt, 0);
        interp_multu(cpu, a, b);
        if (g_pgxp_active)
            psx_pgxp_muldiv(cpu, insn, cpu->hi, cpu->lo);
        psx_muldiv_set(cpu, psx_mult_latency_u(a));
        return 0;
    }
    case 0x1A: /* DIV */
        charge3(cpu, rs, rt, 0);
        interp_div(cpu, a, b);
        if (g_pgxp_active)
            psx_pgxp_muldiv(cpu, insn, cpu->hi, cpu->lo);
        psx_muldiv_set(cpu, 37);
        return 0;
    case 0x1B: /* DIVU */
        charge3(cpu, rs, rt, 0);
        interp_divu(cpu, a, b);
        if (g_pgxp_active)
            psx_pgxp_muldiv(cpu, insn, cpu->hi, cpu->lo);
        psx_muldiv_set(cpu, 37);
        return 0;
    case 0x20: /* ADD: overflow enters the handler and leaves rd unchanged */
        charge3(cpu, rs, rt, rd);
        v = a + b;
        if ((~(a ^ b) & (a ^ v)) >> 31)
            return raise_exception(cpu, EXC_OV, pc);
        r[rd] = v;
        pgxp_alu(cpu, insn, v, a, b);
        break;
    case 0x21: charge3(cpu, rs, rt, rd); v = a + b; r[rd] = v; pgxp_alu(cpu, insn, v, a, b); break;
    case 0x22: /* SUB */
        charge3(cpu, rs, rt, rd);
        v = a - b;
        if (((a ^ b) & (a ^ v)) >> 31)
            return raise_exception(cpu, EXC_OV, pc);
        v = interp_ws_sub(pc, insn, b, v);
        r[rd] = v;
        pgxp_alu(cpu, insn, v, a, b);
        break;
    case 0x23: charge3(cpu, rs, rt, rd); v = interp_ws_sub(pc, insn, b, a - b); r[rd] = v; pgxp_alu(cpu, insn, v, a, b); break;
    case 0x24: charge3(cpu, rs, rt, rd); r[rd] = a & b; break;
    case 0x25: charge3(cpu, rs, rt, rd); v = a | b; r[rd] = v; pgxp_alu(cpu, insn, v, a, b); break;
    case 0x26: charge3(cpu, rs, rt, rd); r[rd] = a ^ b; break;
    case 0x27: charge3(cpu, rs, rt, rd); r[rd] = ~(a | b); break;
    case 0x2A: charge3(cpu, rs, rt, rd); r[rd] = interp_ws_slt(cpu, pc, insn, (int32_t)a < (int32_t)b); break;
    case 0x2B: charge3(cpu, rs, rt, rd); r[rd] = interp_ws_sltu(pc, insn, a < b); break;
    default:
        charge3(cpu, 0, 0, 0);
        return refuse(pc, insn, "SPECIAL funct");
    }
    r[0] = 0;
    return 0;
}

static STEP_INLINE int exec_regimm(CPUState *cpu, uint32_t pc, uint32_t insn)
{
    uint32_t rs = (insn >> 21) & 31u, rt = (insn >> 16) & 31u;
    int32_t a = (int32_t)cpu->gpr[rs];
    uint32_t target = pc + 4 + ((uint32_t)(int32_t)(int16_t)insn << 2);
    switch (rt) {
    case 0x00: charge3(cpu, rs, 0, 0); return finish_branch(cpu, pc, interp_ws_bltz(pc, insn, (uint32_t)a), target);
    case 0x01: charge3(cpu, rs, 0, 0); return finish_branch(cpu, pc, a >= 0, target);
    case 0x10:
        charge3(cpu, rs, 31, 0);
        cpu->gpr[31] = pc + 8;
        return finish_branch(cpu, pc, a < 0, target);
    case 0x11:
        charge3(cpu, rs, 31, 0);
        cpu->gpr[31] = pc + 8;
        return finish_branch(cpu, pc, a >= 0, target);
    default:
        charge3(cpu, rs, 0, 0);
        return refuse(pc, insn, "REGIMM rt");
    }
}

static int exec_cop0(CPUState *cpu, uint32_t pc, uint32_t insn)
{
    uint32_t rs = (insn >> 21) & 31u, rt = (insn >> 16) & 31u, rd = (insn >> 11) & 31u;
    charge3(cpu, 0, 0, 0);
    switch (rs) {
    case 0x00: /* MFC0 */
    case 0x02: /* CFC0 */
        cpu->gpr[rt] = cpu->cop0[rd];
        cpu->gpr[0] = 0;
        cpu->pending_load_reg = (uint8_t)rt;
        cpu->pending_load_delay = 0;
        return 0;
    case 0x04: /* MTC0 */
    case 0x06: /* CTC0 */
        return cop0_write(cpu, pc, rd, cpu->gpr[rt]);
    case 0x10:
        if ((insn & 63u) == 0x10) { /* RFE: pop the mode stack */
            uint32_t sr = cpu->cop0[PSX_COP0_SR];
            cpu->cop0[PSX_COP0_SR] = (sr & ~0xFu) | ((sr >> 2) & 0xFu);
            psx_rfe_mark_escape();
            return 0;
        }
        break;
    default:
        break;
    }
    return refuse(pc, insn, "COP0 op");
}

static int exec_cop2(CPUState *cpu, uint32_t pc, uint32_t insn)
{
    uint32_t rs = (insn >> 21) & 31u, rt = (insn >> 16) & 31u, rd = (insn >> 11) & 31u;
    uint32_t v;
    charge3(cpu, 0, 0, 0);
    if (insn & (1u << 25)) {
        gte_execute(cpu, insn & 0x1FFFFFFu);
        return 0;
    }
    switch (rs) {
    case 0x00: /* MFC2 */
    case 0x02: /* CFC2 */
        psx_gte_read(cpu, rt);
        v = rs == 0x00 ? gte_read_data(cpu, rd) : gte_read_ctrl(cpu, rd);
        cpu->gpr[rt] = v;
        cpu->gpr[0] = 0;
        if (g_pgxp_active)
            psx_pgxp_cop2(cpu, insn, v, 0);
        return 0;
    case 0x04: /* MTC2 */
        psx_gte_stall(cpu);
        gte_write_data(cpu, rd, cpu->gpr[rt]);
        if (g_pgxp_active)
            psx_pgxp_cop2(cpu, insn, cpu->gpr[rt], 0);
        return 0;
    case 0x06: /* CTC2 */
        psx_gte_stall(cpu);
        gte_write_ctrl(cpu, rd, cpu->gpr[rt]);
        return 0;
    default:
        return refuse(pc, insn, "COP2 op");
    }
}

static inline void note_store(CPUState *cpu, uint32_t pc, uint32_t insn, uint32_t address, uint32_t value)
{
    (void)pc;
    if (g_pgxp_active)
        psx_pgxp_store(cpu, insn, address, value);
}

static inline void note_load(CPUState *cpu, uint32_t insn, uint32_t address, uint32_t value)
{
    if (g_pgxp_active)
        psx_pgxp_load(cpu, insn, address, value);
}

static STEP_INLINE int step(CPUState *cpu, uint32_t pc, uint32_t insn, uint32_t *next)
{
    interp_mark_executed(pc);
    *next = pc + 4;
    interp_fetch_timing(cpu, pc);

    uint32_t op = insn >> 26;
    uint32_t rs = (insn >> 21) & 31u, rt = (insn >> 16) & 31u;
    uint32_t *r = cpu->gpr;
    uint32_t imm_s = (uint32_t)(int32_t)(int16_t)insn;
    uint32_t imm_z = insn & 0xFFFFu;
    uint32_t a = r[rs];
    uint32_t address = a + imm_s;
    uint32_t v;

    /* Automatic backdrop widening replaces the column arithmetic whole. */
    if ((op == 0x08 || op == 0x09 || (op == 0 && ((insn & 63u) == 0x21 || (insn & 63u) == 0x25))) &&
        psx_ws_backdrop_preload() && interp_ws_backdrop(cpu, pc, insn))
        return 0;

    switch (op) {
    case 0x00:
        return exec_special(cpu, pc, insn, next);
    case 0x01:
        return exec_regimm(cpu, pc, insn);
    case 0x02: /* J */
    case 0x03: { /* JAL */
        uint32_t target = ((pc + 4) & 0xF0000000u) | ((insn & 0x03FFFFFFu) << 2);
        if (op == 0x02) {
            charge3(cpu, 0, 0, 0);
            return finish_branch(cpu, pc, 1, target);
        }
        charge3(cpu, 31, 0, 0);
        r[31] = pc + 8;
        return exec_call(cpu, pc, target, 0, 31, next);
    }
    case 0x04: charge3(cpu, rs, rt, 0); return finish_branch(cpu, pc, a == r[rt], pc + 4 + (imm_s << 2));
    case 0x05: charge3(cpu, rs, rt, 0); return finish_branch(cpu, pc, a != r[rt], pc + 4 + (imm_s << 2));
    case 0x06: charge3(cpu, rs, 0, 0); return finish_branch(cpu, pc, (int32_t)a <= 0, pc + 4 + (imm_s << 2));
    case 0x07: charge3(cpu, rs, 0, 0); return finish_branch(cpu, pc, (int32_t)a > 0, pc + 4 + (imm_s << 2));
    case 0x08: /* ADDI: overflow enters the handler and leaves rt unchanged */
        charge3(cpu, rs, rt, 0);
        v = a + imm_s;
        if ((~(a ^ imm_s) & (a ^ v)) >> 31)
            return raise_exception(cpu, EXC_OV, pc);
        v = interp_ws_addi(pc, insn, a, v);
        r[rt] = v;
        pgxp_alu(cpu, insn, v, a, imm_s);
        break;
    case 0x09: charge3(cpu, rs, rt, 0); v = interp_ws_addiu(pc, insn, a, a + imm_s); r[rt] = v; pgxp_alu(cpu, insn, v, a, imm_s); break;
    case 0x0A: charge3(cpu, rs, rt, 0); r[rt] = interp_ws_slti(cpu, pc, insn, a, (int32_t)a < (int32_t)imm_s); break;
    case 0x0B: charge3(cpu, rs, rt, 0); r[rt] = interp_ws_sltiu(pc, insn, a, a < imm_s); break;
    case 0x0C: charge3(cpu, rs, rt, 0); r[rt] = a & imm_z; break;
    case 0x0D: charge3(cpu, rs, rt, 0); v = interp_ws_ori(pc, insn, a | imm_z); r[rt] = v; pgxp_alu(cpu, insn, v, a, imm_z); break;
    case 0x0E: charge3(cpu, rs, rt, 0); r[rt] = a ^ imm_z; break;
    case 0x0F: charge3(cpu, rt, 0, 0); v = interp_ws_lui(pc, insn, imm_z << 16); r[rt] = v; pgxp_alu(cpu, insn, v, 0, 0); break;
    case 0x10:
        return exec_cop0(cpu, pc, insn);
    case 0x12:
        return exec_cop2(cpu, pc, insn);
    case 0x20: /* LB */
        v = (uint32_t)(int32_t)(int8_t)psx_cyc_load_byte(cpu, address, rt, BIT(rs));
        r[rt] = v;
        note_load(cpu, insn, address, v);
        break;
    case 0x24: /* LBU */
        v = psx_cyc_load_byte(cpu, address, rt, BIT(rs)) & 0xFFu;
        r[rt] = v;
        note_load(cpu, insn, address, v);
        break;
    case 0x21: /* LH */
    case 0x25: /* LHU */
        if (address & 1u)
            return address_error(cpu, EXC_ADEL, pc, address);
        v = psx_cyc_load_half(cpu, address, rt, BIT(rs)) & 0xFFFFu;
        if (op == 0x21)
            v = (uint32_t)(int32_t)(int16_t)v;
        r[rt] = v;
        note_load(cpu, insn, address, v);
        break;
    case 0x23: /* LW */
        if (address & 3u)
            return address_error(cpu, EXC_ADEL, pc, address);
        v = interp_ws_lw(pc, psx_cyc_load_word(cpu, address, rt, BIT(rs)));
        r[rt] = v;
        note_load(cpu, insn, address, v);
        break;
    case 0x22: /* LWL */
        v = psx_lwl(cpu, address, r[rt], rt, BIT(rs));
        r[rt] = v;
        note_load(cpu, insn, address, v);
        break;
    case 0x26: /* LWR */
        v = psx_lwr(cpu, address, r[rt], rt, BIT(rs));
        r[rt] = v;
        note_load(cpu, insn, address, v);
        break;
    case 0x28: /* SB */
        charge3(cpu, rs, rt, 0);
        g_debug_last_store_pc = pc;
        cpu->write8(address, r[rt] & 0xFFu);
        note_store(cpu, pc, insn, address, r[rt] & 0xFFu);
        return 0;
    case 0x29: /* SH */
        charge3(cpu, rs, rt, 0);
        if (address & 1u)
            return address_error(cpu, EXC_ADES, pc, address);
        g_debug_last_store_pc = pc;
        v = interp_ws_sh(pc, r[rt] & 0xFFFFu);
        cpu->write16(address, v);
        note_store(cpu, pc, insn, address, v);
        return 0;
    case 0x2B: /* SW */
        charge3(cpu, rs, rt, 0);
        if (address & 3u)
            return address_error(cpu, EXC_ADES, pc, address);
        g_debug_last_store_pc = pc;
        cpu->write32(address, r[rt]);
        note_store(cpu, pc, insn, address, r[rt]);
        return 0;
    case 0x2A: /* SWL */
        charge3(cpu, rs, rt, 0);
        g_debug_last_store_pc = pc;
        psx_swl(cpu, address, r[rt]);
        note_store(cpu, pc, insn, address, r[rt]);
        return 0;
    case 0x2E: /* SWR */
        charge3(cpu, rs, rt, 0);
        g_debug_last_store_pc = pc;
        psx_swr(cpu, address, r[rt]);
        note_store(cpu, pc, insn, address, r[rt]);
        return 0;
    case 0x32: /* LWC2 */
        charge3(cpu, 0, 0, 0);
        psx_gte_stall(cpu);
        v = psx_cyc_lwc2_read(cpu, address);
        gte_write_data(cpu, rt, v);
        if (g_pgxp_active)
            psx_pgxp_cop2(cpu, insn, v, address);
        return 0;
    case 0x3A: /* SWC2 */
        charge3(cpu, 0, 0, 0);
        psx_gte_stall(cpu);
        v = gte_read_data(cpu, rt);
        g_debug_last_store_pc = pc;
        cpu->write32(address, v);
        gte_precision_store_word(address, rt);
        if (g_pgxp_active)
            psx_pgxp_cop2(cpu, insn, v, address);
        return 0;
    default:
        /* COP1, COP3, LWC0/1/3, SWC0/1/3 and undefined opcodes. */
        charge3(cpu, 0, 0, 0);
        return refuse(pc, insn, "primary opcode");
    }
    r[0] = 0;
    return 0;
}

int exec_one_fetched_inner(CPUState *cpu, uint32_t pc, uint32_t insn, uint32_t *next)
{
    return step(cpu, pc, insn, next);
}

void exec_delay_slot(CPUState *cpu, uint32_t pc)
{
    uint32_t insn = interp_fetch_word(pc & 0x1FFFFFFFu);
    if (interp_is_control_transfer(insn)) {
        refuse(pc, insn, "control-transfer in delay slot");
        return;
    }
    int saved_active = s_ds.active;
    uint32_t saved_branch = s_ds.branch_pc;
    s_ds.active = 1;
    s_ds.branch_pc = pc - 4;
    uint32_t next;
    exec_one_fetched(cpu, pc, insn, &next);
    s_ds.active = saved_active;
    s_ds.branch_pc = saved_branch;
    g_dirty_ram_insns_run++;
    g_interp_delay_slots_run++;
}

int dirty_ram_word_looks_decodable(uint32_t w)
{
    uint32_t op = w >> 26;
    if (op == 0) {
        /* SLL SRL SRA SLLV SRLV SRAV JR JALR SYSCALL BREAK MFHI MTHI MFLO MTLO
        ** MULT MULTU DIV DIVU ADD ADDU SUB SUBU AND OR XOR NOR SLT SLTU */
        static const uint64_t k_special = (1ull << 0x00) | (1ull << 0x02) | (1ull << 0x03) | (1ull << 0x04) |
                                          (1ull << 0x06) | (1ull << 0x07) | (1ull << 0x08) | (1ull << 0x09) |
                                          (1ull << 0x0C) | (1ull << 0x0D) | (1ull << 0x10) | (1ull << 0x11) |
                                          (1ull << 0x12) | (1ull << 0x13) | (1ull << 0x18) | (1ull << 0x19) |
                                          (1ull << 0x1A) | (1ull << 0x1B) | (1ull << 0x20) | (1ull << 0x21) |
                                          (1ull << 0x22) | (1ull << 0x23) | (1ull << 0x24) | (1ull << 0x25) |
                                          (1ull << 0x26) | (1ull << 0x27) | (1ull << 0x2A) | (1ull << 0x2B);
        return (int)((k_special >> (w & 63u)) & 1u);
    }
    if (op == 1) {
        uint32_t rt = (w >> 16) & 31u;
        return rt == 0 || rt == 1 || rt == 16 || rt == 17;
    }
    /* J JAL BEQ BNE BLEZ BGTZ ADDI ADDIU SLTI SLTIU ANDI ORI XORI LUI COP0 COP2
    ** LB LH LWL LW LBU LHU LWR SB SH SWL SW SWR LWC0 LWC2 SWC0 SWC2 */
    static const uint64_t k_primary = (0x3Full << 0x02) | (0xFFull << 0x08) | (1ull << 0x10) |
                                      (1ull << 0x12) | (0x7Full << 0x20) | (1ull << 0x28) | (1ull << 0x29) |
                                      (1ull << 0x2A) | (1ull << 0x2B) | (1ull << 0x2E) | (1ull << 0x30) |
                                      (1ull << 0x32) | (1ull << 0x38) | (1ull << 0x3A);
    return (int)((k_primary >> op) & 1u);
}

/* ---- Load-delay slot ----------------------------------------------------
** Only code in the BIOS ROM or the first 64 KiB of RAM (the kernel area) sees
** the MIPS I load delay: the instruction right after a load there still reads
** the register's old value. Elsewhere a load lands at once, as translated
** code has it.
**   load at pc0 -> armed, age 0
**   pc0 + 4     -> age 0 becomes 1; reads the old value (LWL/LWR into the
**                  same register merge with the pending value instead)
**   pc0 + 8     -> age 1: lands before this instruction runs
*/
InterpDelayedLoad g_interp_delayed_load;
static InterpDelayedLoad &s_ld = g_interp_delayed_load;

static inline int in_kernel_area(uint32_t pc)
{
    uint32_t phys = pc & 0x1FFFFFFFu;
    return phys < 0x10000u || (phys >= 0x1FC00000u && phys < 0x1FC80000u);
}

static inline void land_pending(CPUState *cpu)
{
    s_ld.armed = 0;
    if (s_ld.rt)
        cpu->gpr[s_ld.rt] = s_ld.value;
    cpu->gpr[0] = 0;
}

/* The step when a delayed load is armed or a kernel-area load may arm one. */
static __attribute__((noinline)) int step_load_delay(CPUState *cpu, uint32_t pc, uint32_t insn, uint32_t *next)
{
    uint32_t op = insn >> 26;
    uint32_t rt = (insn >> 16) & 31u;
    int is_load = op >= 0x20 && op <= 0x26;

    if (__builtin_expect(s_ld.armed, 0)) {
        if (s_ld.age >= 1) {
            land_pending(cpu);
        } else if ((op == 0x22 || op == 0x26) && rt == s_ld.rt) {
            land_pending(cpu); /* LWL/LWR merge with the value in flight */
            if (!in_kernel_area(pc))
                return exec_one_fetched_inner(cpu, pc, insn, next);
        } else {
            s_ld.age = 1;
        }
    }
    if (__builtin_expect(!is_load || rt == 0 || !in_kernel_area(pc), 1))
        return exec_one_fetched_inner(cpu, pc, insn, next);

    uint32_t old = cpu->gpr[rt];
    int result = exec_one_fetched_inner(cpu, pc, insn, next);
    uint32_t loaded = cpu->gpr[rt];
    if (loaded != old) {
        if (s_ld.armed && s_ld.rt != rt)
            land_pending(cpu);
        cpu->gpr[rt] = old;
        s_ld.armed = 1;
        s_ld.rt = rt;
        s_ld.value = loaded;
        s_ld.age = 0;
        cpu->gpr[0] = 0;
    }
    return result;
}

/* Most instructions neither meet an armed delayed load nor arm one: they run
** the plain step inlined. */
static STEP_INLINE int step_with_delay(CPUState *cpu, uint32_t pc, uint32_t insn, uint32_t *next)
{
    uint32_t op = insn >> 26;
    if (__builtin_expect(!s_ld.armed && (op - 0x20u > 6u || ((insn >> 16) & 31u) == 0 || !in_kernel_area(pc)), 1))
        return step(cpu, pc, insn, next);
    return step_load_delay(cpu, pc, insn, next);
}

int exec_one_fetched(CPUState *cpu, uint32_t pc, uint32_t insn, uint32_t *next)
{
    return step_with_delay(cpu, pc, insn, next);
}


int interp_run_straight(CPUState *cpu, uint32_t *pc, uint64_t start, uint64_t limit, uint64_t pump_gap)
{
#ifdef KORVANE_INTERP_BLOCK_TRACE
    if (g_interp_trace_active)
        return interp_block_trace_run(cpu, pc, start, limit, pump_gap);
#endif
    if (interp_reference_mode())
        return interp_run_straight_reference(cpu, pc, start, limit, pump_gap);
    return interp_decoded_run_straight(cpu, pc, start, limit, pump_gap);
}

/* The chained contract one interp_run_straight call at a time: the
** reference path's way, and a traced run's. */
static int run_chained_by_runs(CPUState *cpu, uint32_t *pc, uint64_t start, uint64_t limit, uint64_t pump_gap,
                               InterpPumpFn pump)
{
    for (;;) {
        int why = interp_run_straight(cpu, pc, start, limit, pump_gap);
        if (why == PSX_STRAIGHT_TRANSFERRED) {
            uint32_t target = cpu->pc;
            if (target == 0)
                return why;
            cpu->pc = 0;
            *pc = pump(cpu, target);
        } else if (why == PSX_STRAIGHT_PUMP_DUE) {
            *pc = pump(cpu, *pc);
        } else {
            return why;
        }
        uint32_t cur = *pc;
        if (interp_run_must_recheck(cur, start, limit))
            return PSX_STRAIGHT_RECHECK;
    }
}

int interp_run_chained(CPUState *cpu, uint32_t *pc, uint64_t start, uint64_t limit, uint64_t pump_gap,
                       InterpPumpFn pump, InterpQuietPumpFn quiet, InterpQuietSettleFn settle)
{
    /* The reference keeps calling pump itself: the quiet form is only a
    ** shortcut to the same result. */
    if (interp_reference_mode())
        return run_chained_by_runs(cpu, pc, start, limit, pump_gap, pump);
    return interp_decoded_run_chained(cpu, pc, start, limit, pump_gap, pump, quiet, settle);
}

int interp_run_straight_reference(CPUState *cpu, uint32_t *pc, uint64_t start, uint64_t limit, uint64_t pump_gap)
{
    uint32_t cur = *pc;
    for (;;) {
        uint32_t next;
        g_unsupported_seen = 0;
        int transferred = step_with_delay(cpu, cur, interp_fetch_word(cur & 0x1FFFFFFFu), &next);
        g_dirty_ram_insns_run++;
        if (__builtin_expect(g_unsupported_seen, 0)) {
            *pc = cur;
            return PSX_STRAIGHT_REFUSED;
        }
        if (transferred) {
            *pc = cur;
            return PSX_STRAIGHT_TRANSFERRED;
        }
        cur = next;
        *pc = cur;
        if (g_dirty_ram_insns_run - s_last_dirty_irq_pump_insns >= pump_gap)
            return PSX_STRAIGHT_PUMP_DUE;
        if (interp_run_must_recheck(cur, start, limit))
            return PSX_STRAIGHT_RECHECK;
    }
}

uint32_t dirty_ram_ld_delay_flush(CPUState *cpu)
{
    if (!s_ld.armed)
        return 0;
    uint32_t reg = s_ld.rt;
    land_pending(cpu);
    return reg;
}

int dirty_ram_ld_delay_armed(void)
{
    return interp_load_delay_armed();
}

void dirty_ram_ld_delay_discard(void)
{
    s_ld.armed = 0;
    /* Called after a state load and at boot: the RAM decoded blocks came
    ** from is gone. */
    interp_decoded_drop_all();
}
