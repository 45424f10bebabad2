/* scheduler.cpp: the top-level guest loop, thread control blocks and the
** SYSCALL instruction.
** Owns: the scheduler's jump frame and escape record, TCB save and restore,
** critical sections, ChangeThread under the high-level (HLE) scheduler, the
** generic SYSCALL exception, and the resume/lobby escapes.
** Leaves to others: running guest code (psx_dispatch), interrupt exception
** frames (core/exceptions.cpp).
**
** The guest kernel switches threads inside its system-call handler. Here
** guest code is host code, so the switch is done for it: the running
** thread's registers go into its TCB, the new TCB becomes current, and a long
** jump back to the scheduler frame abandons every host frame of the old
** thread. The next pass restores the new thread from its TCB.
**
** Every escape lands in one frame, re-armed at the top of every pass:
**
**   pass: setjmp -> act on escape kind -> psx_dispatch(pc) -> returning
**         thread? (kind 1, next pass) : recovery PC? (kind 2) : stop (kind 3)
**
** No RAII objects here: frames below the scheduler are abandoned by longjmp.
*/
#include "core/scheduler.h"
#include "core/cycles.h"
#include "core/thread_fibers.h"
#include "core/exceptions.h"
#include "core/fatal_halt.h"
#include "core/interrupts_internal.h"
#include "core/traps.h"
#include "debug/hooks.h"
#include "debug/scheduler_trace_hooks.h"
#include "dispatch/bios_registry.h"
#include "dispatch/exception_dispatch_state.h"
#include "dispatch/interpreter_hooks.h"
#include "state/safe_point_hooks.h"

#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define SR_IEC 0x1u
#define SR_IM2 0x400u
#define SR_BEV (1u << 22)
#define CAUSE_BD 0x80000000u
#define TCB_REG(r) (0x08u + 4u * (r))
#define TCB_RESUME_PC 0x88u
#define TCB_HI 0x8Cu
#define TCB_LO 0x90u
#define TCB_SR 0x94u
#define TCB_CAUSE 0x98u
#define SCHED_RING_SIZE 256u

PsxSchedEscape g_sched_escape;
uint32_t g_sched_return_tcb;
int32_t g_sched_top_level_resume;
int32_t g_in_scheduler_run;
int32_t g_return_to_lobby_req;
uint32_t g_pc0_reason;

typedef struct SchedEscapeRecord {
    uint32_t seq, frame, kind, cur_tcb, target_tcb, zero, pc, r31, r29;
} SchedEscapeRecord;

static jmp_buf g_scheduler_jmpbuf;
static SchedEscapeRecord g_sched_escape_ring[SCHED_RING_SIZE];
static uint32_t g_sched_escape_seq;
static PsxThreadCtxRecord g_thread_ctx_ring[PSX_THREAD_CTX_RING_RECORDS];
static uint64_t g_thread_ctx_ring_seq;
static int s_hle_default = 1;
static int s_hle_choice = -1; /* -1 until read */

/* ---- Small helpers ---------------------------------------------------- */

int psx_is_dispatchable(uint32_t pc)
{
    return pc != 0 && pc != PSX_EXCEPTION_SENTINEL;
}

static void fatal_line(const char *text)
{
    trap_crash(text);
}

static void record_escape(CPUState *cpu, uint32_t cur, uint32_t target)
{
    SchedEscapeRecord *r = &g_sched_escape_ring[g_sched_escape_seq % SCHED_RING_SIZE];
    r->seq = g_sched_escape_seq++;
    r->frame = (uint32_t)s_frame_count;
    r->kind = 1;
    r->cur_tcb = cur;
    r->target_tcb = target;
    r->zero = 0;
    r->pc = cpu->pc;
    r->r31 = cpu->gpr[31];
    r->r29 = cpu->gpr[29];
}

