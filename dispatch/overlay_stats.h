/* overlay_stats.h: the native overlay loader's and overlay capture's counters
** as the host's performance diagnostics read them. */
#ifndef KORVANE_DISPATCH_OVERLAY_STATS_H
#define KORVANE_DISPATCH_OVERLAY_STATS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Each out pointer may be null. */
void overlay_loader_get_counters(uint32_t *loads, uint32_t *invalidations, uint32_t *unregistered_dispatches,
                                 uint64_t *native_dispatches, uint64_t *interpreted_dispatches,
                                 uint64_t *stale_entries, uint32_t *last_write_pc, uint32_t *last_write_address,
                                 uint32_t *last_write_size, uint32_t *loads_again, uint32_t *revalidations);
/* Total, longest and last library load time in microseconds. */
void overlay_loader_get_load_timing(uint64_t *total_us, uint64_t *max_us, uint64_t *last_us);
void overlay_loader_get_shadow_summary(uint64_t *calls, uint64_t *divergences, uint32_t *first_divergent);
/* The native entry dispatched most since the last call; resets the counts. */
void overlay_loader_take_hot_native(uint32_t *address, uint64_t *count);
void overlay_autocapture_get_status(int *enabled, uint32_t *triggers, uint64_t *last_dispatch_delta);
int overlay_capture_count(void);

#ifdef __cplusplus
}
#endif

#endif
