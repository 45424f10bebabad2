// The idle-loop skip: a RAM-polling loop with a countdown register.
#include "core/cycles.h"
#include "core/memory.h"
#include "fake_clocks.h"

#include <gtest/gtest.h>

namespace {

constexpr uint32_t k_loop_pc = 0x80010040;
constexpr uint32_t k_quantum = 100;

class IdleSkipTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FakeClocks::boot();
        g_idle_skip_enabled = 1;
        g_idle_skip_count = 0;
        g_idle_skip_cycles = 0;
        psx_idle_forget_candidate(0);
        cpu = CPUState{};
    }
    void TearDown() override
    {
        FakeClocks::uninstall();
        g_idle_skip_enabled = -1;
    }
    // One loop iteration: 100 cycles, the countdown register drops by 1; the
    // interrupt check brings the devices up to date before noting the PC.
    void iterate(int times)
    {
        for (int i = 0; i < times; i++) {
            psx_advance_cycles(k_quantum);
            psx_devices_service_to_now();
            cpu.gpr[8] -= 1;
            psx_idle_note_check(&cpu, k_loop_pc);
        }
    }
    CPUState cpu{};
};

TEST_F(IdleSkipTest, SkipsWholeIterationsToTheNextEventAndAdvancesTheCountdown)
{
    FakeClocks::get().vblank_at = 10500; // 10,000 cycles after the fourth equal iteration
    cpu.gpr[8] = 1000;
    psx_idle_note_check(&cpu, k_loop_pc); // candidate at cycle 0
    iterate(5);                             // snapshot, then streak 1..4
    EXPECT_EQ(g_idle_skip_count, 1u);
    EXPECT_EQ(g_idle_skip_cycles, 10000u);
    EXPECT_EQ(cpu.gpr[8], 1000u - 5u - 100u);
    EXPECT_EQ(psx_cycle_count, 10500u);
    EXPECT_EQ(FakeClocks::get().vblanks, 1u);
}

TEST_F(IdleSkipTest, CountdownNeverDropsBelowOne)
{
    FakeClocks::get().vblank_at = 10500;
    cpu.gpr[8] = 50;
    psx_idle_note_check(&cpu, k_loop_pc);
    iterate(5);
    EXPECT_EQ(cpu.gpr[8], 1u);
    EXPECT_EQ(g_idle_skip_cycles, 44u * k_quantum);
}

TEST_F(IdleSkipTest, NeverJumpsFurtherThanTheLimitOrPastANearEvent)
{
    struct Case {
        const char *what;
        uint64_t vblank_at;
    };
    static const Case k_cases[] = {
        {"event 5,000,000 cycles away", 5000500},
        {"event closer than one iteration", 550},
    };
    for (const Case &c : k_cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        FakeClocks::get().vblank_at = c.vblank_at;
        cpu.gpr[8] = 1000000;
        psx_idle_note_check(&cpu, k_loop_pc);
        iterate(5);
        EXPECT_EQ(g_idle_skip_count, 0u);
        EXPECT_EQ(psx_cycle_count, 500u);
    }
}

TEST_F(IdleSkipTest, AStoreInTheLoopIsNotIdle)
{
    FakeClocks::get().vblank_at = 10500;
    cpu.gpr[8] = 1000;
    psx_idle_note_check(&cpu, k_loop_pc);
    for (int i = 0; i < 8; i++) {
        psx_write_word(0x80000000, i);
        iterate(1);
    }
    EXPECT_EQ(g_idle_skip_count, 0u);
}

} // namespace
