// The per-dispatch hook: game-start detection, the arming rules and the
// function-trace ring.
#include "core/memory.h"
#include "dispatch/dirty_ram.h"
#include "dispatch/fntrace.h"
#include "fake_clocks.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// Checks what one dispatch reported to fntrace_record can do: start the game, enter the trace
// ring, freeze the trace, or land in the tail and stack-switch rings. The trace state is global,
// so fntrace_reset runs before and after each test, and the checks for a null ring or a sequence
// number of 1 count from there. Tests arm targets directly or through KORVANE_TEST_ARM, set
// registers by hand, call the hook and read the rings.
class FntraceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        cpu = fresh_cpu();
        memory_install_accessors(&cpu);
        fntrace_reset();
    }
    void TearDown() override
    {
        unsetenv("KORVANE_TEST_ARM");
        fntrace_reset();
    }
    CPUState cpu{};
};

TEST_F(FntraceTest, TheFirstDispatchToTheEntryStartsTheGameOnce)
{
    g_text_image_lo = 0x10000u;
    g_overlay_region_floor = 0x30000u;
    fntrace_set_game_range(0x80010000u, 0);
    EXPECT_FALSE(fntrace_is_game_started());
    fntrace_record(&cpu, 0xBFC00000u);
    EXPECT_FALSE(fntrace_is_game_started());

    // Dirty the page first, so that its clearing can be seen. 0xA0010000 and 0x80010000 share the
    // physical address 0x10000.
    dirty_ram_mark_executable_range(0x10000u, 0x1000u);
    fntrace_record(&cpu, 0xA0010000u); // another segment, same physical entry
    EXPECT_TRUE(fntrace_is_game_started());
    EXPECT_FALSE(dirty_ram_page_is_dirty(0x10000u)) << "the executable's pages were cleared";

    dirty_ram_mark_executable_range(0x10000u, 0x1000u);
    fntrace_record(&cpu, 0x80010000u);
    EXPECT_TRUE(dirty_ram_page_is_dirty(0x10000u)) << "the start actions ran only once";
    // The fixture does not reset this global, so the test sets it again for those that follow.
    g_overlay_region_floor = 0x98000u;
}

TEST_F(FntraceTest, ArmingKeepsTheFirst32TargetsAndZeroDisarms)
{
    // The 33rd address finds the table full and is dropped, so slot 31 holds 0x8001007C and slot
    // 32 reads as 0.
    for (uint32_t i = 0; i < 33; i++)
        fntrace_arm(0x80010000u + 4 * i);
    fntrace_arm(0x80010000u);
    EXPECT_EQ(fntrace_arm_count(), 32u);
    EXPECT_EQ(fntrace_arm_get(31), 0x80010000u + 4 * 31);
    EXPECT_EQ(fntrace_arm_get(32), 0u);
    fntrace_arm(0);
    EXPECT_EQ(fntrace_arm_count(), 0u);
}

TEST_F(FntraceTest, AnArmingTextTakesAddressesAndTheWordAll)
{
    // Comma, blank and semicolon all separate tokens. The word all takes no slot, junk is passed
    // over, and 012 is octal, so slot 1 holds 10.
    setenv("KORVANE_TEST_ARM", "0x80012345, all;junk 012", 1);
    fntrace_arm_from_env("KORVANE_TEST_ARM");
    EXPECT_EQ(fntrace_arm_count(), 2u);
    EXPECT_EQ(fntrace_arm_get(0), 0x80012345u);
    EXPECT_EQ(fntrace_arm_get(1), 012u);
    // record-all is on: any dispatch is recorded.
    fntrace_record(&cpu, 0x80099990u);
    EXPECT_EQ(g_fntrace_seq, 1u);
    ASSERT_NE(g_fntrace_ring, nullptr);
    EXPECT_EQ(g_fntrace_ring[0].pc, 0x80099990u);
}

