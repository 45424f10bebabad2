/* interpreter_internal.h: what the instruction step shares with the call
** protocol inside dispatch/, and the neighbouring services it calls. */
#ifndef KORVANE_DISPATCH_INTERPRETER_INTERNAL_H
#define KORVANE_DISPATCH_INTERPRETER_INTERNAL_H

#include "dispatch/interpreter.h"
#include "dispatch/dispatch_peer_hooks.h"
#include "dispatch/interp_block_trace.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Settle an interpreted JAL (is_jalr 0) or JALR (link register rd) at pc to
** target, after its delay slot ran. Returns the instruction step's result:
** 0 continues at *next, 1 ends the straight-line run at cpu->pc. */
int interp_settle_call(CPUState *cpu, uint32_t pc, uint32_t target, int is_jalr, uint32_t rd, uint32_t *next);

/* Runs the delay slot of the branch at pc, then sets the transfer PC (target
** when taken, pc + 8 otherwise) unless the slot entered an exception handler.
** Returns 1: the straight-line run ends at cpu->pc. */
int interp_finish_branch(CPUState *cpu, uint32_t pc, int taken, uint32_t target);
/* The step's ending of the JAL at pc to target, its charge made and R31 set:
** runs the delay slot, then settles the call. Returns as
** interp_settle_call. */
int interp_finish_call(CPUState *cpu, uint32_t pc, uint32_t target, uint32_t *next);
/* The same once the caller ran the delay slot itself (an instruction that
** entered no handler and unmasked no software interrupt, and is counted). */
int interp_call_after_slot(CPUState *cpu, uint32_t pc, uint32_t target, uint32_t *next);
/* Must a straight run stop at cur for its caller's checks: cur is not a
** word-aligned RAM address, or limit instructions ran since start? */
static inline int interp_run_must_recheck(uint32_t cur, uint64_t start, uint64_t limit)
{
    return cur == 0 || (cur & 3u) || (cur & 0x1FFFFFFFu) >= 0x200000u || g_dirty_ram_insns_run - start >= limit;
}

/* The kernel-area delayed load: the value waiting to land in rt. */
typedef struct InterpDelayedLoad {
    int armed;
    uint32_t rt;
    uint32_t value;
    int age;
} InterpDelayedLoad;
extern InterpDelayedLoad g_interp_delayed_load;

/* Is a kernel-area delayed load waiting to land? */
static inline int interp_load_delay_armed(void)
{
    return g_interp_delayed_load.armed;
}

/* Precision-geometry hooks: each does nothing unless g_pgxp_active is set,
** so the interpreter tests the flag first and skips the call. */
extern int g_pgxp_active;
void psx_pgxp_load(CPUState *cpu, uint32_t insn, uint32_t address, uint32_t value);
void psx_pgxp_store(CPUState *cpu, uint32_t insn, uint32_t address, uint32_t value);
void psx_pgxp_cop2(CPUState *cpu, uint32_t insn, uint32_t value, uint32_t address);
void psx_pgxp_alu(CPUState *cpu, uint32_t insn, uint32_t result, uint32_t a, uint32_t b);
void psx_pgxp_muldiv(CPUState *cpu, uint32_t insn, uint32_t hi, uint32_t lo);

#ifdef __cplusplus
}
#endif

#endif
