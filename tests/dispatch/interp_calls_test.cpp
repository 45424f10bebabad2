// Calls made by interpreted code: the call contract, call bails and the
// precise-slice shortcut.
#include "core/memory.h"
#include "dispatch/interp_calls.h"
#include "dispatch/interpreter.h"
#include "fake_clocks.h"
#include "mips_encode.h"

#include <gtest/gtest.h>

using namespace mips;

namespace {

constexpr uint32_t RET = 0x80100008u;
constexpr uint32_t SP = 0x801FFF00u;

class InterpCallsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FakeClocks::boot();
        cpu = fresh_cpu();
        memory_install_accessors(&cpu);
        g_psx_call_bail = 0;
    }
    void TearDown() override
    {
        g_psx_call_bail = 0;
        g_precise_mode = 0;
        FakeClocks::uninstall();
    }
    CPUState cpu{};
};

TEST_F(InterpCallsTest, TheContractHoldsWhenStackAndReturnAddressAreBack)
{
    cpu.gpr[29] = SP;
    cpu.gpr[31] = RET & 0x1FFFFFFFu; // compared by physical address
    EXPECT_EQ(psx_call_contract(&cpu, RET, SP), 0);
    EXPECT_EQ(g_psx_call_bail, 0);
}

TEST_F(InterpCallsTest, ABrokenContractRaisesTheBailAndGoesToR31)
{
    cpu.gpr[29] = SP - 16;
    cpu.gpr[31] = 0x80123450u;
    uint64_t first = g_psx_bail_first;
    EXPECT_EQ(psx_call_contract(&cpu, RET, SP), 1);
    EXPECT_EQ(g_psx_call_bail, 1);
    EXPECT_EQ(g_psx_bail_first, first + 1);
    EXPECT_EQ(cpu.pc, 0x80123450u);
}

TEST_F(InterpCallsTest, ABailThatReachesItsReturnWithItsStackResolves)
{
    g_psx_call_bail = 1;
    cpu.pc = RET | 0x20000000u; // another segment view of the return PC
    cpu.gpr[29] = SP;
    uint64_t resolved = g_psx_bail_resolved;
    EXPECT_EQ(psx_call_contract(&cpu, RET, SP), 0);
    EXPECT_EQ(g_psx_call_bail, 0);
    EXPECT_EQ(cpu.pc, 0u);
    EXPECT_EQ(g_psx_bail_resolved, resolved + 1);

    g_psx_call_bail = 1;
    cpu.pc = RET;
    cpu.gpr[29] = SP - 8; // a deeper frame: still unwinding
    EXPECT_EQ(psx_call_contract(&cpu, RET, SP), 1);
    EXPECT_EQ(g_psx_call_bail, 1);
    g_psx_call_bail = 0;
}

TEST_F(InterpCallsTest, DuringAPreciseSliceACallOnlyHandsOnItsTarget)
{
    uint32_t pc = 0x80100000u;
    psx_write_word(pc, jal(0x80050000u));
    psx_write_word(pc + 4, NOP);
    g_precise_mode = 1;
    uint32_t next;
    EXPECT_EQ(exec_one_fetched(&cpu, pc, fetch_word(pc & 0x1FFFFFFFu), &next), 1);
    g_precise_mode = 0;
    EXPECT_EQ(cpu.pc, 0x80050000u);
    EXPECT_EQ(cpu.gpr[31], pc + 8);
}

} // namespace
