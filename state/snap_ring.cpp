/* snap_ring.cpp: the snapshot ring (see snap_ring.h for its invariants).
** Every search is linear over at most 512 entries; a store allocates
** nothing beyond the snapshot its caller made. */
#include "state/snap_ring.h"

#include <stdlib.h>

// Keeps snapshots in a fixed array of entries and looks them up by scanning for an in-use entry
// with the wanted tick. A store replaces the entry of the same tick, else takes a free entry from
// the cursor onwards, else evicts. The save callback feeds its result into that same store path,
// while the load callback reads the bytes in place. Lookup accepts a null ring and reports nothing
// found, which the functions built on it rely on. Free entries also carry tick 0, so in_use has to
// be tested before the tick means anything.
static rbe_snap_entry *find(const rbe_snap_ring *ring, uint32_t tick)
{
    if (!ring)
        return NULL;
    for (uint32_t i = 0; i < ring->depth; i++)
        if (ring->entries[i].in_use && ring->entries[i].tick == tick)
            return &ring->entries[i];
    return NULL;
}

// Leaves the ring's used count alone; the caller has to lower it to match.
static void release(rbe_snap_entry *e)
{
    free(e->data);
    e->data = NULL;
    e->length_bytes = 0;
    e->in_use = 0;
    e->tick = 0;
}

// Overwrites the data pointer without freeing it, so the old snapshot must be freed or handed over
// first.
static void fill(rbe_snap_entry *e, uint32_t tick, uint8_t *data, uint64_t length_bytes)
{
    e->in_use = 1;
    e->tick = tick;
    e->data = data;
    e->length_bytes = length_bytes;
}

rbe_snap_ring *rbe_snap_ring_create(uint32_t depth)
{
    if (depth == 0)
        depth = RBE_SNAP_RING_DEFAULT_DEPTH;
    if (depth > RBE_SNAP_RING_MAX_DEPTH)
        depth = RBE_SNAP_RING_MAX_DEPTH;
    // Zeroed memory is already a valid empty ring: no entry in use, used 0, cursor 0.
    rbe_snap_ring *ring = (rbe_snap_ring *)calloc(1, sizeof *ring);
    if (!ring)
        return NULL;
    ring->entries = (rbe_snap_entry *)calloc(depth, sizeof *ring->entries);
    if (!ring->entries) {
        free(ring);
        return NULL;
    }
    ring->depth = depth;
    return ring;
}

void rbe_snap_ring_clear(rbe_snap_ring *ring)
{
    if (!ring)
        return;
    for (uint32_t i = 0; i < ring->depth; i++)
        release(&ring->entries[i]);
    ring->used = 0;
    ring->cursor = 0;
}

void rbe_snap_ring_destroy(rbe_snap_ring *ring)
{
    if (!ring)
        return;
    // The snapshots have to go first, since their only pointers live in the entries array freed
    // next.
    rbe_snap_ring_clear(ring);
    free(ring->entries);
    free(ring);
}

uint32_t rbe_snap_ring_depth(const rbe_snap_ring *ring)
{
    return ring ? ring->depth : 0;
}

uint32_t rbe_snap_ring_count(const rbe_snap_ring *ring)
{
    return ring ? ring->used : 0;
}

int rbe_snap_ring_has(const rbe_snap_ring *ring, uint32_t tick)
{
    return find(ring, tick) != NULL;
}

int rbe_snap_ring_store(rbe_snap_ring *ring, uint32_t tick, uint8_t *data, uint64_t length_bytes)
{
    if (!ring || !data || length_bytes == 0)
        return 0;
    rbe_snap_entry *same = find(ring, tick);
    if (same) { /* keeps (1): replaced in place */
        // The old block is freed before the new pointer is kept, so data must be a separate
        // allocation. used and cursor stay, as the entry was already counted.
        free(same->data);
        fill(same, tick, data, length_bytes);
        return 1;
    }
    if (ring->used < ring->depth) {
        for (uint32_t n = 0; n < ring->depth; n++) {
            // The scan wraps, so holes left by earlier drops are found wherever they are: with
            // depth 4 and cursor 3 it tries 3, 0, 1, 2.
            uint32_t i = (ring->cursor + n) % ring->depth;
            if (!ring->entries[i].in_use) {
                fill(&ring->entries[i], tick, data, length_bytes);
                ring->used++;
                ring->cursor = (i + 1) % ring->depth;
                return 1;
            }
        }
    }
    /* Full: the lowest tick goes; on equal ticks the later entry. */
    rbe_snap_entry *victim = NULL;
    uint32_t victim_index = 0;
    for (uint32_t i = 0; i < ring->depth; i++) {
        rbe_snap_entry *e = &ring->entries[i];
        // The incoming tick takes no part in the choice: a full ring holding 10, 11 and 12 that is
        // given 5 loses 10 and keeps 5.
        if (e->in_use && (!victim || e->tick <= victim->tick)) {
            victim = e;
            victim_index = i;
        }
    }
    if (!victim) {
        // The arguments were accepted, so data is the ring's to free even though nothing was
        // stored.
        free(data);
        return 0;
    }
    free(victim->data);
    fill(victim, tick, data, length_bytes);
    ring->cursor = (victim_index + 1) % ring->depth;
    return 1;
}

