// Timed loads outside the inline RAM path read through the bus: I/O lanes,
// the scratchpad, and RAM while a DMA transfer or lockstep replay observes.
#include "core/cycles.h"
#include "core/dma_bus_hooks.h"
#include "core/interrupts.h"
#include "core/lockstep.h"
#include "core/memory.h"
#include "core/timed_loads.h"
#include "fake_clocks.h"

#include <gtest/gtest.h>
#include <cstdlib>

namespace {

class TimedLoadReads : public ::testing::Test {
protected:
    void SetUp() override
    {
        FakeClocks::boot();
        psx_timed_loads_reset_switches();
        cpu = fresh_cpu();
        memory_install_accessors(&cpu);
    }
    void TearDown() override
    {
        g_ls_mode = 0;
        g_dma_exec_depth = 0;
        FakeClocks::uninstall();
    }
    CPUState cpu{};
};

TEST_F(TimedLoadReads, IoAndScratchpadLoadsReadTheirLanesThroughTheBus)
{
    psx_write_word(0x1F801074, 0x5A5);
    EXPECT_EQ(psx_cyc_load_byte(&cpu, 0x1F801075, 8, 0), 0x05u);
    EXPECT_EQ(psx_cyc_load_half_slow(&cpu, 0x1F801074, 8, 0), 0x5A5u);
    psx_write_word(0x1F8003FC, 0x01020304);
    EXPECT_EQ(psx_cyc_lwc2_read(&cpu, 0x1F8003FC), 0x01020304u);
    EXPECT_EQ(psx_cyc_load_byte(&cpu, 0x9F8003FF, 8, 0), 0x01u);
}

TEST_F(TimedLoadReads, RamLoadsGoThroughTheAccessorsWhileSomethingObserves)
{
    psx_write_word(0x80000100, 0xAABBCCDD);
    g_dma_exec_depth = 1; // a DMA transfer runs: same bytes, through the accessors
    EXPECT_EQ(psx_cyc_load_byte(&cpu, 0x80000101, 8, 0), 0xCCu);
    EXPECT_EQ(psx_cyc_lwc2_read(&cpu, 0x80000100), 0xAABBCCDDu);
    g_dma_exec_depth = 0;

    // Lockstep replay answers from the log, never from RAM; stores change nothing.
    g_ls_mode = PSX_LS_MODE_REPLAY;
    EXPECT_EQ(psx_cyc_load_byte(&cpu, 0x80000101, 8, 0), ls_read_hook(0x80000101, 1, 0) & 0xFFu);
    psx_write_word(0x80000100, 0x11111111);
    g_ls_mode = 0;
    EXPECT_EQ(psx_read_word(0x80000100), 0xAABBCCDDu);
}

} // namespace
