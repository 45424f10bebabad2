// snap_ring_test.cpp: the snapshot ring: depth limits, eviction of the
// lowest tick, replacement in place, dropping a suffix and reusing its
// entries, ownership of the stored snapshots, and the callback forms.
#include "state/snap_ring.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// Ties each ring to the C destroy call, so a failed ASSERT, which leaves the test body early,
// still releases the ring.
struct RingDeleter {
    void operator()(rbe_snap_ring *r) const { rbe_snap_ring_destroy(r); }
};
using Ring = std::unique_ptr<rbe_snap_ring, RingDeleter>;

// A snapshot whose first byte names its tick (low 8 bits).
uint8_t *snap(uint32_t tick, size_t bytes = 8)
{
    // Comes from malloc because a refused buffer is released with std::free. Once the ring accepts
    // a buffer, the test must not free it.
    uint8_t *p = static_cast<uint8_t *>(std::malloc(bytes));
    std::memset(p, (int)(tick & 0xFF), bytes);
    return p;
}

// Which entry (array index) holds a tick; -1 when none.
int entry_of(const rbe_snap_ring *r, uint32_t tick)
{
    // Walks the whole array, since drops can leave free entries between used ones. Testing in_use
    // first keeps a tick number in a free entry from counting as a match.
    for (uint32_t i = 0; i < r->depth; i++)
        if (r->entries[i].in_use && r->entries[i].tick == tick)
            return (int)i;
    return -1;
}

} // namespace

TEST(SnapRing, DepthZeroMeans40AndLargeDepthsStopAt512)
{
    Ring a(rbe_snap_ring_create(0)), b(rbe_snap_ring_create(1000)), c(rbe_snap_ring_create(7));
    EXPECT_EQ(rbe_snap_ring_depth(a.get()), 40u);
    EXPECT_EQ(rbe_snap_ring_depth(b.get()), 512u);
    EXPECT_EQ(rbe_snap_ring_depth(c.get()), 7u);
    // A null ring reads as depth 0 and count 0, and destroying it must be harmless.
    EXPECT_EQ(rbe_snap_ring_depth(nullptr), 0u);
    EXPECT_EQ(rbe_snap_ring_count(nullptr), 0u);
    rbe_snap_ring_destroy(nullptr);
}

TEST(SnapRing, FullRingEvictsTheLowestTickAndSameTickReplacesInPlace)
{
    Ring r(rbe_snap_ring_create(40));
    // Ticks 1 to 40 fill the ring, so the 41st store has to evict. Tick 1 is the lowest, which
    // leaves ticks 2 to 41.
    for (uint32_t t = 1; t <= 41; t++)
        ASSERT_EQ(rbe_snap_ring_store(r.get(), t, snap(t), 8), 1);
    EXPECT_EQ(rbe_snap_ring_count(r.get()), 40u);
    EXPECT_FALSE(rbe_snap_ring_has(r.get(), 1));
    EXPECT_TRUE(rbe_snap_ring_has(r.get(), 41));
    EXPECT_EQ(rbe_snap_ring_oldest_tick(r.get()), 2u);
    EXPECT_EQ(rbe_snap_ring_newest_tick(r.get()), 41u);
    EXPECT_EQ(entry_of(r.get(), 41), 0) << "tick 41 took tick 1's entry";

    // Entry and cursor are noted before the replacement so the checks below can show that neither
    // moved.
    const int where = entry_of(r.get(), 20);
    const uint32_t cursor = r->cursor;
    // The ring is full, yet a tick it already holds must not evict another. The new length and
    // fill byte differ from the old ones, so peek can tell which snapshot is stored.
    ASSERT_EQ(rbe_snap_ring_store(r.get(), 20, snap(0xAB, 16), 16), 1);
    EXPECT_EQ(entry_of(r.get(), 20), where);
    EXPECT_EQ(rbe_snap_ring_count(r.get()), 40u);
    EXPECT_EQ(r->cursor, cursor);
    uint64_t len = 0;
    // Peek only lends the pointer. The ring still owns the bytes, so the test does not free them.
    const uint8_t *p = rbe_snap_ring_peek(r.get(), 20, &len);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(len, 16u);
    EXPECT_EQ(p[0], 0xAB);
}

