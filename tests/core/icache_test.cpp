// Instruction-cache timing: hits, refills from the missed word, uncached fetches.
#include "core/cycles.h"
#include "core/icache.h"
#include "fake_clocks.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <vector>

namespace {

class IcacheTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FakeClocks::boot();
        unsetenv("PSX_ICACHE");
        g_psx_icache_active = -1;
        psx_icache_reset();
        cpu = CPUState{};
    }
    void TearDown() override
    {
        FakeClocks::uninstall();
        unsetenv("PSX_ICACHE");
        g_psx_icache_active = -1;
        psx_icache_shadow_abort();
    }
    uint64_t fetch_cost(uint32_t pc)
    {
        uint64_t before = psx_get_cycle_count();
        psx_icache_fetch(&cpu, pc);
        return psx_get_cycle_count() - before;
    }
    CPUState cpu{};
};

TEST_F(IcacheTest, JumpIntoAMidLineWordRefillsOnlyTheRestOfTheLine)
{
    EXPECT_EQ(fetch_cost(0x80010008), 5u); // word 2: 7 - 2
    EXPECT_EQ(fetch_cost(0x8001000C), 0u); // word 3 came with it
    EXPECT_EQ(fetch_cost(0x80010000), 7u); // word 0 was left invalid
    EXPECT_EQ(fetch_cost(0x80010004), 0u);
    EXPECT_EQ(fetch_cost(0x8001000C), 0u);
}

TEST_F(IcacheTest, UncachedFetchesPayEveryTime)
{
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(fetch_cost(0xBFC00000), 4u);
}

TEST_F(IcacheTest, MissEndsTheLoadOverlap)
{
    cpu.stall_reg = 8;
    cpu.load_delay[8] = 4;
    psx_icache_fetch(&cpu, 0x80020000);
    EXPECT_EQ(cpu.stall_reg, 0);
    EXPECT_EQ(cpu.load_delay[8], 0);
}

TEST_F(IcacheTest, SwitchedOffChargesNothingAndKeepsOverlaps)
{
    setenv("PSX_ICACHE", "0", 1);
    g_psx_icache_active = -1;
    cpu.stall_reg = 8;
    cpu.load_delay[8] = 4;
    EXPECT_EQ(fetch_cost(0xBFC00000), 0u);
    EXPECT_EQ(cpu.load_delay[8], 4);
}

TEST_F(IcacheTest, ShadowReplayNeedsARecordingAndRestoresLiveTags)
{
    EXPECT_EQ(psx_icache_shadow_replay_begin(), 0);
    ASSERT_EQ(psx_icache_shadow_record_begin(), 1);
    psx_icache_fetch(&cpu, 0x80030000); // changes the live tags after recording
    ASSERT_EQ(psx_icache_shadow_replay_begin(), 1);
    EXPECT_EQ(g_psx_icache_tv[(0x80030000 >> 2) & 0x3FF], 1u); // replay sees recording time
    psx_icache_shadow_replay_end();
    EXPECT_EQ(g_psx_icache_tv[(0x80030000 >> 2) & 0x3FF], 0x80030000u);
}

TEST_F(IcacheTest, SectionRoundTripsAndRefusesWrongSizes)
{
    psx_icache_fetch(&cpu, 0x80040004);
    std::vector<uint8_t> saved(PSX_ICACHE_SECTION_BYTES);
    psx_icache_section_write(saved.data());
    psx_icache_reset();
    EXPECT_EQ(psx_icache_section_read(saved.data(), saved.size() - 1), 0);
    EXPECT_EQ(g_psx_icache_tv[(0x80040004 >> 2) & 0x3FF], 1u);
    ASSERT_EQ(psx_icache_section_read(saved.data(), saved.size()), 1);
    EXPECT_EQ(g_psx_icache_tv[(0x80040004 >> 2) & 0x3FF], 0x80040004u);
    EXPECT_EQ(g_psx_icache_tv[(0x80040000 >> 2) & 0x3FF], 0x80040002u); // word before the miss stays invalid
}

} // namespace
