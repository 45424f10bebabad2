/* trace_store.h: the record stores the debug server allocates when it starts
** and the trace configuration it installs then: the frame history, the write
** traces, the function entry, exit and call-focus rings, the event-control-
** block snapshots, the register traces and the GP1 trace, with the
** write-trace and register read-trace ranges, watchpoints, snapshot slots,
** the PC probe list and the function-trace filter.
** The stores exist only once the server has started (a null pointer means
** "not initialized" to the commands that read them). The memory bus's hooks
** record into the write and register traces (debug/bus_trace_recorders.cpp);
** nothing in this system records into the others. The command families
** read and clear them.
** Every ring keeps a 64-bit total of records ever written; record s carries
** sequence s. Emulation thread only. */
#ifndef KORVANE_DEBUG_TRACE_STORE_H
#define KORVANE_DEBUG_TRACE_STORE_H

#include <stddef.h>
#include <stdint.h>

#include "debug/debug_trace_ranges.h" /* TraceRange */

#define TRACE_FRAME_HISTORY_RECORDS 36000u
#define TRACE_WTRACE_RECORDS 262144u
#define TRACE_WTRACE_BOOT_RECORDS 262144u
#define TRACE_WTRACE_ALL_RECORDS 4194304u
#define TRACE_WTRACE_TRANS_RECORDS 1048576u
#define TRACE_FN_ENTRY_RECORDS 262144u
#define TRACE_FN_EXIT_RECORDS 262144u
#define TRACE_CALL_FOCUS_RECORDS 1048576u
#define TRACE_EVCB_SNAPSHOTS 4096u
#define TRACE_EVCB_MAX_ENTRIES 32u
#define TRACE_MMIO_WRITE_RECORDS 262144u
#define TRACE_MMIO_READ_RECORDS 262144u
#define TRACE_GP1_RECORDS 524288u

#define TRACE_WTRACE_RANGE_MAX 64
#define TRACE_RTRACE_RANGE_MAX 8
#define TRACE_WATCHPOINTS 8
#define TRACE_SNAPSHOT_SLOTS 4
#define TRACE_SNAPSHOT_BYTES 128u
#define TRACE_PC_PROBE_SLOTS 16
#define TRACE_PC_PROBE_SAMPLES 64

typedef struct FrameRecord {
    uint32_t frame;
    int32_t verify;        /* -1 not verified, 0 failed, other values passed */
    int32_t diff_count;
    uint32_t gpr[32];
    uint32_t hi, lo;
    uint32_t cop0_sr, cop0_cause, cop0_epc;
    uint32_t i_stat, i_mask;
    uint16_t disp_x, disp_y, disp_w, disp_h;
    uint8_t disp_disabled;
    uint16_t pad_buttons;
    uint16_t sio_stat, sio_ctrl;
    uint32_t dispatch_count;
    uint64_t total_dispatches;
    char last_func[32];
    uint32_t snap_addr[TRACE_SNAPSHOT_SLOTS];
    uint8_t snap_bytes[TRACE_SNAPSHOT_SLOTS][TRACE_SNAPSHOT_BYTES];
} FrameRecord;

typedef struct WtraceRecord {
    uint64_t seq;
    uint32_t addr, old_value, new_value, ra, func, pc, cpu_pc, sp;
    uint32_t v0, v1, a0, a1, a2, a3, t0, t1, s0, s1, s2, s3, s4, s5;
    uint32_t frame;
    uint8_t width_bytes;
    int8_t dma_ch;
} WtraceRecord;

typedef struct WtraceAllRecord {
    uint64_t seq;
    uint32_t addr, new_value, pc, ra, frame;
    uint8_t width_bytes;
} WtraceAllRecord;

typedef struct WtraceTransRecord {
    uint64_t seq;
    uint32_t addr, old_value, new_value, pc, func, ra, sp, s0, s1, s2, s3, stk20, stk40, frame;
    uint8_t width_bytes;
} WtraceTransRecord;

