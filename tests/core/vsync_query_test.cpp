// VSync-query shortcut: the decline rules, the registers and stack the
// replay leaves, the event-horizon jump during a CD load, and the site lists.
#include "core/interrupts.h"
#include "core/vsync_query.h"
#include "devices/cdrom_internal.h"
#include "dispatch/interpreter_hooks.h"
#include "machine_fixture.h"

#include <string>

namespace {

// The fixture configures the routine at this address together with the four data words it works
// with. The addresses are KSEG0 forms in guest RAM that do not overlap.
constexpr uint32_t kVsyncFunc = 0x80050000u;
constexpr uint32_t kCounter = 0x80060000u;
constexpr uint32_t kGpustatPtr = 0x80060004u;
constexpr uint32_t kTimer1Ptr = 0x80060008u;
constexpr uint32_t kTimer1Cache = 0x8006000Cu;
constexpr uint32_t kSite = 0x80012340u;
constexpr uint32_t kStackTop = 0x801FFF00u;
constexpr uint32_t kReplayBudget = 400; // well above the routine's own cost

// Each test starts from a call that the shortcut accepts: a configured routine, a matching layout,
// R4 = -1 and a return address in R31. A test then changes the one condition it is about.
class VsyncQueryTest : public MachineTest {
protected:
    void SetUp() override
    {
        MachineTest::SetUp();
        saved_cdrom = g_cdrom; // a jump runs the drive's read: put it back after
        // Resetting first drops the sites, counters and switches left by an earlier test, and only
        // then is the routine configured.
        psx_vsync_query_hle_reset();
        psx_vsync_query_hle_configure(kVsyncFunc, kCounter, kGpustatPtr, kTimer1Ptr, kTimer1Cache);
        poke(kCounter, 1234);
        // GPUSTAT and the counter 1 value register. The shortcut declines when either pointer
        // holds something else.
        poke(kGpustatPtr, 0x1F801814u);
        poke(kTimer1Ptr, 0x1F801110u);
        poke(kTimer1Cache, 0x55);
        cpu.gpr[4] = 0xFFFFFFFFu;
        // Recognisable patterns, so that both the stack copies and the restored registers can be
        // checked.
        cpu.gpr[16] = 0x16161616u;
        cpu.gpr[17] = 0x17171717u;
        cpu.gpr[29] = kStackTop;
        cpu.gpr[31] = kSite;
    }
    void TearDown() override
    {
        psx_vsync_query_hle_reset();
        g_cdrom = saved_cdrom;
        // The read a jump ran leaves a burst record, which would count as a
        // load in progress for the next test.
        cdrom_diag_timing_shutdown();
        cdrom_diag_clear_histories();
        // These globals are changed directly by the tests and are put back before the base fixture
        // closes down.
        g_precise_mode = 0;
        i_mask = 0;
        vblank_cycles = PSX_VBLANK_CYCLES_NTSC;
        interrupts_set_cycles_since_vblank(0);
        MachineTest::TearDown();
    }

    std::string stats()
    {
        // The buffer has to hold the full member list, which comes without surrounding braces.
        char buf[1024];
        psx_vsync_query_hle_stats_json(buf, sizeof buf);
        return buf;
    }

    // A CD load with only the vblank interrupt enabled, `gap` cycles away.
    void next_event_in(uint32_t gap)
    {
        // Marks a read as running, which the horizon jump requires. The vblank distance is period
        // minus elapsed: for a gap of 500000 that is 600000 - 100000.
        g_cdrom.reading = 1;
        i_mask = 1;
        vblank_cycles = gap + 100000;
        interrupts_set_cycles_since_vblank(100000);
        // A failed ASSERT leaves this helper but not the test that called it.
        ASSERT_EQ(cycles_to_next_event(), gap);
    }