TEST(SnapRing, EvictionComparesTicksUnsignedAndTakesTheLaterOfEqualTicks)
{
    Ring r(rbe_snap_ring_create(3));
    // As a signed number this tick would be negative and the lowest of the three, and 0xFFFFFFFF
    // would be -1. Evicting 5 is right only for an unsigned comparison.
    rbe_snap_ring_store(r.get(), 0x80000000u, snap(1), 8);
    rbe_snap_ring_store(r.get(), 5, snap(2), 8);
    rbe_snap_ring_store(r.get(), 0xFFFFFFFFu, snap(3), 8);
    ASSERT_EQ(rbe_snap_ring_store(r.get(), 7, snap(4), 8), 1);
    EXPECT_FALSE(rbe_snap_ring_has(r.get(), 5)) << "5 is the lowest as unsigned";
    EXPECT_EQ(rbe_snap_ring_newest_tick(r.get()), 0xFFFFFFFFu);

    // Equal ticks cannot arise through store; set them up by hand.
    Ring e(rbe_snap_ring_create(2));
    rbe_snap_ring_store(e.get(), 9, snap(1), 8);
    rbe_snap_ring_store(e.get(), 10, snap(2), 8);
    // Both entries now hold tick 9. The next store must evict one of them, and the checks expect
    // entry 1 to go and entry 0 to stay.
    e->entries[1].tick = 9;
    ASSERT_EQ(rbe_snap_ring_store(e.get(), 11, snap(3), 8), 1);
    EXPECT_EQ(e->entries[1].tick, 11u);
    EXPECT_EQ(e->entries[0].tick, 9u);
}

TEST(SnapRing, DropAfterFreesTheSuffixAndLaterStoresReuseItFromTheCursor)
{
    Ring r(rbe_snap_ring_create(40));
    for (uint32_t t = 5; t <= 15; t++)
        rbe_snap_ring_store(r.get(), t, snap(t), 8);
    const int freed_first = entry_of(r.get(), 11);
    // The limit itself is kept: of ticks 5 to 15, the five from 11 to 15 go and the six from 5 to
    // 10 stay.
    EXPECT_EQ(rbe_snap_ring_drop_after(r.get(), 10), 5u);
    EXPECT_EQ(rbe_snap_ring_count(r.get()), 6u);
    for (uint32_t t = 11; t <= 15; t++)
        EXPECT_FALSE(rbe_snap_ring_has(r.get(), t));
    EXPECT_EQ(rbe_snap_ring_newest_tick(r.get()), 10u);

    // The cursor stands after tick 15's entry; filling the ring wraps round
    // to the freed entries once the never-used ones are taken.
    for (uint32_t t = 100; t < 134; t++)
        ASSERT_EQ(rbe_snap_ring_store(r.get(), t, snap(t), 8), 1);
    // The 34 new ticks and the 6 kept ones fill all 40 entries exactly, so nothing is evicted.
    EXPECT_EQ(rbe_snap_ring_count(r.get()), 40u);
    // Ticks 5 to 15 used 11 entries, so 29 were never used and take ticks 100 to 128. Tick 129 is
    // the first to wrap round, passing the six entries still in use.
    EXPECT_EQ(entry_of(r.get(), 129), freed_first) << "the first freed entry is taken after the unused ones";
    EXPECT_TRUE(rbe_snap_ring_has(r.get(), 5));
}

TEST(SnapRing, EmptyRingAnswersZeroAndRefusedArgumentsStayTheCallers)
{
    Ring r(rbe_snap_ring_create(4));
    EXPECT_EQ(rbe_snap_ring_oldest_tick(r.get()), 0u);
    EXPECT_EQ(rbe_snap_ring_newest_tick(r.get()), 0u);
    // Starts at a value other than 0, to show that a failed peek writes the length and does not
    // just leave it alone.
    uint64_t len = 99;
    EXPECT_EQ(rbe_snap_ring_peek(r.get(), 3, &len), nullptr);
    EXPECT_EQ(len, 0u);
    EXPECT_EQ(rbe_snap_ring_drop_tick(r.get(), 3), 0);

    // The same buffer is offered twice, first with length 0 and then to a null ring. Each refusal
    // returns 0 without taking ownership, so a single free at the end is right.
    uint8_t *mine = snap(1);
    EXPECT_EQ(rbe_snap_ring_store(r.get(), 1, mine, 0), 0);
    EXPECT_EQ(rbe_snap_ring_store(nullptr, 1, mine, 8), 0);
    EXPECT_EQ(rbe_snap_ring_store(r.get(), 1, nullptr, 8), 0);
    std::free(mine); // still ours after a refusal

    ASSERT_EQ(rbe_snap_ring_store(r.get(), 0, snap(0), 8), 1);
    // Tick 0 is a valid key, so an oldest tick of 0 does not prove the ring is empty. The count
    // does.
    EXPECT_EQ(rbe_snap_ring_oldest_tick(r.get()), 0u) << "the same as an empty ring";
    EXPECT_EQ(rbe_snap_ring_drop_tick(r.get(), 0), 1);
    EXPECT_EQ(rbe_snap_ring_count(r.get()), 0u);
    rbe_snap_ring_store(r.get(), 1, snap(1), 8);
    // Clear must put the cursor back to 0 as well as emptying the entries.
    rbe_snap_ring_clear(r.get());
    EXPECT_EQ(rbe_snap_ring_count(r.get()), 0u);
    EXPECT_EQ(r->cursor, 0u);
}

