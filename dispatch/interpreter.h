/* interpreter.h: the MIPS I guest interpreter's instruction step.
** One instruction at a time on the shared CPUState, with the same cycle and
** load-delay model as translated code. The loop that feeds it instructions
** and polls interrupts is the execution-path choice (dispatch/dirty_ram.h).
*/
#ifndef KORVANE_DISPATCH_INTERPRETER_H
#define KORVANE_DISPATCH_INTERPRETER_H

#include "dispatch/interpreter_hooks.h"

#define PSX_EXEC_PC_BITMAP_WORDS 16384u /* one bit per RAM word */
#define PSX_PAGE_BITMAP_WORDS 16u       /* one bit per 4 KiB RAM page */

#ifdef __cplusplus
extern "C" {
#endif

/* Executed-PC evidence, read and cleared by overlay capture and boot reset. */
extern uint32_t g_dirty_ram_exec_pc_bitmap[PSX_EXEC_PC_BITMAP_WORDS];
extern uint32_t g_dirty_ram_exec_page_bitmap[PSX_PAGE_BITMAP_WORDS];

/* Per 4 KiB RAM page, why a store there may have more to do than write its
** bytes: none of these bits set, the code-change tracking has no duty for
** the page and no word of it was decoded. Whoever changes what a bit stands
** for keeps the bit with it; the stretch's inline store looks at this byte
** instead of at each of them (core/ram_store_fast.h). */
extern uint8_t g_dirty_ram_store_duty[512];
#define STORE_DUTY_LOW 1u      /* the low 64 KiB */
#define STORE_DUTY_EXEC 2u     /* the page's bit in g_dirty_ram_exec_page_bitmap */
#define STORE_DUTY_WATCH 4u    /* the overlay watch */
#define STORE_DUTY_TEXT 8u     /* some of the registered text image */
#define STORE_DUTY_DECODED 16u /* a word some decoded block was decoded from */
#define STORE_DUTY_WATCHED 32u /* every page while a debug watcher of RAM stores is armed */

/* The page's bit in g_dirty_ram_exec_page_bitmap, set and cleared. */
static inline void dirty_ram_exec_page_set(uint32_t page)
{
    g_dirty_ram_exec_page_bitmap[page >> 5] |= 1u << (page & 31u);
    g_dirty_ram_store_duty[page] |= STORE_DUTY_EXEC;
}
static inline void dirty_ram_exec_page_clear(uint32_t page)
{
    g_dirty_ram_exec_page_bitmap[page >> 5] &= ~(1u << (page & 31u));
    g_dirty_ram_store_duty[page] &= (uint8_t)~STORE_DUTY_EXEC;
}
/* Every page's bit in g_dirty_ram_exec_page_bitmap cleared. */
void dirty_ram_exec_pages_clear_all(void);
/* Clears bit of g_dirty_ram_store_duty on every page. */
void dirty_ram_store_duty_clear_all(uint8_t bit);

/* The last refused instruction; g_unsupported_seen is cleared by the caller. */
extern int g_unsupported_seen;
extern uint32_t g_unsupported_pc;
extern uint32_t g_unsupported_insn;
extern const char *g_unsupported_reason;
extern uint64_t g_dirty_ram_aborts;   /* refusals */
extern uint64_t g_dirty_ram_insns_run; /* interpreted instructions */
/* Of those, the delay slots the step and gated runs (interp_decoded.h) ran:
** over a gated run, the instructions less these are its main ones (a branch
** or jump and its slot counting once), once what guest code nested in it
** ran is set apart. */
extern uint64_t g_interp_delay_slots_run;

extern int g_dirty_interp_active;     /* set by the callers while they interpret */

/* One instruction including the interpreter's load-delay slot. Returns 0 when
** execution continues at *next (normally pc + 4); 1 when the straight-line
** run ends: a branch or jump (taken or not), an exception, a SYSCALL that left
** a transfer PC (cpu->pc holds where execution continues), or a refusal
** (g_unsupported_seen set). */
int exec_one_fetched(CPUState *cpu, uint32_t pc, uint32_t insn, uint32_t *next);
/* The same step without the load-delay slot. */
int exec_one_fetched_inner(CPUState *cpu, uint32_t pc, uint32_t insn, uint32_t *next);

/* Why interp_run_straight stopped. */
enum {
    PSX_STRAIGHT_RECHECK = 0,     /* *pc needs the caller's checks before it runs */
    PSX_STRAIGHT_TRANSFERRED = 1, /* the last instruction transferred: cpu->pc holds the target */
    PSX_STRAIGHT_REFUSED = 2,     /* the last instruction was refused (g_unsupported_seen set) */
    PSX_STRAIGHT_PUMP_DUE = 3,    /* pump_gap instructions ran since the last interrupt pump */
};

/* Runs guest RAM code from *pc while it falls through, one exec_one_fetched
** step per instruction, each counted in g_dirty_ram_insns_run; the step is
** inlined here so a straight-line run pays no call per instruction. The first
** instruction runs unchecked (the caller vetted *pc). Before each later one
** it stops with PSX_STRAIGHT_RECHECK when that PC is 0, not a word-aligned RAM
** address, or when limit instructions ran since the count stood at start.
** On return *pc is the next instruction to run (the fall-through address);
** after a transfer or a refusal it is left at the instruction that did it. */
int interp_run_straight(CPUState *cpu, uint32_t *pc, uint64_t start, uint64_t limit, uint64_t pump_gap);
/* A caller's duty between straight runs: given where execution goes on (a
** transfer's target, or the next instruction when the pump is due), it checks
** interrupts, notes the pump and returns where execution really goes on. */
typedef uint32_t (*InterpPumpFn)(CPUState *cpu, uint32_t resume_pc);
/* interp_run_straight run after run, for a caller whose only duty between
** runs is pump: after a transfer (to a non-zero target) or a due pump it
** calls pump and goes on from its result, as long as that PC is a
** word-aligned RAM address and fewer than limit instructions ran since
** start. It returns what the caller must see itself: PSX_STRAIGHT_RECHECK
** (*pc failed those checks, or a run stopped for them), PSX_STRAIGHT_REFUSED,
** or PSX_STRAIGHT_TRANSFERRED to address 0 (cpu->pc is 0, not pumped); never
** PSX_STRAIGHT_PUMP_DUE.
** quiet (may be null) is the pump's quiet form, which a run may call at a
** transfer in place of pump: it returns 1 when it did all pump would have
** done and that touched nothing the run holds but the cycle count, the open
** batch and the count of the last pump (the batch landed in the count with no
** device service; no interrupt taken, no poll run; execution goes on at
** resume_pc), and 0, having done nothing, when pump must run. A gated run's
** quiet form may also take a steady polling loop's later rounds at once
** (dirty_poll_skip.h): then the instruction counts, the devices and the
** HI/LO ready time have moved as those rounds would have moved them.
** Answering, it may grant *credit (0 on the call): that many further
** transfers the run may take without calling it, each as it would have taken
** it (the open batch lands in the count, which must then stay short of the
** service point; the pump's instruction mark moves to the transfer), as
** long as the run calls nothing else meanwhile but stores into RAM through
** the bus's own store (memory_install_accessors), which change nothing the
** pump reads and read nothing settle changes. The run reports the transfers
** it took so through settle before it calls anything else (a call out, a
** pump; such a store aside) and before it returns; without a settle it
** takes no credit. */
typedef int (*InterpQuietPumpFn)(CPUState *cpu, uint32_t resume_pc, uint32_t *credit);
typedef void (*InterpQuietSettleFn)(uint32_t taken);
int interp_run_chained(CPUState *cpu, uint32_t *pc, uint64_t start, uint64_t limit, uint64_t pump_gap,
                       InterpPumpFn pump, InterpQuietPumpFn quiet, InterpQuietSettleFn settle);
/* The instruction in a branch delay slot at pc (the branch is at pc - 4). */
void exec_delay_slot(CPUState *cpu, uint32_t pc);

/* Little-endian RAM word at a physical offset (mirrored into the 2 MiB). */
uint32_t fetch_word(uint32_t physical_address);
/* The same, inlined into the instruction loops. */
static inline uint32_t interp_fetch_word(uint32_t physical_address)
{
    return psx_ram_le32(physical_address & 0x1FFFFCu);
}
/* Does the word transfer control (REGIMM branches, J, JAL, BEQ, BNE, BLEZ,
** BGTZ; JR and JALR)? A straight-line run ends with it and its delay slot. */
static inline int interp_is_control_transfer(uint32_t insn)
{
    uint32_t op = insn >> 26;
    return (op >= 1 && op <= 7) || (op == 0 && ((insn & 63u) == 0x08 || (insn & 63u) == 0x09));
}
/* Does this word look like an instruction the interpreter runs? */
int dirty_ram_word_looks_decodable(uint32_t word);

/* Land an armed delayed load now; returns its register, 0 when none. */
uint32_t dirty_ram_ld_delay_flush(CPUState *cpu);
/* Is a delayed load waiting to land (would the flush do anything)? */
int dirty_ram_ld_delay_armed(void);

int dirty_ram_interp_is_active(void);
int psx_exec_phase(void);

#ifdef __cplusplus
}
#endif

#endif
