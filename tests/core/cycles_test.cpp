// Guest cycle counter, batch charging and the device service.
#include "core/cycles.h"
#include "fake_clocks.h"

#include <gtest/gtest.h>

namespace {

// Runs the cycle counter against fake device clocks, which log each advance they are given. The
// counter, batch and mode flags are globals, so they are reset on both sides of a test; TearDown
// runs even when an ASSERT ended the test early.
class CycleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FakeClocks::uninstall();
        clocks().install();
        psx_cycles_reset_for_boot();
        g_ls_replay_active = 0;
        g_event_step_conservative = 0;
    }
    void TearDown() override
    {
        g_ls_replay_active = 0;
        g_event_step_conservative = 0;
        psx_cycles_reset_for_boot();
        FakeClocks::uninstall();
    }
    static FakeClocks &clocks() { return FakeClocks::get(); }

    // Services once at cycle 0 so the synced cycle and service point are real.
    static void settle()
    {
        psx_devices_service_to_now();
        // The first service may log advances of its own. Dropping them lets a test compare the
        // whole list with what it caused itself.
        clocks().advances.clear();
    }
};

TEST_F(CycleTest, ServiceStepsOntoTheEventCycleThenOnToTheTarget)
{
    // Vblanks fall at cycle 100 and then every 1000 cycles, so 1100 is the next one after the
    // target of 300.
    clocks().vblank_at = 100;
    clocks().vblank_period = 1000;
    settle();
    psx_cycle_count = 300;
    psx_devices_service_to_now();
    // The gap is cut at the event: 99 cycles to stop just before it, 1 to land on cycle 100, then
    // 200 to reach 300.
    EXPECT_EQ(clocks().advances, (std::vector<uint32_t>{99, 1, 200}));
    EXPECT_EQ(clocks().vblanks, 1u);
    EXPECT_EQ(psx_cycle_count, 300u);
    EXPECT_EQ(psx_devices_synced_cycle(), 300u);
    EXPECT_EQ(psx_next_service_cycle, 1100u); // next vblank
}

TEST_F(CycleTest, NoEventAnywhereServicesAgain16384CyclesLater)
{
    settle();
    psx_cycle_count = 5000;
    psx_devices_service_to_now();
    EXPECT_EQ(psx_next_service_cycle, 5000u + 16384u);
}

TEST_F(CycleTest, DeviceThatIsAlwaysDueStillAdvancesOneCyclePerStep)
{
    settle();
    // Set after settle(), so the service at cycle 0 still ran with nothing due.
    clocks().always_due = true;
    psx_cycle_count = 5;
    psx_devices_service_to_now();
    EXPECT_EQ(clocks().advances, (std::vector<uint32_t>{1, 1, 1, 1, 1}));
    // With something due on every cycle, the next service is one past the count: 5 + 1.
    EXPECT_EQ(psx_next_service_cycle, 6u);
}

TEST_F(CycleTest, IoSyncAtTheSyncedCycleOnlyRefreshesTheServicePoint)
{
    settle();
    // The vblank is added after settle() has worked out a service point without it. The sync has
    // no cycles to hand out, but it must recompute that point or the event at 700 would be missed.
    clocks().vblank_at = 700;
    psx_devices_mmio_sync();
    EXPECT_TRUE(clocks().advances.empty());
    EXPECT_EQ(psx_next_service_cycle, 700u);
}

TEST_F(CycleTest, IoSyncAppliesTheOpenBatchAndBringsDevicesUp)
{
    settle();
    // A charge below the limit only grows the batch. The guest count and the devices stay behind
    // until something applies it, here the I/O sync, so that a device register is accessed at the
    // right time.
    psx_cyc_charge(5);
    EXPECT_EQ(g_psx_cyc_batch, 5u);
    psx_devices_mmio_sync();
    EXPECT_EQ(g_psx_cyc_batch, 0u);
    EXPECT_EQ(psx_cycle_count, 5u);
    EXPECT_EQ(clocks().advances, (std::vector<uint32_t>{5}));
}

TEST_F(CycleTest, NewBatchIsLimitedByTheServicePoint)
{
    clocks().vblank_at = 10;
    clocks().vblank_period = 1000;
    settle();
    for (int i = 0; i < 9; i++)
        psx_cyc_charge(1);
    // The limit is the distance from the count to the service point, 10 - 0, so a batch cannot run
    // past the vblank unnoticed.
    EXPECT_EQ(g_psx_cyc_batch_limit, 10u);
    EXPECT_EQ(g_psx_cyc_batch, 9u);
    EXPECT_EQ(psx_cycle_count, 0u);
    psx_cyc_charge(1); // the 10th charge applies the batch and services
    EXPECT_EQ(g_psx_cyc_batch, 0u);
    EXPECT_EQ(psx_cycle_count, 10u);
    EXPECT_EQ(clocks().vblanks, 1u);
}

