/* overlay_stats_first_form.cpp: loader counters before the native overlay
** loader exists: nothing was ever loaded or dispatched. Capture's counters
** live in overlay_capture.cpp and overlay_autocapture.cpp. */
#include "dispatch/overlay_stats.h"

#include <stddef.h>

template <typename T>
static void zero(T *p)
{
    if (p)
        *p = 0;
}

void overlay_loader_get_counters(uint32_t *loads, uint32_t *invalidations, uint32_t *unregistered_dispatches,
                                 uint64_t *native_dispatches, uint64_t *interpreted_dispatches,
                                 uint64_t *stale_entries, uint32_t *last_write_pc, uint32_t *last_write_address,
                                 uint32_t *last_write_size, uint32_t *loads_again, uint32_t *revalidations)
{
    zero(loads);
    zero(invalidations);
    zero(unregistered_dispatches);
    zero(native_dispatches);
    zero(interpreted_dispatches);
    zero(stale_entries);
    zero(last_write_pc);
    zero(last_write_address);
    zero(last_write_size);
    zero(loads_again);
    zero(revalidations);
}

void overlay_loader_get_load_timing(uint64_t *total_us, uint64_t *max_us, uint64_t *last_us)
{
    zero(total_us);
    zero(max_us);
    zero(last_us);
}

void overlay_loader_get_shadow_summary(uint64_t *calls, uint64_t *divergences, uint32_t *first_divergent)
{
    zero(calls);
    zero(divergences);
    zero(first_divergent);
}

void overlay_loader_take_hot_native(uint32_t *address, uint64_t *count)
{
    zero(address);
    zero(count);
}