const uint8_t *rbe_snap_ring_peek(const rbe_snap_ring *ring, uint32_t tick, uint64_t *out_length_bytes)
{
    const rbe_snap_entry *e = find(ring, tick);
    if (out_length_bytes)
        *out_length_bytes = e ? e->length_bytes : 0;
    return e ? e->data : NULL;
}

int rbe_snap_ring_save(rbe_snap_ring *ring, uint32_t tick, const rbe_snap_ops *ops)
{
    if (!ring || !ops || !ops->save)
        return 0;
    uint8_t *data = NULL;
    uint64_t length_bytes = 0;
    if (!ops->save(ops->user, tick, &data, &length_bytes) || !data || length_bytes == 0) {
        // Runs on a failed save too, so the callback must leave the pointer null or set to a
        // malloc'd block it no longer uses.
        free(data);
        return 0;
    }
    return rbe_snap_ring_store(ring, tick, data, length_bytes);
}

int rbe_snap_ring_load(rbe_snap_ring *ring, uint32_t tick, const rbe_snap_ops *ops)
{
    if (!ops || !ops->load)
        return 0;
    const rbe_snap_entry *e = find(ring, tick);
    if (!e || !e->data)
        return 0;
    // The bytes are lent for the call and stay in the ring, so the same tick can be loaded again.
    return ops->load(ops->user, tick, e->data, e->length_bytes);
}

int rbe_snap_ring_drop_tick(rbe_snap_ring *ring, uint32_t tick)
{
    rbe_snap_entry *e = find(ring, tick);
    if (!e)
        return 0;
    // The cursor is not moved back; a later store reaches the freed entry by wrapping round.
    release(e);
    if (ring->used > 0)
        ring->used--;
    return 1;
}

int rbe_snap_ring_take(rbe_snap_ring *ring, uint32_t tick, uint8_t **out_data, uint64_t *out_length_bytes)
{
    rbe_snap_entry *e = find(ring, tick);
    // The out pointers are checked before anything changes, so a refused call leaves the snapshot
    // in the ring.
    if (!e || !out_data || !out_length_bytes)
        return 0;
    *out_data = e->data;
    *out_length_bytes = e->length_bytes;
    e->data = NULL; /* handed over: release frees nothing */
    release(e);
    if (ring->used > 0)
        ring->used--;
    return 1;
}

uint32_t rbe_snap_ring_drop_after(rbe_snap_ring *ring, uint32_t tick)
{
    if (!ring)
        return 0;
    uint32_t dropped = 0;
    for (uint32_t i = 0; i < ring->depth; i++) {
        rbe_snap_entry *e = &ring->entries[i];
        // The given tick itself survives: with 8, 9 and 10 stored, a call with 8 frees two entries
        // and returns 2.
        if (e->in_use && e->tick > tick) {
            release(e);
            dropped++;
        }
    }
    ring->used = ring->used > dropped ? ring->used - dropped : 0;
    return dropped;
}

uint32_t rbe_snap_ring_oldest_tick(const rbe_snap_ring *ring)
{
    // Tick 0 is a valid key, so a flag, not oldest == 0, marks that nothing was found yet. A
    // returned 0 may mean tick 0 or an empty ring; the count tells them apart.
    int any = 0;
    uint32_t oldest = 0;
    for (uint32_t i = 0; ring && i < ring->depth; i++) {
        const rbe_snap_entry *e = &ring->entries[i];
        if (e->in_use && (!any || e->tick < oldest)) {
            oldest = e->tick;
            any = 1;
        }
    }
    return oldest;
}

uint32_t rbe_snap_ring_newest_tick(const rbe_snap_ring *ring)
{
    uint32_t newest = 0;
    for (uint32_t i = 0; ring && i < ring->depth; i++) {
        const rbe_snap_entry *e = &ring->entries[i];
        if (e->in_use && e->tick > newest)
            newest = e->tick;
    }
    return newest;
}