static void record_ctx(CPUState *cpu, uint8_t kind, uint32_t tcb, uint32_t resume_pc)
{
    PsxThreadCtxRecord *r = &g_thread_ctx_ring[g_thread_ctx_ring_seq % PSX_THREAD_CTX_RING_RECORDS];
    r->seq = (uint32_t)g_thread_ctx_ring_seq++;
    r->frame = (uint32_t)s_frame_count;
    r->kind = kind;
    r->tcb = tcb;
    r->resume_pc = resume_pc;
    r->r29 = cpu->gpr[29];
    r->r31 = cpu->gpr[31];
    r->sr = cpu->cop0[PSX_COP0_SR];
    r->epc = cpu->cop0[PSX_COP0_EPC];
}

uint64_t psx_thread_ctx_ring_seq(void)
{
    return g_thread_ctx_ring_seq;
}

const PsxThreadCtxRecord *psx_thread_ctx_ring_record(uint64_t seq)
{
    return &g_thread_ctx_ring[seq % PSX_THREAD_CTX_RING_RECORDS];
}

void psx_thread_ctx_ring_reset(void)
{
    memset(g_thread_ctx_ring, 0, sizeof g_thread_ctx_ring);
    g_thread_ctx_ring_seq = 0;
}

static void sentinel_fatal(uint32_t tcb, const char *where)
{
    char msg[160];
    snprintf(msg, sizeof msg, "fatal: exception sentinel 0x%08X persisted in TCB 0x%08X resume PC (%s)",
             PSX_EXCEPTION_SENTINEL, tcb, where);
    fatal_line(msg);
}

/* ---- TCBs ------------------------------------------------------------- */

uint32_t psx_sched_current_tcb(CPUState *cpu)
{
    uint32_t pcb = cpu->read32(PSX_KERNEL_PCB_PTR);
    return pcb ? cpu->read32(pcb) : 0;
}

void psx_sched_set_current_tcb(CPUState *cpu, uint32_t tcb)
{
    uint32_t pcb = cpu->read32(PSX_KERNEL_PCB_PTR);
    if (pcb)
        cpu->write32(pcb, tcb);
}

int psx_sched_tcb_valid(CPUState *cpu, uint32_t tcb)
{
    uint32_t array = cpu->read32(PSX_KERNEL_TCB_ARRAY);
    uint32_t size = cpu->read32(PSX_KERNEL_TCB_ARRAY_BYTES);
    if (array == 0 || size == 0)
        return 0;
    uint32_t off = tcb - array;
    return off < size && off % PSX_TCB_BYTES == 0;
}

void psx_save_context_to_tcb(CPUState *cpu, uint32_t tcb, uint32_t resume_pc)
{
    if (resume_pc == PSX_EXCEPTION_SENTINEL)
        sentinel_fatal(tcb, "save_context_to_tcb");
    for (uint32_t r = 1; r < 32; r++)
        if (r != 26)
            cpu->write32(tcb + TCB_REG(r), cpu->gpr[r]);
    cpu->write32(tcb + TCB_RESUME_PC, resume_pc);
    cpu->write32(tcb + TCB_HI, cpu->hi);
    cpu->write32(tcb + TCB_LO, cpu->lo);
    uint32_t sr = cpu->cop0[PSX_COP0_SR];
    cpu->write32(tcb + TCB_SR, (sr & ~0x3Fu) | ((sr << 2) & 0x3Cu));
    cpu->write32(tcb + TCB_CAUSE, cpu->cop0[PSX_COP0_CAUSE]);
    record_ctx(cpu, 0, tcb, resume_pc);
}

void psx_sched_save_context(CPUState *cpu, uint32_t tcb, uint32_t resume_pc)
{
    psx_save_context_to_tcb(cpu, tcb, resume_pc);
}

uint32_t psx_restore_context_from_tcb(CPUState *cpu, uint32_t tcb)
{
    uint32_t resume = cpu->read32(tcb + TCB_RESUME_PC);
    if (resume == PSX_EXCEPTION_SENTINEL)
        sentinel_fatal(tcb, "restore_context_from_tcb");
    for (uint32_t r = 1; r < 32; r++)
        if (r != 26)
            cpu->gpr[r] = cpu->read32(tcb + TCB_REG(r));
    cpu->hi = cpu->read32(tcb + TCB_HI);
    cpu->lo = cpu->read32(tcb + TCB_LO);
    uint32_t sr = cpu->read32(tcb + TCB_SR);
    cpu->cop0[PSX_COP0_SR] = (sr & ~0x3Fu) | ((sr >> 2) & 0xFu);
    cpu->cop0[PSX_COP0_CAUSE] = cpu->read32(tcb + TCB_CAUSE);
    psx_irq_refresh_cause_ip2();
    cpu->gpr[26] = resume;
    record_ctx(cpu, 1, tcb, resume);
    return resume;
}

