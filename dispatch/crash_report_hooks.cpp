/* crash_report_hooks.cpp: dispatch-side state of the crash report that has no
** owner yet: the block and recent-function rings record nothing. The dispatch loop's and
** the interpreter's counters live with them. */
#include "dispatch/crash_report_hooks.h"

#include <string.h>


uint64_t dirty_ram_last_block(PsxDirtyBlockRecord *out)
{
    if (out)
        memset(out, 0, sizeof *out);
    return 0;
}

uint32_t psx_recent_fn_get(uint32_t *out, uint32_t cap, uint64_t *total_out)
{
    if (total_out)
        *total_out = 0;
    return 0;
}

