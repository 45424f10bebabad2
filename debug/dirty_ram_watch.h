/* dirty_ram_watch.h: the debug server's own logs and watches on the
** dirty-RAM path: one-record logs of interpreted blocks, control flow and
** instructions, the instruction gate, the freeze-on-target snapshot, the s3
** smear and ra load watches, and the dirty break, a one-shot latch of the
** guest registers at the first interpreted dispatch into an address range.
** Only the dirty break has a writer (the dispatch check); the other logs and
** captures stay empty and their commands report the armed settings. The
** block log is also what the crash report and the freeze dump show
** (dirty_ram_last_block). Emulation thread only. */
#ifndef KORVANE_DEBUG_DIRTY_RAM_WATCH_H
#define KORVANE_DEBUG_DIRTY_RAM_WATCH_H

#include <stdint.h>

#include "dispatch/crash_report_hooks.h" /* PsxDirtyBlockRecord */

typedef struct DirtyFlowRecord {
    uint64_t seq;
    uint32_t pc, target, ra, a0, a1, a2, a3, sp, frame;
} DirtyFlowRecord;

typedef struct DirtyInsnRecord {
    uint64_t seq;
    uint32_t pc, insn, next_pc, target, before_s0, after_s0, sp, ra, v0, v1, a0, a1, a2, a3, t0, t1, t2, at, k0, k1;
    uint32_t current_tcb, task_ptr, task_mode, task_submode, frame;
    uint8_t transferred;
} DirtyInsnRecord;

typedef struct DirtyRamWatch {
    PsxDirtyBlockRecord block;
    uint64_t block_count;
    DirtyFlowRecord flow;
    uint64_t flow_count;
    DirtyInsnRecord insn;
    uint64_t insn_count;

    uint32_t gate_lo, gate_hi;

    uint32_t freeze_target;
    struct {
        int valid;
        uint32_t pc, insn, tcb;
        uint32_t gpr[32];
    } target_snapshot;

    struct {
        uint32_t lo, hi, excl;  /* armed when lo < hi */
        int valid;
        uint32_t pc, insn, s3_old, s3_new, call_target, frame;
    } s3;

    struct {
        uint32_t value;
        int valid;
        uint32_t load_pc, insn, before_ra, src_addr;
        uint32_t gpr[32];
    } ra;

    struct {
        uint32_t lo, hi;        /* [lo, hi) of dispatched addresses */
        int active;
        uint64_t hits;
        uint32_t target, ra, a0, a1, a2, a3, sp, frame;
    } brk;
} DirtyRamWatch;

#ifdef __cplusplus
extern "C" {
#endif

DirtyRamWatch *dirty_ram_watch(void);
/* After arming or clearing the dirty break or the cycle watch: sets
** g_debug_dispatch_check_armed from the two. */
void dirty_ram_watch_sync_check(void);
/* Every log, watch and the dirty break back to zero (tests). */
void dirty_ram_watch_reset(void);

#ifdef __cplusplus
}
#endif

#endif