/* ---- Scheduler choice and flags --------------------------------------- */

void psx_hle_scheduler_set_default(int enabled)
{
    s_hle_default = enabled ? 1 : 0;
}

int psx_hle_scheduler_enabled(void)
{
    if (s_hle_choice < 0) {
        const char *v = getenv("PSX_HLE_SCHEDULER");
        if (!v || !v[0])
            s_hle_choice = s_hle_default;
        else
            s_hle_choice = v[0] == '0' ? 0 : 1;
    }
    return s_hle_choice;
}

void psx_scheduler_reset_switches(void)
{
    s_hle_default = 1;
    s_hle_choice = -1;
}

int psx_scheduler_top_level_resume_active(void) { return g_sched_top_level_resume; }
void psx_scheduler_top_level_resume_clear(void) { g_sched_top_level_resume = 0; }
int psx_return_to_lobby_requested(void) { return g_return_to_lobby_req; }
void psx_clear_return_to_lobby(void) { g_return_to_lobby_req = 0; }

/* ---- Escapes into the scheduler frame --------------------------------- */

static void post(uint32_t kind, uint32_t tcb, uint32_t pc)
{
    g_sched_escape.kind = kind;
    g_sched_escape.tcb = tcb;
    g_sched_escape.pc = pc;
}

void psx_scheduler_post_switch(uint32_t tcb)
{
    if (!g_in_scheduler_run)
        return;
    post(PSX_SCHED_ESC_SWITCH, tcb, 0);
    longjmp(g_scheduler_jmpbuf, 1);
}

void psx_scheduler_resume_at(uint32_t pc)
{
    if (!psx_is_dispatchable(pc)) {
        char msg[96];
        snprintf(msg, sizeof msg, "savestate restore: non-dispatchable resume PC 0x%08X", pc);
        fatal_line(msg);
    }
    if (!g_in_scheduler_run)
        return; /* no loop to resume in: the caller keeps running */
    post(PSX_SCHED_ESC_RESUME_AT, 0, pc);
    g_sched_top_level_resume = 1;
    psx_irq_arm_compiled_resume_pc(pc);
    longjmp(g_scheduler_jmpbuf, 1);
}

void psx_request_return_to_lobby(void)
{
    g_return_to_lobby_req = 1;
    if (!g_in_scheduler_run)
        return;
    post(PSX_SCHED_ESC_LOBBY, 0, 0);
    longjmp(g_scheduler_jmpbuf, 1);
}

/* After a long jump: the abandoned frames leave nesting counts, a batch and
** the interpreter's pump state behind. The batch's cycles are dropped, not
** added. A stale safe resume PC would become the next EPC, and a stale site
** code would hold every deferred switch back. */
static void reset_after_escape(void)
{
    overlay_loader_shadow_scheduler_escape_fixup();
    g_dirty_safe_resume_pc = 0;
    g_cosim_dirty_pump_site = 0;
    g_psx_dispatch_depth = 0;
    g_psx_call_bail = 0;
    psx_in_device_service = 0;
    g_call_unit_depth = 0;
    if (g_psx_cyc_local_acc)
        *g_psx_cyc_local_acc = 0;
    g_psx_cyc_local_acc = NULL;
    g_psx_cyc_bb_defer = 0;
    g_psx_cyc_batch = 0;
    g_psx_cyc_batch_limit = 0;
}

