// Multiply, divide and GTE latencies and stalls.
#include "core/cycles.h"
#include "core/muldiv_timing.h"
#include "fake_clocks.h"

#include <gtest/gtest.h>

namespace {

// The cases sit on both sides of each step. Signed values cost 7 up to 0x7FF, 10 from 0x800 and 14
// from 0x100000. On the negative side the first step falls between -2048 and -2049, whose
// complements are 0x7FF and 0x800. The pattern 0xFFFFFFFF is a large number when unsigned and so
// costs 14.
TEST(MultLatency, DependsOnTheFirstOperandsMagnitude)
{
    struct Case {
        uint32_t x;
        bool is_signed;
        uint32_t cycles;
    };
    static const Case k_cases[] = {
        {0x7FF, true, 7},          {0x800, true, 10},         {0xFFFFF, true, 10},
        {0x100000, true, 14},      {0xFFFFF800u, true, 7},    // -2048
        {0xFFFFF7FFu, true, 10},   // -2049
        {0xFFFFFFFFu, false, 14},  {0, false, 7},             {0x7FFFFFFF, true, 14},
    };
    for (const Case &c : k_cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.x << (c.is_signed ? " signed" : " unsigned"));
        EXPECT_EQ(c.is_signed ? psx_mult_latency_s(c.x) : psx_mult_latency_u(c.x), c.cycles);
    }
}

// The low six bits tell these commands apart: 0x4A280030 gives 0x30 and 0x4B000016 gives 0x16.
// Code 0x02 is expected to cost nothing.
TEST(GteLatency, TableByFunctionCode)
{
    EXPECT_EQ(psx_gte_cmd_latency(0x4A280030), 22u); // RTPT
    EXPECT_EQ(psx_gte_cmd_latency(0x4A180001), 14u); // RTPS
    EXPECT_EQ(psx_gte_cmd_latency(0x4B000016), 43u); // NCDT
    EXPECT_EQ(psx_gte_cmd_latency(0x4A00003F), 38u); // NCCT
    EXPECT_EQ(psx_gte_cmd_latency(0x4A000002), 0u);
}

class StallTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FakeClocks::boot();
        cpu = fresh_cpu();
    }
    void TearDown() override
    {
        // Batching is a global switch that one test turns on; left set, it would change how later
        // tests count cycles.
        g_psx_cyc_bb_defer = 0;
        FakeClocks::uninstall();
    }
    CPUState cpu{};
};

// With the count at 100 and the result due at 101, the single remaining cycle is waived, and the
// ready time is pulled back to 100 instead of the count moving on.
TEST_F(StallTest, ReadingHiLoOneCycleEarlyChargesNothing)
{
    psx_cycle_count = 100;
    cpu.muldiv_ready_cycle = 101;
    psx_muldiv_stall(&cpu);
    EXPECT_EQ(psx_get_cycle_count(), 100u);
    EXPECT_EQ(cpu.muldiv_ready_cycle, 100u);
}

TEST_F(StallTest, DivideThenMfloInOneFunctionWaitsTheFullLatency)
{
    g_psx_cyc_bb_defer = 1;
    psx_muldiv_set(&cpu, PSX_DIV_LATENCY);
    for (int i = 0; i < 3; i++)
        psx_cyc_step(&cpu, 0); // batched: the count does not move
    psx_muldiv_stall(&cpu);
    // The three batched steps do not shorten the wait. Had they moved the count first, only 34
    // cycles would remain and the total would be 37 instead of 40.
    EXPECT_EQ(psx_get_cycle_count(), 3u + 37u);
}

TEST_F(StallTest, WaitShrinksTheStallRegistersOverlap)
{
    cpu.stall_reg = 8;
    cpu.load_delay[8] = 5;
    cpu.muldiv_ready_cycle = 3;
    psx_muldiv_stall(&cpu);
    // The wait lasts 3 cycles, and these also count towards the delay of register 8, leaving 5 - 3
    // = 2.
    EXPECT_EQ(cpu.load_delay[8], 2);
    EXPECT_EQ(psx_cycle_count, 3u);
}

TEST_F(StallTest, SecondGteCommandWaitsForTheFirst)
{
    psx_gte_set(&cpu, 23);
    EXPECT_EQ(cpu.gte_ready_cycle, 23u);
    psx_advance_cycles(3);
    psx_gte_set(&cpu, 10);
    // The second command is issued at cycle 3 and waits 20 cycles until the first ends at 23. Its
    // own 10 cycles start there, so it is ready at 33.
    EXPECT_EQ(psx_cycle_count, 23u);
    EXPECT_EQ(cpu.gte_ready_cycle, 33u);
}

TEST_F(StallTest, GteReadEntersTheLoadDelayModel)
{
    cpu.gte_ready_cycle = 6;
    psx_gte_read(&cpu, 9);
    // The 6 cycles waited are also recorded as the delay of the target register. The second read
    // finds nothing left to wait for and must overwrite that 6 with 0.
    EXPECT_EQ(cpu.pending_load_delay, 6u);
    EXPECT_EQ(cpu.pending_load_reg, 9);
    EXPECT_EQ(psx_cycle_count, 6u);
    psx_gte_read(&cpu, 10); // finished: no wait
    EXPECT_EQ(cpu.pending_load_delay, 0u);
    EXPECT_EQ(psx_cycle_count, 6u);
}

} // namespace
