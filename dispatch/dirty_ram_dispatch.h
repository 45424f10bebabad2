/* dirty_ram_dispatch.h: the execution path for guest RAM code the BIOS
** tables do not cover, and its statistics. */
#ifndef KORVANE_DISPATCH_DIRTY_RAM_DISPATCH_H
#define KORVANE_DISPATCH_DIRTY_RAM_DISPATCH_H

#include "dispatch/guest_interface.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One interpreted entry address (physical; 0 = free slot). */
typedef struct DirtyRamPcRecord {
    uint32_t phys;
    uint64_t entries;
    uint64_t instructions;
    uint64_t fresh_entries;  /* entries not chained from the previous block */
    uint32_t resident_crc;
    uint8_t crc_valid;
    uint32_t ra;             /* GPR 31 at the last fresh entry */
} DirtyRamPcRecord;

/* The last interpreted block that met an instruction the interpreter does
** not run (or the instruction guard). */
typedef struct DirtyRamUnsupportedRecord {
    uint32_t entry, ra, sp, instructions, pc, insn;
    const char *reason;
} DirtyRamUnsupportedRecord;

/* Dispatches that ended with transfer PC 0, and the first of them. */
typedef struct DirtyRamZeroPcLatch {
    uint64_t count;            /* all of them */
    int latched;
    uint32_t address, ra;      /* the first: its target and GPR 31 */
    uint32_t in_exception;     /* 1 when it ended inside the guest's handler */
    uint32_t async_rfe_pc;     /* g_async_rfe_resume_pc then */
    uint32_t dirty_safe_pc;    /* g_dirty_safe_resume_pc then */
} DirtyRamZeroPcLatch;

/* Dispatches to the exception-return sentinel 0x80000048. */
typedef struct DirtyRamSentinelReach {
    uint64_t total;
    uint64_t outside_exception; /* of those, the ones outside the guest's handler */
    uint32_t last_async_rfe_pc; /* the pending resume PC at the last of those */
} DirtyRamSentinelReach;

extern uint64_t g_dirty_ram_blocks_run;
extern uint64_t g_dirty_ram_native_handoffs;
extern uint64_t g_dirty_ram_guard_yields;
extern uint64_t g_dirty_pump_count;
extern uint64_t g_dirty_pump_max_gap_insns;
extern uint64_t g_dirty_window_dispatches;
extern uint64_t g_dirty_debug_polls;  /* debug-server polls made while interpreting */
extern uint32_t g_dirty_interp_chain_target;
/* 262,144 records, allocated at the first interpreted entry. */
extern DirtyRamPcRecord *g_dirty_ram_pc_table;
extern DirtyRamUnsupportedRecord g_dirty_unsupported;
extern DirtyRamZeroPcLatch g_dirty_zero_pc_latch;
extern DirtyRamSentinelReach g_dirty_sentinel_reach;

/* 1 when something ran at pc and cpu->pc says where to continue; 0 when
** nothing could run there. return_pc is the call dispatch's (0 for plain). */
int dirty_ram_dispatch(CPUState *cpu, uint32_t pc, uint32_t return_pc);
/* Forget PSX_RECURSION_LIMIT and PSX_DIRTY_ENTRY_POLL readings (tests). */
void dirty_ram_dispatch_reset_switches(void);
/* Back to the start-up state: counters zero, per-address table freed,
** switches unread, interrupt-poll pacing restarted. */
void dirty_ram_dispatch_reset(void);

#ifdef __cplusplus
}
#endif

#endif
