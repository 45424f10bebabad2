/* snap_ring.h: a small store of machine-state snapshots keyed by a 32-bit
** tick (a frame number the caller chooses). The ring owns every snapshot
** stored in it, replaces a snapshot stored again under the same tick, and
** when full evicts the lowest tick. Ticks compare as unsigned 32-bit values.
** Not thread-safe: the emulation thread only. */
#ifndef KORVANE_STATE_SNAP_RING_H
#define KORVANE_STATE_SNAP_RING_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define RBE_SNAP_RING_DEFAULT_DEPTH 40u
#define RBE_SNAP_RING_MAX_DEPTH 512u

typedef struct rbe_snap_entry {
    uint32_t in_use;
    uint32_t tick;
    uint8_t *data;          /* owned by the ring */
    uint64_t length_bytes;
} rbe_snap_entry;

/* Invariants: (1) at most one in-use entry per tick; (2) used counts the
** in-use entries; (3) a free entry holds no data. */
typedef struct rbe_snap_ring {
    rbe_snap_entry *entries; /* depth entries */
    uint32_t depth;
    uint32_t used;
    uint32_t cursor;         /* where the search for a free entry starts */
} rbe_snap_ring;

/* Save and load through callbacks: save hands over a newly malloc'd
** snapshot (non-zero on success); load's result is returned as is. */
typedef struct rbe_snap_ops {
    void *user;
    int (*save)(void *user, uint32_t tick, uint8_t **out_data, uint64_t *out_length_bytes);
    int (*load)(void *user, uint32_t tick, const uint8_t *data, uint64_t length_bytes);
} rbe_snap_ops;

/* Depth 0 means 40; depths above 512 are cut to 512. Null when memory runs out. */
rbe_snap_ring *rbe_snap_ring_create(uint32_t depth);
void rbe_snap_ring_destroy(rbe_snap_ring *ring);
void rbe_snap_ring_clear(rbe_snap_ring *ring);
uint32_t rbe_snap_ring_depth(const rbe_snap_ring *ring);
uint32_t rbe_snap_ring_count(const rbe_snap_ring *ring);
int rbe_snap_ring_has(const rbe_snap_ring *ring, uint32_t tick);
/* 1: the ring owns data. 0 after the arguments were accepted: data was
** freed. 0 for a null ring, null data or length 0: data stays the caller's. */
int rbe_snap_ring_store(rbe_snap_ring *ring, uint32_t tick, uint8_t *data, uint64_t length_bytes);
/* The stored snapshot of tick (still the ring's) and its length; null and 0 when absent. */
const uint8_t *rbe_snap_ring_peek(const rbe_snap_ring *ring, uint32_t tick, uint64_t *out_length_bytes);
int rbe_snap_ring_save(rbe_snap_ring *ring, uint32_t tick, const rbe_snap_ops *ops);
int rbe_snap_ring_load(rbe_snap_ring *ring, uint32_t tick, const rbe_snap_ops *ops);
int rbe_snap_ring_drop_tick(rbe_snap_ring *ring, uint32_t tick);
/* Removes the snapshot of tick and hands its bytes to the caller, who frees
** or reuses them: 1, or 0 (nothing changed) when absent or an out is null. */
int rbe_snap_ring_take(rbe_snap_ring *ring, uint32_t tick, uint8_t **out_data, uint64_t *out_length_bytes);
/* Frees every in-use entry with a tick above tick; returns how many. */
uint32_t rbe_snap_ring_drop_after(rbe_snap_ring *ring, uint32_t tick);
/* Lowest and highest tick in use; 0 for an empty ring. */
uint32_t rbe_snap_ring_oldest_tick(const rbe_snap_ring *ring);
uint32_t rbe_snap_ring_newest_tick(const rbe_snap_ring *ring);

#ifdef __cplusplus
}
#endif

#endif
