/* rewind_internal.h: the rewind state the history (rewind.cpp) and the
** strip (rewind_overlay.cpp) share. */
#ifndef KORVANE_STATE_REWIND_INTERNAL_H
#define KORVANE_STATE_REWIND_INTERNAL_H

#include "state/rewind.h"
#include "state/savestate.h"
#include "state/snap_ring.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct RewindThumb {
    uint32_t tick;
    uint32_t pixels[SAVESTATE_THUMB_PIXELS];
} RewindThumb;

/* Invariants: (1) the ring and the thumbnail records hold the same ticks,
** oldest record first, at most capacity of each; (2) sel < count, or 0 when
** count is 0; (3) ticks[i] == thumbs[i].tick for i < count. */
typedef struct RewindState {
    /* Settings, resolved once from the environment and the preferences. */
    int resolved;
    int enabled;
    uint32_t interval, fmv_interval, depth;
    int pref_enabled;
    uint32_t pref_interval, pref_depth; /* 0: no preference */

    /* History. */
    int configured;
    uint32_t bios_checksum, entry_pc;
    rbe_snap_ring *ring;
    RewindThumb *thumbs;
    uint32_t *ticks;
    uint32_t capacity;                  /* records allocated: the depth at configuration */
    uint32_t count;
    int sel;
    uint32_t frame;                     /* frames counted while rewind runs */
    int64_t last_capture_frame;         /* -1: none yet */
    int capture_due;

    /* Strip. */
    int open;
    float slide;                        /* 0 hidden .. 1 shown */
    int anim_dir;                       /* 1 opening, -1 closing, 0 still */
    uint64_t anim_start_ms;             /* 0: not started yet */
    int load_pending;
    uint32_t load_tick;
    int prev_left, prev_right, prev_accept, prev_cancel;
    int inputs_read;                    /* the inputs were read since the opening */
    int repeat_dir;
    uint64_t next_repeat_ms;
    int panel_dirty;
} RewindState;

extern RewindState g_rewind;

/* Closes the strip with the slide-out animation. */
void rewind_overlay_close(void);

#ifdef __cplusplus
}
#endif

#endif
