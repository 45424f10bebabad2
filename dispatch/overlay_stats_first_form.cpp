/* overlay_stats_first_form.cpp: overlay counters before the native overlay
** loader and capture exist: nothing was ever loaded, dispatched or captured. */
#include "dispatch/overlay_stats.h"

#include <stddef.h>

template <typename T>
static void zero(T *p)
{
    if (p)
        *p = 0;
}

void overlay_autocapture_get_status(int *enabled, uint32_t *triggers, uint64_t *last_dispatch_delta)
{
    zero(enabled);
    zero(triggers);
    zero(last_dispatch_delta);
}

int overlay_capture_count(void)
{
    return 0;
}
