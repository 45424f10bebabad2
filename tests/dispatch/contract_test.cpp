// A hand-written C unit in the generated-code shape runs against the runtime:
// resume switch, cycle charges, the transfer PC and the call protocol.
#include "core/cycles.h"
#include "core/icache.h"
#include "core/memory.h"
#include "fake_clocks.h"

#include <gtest/gtest.h>

extern "C" void func_80010000(CPUState *cpu);
extern "C" void func_80020000(CPUState *cpu);

namespace {

class ContractTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FakeClocks::boot();
        psx_icache_reset();
        cpu = CPUState{};
        memory_install_accessors(&cpu);
        cpu.prev_load_reg = cpu.pending_load_reg = 32;
        cpu.gpr[4] = 0x80000100;
        cpu.gpr[5] = 3;
    }
    void TearDown() override { FakeClocks::uninstall(); }
    CPUState cpu{};
};

TEST_F(ContractTest, CallStoresTheCalleeInTheTransferPcAndReturnsThroughTheLoop)
{
    func_80010000(&cpu);
    EXPECT_EQ(cpu.pc, 0x80020000u);
    EXPECT_EQ(cpu.gpr[31], 0x8001001Cu);
    EXPECT_EQ(cpu.gpr[5], 0u); // the loop ran three times
    EXPECT_EQ(g_psx_last_fn_entry, 0x80010000u);
    EXPECT_EQ(g_psx_cyc_bb_defer, 0);
    EXPECT_EQ(g_psx_cyc_batch, 0u); // the outermost exit applied the batch
    uint64_t after_caller = psx_cycle_count;
    EXPECT_GT(after_caller, 0u);

    cpu.pc = 0;
    func_80020000(&cpu); // the callee returns to the caller's resume point
    EXPECT_EQ(cpu.pc, 0x8001001Cu);
    EXPECT_EQ(cpu.gpr[3], 42u);
    EXPECT_GT(psx_cycle_count, after_caller);

    cpu.gpr[31] = 0; // the caller's own return: nothing to continue
    func_80010000(&cpu);
    EXPECT_EQ(cpu.pc, 0u);
    EXPECT_EQ(psx_read_word(0x80000104), 42u);
    EXPECT_EQ(g_debug_last_store_pc, 0x8001001Cu);
    EXPECT_EQ(cpu.gpr[5], 0u); // resumed after the call, the loop did not run again
}

TEST_F(ContractTest, ResumePcThatNamesNoResumePointStartsAtTheEntry)
{
    cpu.pc = 0x80010008; // inside the function, but not a resume point
    func_80010000(&cpu);
    EXPECT_EQ(cpu.pc, 0x80020000u);
    EXPECT_EQ(cpu.gpr[5], 0u);
}

TEST_F(ContractTest, ChargesInsideAFunctionReachTheCountOnlyAtFlushPoints)
{
    g_psx_cyc_bb_defer = 1; // as if an outer generated function were active
    func_80010000(&cpu);
    EXPECT_EQ(g_psx_cyc_bb_defer, 1);
    // Every branch flushed before its interrupt check; only the store-free
    // tail after the last check can remain in the batch, and here none does.
    EXPECT_EQ(g_psx_cyc_batch, 0u);
    g_psx_cyc_bb_defer = 0;
}

} // namespace