void psx_scheduler_run(CPUState *cpu)
{
    g_in_scheduler_run = 1;
    post(PSX_SCHED_ESC_DISPATCH, 0, 0);

    for (;;) {
        if (setjmp(g_scheduler_jmpbuf) != 0)
            reset_after_escape();

        uint32_t kind = g_sched_escape.kind;
        if (kind == PSX_SCHED_ESC_STOP || kind == PSX_SCHED_ESC_LOBBY) {
            g_in_scheduler_run = 0;
            return;
        }
        if (kind == PSX_SCHED_ESC_FATAL)
            fatal_line("scheduler: structured FATAL escape");
        if (kind == PSX_SCHED_ESC_RESUME_AT && g_sched_escape.pc != 0) {
            cpu->pc = g_sched_escape.pc;
            psx_irq_arm_compiled_resume_pc(g_sched_escape.pc);
        } else {
            uint32_t tcb = psx_sched_current_tcb(cpu);
            if (psx_sched_tcb_valid(cpu, tcb)) {
                uint32_t resume = psx_restore_context_from_tcb(cpu, tcb);
                if (!psx_is_dispatchable(resume)) {
                    char msg[96];
                    snprintf(msg, sizeof msg, "scheduler: TCB 0x%08X has non-dispatchable resume PC 0x%08X", tcb,
                             resume);
                    fatal_line(msg);
                }
                cpu->pc = resume;
            }
        }
        post(PSX_SCHED_ESC_DISPATCH, 0, 0);

        psx_dispatch(cpu, cpu->pc);

        uint32_t ret = g_sched_return_tcb;
        uint32_t cur = psx_sched_current_tcb(cpu);
        if (psx_sched_tcb_valid(cpu, ret) && ret != cur) {
            g_sched_return_tcb = 0;
            psx_sched_set_current_tcb(cpu, ret);
            post(PSX_SCHED_ESC_SWITCH, ret, 0);
            record_escape(cpu, cur, ret);
            continue;
        }
        uint32_t pc = 0;
        if (psx_netplay_rb_recover_null_pc(cpu, &pc) && pc != 0) {
            post(PSX_SCHED_ESC_RESUME_AT, 0, pc);
            continue;
        }
        post(PSX_SCHED_ESC_STOP, 0, 0);
        g_in_scheduler_run = 0;
        return;
    }
}

/* ---- SYSCALL ---------------------------------------------------------- */

static uint32_t parity_read_word(CPUState *cpu, uint32_t address)
{
    return traps_parity_rw(cpu, address);
}

/* ChangeThread fallback: continue the current thread from its TCB, or pop
** the SR and return to EPC when there is none. Answers 1. */
int psx_sched_change_thread_fallback(CPUState *cpu, uint32_t cur)
{
    if (cur != 0) {
        for (uint32_t r = 1; r < 32; r++)
            cpu->gpr[r] = cpu->read32(cur + TCB_REG(r));
        cpu->hi = cpu->read32(cur + TCB_HI);
        cpu->lo = cpu->read32(cur + TCB_LO);
        uint32_t sr = cpu->read32(cur + TCB_SR);
        cpu->cop0[PSX_COP0_SR] = (sr & ~0x3Fu) | ((sr >> 2) & 0xFu);
        cpu->pc = cpu->read32(cur + TCB_RESUME_PC);
        if (in_exception) {
            g_exc_escape_reason = PSX_EXC_ESC_RESTORE;
            g_rfe_escape_pending = 0;
            psx_exception_longjmp();
        }
    } else {
        uint32_t sr = cpu->cop0[PSX_COP0_SR];
        cpu->cop0[PSX_COP0_SR] = (sr & ~0xFu) | ((sr >> 2) & 0xFu);
        cpu->pc = cpu->cop0[PSX_COP0_EPC];
    }
    return 1;
}

