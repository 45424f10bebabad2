/* starvation_ring.cpp: the starvation watchdog's entry points. No watchdog
** runs in this system: each call is empty and the ring stays empty, so a
** caller on a hot path (every controller-port byte, every device service)
** pays one call. */
#include "debug/starvation_ring.h"

void starvation_ring_record(uint32_t event_code, uint8_t byte_a, uint8_t byte_b, uint16_t ctrl, uint16_t stat,
                            int32_t shift_active)
{
}

void starvation_watchdog_heartbeat(void)
{
}

void starvation_watchdog_check(void)
{
}

void starvation_ring_pc_sample(void)
{
}

void starvation_ring_dump(void)
{
}

void starvation_ring_reset(void)
{
}

uint64_t starvation_ring_total(void)
{
    return 0;
}

int starvation_ring_get(uint64_t seq, StarvationRecord *out)
{
    return 0;
}
