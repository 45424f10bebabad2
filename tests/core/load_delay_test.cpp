// Inline load helpers, the load-delay model and the unaligned-access helpers.
#include "core/cycles.h"
#include "core/memory.h"
#include "core/timed_loads.h"
#include "fake_clocks.h"
#include "gpu/gpu.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>

namespace {

// Issues loads on a local CPUState and checks the exact cycles charged and the delay fields left
// in cpu. A load leaves its register pending, the next step or load settles it, and later steps
// may overlap its latency, so the order of calls in a test is part of what it checks. Timing
// switches come from environment variables, and every setenv is followed by
// psx_timed_loads_reset_switches() before the next load. The last test needs no clock and checks
// how unaligned loads and stores merge bytes.
class LoadDelayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FakeClocks::boot();
        // Unset before the switch reset, so a value inherited from the shell cannot shift the
        // expected cycle counts.
        unsetenv("PSX_LOAD_DELAY");
        unsetenv("PSX_MMIO_WAIT");
        unsetenv("PSX_POLL_PROOF");
        psx_timed_loads_reset_switches();
        cpu = CPUState{};
        memory_install_accessors(&cpu);
        // Registers are 0 to 31, so 32 means that no load is in flight; the zeros of a fresh
        // CPUState would name register 0 instead.
        cpu.prev_load_reg = 32;
        cpu.pending_load_reg = 32;
        g_psx_cyc_bb_defer = 1; // charges collect in the batch, as inside a generated function
    }
    void TearDown() override
    {
        // The flag is global and would otherwise stay set for the next test in the process.
        g_psx_cyc_bb_defer = 0;
        FakeClocks::uninstall();
        unsetenv("PSX_LOAD_DELAY");
        unsetenv("PSX_MMIO_WAIT");
        unsetenv("PSX_POLL_PROOF");
        psx_timed_loads_reset_switches();
    }
    // The tests read exact totals from this while deferral is on, so the count has to include
    // charges still waiting in the batch.
    static uint64_t charged() { return psx_get_cycle_count(); }
    CPUState cpu{};
};

TEST_F(LoadDelayTest, LoadChargesItsLatencyAndLaterInstructionsOverlapIt)
{
    psx_write_word(0x80000100, 0xCAFEBABE);
    EXPECT_EQ(psx_cyc_load_word(&cpu, 0x80000100, 8, 1u << 4), 0xCAFEBABEu);
    EXPECT_EQ(charged(), 1u + 7u); // step + latency with no load in flight
    psx_cyc_step(&cpu, 0);         // retires the load: register 8 becomes the stall register
    EXPECT_EQ(charged(), 9u);
    EXPECT_EQ(cpu.stall_reg, 8);
    // The 7 cycles of latency are 5 for RAM plus 2 for starting with no load in flight; only the 5
    // become a countdown that later instructions can hide behind.
    EXPECT_EQ(cpu.load_delay[8], 5);
    // Bit 3 names register 3, not the loaded register 8, so the countdown runs from 5 to 0 and the
    // total stays at 9.
    for (int i = 0; i < 5; i++)
        psx_cyc_step(&cpu, 1u << 3); // independent instructions run free
    EXPECT_EQ(charged(), 9u);
    psx_cyc_step(&cpu, 0);
    EXPECT_EQ(charged(), 10u);
}

TEST_F(LoadDelayTest, TouchingTheLoadedRegisterEndsTheOverlap)
{
    psx_cyc_load_word(&cpu, 0x80000000, 8, 0);
    psx_cyc_step(&cpu, 0);
    uint64_t before = charged();
    psx_cyc_step(&cpu, 1u << 8); // free (countdown 5 -> 4), then cleared
    EXPECT_EQ(charged(), before);
    // Full price again: the 4 free cycles that were left went away when register 8 was touched.
    psx_cyc_step(&cpu, 0);
    EXPECT_EQ(charged(), before + 1);
}

TEST_F(LoadDelayTest, SecondLoadIntoTheSameRegisterIsChargedFiveAndDropsTheFirst)
{
    psx_cyc_load_word(&cpu, 0x80000000, 8, 0);
    uint64_t before = charged();
    psx_cyc_load_word(&cpu, 0x80000004, 8, 0);
    // With the first load still in flight the extra 2 is not added, so the cost is 1 + 5 and not 1
    // + 7.
    EXPECT_EQ(charged(), before + 1 + 5);
    // The first load was replaced before it could retire, so it never started a countdown.
    EXPECT_EQ(cpu.load_delay[8], 0);
    EXPECT_EQ(cpu.pending_load_reg, 8);
}

TEST_F(LoadDelayTest, WithLoadTimingOffLoadsChargeNothingAndTouchNothing)
{
    setenv("PSX_LOAD_DELAY", "0", 1);
    psx_timed_loads_reset_switches();
    psx_write_word(0x80000010, 77);
    CPUState before = cpu;
    EXPECT_EQ(psx_cyc_load_word(&cpu, 0x80000010, 9, 0), 77u);
    EXPECT_EQ(psx_cyc_load_word_slow(&cpu, 0x1F801814, 9, 0), gpu_read_gpustat());
    EXPECT_EQ(charged(), 0u);
    EXPECT_EQ(std::memcmp(cpu.load_delay, before.load_delay, sizeof cpu.load_delay), 0);
    EXPECT_EQ(cpu.pending_load_reg, before.pending_load_reg);
}