static int change_thread(CPUState *cpu)
{
    uint32_t target = cpu->gpr[5];
    uint32_t cur = psx_sched_current_tcb(cpu);
    debug_server_log_thread_event(3, cur, target, cpu->pc);
    if (in_exception)
        return psx_sched_change_thread_fallback(cpu, cur);
    if (!psx_hle_scheduler_enabled())
        return psx_thread_fiber_change_thread(cpu, cur);
    if (!psx_sched_tcb_valid(cpu, cur) || !psx_sched_tcb_valid(cpu, target))
        return psx_sched_change_thread_fallback(cpu, cur);
    if (cur == target) {
        cpu->pc = 0; /* answers 0: the caller continues after its SYSCALL */
        return 0;
    }
    if (cpu->read32(target) != PSX_TCB_STATUS_IN_USE)
        return psx_sched_change_thread_fallback(cpu, cur);
    if (overlay_loader_shadow_native_thread_switch_bail())
        return 1;
    if (!g_in_scheduler_run)
        return psx_sched_change_thread_fallback(cpu, cur); /* no frame to switch through */
    if (cpu->read32(cur) == PSX_TCB_STATUS_IN_USE)
        psx_save_context_to_tcb(cpu, cur, cpu->gpr[31]); /* resumes by returning from ChangeThread */
    psx_sched_set_current_tcb(cpu, target);
    post(PSX_SCHED_ESC_SWITCH, target, 0);
    g_sched_return_tcb = cur;
    record_escape(cpu, cur, target);
    if (parity_trace_is_armed())
        parity_trace_record(3, cpu->pc, cpu->gpr[31], cpu->gpr[29], target, parity_read_word, cpu);
    longjmp(g_scheduler_jmpbuf, 1);
}

/* Any other number: a synchronous SYSCALL exception into the guest kernel.
** Enters it as every exception is entered (EPC = the transfer PC, code 8,
** BD in a delay slot, the SR mode stack pushed) and answers the vector. */
static uint32_t syscall_exception_enter(CPUState *cpu, uint32_t number, int in_delay_slot)
{
    if (cpu->read32(0x80000080u) == 0) {
        char msg[96];
        snprintf(msg, sizeof msg, "SYSCALL %u with no handler @ PC=0x%08X", number, cpu->pc);
        fatal_line(msg);
    }
    cpu->cop0[PSX_COP0_EPC] = cpu->pc;
    uint32_t cause = (cpu->cop0[PSX_COP0_CAUSE] & ~(0x7Cu | CAUSE_BD)) | 0x20u;
    cpu->cop0[PSX_COP0_CAUSE] = in_delay_slot ? cause | CAUSE_BD : cause;
    uint32_t sr = cpu->cop0[PSX_COP0_SR];
    cpu->cop0[PSX_COP0_SR] = (sr & ~0x3Fu) | ((sr << 2) & 0x3Cu);
    psx_exception_note_synchronous_entry();
    return (sr & SR_BEV) ? 0xBFC00180u : 0x80000080u;
}

/* Answers 1 when the caller must leave with the transfer PC. `how` says how
** the guest's handler runs for a number the runtime does not serve itself:
** nested here (generated code), or as the caller's next transfer
** (interpreted code). */
enum { SYSCALL_NESTED, SYSCALL_TRANSFER };

static int syscall_service(CPUState *cpu, int in_delay_slot, int how)
{
    uint32_t number = cpu->gpr[4];
    switch (number) {
    case 1: /* enter critical section */
        cpu->gpr[2] = cpu->cop0[PSX_COP0_SR] & SR_IEC;
        cpu->cop0[PSX_COP0_SR] &= ~SR_IEC;
        cpu->pc = 0;
        return 0;
    case 2: /* exit critical section */
        cpu->cop0[PSX_COP0_SR] |= SR_IEC | SR_IM2;
        cpu->pc = 0;
        return 0;
    case 3:
        return change_thread(cpu);
    default: {
        uint32_t vector = syscall_exception_enter(cpu, number, in_delay_slot);
        if (how == SYSCALL_TRANSFER) {
            cpu->pc = vector; /* the handler runs as the caller's next code */
            return 1;
        }
        /* Generated code: the handler runs here, and its return to EPC + 4
        ** runs the continuation inside this dispatch, so the caller only
        ** leaves. */
        psx_dispatch(cpu, vector);
        return 1;
    }
    }
}

int psx_syscall(CPUState *cpu, uint32_t ignored)
{
    (void)ignored;
    return syscall_service(cpu, 0, SYSCALL_NESTED);
}

int psx_syscall_interpreted(CPUState *cpu, int in_delay_slot)
{
    return syscall_service(cpu, in_delay_slot, SYSCALL_TRANSFER);
}