// A number wider than 32 bits would arm its low bits: 0 disarms everything,
// all ones records everything. Such a token is skipped with a message.
TEST_F(FntraceTest, AnArmingNumberWiderThan32BitsIsSkipped)
{
    // The good address at the end shows that parsing goes on after the skipped tokens.
    setenv("KORVANE_TEST_ARM", "0x80012345 0x100000000 -1 99999999999999999999999 0x80054321", 1);
    testing::internal::CaptureStderr();
    fntrace_arm_from_env("KORVANE_TEST_ARM");
    std::string err = testing::internal::GetCapturedStderr();
    unsetenv("KORVANE_TEST_ARM");
    ASSERT_EQ(fntrace_arm_count(), 2u);
    EXPECT_EQ(fntrace_arm_get(0), 0x80012345u);
    EXPECT_EQ(fntrace_arm_get(1), 0x80054321u);
    EXPECT_NE(err.find("0x100000000"), std::string::npos) << err;
    EXPECT_NE(err.find("-1"), std::string::npos) << err;
    fntrace_record(&cpu, 0x80099990u); // record-all stays off
    EXPECT_EQ(g_fntrace_seq, 0u);
}

TEST_F(FntraceTest, TheRingIsAllocatedOnlyWhenItFirstRecordsAndOnlyArmedTargetsGoIn)
{
    fntrace_record(&cpu, 0x80020000u);
    EXPECT_EQ(g_fntrace_ring, nullptr);
    fntrace_arm(0x80020000u);
    cpu.gpr[4] = 11;
    cpu.gpr[29] = 0x801FFF00u;
    // Four bytes past the armed target: the match is on the exact address, so this leaves no
    // record.
    fntrace_record(&cpu, 0x80020004u);
    fntrace_record(&cpu, 0x80020000u);
    EXPECT_EQ(g_fntrace_seq, 1u);
    ASSERT_NE(g_fntrace_ring, nullptr);
    EXPECT_EQ(g_fntrace_ring[0].a0, 11u);
    EXPECT_EQ(g_fntrace_ring[0].sp, 0x801FFF00u);
}

TEST_F(FntraceTest, ADispatchIntoTheFirst64BytesFreezesTheTraceAfterItself)
{
    // All ones arms every target, so only the freeze can keep the second dispatch out.
    fntrace_arm(0xFFFFFFFFu);
    fntrace_record(&cpu, 0x80000010u);
    fntrace_record(&cpu, 0x80020000u);
    EXPECT_EQ(g_fntrace_seq, 1u);
    EXPECT_EQ(g_insn_log_frozen, 1);
}

TEST_F(FntraceTest, EveryDispatchLandsInTheTailAndStackSwitchesInTheDomainRing)
{
    cpu.gpr[29] = 0x801FFF00u;
    fntrace_record(&cpu, 0x80020000u); // the stack pointer the hook last saw is now this one
    uint64_t tail = g_disp_tail_seq, spdom = g_spdom_seq;
    cpu.gpr[29] = 0x801FFE00u; // same 64 KiB region
    fntrace_record(&cpu, 0x80020004u);
    cpu.gpr[29] = 0x800F0000u;
    fntrace_record(&cpu, 0x80020008u);
    EXPECT_EQ(g_disp_tail_seq, tail + 2);
    EXPECT_EQ(g_disp_tail[(tail + 1) & (DISP_TAIL_RECORDS - 1u)].pc, 0x80020008u);
    ASSERT_EQ(g_spdom_seq, spdom + 1);
    // The old value is 0x801FFF00, not the 0x801FFE00 of the dispatch just before: a move inside
    // one 64 KiB region leaves the remembered pointer alone.
    EXPECT_EQ(g_spdom_ring[spdom & (SPDOM_RING_RECORDS - 1u)].old_sp, 0x801FFF00u);
    EXPECT_EQ(g_spdom_ring[spdom & (SPDOM_RING_RECORDS - 1u)].new_sp, 0x800F0000u);
}

} // namespace