    CdromState saved_cdrom{};
};

TEST_F(VsyncQueryTest, AHandledCallLeavesTheQueryResultAndTheCallersRegisters)
{
    uint64_t before = psx_get_cycle_count();
    ASSERT_EQ(psx_vsync_query_hle_try(&cpu, kVsyncFunc), 1);
    EXPECT_EQ(cpu.gpr[2], 1234u) << "the vblank counter";
    EXPECT_EQ(cpu.gpr[3], 0x55u) << "the cached counter-1 value";
    EXPECT_EQ(cpu.gpr[16], 0x16161616u);
    EXPECT_EQ(cpu.gpr[17], 0x17171717u);
    EXPECT_EQ(cpu.gpr[29], kStackTop);
    EXPECT_EQ(cpu.gpr[31], kSite);
    EXPECT_EQ(cpu.pc, kSite);
    // The replay uses a 32-byte frame, from 0x801FFF00 down to 0x801FFEE0. The return address lies
    // at +24, R17 at +20 and R16 at +16, and these words stay in memory after the stack pointer is
    // restored.
    EXPECT_EQ(ram(kStackTop - 32 + 24), kSite);
    EXPECT_EQ(ram(kStackTop - 32 + 20), 0x17171717u);
    EXPECT_EQ(ram(kStackTop - 32 + 16), 0x16161616u);
    // Offset 28 is the eighth instruction of the routine, and it must be left as the last one that
    // stored.
    EXPECT_EQ(g_debug_last_store_pc, kVsyncFunc + 28);
    uint64_t spent = psx_get_cycle_count() - before;
    EXPECT_GE(spent, 20u) << "at least one cycle per replayed instruction";
    EXPECT_LT(spent, kReplayBudget);
    EXPECT_NE(stats().find("\"calls\":1,\"handled\":1,"), std::string::npos) << stats();
    // Set again so that the second call surely has the query form. Its address, 0xA0050000,
    // differs from the configured one in the segment bits alone.
    cpu.gpr[4] = 0xFFFFFFFFu;
    EXPECT_EQ(psx_vsync_query_hle_try(&cpu, kVsyncFunc | 0x20000000u), 1) << "the KSEG1 form is the same routine";
}

TEST_F(VsyncQueryTest, DeclinesOutsideTheQueryFormAndOnAForeignLayout)
{
    // One reason to decline: arrange breaks a single condition of the fixture, and counter is the
    // statistics text expected afterwards.
    struct Case {
        const char *why;
        void (*arrange)(CPUState &);
        const char *counter;
    };
    const Case cases[] = {
        {"R4 is not -1", [](CPUState &c) { c.gpr[4] = 0; }, "\"fallback_mode\":1"},
        {"shortcut switched off", [](CPUState &) { psx_vsync_query_hle_set_enabled(0); }, "\"fallback_mode\":1"},
        {"precise slicing", [](CPUState &) { g_precise_mode = 1; }, "\"fallback_diagnostic\":1"},
        {"GPUSTAT pointer", [](CPUState &) { poke(kGpustatPtr, 0x1F801810u); }, "\"fallback_layout\":1"},
        {"timer-1 pointer", [](CPUState &) { poke(kTimer1Ptr, 0x1F801100u); }, "\"fallback_layout\":1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        // The fixture is restarted by hand so that each case sees its counter go from 0 to 1 and
        // has the earlier case undone, including the switch turned off. The framework's own
        // TearDown closes the last round.
        TearDown();
        SetUp();
        c.arrange(cpu);
        // A declined call must leave registers and time alone, because the caller then still has
        // the real routine to run.
        uint32_t r2 = cpu.gpr[2];
        uint64_t before = psx_get_cycle_count();
        EXPECT_EQ(psx_vsync_query_hle_try(&cpu, kVsyncFunc), 0);
        EXPECT_EQ(cpu.gpr[2], r2);
        EXPECT_EQ(cpu.gpr[29], kStackTop);
        EXPECT_EQ(psx_get_cycle_count(), before);
        EXPECT_NE(stats().find(c.counter), std::string::npos) << stats();
    }
    EXPECT_EQ(psx_vsync_query_hle_try(&cpu, kVsyncFunc + 4), 0) << "another address";
}

TEST_F(VsyncQueryTest, AHorizonSiteDuringALoadJumpsToTheNextEvent)
{
    // A site is the return address of the call, here the value in R31.
    psx_vsync_query_hle_add_event_horizon_site(kSite);
    next_event_in(500000);
    uint64_t before = psx_get_cycle_count();
    ASSERT_EQ(psx_vsync_query_hle_try(&cpu, kVsyncFunc), 1);
    uint64_t spent = psx_get_cycle_count() - before;
    // The time spent is the jump plus the replay itself, so it lies between 500000 and 500400
    // cycles. The horizon total counts the jump alone and is exact.
    EXPECT_GE(spent, 500000u);
    EXPECT_LT(spent, 500000u + kReplayBudget);
    uint64_t hits = 0, cycles = 0;
    psx_vsync_query_hle_horizon_totals(&hits, &cycles);
    EXPECT_EQ(hits, 1u);
    EXPECT_EQ(cycles, 500000u);
    EXPECT_NE(stats().find("\"horizon_hits\":1,\"horizon_cycles\":500000"), std::string::npos) << stats();
}

TEST_F(VsyncQueryTest, SitesCompareByPhysicalAddress)
{
    // Stored as 0x00012340 and then as 0xA0012340, while the call returns to 0x80012340. All three
    // share the physical address 0x12340, so the list holds one site and the call matches it.
    psx_vsync_query_hle_add_event_horizon_site(kSite & 0x1FFFFFFFu);
    psx_vsync_query_hle_add_event_horizon_site(kSite | 0x20000000u); // the same site
    EXPECT_NE(stats().find("\"horizon_sites\":1,"), std::string::npos) << stats();
    next_event_in(500000);
    uint64_t before = psx_get_cycle_count();
    ASSERT_EQ(psx_vsync_query_hle_try(&cpu, kVsyncFunc), 1);
    EXPECT_GE(psx_get_cycle_count() - before, 500000u);
}

TEST_F(VsyncQueryTest, NoJumpWhenTheEventIsTooFarOrNoLoadRuns)
{
    psx_vsync_query_hle_add_event_horizon_site(kSite);
    // At this distance the call is still handled, but as a plain replay without the jump.
    next_event_in(2000000);
    uint64_t before = psx_get_cycle_count();
    ASSERT_EQ(psx_vsync_query_hle_try(&cpu, kVsyncFunc), 1);
    EXPECT_LT(psx_get_cycle_count() - before, kReplayBudget);

    TearDown();
    SetUp();
    psx_vsync_query_hle_add_event_horizon_site(kSite);
    next_event_in(500000);
    // Must follow next_event_in, which sets the flag. The near event and the site stay in place,
    // so the missing load is the sole reason not to jump.
    g_cdrom.reading = 0;
    before = psx_get_cycle_count();
    ASSERT_EQ(psx_vsync_query_hle_try(&cpu, kVsyncFunc), 1);
    EXPECT_LT(psx_get_cycle_count() - before, kReplayBudget) << "no CD load";
    // Starts at 1 so that the zero has to come from the call.
    uint64_t hits = 1;
    psx_vsync_query_hle_horizon_totals(&hits, nullptr);
    EXPECT_EQ(hits, 0u);
}

TEST_F(VsyncQueryTest, ExtraSitesCountApartAndFollowTheirSwitch)
{
    psx_vsync_query_hle_add_extra_event_horizon_site(kSite);
    // The site stays registered while its switch is off, and turning the switch on again is enough
    // to make it work.
    psx_vsync_query_hle_set_extra_horizon_enabled(0);
    next_event_in(300000);
    uint64_t before = psx_get_cycle_count();
    psx_vsync_query_hle_try(&cpu, kVsyncFunc);
    EXPECT_LT(psx_get_cycle_count() - before, kReplayBudget) << "extra horizon off";

    psx_vsync_query_hle_set_extra_horizon_enabled(1);
    // The first call spent cycles, so the distance is set to exactly 300000 again.
    next_event_in(300000);
    before = psx_get_cycle_count();
    psx_vsync_query_hle_try(&cpu, kVsyncFunc);
    EXPECT_GE(psx_get_cycle_count() - before, 300000u);
    // An extra site adds to its own totals and leaves the ordinary ones at zero.
    EXPECT_NE(stats().find("\"horizon_hits\":0,"), std::string::npos) << stats();
    EXPECT_NE(stats().find("\"extra_horizon_hits\":1,\"extra_horizon_cycles\":300000"), std::string::npos)
        << stats();
}

TEST_F(VsyncQueryTest, SiteListsHoldFortyEightDistinctNonZeroSites)
{
    // Zero is not accepted as a site and takes no place in the list.
    psx_vsync_query_hle_add_event_horizon_site(0);
    // The sites run from 0x80010000 to 0x800100BC, so kSite is not among them. Each is added
    // twice, and the count must still be 48.
    for (uint32_t i = 0; i < 48; i++) {
        psx_vsync_query_hle_add_event_horizon_site(0x80010000u + 4 * i);
        psx_vsync_query_hle_add_event_horizon_site(0x80010000u + 4 * i); // duplicate
    }
    // The list is full, so this site is dropped without disturbing the others. The call from it
    // must then cost no more than a plain replay.
    psx_vsync_query_hle_add_event_horizon_site(kSite); // the 49th
    EXPECT_NE(stats().find("\"horizon_sites\":48,"), std::string::npos) << stats();
    next_event_in(500000);
    uint64_t before = psx_get_cycle_count();
    psx_vsync_query_hle_try(&cpu, kVsyncFunc);
    EXPECT_LT(psx_get_cycle_count() - before, kReplayBudget) << "the 49th site is not a horizon site";
}

TEST_F(VsyncQueryTest, StatsListEveryMemberInOrder)
{
    // Compares the whole text, so adding, renaming or moving a member has to be matched here. It
    // also fixes the state after a reset: the three switches on and every count at zero.
    EXPECT_EQ(stats(), "\"enabled\":1,\"horizon_enabled\":1,\"extra_horizon_enabled\":1,\"horizon_any\":0,"
                       "\"calls\":0,\"handled\":0,\"fallback_mode\":0,\"fallback_diagnostic\":0,"
                       "\"fallback_layout\":0,\"horizon_sites\":0,\"horizon_hits\":0,\"horizon_cycles\":0,"
                       "\"extra_horizon_sites\":0,\"extra_horizon_hits\":0,\"extra_horizon_cycles\":0");
}

} // namespace