TEST_F(LoadDelayTest, WordLoadAtTheLastRamBytesStaysInsideRam)
{
    psx_write_word(0x801FFFFC, 0x11223344);
    // The load helpers round the address down to their width: the word comes from 0x801FFFFC, and
    // the half from 0x801FFFFE, which holds the upper half 0x1122.
    EXPECT_EQ(psx_cyc_load_word(&cpu, 0x801FFFFF, 8, 0), 0x11223344u);
    EXPECT_EQ(psx_cyc_load_half(&cpu, 0x801FFFFF, 8, 0), 0x1122u);
}

struct SlowLoadCase {
    const char *what;
    uint32_t address;
    int width; // 4 word, 2 half, 1 byte
    // Value for PSX_MMIO_WAIT, or nullptr to leave it unset.
    const char *mmio_wait;
    uint64_t cycles; // step + latency (+2 with no load in flight)
};

TEST_F(LoadDelayTest, SlowPathLatencyByRegion)
{
    // Width matters as well as region: a CD-ROM word costs 1 + 26 + 2 = 29 and a byte 1 + 8 + 2 =
    // 11. Scratchpad pays the step alone, without even the extra 2.
    static const SlowLoadCase k_cases[] = {
        {"GPUSTAT word", 0x1F801814, 4, nullptr, 1 + 3 + 2},
        {"CD-ROM word", 0x1F801800, 4, nullptr, 1 + 26 + 2},
        {"CD-ROM byte", 0x1F801801, 1, nullptr, 1 + 8 + 2},
        {"SPU half", 0x1F801C00, 2, nullptr, 1 + 18 + 2},
        {"SPU word, wait states off", 0x1F801C00, 4, "0", 1 + 2 + 2},
        {"BIOS ROM word", 0xBFC00000, 4, nullptr, 1 + 2 + 2},
        {"scratchpad word", 0x1F800000, 4, nullptr, 1},
        {"RAM byte", 0x80000001, 1, nullptr, 1 + 5 + 2},
    };
    for (const SlowLoadCase &c : k_cases) {
        SCOPED_TRACE(c.what);
        // Each case compares an absolute total and expects no load in flight, so the clock and cpu
        // must start afresh.
        SetUp();
        if (c.mmio_wait) {
            setenv("PSX_MMIO_WAIT", c.mmio_wait, 1);
            psx_timed_loads_reset_switches();
        }
        if (c.width == 4)
            psx_cyc_load_word_slow(&cpu, c.address, 8, 0);
        else if (c.width == 2)
            psx_cyc_load_half_slow(&cpu, c.address, 8, 0);
        else
            psx_cyc_load_byte(&cpu, c.address, 8, 0);
        EXPECT_EQ(charged(), c.cycles);
        unsetenv("PSX_MMIO_WAIT");
    }
}

TEST_F(LoadDelayTest, PollProofAddsCyclesToSlowRamLoadsOnly)
{
    setenv("PSX_POLL_PROOF", "100", 1);
    psx_timed_loads_reset_switches();
    psx_cyc_load_byte(&cpu, 0x80000000, 8, 0);
    EXPECT_EQ(charged(), 1u + 7u + 100u);
    uint64_t before = charged();
    psx_cyc_load_word_slow(&cpu, 0x1F801814, 9, 0); // I/O: no extra
    EXPECT_EQ(charged() - before, 1u + 3u);
}

TEST_F(LoadDelayTest, ScratchpadLoadSetsNoPendingDelay)
{
    psx_cyc_load_word_slow(&cpu, 0x1F800010, 8, 0);
    // The register is still recorded as pending, but with no delay to overlap.
    EXPECT_EQ(cpu.pending_load_delay, 0u);
    EXPECT_EQ(cpu.pending_load_reg, 8);
}

// The lwr and lwl fields are register results; swr and swl are the memory word after the store.
struct UnalignedCase {
    uint32_t offset;
    uint32_t lwr, lwl, swr, swl;
};

TEST(UnalignedAccess, MergesAtEveryAlignment)
{
    // Every byte is distinct, so one in the wrong lane shows. At offset 1, lwr moves 44 33 22 to
    // the low end and keeps AA from rt, while swr stores BB CC DD above the old 55.
    const uint32_t word = 0x44332211, rt = 0xAABBCCDD, old = 0x88776655;
    static const UnalignedCase k_cases[] = {
        {0, 0x44332211, 0x11BBCCDD, 0xAABBCCDD, 0x887766AA},
        {1, 0xAA443322, 0x2211CCDD, 0xBBCCDD55, 0x8877AABB},
        {2, 0xAABB4433, 0x332211DD, 0xCCDD6655, 0x88AABBCC},
        {3, 0xAABBCC44, 0x44332211, 0xDD776655, 0xAABBCCDD},
    };
    CPUState cpu{};
    memory_install_accessors(&cpu);
    cpu.prev_load_reg = cpu.pending_load_reg = 32;
    for (const UnalignedCase &c : k_cases) {
        SCOPED_TRACE(c.offset);
        psx_write_word(0x80001000, word);
        EXPECT_EQ(psx_lwr(&cpu, 0x80001000 + c.offset, rt, 8, 0), c.lwr);
        EXPECT_EQ(psx_lwl(&cpu, 0x80001000 + c.offset, rt, 8, 0), c.lwl);
        psx_write_word(0x80001000, old);
        psx_swr(&cpu, 0x80001000 + c.offset, rt);
        EXPECT_EQ(psx_read_word(0x80001000), c.swr);
        // The swr above changed the word, so swl needs the old contents put back.
        psx_write_word(0x80001000, old);
        psx_swl(&cpu, 0x80001000 + c.offset, rt);
        EXPECT_EQ(psx_read_word(0x80001000), c.swl);
    }
}

} // namespace
