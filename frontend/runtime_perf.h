/* runtime_perf.h: where host time goes, measured only when asked for
** (PSX_RUNTIME_PERF_DIAG): a periodic cadence line and an optional benchmark
** window over frame numbers (PSX_BENCH_WINDOW); and, for a benchmark run
** timed from outside, the frame after which it ends (PSX_BENCH_FRAMES).
** Main thread only. */
#ifndef KORVANE_FRONTEND_RUNTIME_PERF_H
#define KORVANE_FRONTEND_RUNTIME_PERF_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct RuntimePerfSnapshot {
    uint64_t counter;                 /* performance counter */
    uint64_t frame;
    uint64_t guest_work_ticks, pacer_ticks, autocapture_ticks, provider_poll_ticks;
    uint64_t dirty_insns, dirty_dispatches;
    uint32_t overlay_loads, overlay_invalidations, overlay_unregistered;
    uint64_t overlay_native, overlay_interp, overlay_stale;
    uint32_t overlay_revalidations;
    uint32_t hot_native_address;
    uint64_t hot_native_count;
    uint64_t shadow_calls, shadow_divergences;
    uint32_t shadow_first_divergent;
    uint32_t capture_triggers;
    uint64_t capture_last_dispatch_delta;
    int capture_overlays;
} RuntimePerfSnapshot;

enum RuntimePerfTimer { PERF_PACER, PERF_AUTOCAPTURE, PERF_PROVIDER_POLL };

/* Start of a frame step: reads the switches on the first call, adds the time
** since the previous step to guest work, and opens or closes the benchmark
** window at its frame numbers. */
void runtime_perf_frame_begin(uint64_t frame, uint64_t now);
/* Adds a timed section (counter ticks) to its total while enabled. */
void runtime_perf_add(enum RuntimePerfTimer timer, uint64_t ticks);
/* End of a frame step. */
void runtime_perf_frame_end(uint64_t now);
/* 1 at the frame step whose number PSX_BENCH_FRAMES gives (a decimal
** number >= 1, read with the other switches): the run ends there. */
int runtime_perf_run_ends(uint64_t frame);
/* 1 when the diagnostics are on (after the first frame step). */
int runtime_perf_enabled(void);
uint32_t runtime_perf_interval_ms(void);
RuntimePerfSnapshot runtime_perf_snapshot(uint64_t now);
/* Every frame step: prints the cadence line once per interval. */
void runtime_perf_diag_tick(void);
/* Forgets everything, switches are read again (tests). */
void runtime_perf_reset(void);

#ifdef __cplusplus
}
#endif

#endif