TEST_F(CycleTest, ChargesApplyAtOnceWhileAtTheServicePoint)
{
    clocks().always_due = true;
    settle();
    psx_next_service_cycle = psx_cycle_count; // already due
    psx_cyc_charge(1);
    // The distance to the service point is 0 here, yet the limit is 1, so a single charge already
    // reaches it and is applied.
    EXPECT_EQ(g_psx_cyc_batch_limit, 1u);
    EXPECT_EQ(g_psx_cyc_batch, 0u);
    EXPECT_EQ(psx_cycle_count, 1u);
}

TEST_F(CycleTest, InsideAGeneratedFunctionTheBatchGrowsUntilTheOutermostExit)
{
    clocks().vblank_at = 10;
    settle();
    // The value is a nesting depth. While it is above 0 the batch ignores the service point: 50
    // charges pile up although a vblank is due at 10.
    g_psx_cyc_bb_defer = 2;
    for (int i = 0; i < 50; i++)
        psx_cyc_charge(1);
    EXPECT_EQ(g_psx_cyc_batch, 50u);
    psx_cyc_bb_defer_end(); // 2 -> 1: only decrements
    EXPECT_EQ(g_psx_cyc_bb_defer, 1);
    EXPECT_EQ(g_psx_cyc_batch, 50u);
    psx_cyc_bb_defer_end(); // 1 -> 0: flushes
    EXPECT_EQ(g_psx_cyc_bb_defer, 0);
    EXPECT_EQ(g_psx_cyc_batch, 0u);
    EXPECT_EQ(psx_cycle_count, 50u);
    // The vblank at cycle 10 is passed in the middle of the flush to 50 and still counted, late
    // but exactly once.
    EXPECT_EQ(clocks().vblanks, 1u);
}

TEST_F(CycleTest, ConservativeSteppingAdvancesOneCycleAtATime)
{
    settle();
    g_event_step_conservative = 1;
    psx_advance_cycles(4);
    EXPECT_EQ(clocks().advances, (std::vector<uint32_t>{1, 1, 1, 1}));
    // A service point of 0 is never ahead of the count, so no later event bound can hold back the
    // next service.
    EXPECT_EQ(psx_next_service_cycle, 0u);
    EXPECT_EQ(psx_devices_synced_cycle(), 4u);
}

TEST_F(CycleTest, ReplayWindowMovesOnlyItsOwnCount)
{
    settle();
    psx_cycle_count = 1000;
    g_ls_replay_active = 1;
    psx_advance_cycles(50); // no window open: nothing moves
    EXPECT_EQ(psx_cycle_count, 1000u);
    // The window swaps the count for its own: it starts at 200, 50 cycles make it 250, and closing
    // it returns 250 and puts the outer 1000 back.
    ASSERT_EQ(psx_cycle_replay_begin(200), 1);
    EXPECT_EQ(psx_cycle_replay_begin(300), 0); // one window at a time
    psx_advance_cycles(50);
    EXPECT_EQ(psx_cycle_count, 250u);
    EXPECT_EQ(psx_cycle_replay_end(), 250u);
    EXPECT_EQ(psx_cycle_count, 1000u);
    g_ls_replay_active = 0;
    EXPECT_EQ(psx_cycle_replay_begin(5), 0); // only during lockstep replay
}

TEST_F(CycleTest, ResyncAfterRestoreNeutralisesTheLoadDelayModel)
{
    // The fields are filled with leftovers that would delay later instructions if the resync
    // failed to clear them.
    CPUState cpu{};
    cpu.load_delay[5] = 3;
    cpu.stall_reg = 5;
    cpu.pending_load_reg = 7;
    cpu.pending_load_delay = 5;
    psx_cycle_count = 12345;
    g_psx_cyc_batch = 9;
    psx_cycles_resync_after_restore(&cpu);
    EXPECT_EQ(g_psx_cyc_batch, 0u);
    EXPECT_EQ(psx_next_service_cycle, 0u);
    // The synced cycle is moved to the restored count, so the devices are not asked to catch up on
    // 12345 cycles they never missed.
    EXPECT_EQ(psx_devices_synced_cycle(), 12345u);
    EXPECT_EQ(cpu.load_delay[5], 0);
    EXPECT_EQ(cpu.stall_reg, 0);
    // Registers are numbered 0 to 31, so 32 matches none of them and means that no load is
    // pending.
    EXPECT_EQ(cpu.prev_load_reg, 32);
    EXPECT_EQ(cpu.pending_load_reg, 32);
    EXPECT_EQ(cpu.pending_load_delay, 0u);
    EXPECT_EQ(cpu.muldiv_ready_cycle, 12345u);
    EXPECT_EQ(cpu.gte_ready_cycle, 12345u);
}

TEST_F(CycleTest, CycleCountAsCodeSeesItIncludesTheOpenBatch)
{
    settle();
    g_psx_cyc_bb_defer = 1;
    psx_cyc_charge(7);
    EXPECT_EQ(psx_cycle_count, 0u);
    EXPECT_EQ(psx_get_cycle_count(), 7u);
    // Put back by hand because neither SetUp nor TearDown assigns this depth directly, and a
    // leftover 1 would hold back the charges of a later test.
    g_psx_cyc_bb_defer = 0;
}

} // namespace