TEST(SnapRing, CallbackSaveStoresAndLoadPassesTheStoredSnapshot)
{
    // The callbacks are plain function pointers, so their lambdas cannot capture. What they see
    // and return goes through this struct by way of the user pointer.
    struct User {
        uint32_t saved = 0, loaded = 0;
        uint64_t loaded_len = 0;
        int give = 1;
    } user;
    rbe_snap_ops ops = {};
    ops.user = &user;
    // On success the callback hands over a malloc buffer that the ring then owns. On 0 it leaves
    // both outputs unset, and nothing may be stored.
    ops.save = [](void *u, uint32_t tick, uint8_t **out, uint64_t *len) {
        User *s = static_cast<User *>(u);
        s->saved = tick;
        if (!s->give)
            return 0;
        *out = snap(tick, 12);
        *len = 12;
        return 1;
    };
    ops.load = [](void *u, uint32_t tick, const uint8_t *data, uint64_t len) {
        User *s = static_cast<User *>(u);
        s->loaded = tick;
        s->loaded_len = len;
        // The results 7 and -7 differ from a plain 1 or 0, so the test can tell that load returns
        // the callback's own value.
        return data[0] == (tick & 0xFF) ? 7 : -7;
    };
    Ring r(rbe_snap_ring_create(4));
    EXPECT_EQ(rbe_snap_ring_save(r.get(), 3, &ops), 1);
    EXPECT_EQ(rbe_snap_ring_load(r.get(), 3, &ops), 7);
    EXPECT_EQ(user.loaded_len, 12u);
    EXPECT_EQ(rbe_snap_ring_load(r.get(), 4, &ops), 0) << "a tick not in the ring";
    user.give = 0;
    EXPECT_EQ(rbe_snap_ring_save(r.get(), 5, &ops), 0);
    EXPECT_FALSE(rbe_snap_ring_has(r.get(), 5));
    // Only the load callback differs in this copy. Tick 3 is still stored, so the 0 comes from the
    // missing callback and not from a missing tick.
    rbe_snap_ops no_load = ops;
    no_load.load = nullptr;
    EXPECT_EQ(rbe_snap_ring_load(r.get(), 3, &no_load), 0);
}

TEST(SnapRing, TakeHandsTheBytesOverAndFreesTheEntry)
{
    // With depth 2 both entries are in use, so a later store would have to evict unless take
    // really frees one.
    Ring r(rbe_snap_ring_create(2));
    uint8_t *five = snap(5, 16);
    ASSERT_EQ(rbe_snap_ring_store(r.get(), 5, five, 16), 1);
    ASSERT_EQ(rbe_snap_ring_store(r.get(), 6, snap(6), 8), 1);
    uint8_t *data = nullptr;
    uint64_t len = 0;
    // An unknown tick and a null output pointer are both refused. The count of 2 afterwards shows
    // that a failed take does not lose the snapshot.
    EXPECT_EQ(rbe_snap_ring_take(r.get(), 7, &data, &len), 0);
    EXPECT_EQ(rbe_snap_ring_take(r.get(), 5, nullptr, &len), 0);
    EXPECT_EQ(rbe_snap_ring_count(r.get()), 2u);
    ASSERT_EQ(rbe_snap_ring_take(r.get(), 5, &data, &len), 1);
    // Equal pointers show that neither store nor take copied the buffer.
    EXPECT_EQ(data, five); // the same bytes, now the caller's
    EXPECT_EQ(len, 16u);
    EXPECT_EQ(rbe_snap_ring_count(r.get()), 1u);
    EXPECT_EQ(rbe_snap_ring_has(r.get(), 5), 0);
    // The freed entry takes the next store without evicting tick 6.
    ASSERT_EQ(rbe_snap_ring_store(r.get(), 8, data, len), 1);
    // The store gave the taken buffer back to the ring, so the test has nothing left to free.
    EXPECT_EQ(rbe_snap_ring_has(r.get(), 6), 1);
    EXPECT_EQ(rbe_snap_ring_count(r.get()), 2u);
}
