/* overlay_dispatch_internal.h: state the native overlay dispatch shares with
** the loader's control calls and the shadow comparison (dispatch/ only). */
#ifndef KORVANE_DISPATCH_OVERLAY_DISPATCH_INTERNAL_H
#define KORVANE_DISPATCH_OVERLAY_DISPATCH_INTERNAL_H

#include "dispatch/guest_interface.h"
#include "dispatch/overlay_library.h"

#include <stdint.h>

#define OVERLAY_NEG_CACHE_SLOTS 16384u
#define OVERLAY_INTERIOR_CACHE_SLOTS 16384u
#define OVERLAY_ACTIVE_STACK_CAP 64
#define OVERLAY_NATIVE_RING_RECORDS 16384u
#define OVERLAY_HOT_SLOTS 256u
#define OVERLAY_DIFF_PASS_LIMIT 32u

#ifdef __cplusplus
extern "C" {
#endif

typedef struct OverlayNativeRecord {
    uint32_t address;
    uint32_t crc;
    uint32_t frame;
    uint64_t seq; /* 0 = never written */
    int32_t returned;
} OverlayNativeRecord;

/* Counters of the dispatch, read through the control calls. */
typedef struct OverlayDispatchStats {
    uint64_t native, interpreted, would_run, block_hits;
    uint64_t gen_fastpath, crc_recomputes, crc_misses;
    uint32_t invalidations, revalidations;
    uint64_t stale_met, valid_met, shadow_gated, calls_total;
    uint32_t selfmod_blacklists;
    uint32_t last_write_pc, last_write_address, last_write_size;
} OverlayDispatchStats;

/* Settings the control calls change and the dispatch reads. */
typedef struct OverlayDispatchSettings {
    int native_exec;     /* 1 at start */
    int diff_mode;       /* shadow comparisons on */
    uint32_t diff_address; /* physical, 0 = none */
    int keep_hot;        /* PSX_RUNTIME_PERF_DIAG */
    int post_pump;       /* PSX_OVERLAY_IRQ_POST_PUMP */
    uint64_t pump_suppressed;
    uint32_t block[64];
    int block_count;
    uint64_t block_refusals;
    /* candidate-selection probe */
    uint32_t probe_address; /* physical, 0 = not armed */
    uint32_t probe_seen, probe_entry;
    int32_t probe_candidate, probe_ranges, probe_matched, probe_outcome, probe_in_range;
} OverlayDispatchSettings;

OverlayDispatchStats *overlay_dispatch_stats(void);
OverlayDispatchSettings *overlay_dispatch_settings(void);
const OverlayNativeRecord *overlay_native_ring_record(uint32_t slot);
uint64_t overlay_native_ring_count(void);
void overlay_hot_take(uint32_t *entry, uint64_t *calls);
uint32_t overlay_loader_native_inprogress(void);

/* Validation of one candidate (may change its state); 1 when usable. */
int range_candidate_matches(int ci, uint32_t physical_address);
int overlay_find_by_range(uint32_t address);
void overlay_post_dispatch_irq_pump(CPUState *cpu);
int overlay_unit_defer_enabled(void);
int overlay_candidate_validate(OverlayCandidate *c, int count_revalidation);
/* CRC of the candidate's ranges in RAM now (0 without ranges). */
uint32_t overlay_candidate_live_crc(const OverlayCandidate *c);
/* Run candidate ci natively; interior when interior_address is nonzero. */
int overlay_run_native(CPUState *cpu, int ci, uint32_t interior_address);
/* Lowers the valid count, never below 0. */
void overlay_valid_count_drop(void);
void overlay_valid_count_raise(void);

/* The flush function in effect (the library whose code is running). */
extern OverlayFlushFn g_overlay_flush_in_effect;
extern int g_call_unit_depth;

/* Shadow comparison (overlay_shadow_diff.cpp). */
int overlay_shadow_running(void);
int overlay_shadow_candidate(void);
int cand_selected_for_diff(int ci);
void run_shadow_diff(CPUState *cpu, int ci, uint32_t address);

/* Every table and counter back to start values (tests). */
void overlay_dispatch_reset(void);

#ifdef __cplusplus
}
#endif

#endif
