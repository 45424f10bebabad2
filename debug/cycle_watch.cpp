/* cycle_watch.cpp: the cycle watch's state and its recording step.
** Owns: the anchor, the end, the region state and the 1,024 hits.
** Leaves to others: when an address is dispatched (the dirty-RAM dispatch
** check in dirty_ram_watch.cpp) and the commands that arm and read it.
**
** One observation, while armed:
**   the same (physical address, cycle) as the last one   ignored
**   no end, at the anchor                                a hit at this cycle
**   end set, outside a region, at the anchor             the region opens
**   end set, inside the region, at the end               a hit of its length
** A hit at the maximum disarms the watch; the hit list never wraps.
*/
#include "debug/cycle_watch.h"

#include <string.h>

#include "debug/dirty_ram_watch.h" /* dirty_ram_watch_sync_check */

#define PHYS(a) ((a) & 0x1FFFFFFFu)

static CycleWatch s_cw;

const CycleWatch *cycle_watch_get(void)
{
    return &s_cw;
}

void cycle_watch_arm(uint32_t anchor, uint32_t end, uint32_t max_hits)
{
    memset(&s_cw, 0, sizeof s_cw);
    s_cw.anchor = anchor;
    s_cw.anchor_phys = PHYS(anchor);
    s_cw.end = end;
    s_cw.end_phys = PHYS(end);
    s_cw.max_hits = max_hits < 1 ? 1 : max_hits > CYCLE_WATCH_HIT_RECORDS ? CYCLE_WATCH_HIT_RECORDS : max_hits;
    s_cw.armed = 1;
    dirty_ram_watch_sync_check();
}

void cycle_watch_clear(void)
{
    memset(&s_cw, 0, sizeof s_cw);
    dirty_ram_watch_sync_check();
}

static void add_hit(uint32_t pc, uint64_t cycles)
{
    if (s_cw.hits < s_cw.max_hits) {
        CycleWatchHit *h = &s_cw.hit[s_cw.hits];
        h->hit_index = s_cw.hits;
        h->pc = pc;
        h->cycles = cycles;
        s_cw.hits++;
    }
    if (s_cw.hits >= s_cw.max_hits)
        s_cw.armed = 0;
}

void cycle_watch_observe(uint32_t target, uint64_t cycle)
{
    if (!s_cw.armed)
        return;
    const uint32_t phys = PHYS(target);
    if (phys == s_cw.last_phys && cycle == s_cw.last_cycle)
        return;
    s_cw.last_phys = phys;
    s_cw.last_cycle = cycle;
    if (!s_cw.end_phys) {
        if (phys == s_cw.anchor_phys)
            add_hit(target, cycle);
        return;
    }
    if (!s_cw.in_region) {
        if (phys == s_cw.anchor_phys) {
            s_cw.in_region = 1;
            s_cw.region_start_cycle = cycle;
        }
    } else if (phys == s_cw.end_phys) {
        s_cw.in_region = 0;
        add_hit(phys, cycle - s_cw.region_start_cycle);
    }
}
