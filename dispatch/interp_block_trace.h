/* interp_block_trace.h: a per-block trace of the interpreter, so a test can
** run a guest program on the decoded blocks and on the fetch-and-decode step
** and compare the two block by block instead of only at the end.
**
** One entry is taken where a decoded block ends inside a straight-line run
** and where interp_run_straight returns; it holds the instruction count, the
** cycle count, the stop PC and digests of the registers, the load-delay
** books, coprocessor 0 (the exceptions raised), the instruction-cache tags and
** executed-PC bits of the words the block ran, the executed-page bitmap and
** the stores the block made. A reference run given the entries of a decoded
** run (the "followed" entries) stops at each of their instruction counts, so
** both traces are taken at the same points and compare entry by entry.
**
** Compiled in only with KORVANE_INTERP_BLOCK_TRACE (the Debug build): without
** it the hooks are empty and interp_block_trace_start refuses. */
#ifndef KORVANE_DISPATCH_INTERP_BLOCK_TRACE_H
#define KORVANE_DISPATCH_INTERP_BLOCK_TRACE_H

#include "dispatch/guest_interface.h"

#include <stddef.h>

/* Where an entry was taken: a block end inside a run, or the PSX_STRAIGHT_*
** stop interp_run_straight returned. */
#define INTERP_TRACE_BLOCK_END 16u

#ifdef __cplusplus
extern "C" {
#endif

typedef struct InterpTraceEntry {
    uint64_t instructions; /* g_dirty_ram_insns_run since the trace started */
    uint64_t cycles;       /* psx_cycle_count plus the open batch */
    uint32_t pc;           /* the next instruction, or the one that transferred */
    uint32_t transfer_pc;  /* cpu->pc */
    uint32_t how;          /* INTERP_TRACE_BLOCK_END or a PSX_STRAIGHT_* stop */
    uint32_t depth;        /* runs nested inside a run (a handler taken in a step) */
    uint32_t block_pc;     /* where the block began */
    uint32_t regs;         /* GPR, HI, LO */
    uint32_t books;        /* load-delay books, multiply and GTE ready cycles */
    uint32_t cop0;         /* and the refusals made since the trace started */
    uint32_t icache;       /* tags of the lines the block ran through */
    uint32_t executed;     /* executed-PC bits of those words, executed-page bitmap */
    uint32_t stores;       /* rolling digest of the stores made in the block */
    uint32_t store_count;
    uint32_t whole;        /* every 256th entry: all tags and executed-PC bits */
} InterpTraceEntry;

/* The full state behind one entry, for printing a difference. */
typedef struct InterpTraceState {
    uint32_t gpr[32], hi, lo;
    uint32_t sr, cause, epc, badvaddr;
    uint64_t muldiv_ready_cycle;
    uint8_t load_delay[33], stall_reg, prev_load_reg, pending_load_reg;
    uint32_t pending_load_delay;
    uint32_t page_bitmap[16];
} InterpTraceState;

#ifdef KORVANE_INTERP_BLOCK_TRACE
extern int g_interp_trace_active;
void interp_block_trace_note(CPUState *cpu, uint32_t next_pc);
#endif

/* The decoded loop's call where a block ends and the run goes on at next_pc. */
static inline void interp_block_end(CPUState *cpu, uint32_t next_pc)
{
#ifdef KORVANE_INTERP_BLOCK_TRACE
    if (g_interp_trace_active)
        interp_block_trace_note(cpu, next_pc);
#else
    (void)cpu;
    (void)next_pc;
#endif
}

/* interp_run_straight while a trace is taken (either path). */
int interp_block_trace_run(CPUState *cpu, uint32_t *pc, uint64_t start, uint64_t limit, uint64_t pump_gap);

/* The runs of a chained call on the decoded blocks open and close here, so
** they take the entries that one interp_run_straight call per run takes. */
void interp_block_trace_chain_begin(uint32_t pc);
void interp_block_trace_chain_end(CPUState *cpu, uint32_t pc, int why);

/* Starts a trace of the runs on cpu; its store callbacks are wrapped until
** the trace stops. follow: the entries a reference run stops at (null for
** none). capture_index: the entry whose full state is kept (SIZE_MAX: none).
** Returns 0 when tracing is not compiled in or a trace is already running. */
int interp_block_trace_start(CPUState *cpu, const InterpTraceEntry *follow, size_t follow_count,
                             size_t capture_index);
/* Stops the trace and gives back the store callbacks; the entries stay. */
void interp_block_trace_stop(void);
const InterpTraceEntry *interp_block_trace_entries(size_t *count);
/* The state kept at capture_index; 0 when that entry was never taken. */
int interp_block_trace_captured(InterpTraceState *out);
/* Frees the entries. */
void interp_block_trace_clear(void);
/* Test hook: called with cpu and the index of each entry before it is taken
** (a test injects a fault there to check that the comparison names it);
** null removes it. */
void interp_block_trace_set_probe(void (*probe)(CPUState *cpu, size_t index));

/* Index of the first entry that differs between two traces (the shorter
** length when one is a prefix of the other, SIZE_MAX when they are equal). */
size_t interp_block_trace_first_difference(const InterpTraceEntry *a, size_t a_count, const InterpTraceEntry *b,
                                           size_t b_count);
/* One entry (and, when state is not null, its full state) as text. */
void interp_block_trace_describe(const InterpTraceEntry *e, const InterpTraceState *state, char *out,
                                 size_t capacity);

#ifdef __cplusplus
}
#endif

#endif
