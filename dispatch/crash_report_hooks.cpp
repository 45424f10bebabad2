/* crash_report_hooks.cpp: dispatch-side state of the crash report that has no
** owner yet: the recent-function ring records nothing. The block log is the
** debug server's (debug/dirty_ram_watch.cpp); the dispatch loop's and the
** interpreter's counters live with them. */
#include "dispatch/crash_report_hooks.h"

uint32_t psx_recent_fn_get(uint32_t *out, uint32_t cap, uint64_t *total_out)
{
    if (total_out)
        *total_out = 0;
    return 0;
}