typedef struct MmioTraceRecord {
    uint64_t seq;
    uint32_t addr, val, func, pc, cpu_pc, ra, sp, a0, a1, a2, a3, sr, epc, i_stat, i_mask, frame;
    uint8_t width_bytes;
} MmioTraceRecord;

typedef struct FnEntryRecord {
    uint64_t seq, exit_seq;
    uint32_t func, ra, a0, a1, a2, a3, t1, s0, s1, s2, s3, depth, frame;
} FnEntryRecord;

typedef struct FnExitRecord {
    uint64_t seq, entry_seq;
    uint32_t func, v0, v1, depth, frame;
} FnExitRecord;

typedef struct CallFocusRecord {
    uint64_t seq;
    uint32_t func, ra, pc, frame, sp, v0, v1, a0, a1, a2, a3, t0, t1, s0, s1, s2, s3;
    uint32_t stk10, stk14, stk18, stk20, stk40;
    uint32_t obj, obj10, obj14, obj18, obj30, obj30_0, obj30_1, obj34, obj35, obj36, obj37, obj38, obj3c, obj40;
    uint32_t obj44, obj45, obj46, obj49, obj4a, obj50, obje0, obje3, obje4, obje5, obje6, obje8, obje9, objea;
} CallFocusRecord;

typedef struct EvcbEntry {
    uint32_t class_id, status, spec, mode, fhandler;
    uint32_t extra[2]; /* kept, never written out */
} EvcbEntry;

typedef struct EvcbSnapshot {
    uint64_t seq, fn_entry_seq;
    uint32_t is_exit;  /* 0 taken at entry, else at exit */
    uint32_t evcb_base, evcb_total_bytes, entry_count;
    uint32_t a0, a1, v0;
    uint32_t counter_7514, flag_755a, flag_75c0;
    uint32_t frame;
    EvcbEntry entries[TRACE_EVCB_MAX_ENTRIES];
} EvcbSnapshot;

typedef struct Gp1TraceRecord {
    uint64_t seq;
    uint32_t val, func, pc, cpu_pc, ra, sp, a0, a1, sr, epc, frame;
} Gp1TraceRecord;

typedef struct TraceWatchpoint {
    uint32_t addr;
    uint8_t last_byte;
    uint8_t active;
} TraceWatchpoint;

typedef struct TracePcProbeSlot {
    uint32_t pc; /* physical */
    uint64_t count;
    uint32_t last_t0, last_fp, last_v0, last_mode, last_depth, last_ot_base, last_ot_index, last_frame;
    uint32_t t0_zero, t0_nonzero;
} TracePcProbeSlot;

typedef struct TracePcProbeSample {
    uint32_t pc, frame, t0, fp, v0, mode, depth, ot_base, ot_index;
} TracePcProbeSample;

