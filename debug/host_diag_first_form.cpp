/* host_diag_first_form.cpp: the traces' arming before their rings exist:
** the configuration is kept and nothing is recorded. */
#include "debug/host_diag.h"

#include <string.h>

// Zero at start, so both traces begin disarmed with no watches. Only the first watch_count entries
// of watch are current; later ones may remain from an earlier call.
static struct {
    uint32_t tcb, trigger, tcb_bytes, flags;
    uint32_t watch[PARITY_TRACE_WATCH_MAX];
    int watch_count;
    int parity_armed, device_armed;
} s_diag_first;

void parity_trace_config(uint32_t tcb, uint32_t trigger, uint32_t tcb_bytes, uint32_t flags,
                         const uint32_t *watch, int watch_count)
{
    // A negative count must become 0 before the size_t cast below, where -1 would turn into a huge
    // copy length.
    if (watch_count < 0)
        watch_count = 0;
    if (watch_count > PARITY_TRACE_WATCH_MAX)
        watch_count = PARITY_TRACE_WATCH_MAX;
    s_diag_first.tcb = tcb;
    s_diag_first.trigger = trigger;
    s_diag_first.tcb_bytes = tcb_bytes;
    s_diag_first.flags = flags;
    // A null watch stores count 0 whatever was passed.
    s_diag_first.watch_count = watch ? watch_count : 0;
    if (watch)
        memcpy(s_diag_first.watch, watch, sizeof(uint32_t) * (size_t)s_diag_first.watch_count);
}

// Independent of the configuration, so either may be set first.
void parity_trace_arm(int on)
{
    s_diag_first.parity_armed = on;
}

void device_trace_arm(int on)
{
    s_diag_first.device_armed = on;
}

void starvation_ring_reset(void)
{
}
