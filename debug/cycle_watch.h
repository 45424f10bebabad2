/* cycle_watch.h: the cycle watch: the guest cycles spent between arriving
** at an anchor address and arriving at an end address (a region), or, with
** no end, the cycle counts at which the anchor is reached. The dirty-RAM
** dispatch check (debug_server_dirty_break_maybe_pause) feeds it every guest
** code address the interpreter dispatches; the watch commands arm, read and
** clear it. It disarms itself once it holds its maximum of hits.
** Emulation thread only. */
#ifndef KORVANE_DEBUG_CYCLE_WATCH_H
#define KORVANE_DEBUG_CYCLE_WATCH_H

#include <stdint.h>

#define CYCLE_WATCH_HIT_RECORDS 1024u

typedef struct CycleWatchHit {
    uint32_t hit_index;
    uint32_t pc;      /* region: the end's physical address; else the anchor as dispatched */
    uint64_t cycles;  /* region: cycles spent in it; else the cycle count at arrival */
} CycleWatchHit;

typedef struct CycleWatch {
    uint32_t anchor, anchor_phys;
    uint32_t end, end_phys;     /* end_phys 0: no end, every arrival at the anchor is a hit */
    int armed;
    uint32_t max_hits;          /* 1..1024 */
    uint32_t hits;
    int in_region;
    uint64_t region_start_cycle;
    uint32_t last_phys;         /* the pair seen last: a repeat of it is no arrival */
    uint64_t last_cycle;
    CycleWatchHit hit[CYCLE_WATCH_HIT_RECORDS];
} CycleWatch;

#ifdef __cplusplus
extern "C" {
#endif

const CycleWatch *cycle_watch_get(void);
/* Stores anchor and end, clears the hits, the region and the pair seen
** last, sets the maximum (clamped to 1..1024) and arms. */
void cycle_watch_arm(uint32_t anchor, uint32_t end, uint32_t max_hits);
/* Disarms and zeroes everything, the hits included. */
void cycle_watch_clear(void);
/* One dispatched guest code address at the given cycle count. */
void cycle_watch_observe(uint32_t target, uint64_t cycle);

#ifdef __cplusplus
}
#endif

#endif