typedef struct DebugTraceStore {
    FrameRecord *frame_history;       /* slot frame % 36,000 */
    uint64_t history_count;           /* one more than the newest recorded frame */

    WtraceRecord *wtrace;
    uint64_t wtrace_total;
    uint32_t wtrace_head;
    WtraceRecord *wtrace_boot;        /* not a ring: filled in order until full */
    uint64_t wtrace_boot_total;
    uint32_t wtrace_boot_stored;
    WtraceAllRecord *wtrace_all;
    uint64_t wtrace_all_total;
    uint32_t wtrace_all_head;
    WtraceTransRecord *wtrace_trans;  /* slot seq % capacity */
    uint64_t wtrace_trans_total;

    FnEntryRecord *fn_entry;
    uint64_t fn_entry_total;
    FnExitRecord *fn_exit;
    uint64_t fn_exit_total;
    int32_t fn_stack_top;
    uint64_t fn_unmatched_returns, fn_stack_overflows, fn_tail_calls;
    uint64_t fn_direct_seen, fn_direct_no_cpu, fn_direct_filtered;

    CallFocusRecord *call_focus;      /* slot seq % capacity */
    uint64_t call_focus_total;

    EvcbSnapshot *evcb;
    uint64_t evcb_total, evcb_entry_count, evcb_exit_count, evcb_unwound_count;
    int32_t evcb_pending_active;

    MmioTraceRecord *mmio_write;
    uint64_t mmio_write_total;
    uint32_t mmio_write_head;
    MmioTraceRecord *mmio_read;
    uint64_t mmio_read_total;
    uint32_t mmio_read_head;

    Gp1TraceRecord *gp1;
    uint64_t gp1_total;
    uint32_t gp1_head;

    TraceRange wtrace_ranges[TRACE_WTRACE_RANGE_MAX]; /* physical addresses */
    int wtrace_range_count;
    int wtrace_boot_range_count;
    int wtrace_trans_range_count;
    TraceRange rtrace_ranges[TRACE_RTRACE_RANGE_MAX];
    int rtrace_range_count;

    TraceWatchpoint watch[TRACE_WATCHPOINTS];
    uint32_t snapshot_addrs[TRACE_SNAPSHOT_SLOTS];
    uint8_t snapshot_active[TRACE_SNAPSHOT_SLOTS];

    TracePcProbeSlot pc_probe[TRACE_PC_PROBE_SLOTS];
    int pc_probe_count;
    int pc_probe_armed;
    uint32_t pc_probe_sample_max;     /* 1..64 */
    TracePcProbeSample pc_probe_samples[TRACE_PC_PROBE_SAMPLES];
    uint32_t pc_probe_sample_count;

    uint32_t fn_filter_lo, fn_filter_hi;
    int fn_filter_active;
} DebugTraceStore;

DebugTraceStore *debug_trace_store(void);

/* Server start: allocates, zero-filled, every store not yet allocated and
** resets every store's counters. A store whose allocation fails stays null. */
void trace_store_allocate(void);
/* Unmaps every store and zeroes all state, as before the first start, so
** the bus's hooks stop recording (tests). */
void trace_store_release(void);
/* Server start: the 22 built-in write-trace ranges, range count 1 for the
** boot and transition traces, the two register read-trace ranges, all
** watchpoints and snapshot slots cleared. */
void trace_store_install_defaults(void);

/* PC probe list from PSX_ND_INTRO_PROBE (a preset list) and PSX_PC_PROBE
** (the text's own addresses); either may be null. Prints
** "korvane: pc_probe armed (%d pcs)" when the list is not empty. */
void trace_store_pc_probe_from_env(const char *nd_intro, const char *pc_list);
/* A probe list, built aside: the preset list `preset` (0 none; 2, 3, 4 or 5
** that list; any other value the default list), then the addresses of
** `text` (may be null; separated by commas, blanks, tabs or line feeds, each
** with base prefix; cut at 511 characters). Every address is masked to its
** physical form; 0, duplicates and any past 16 are skipped. Returns the count. */
int trace_store_pc_probe_build(int preset, const char *text, uint32_t pcs[TRACE_PC_PROBE_SLOTS]);
/* Replaces the probe list: slots, samples and their counts cleared, the
** sample limit set, the `count` addresses stored, armed when there is one. */
void trace_store_pc_probe_set(const uint32_t *pcs, int count, uint32_t sample_max);

/* Zeroes the records a ring's writer has filled: written in sequence order
** from slot 0, they are the first min(total, capacity). The slots never
** written stay untouched zero pages, so a clear commits no memory. */
void trace_store_zero_written(void *ring, size_t record_bytes, uint64_t total, uint64_t capacity);
/* The oldest sequence number a ring of `capacity` still holds. */
static inline uint64_t trace_store_oldest_held(uint64_t total, uint64_t capacity)
{
    return total > capacity ? total - capacity : 0;
}
/* Function-trace filter from PSX_FN_FILTER ("lo:hi", "lo-hi", ...); off
** with the range {0, 0xFFFFFFFF} unless the text gives lo < hi. */
void trace_store_fn_filter_from_env(const char *text);

#endif
