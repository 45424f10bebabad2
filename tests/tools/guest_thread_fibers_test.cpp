// Two guest threads ping-pong through ChangeThread on host fibers (the HLE
// scheduler off): each keeps its own host stack and registers across every
// switch, and a thread whose code runs out hands control back.
#include "core/exceptions.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "core/scheduler.h"
#include "core/thread_fibers.h"
#include "tools/guest_runner.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

constexpr uint32_t kFibersResult = 0x80180000u;
constexpr uint32_t kRounds = 100;
constexpr uint32_t kTcbB = 0x801701C0u; // the program's second TCB

class GuestThreadFibersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("PSX_HLE_SCHEDULER", "0", 1);
        psx_scheduler_reset_switches();
        psx_thread_fibers_reset();
    }
    void TearDown() override
    {
        psx_thread_fibers_reset();
        unsetenv("PSX_HLE_SCHEDULER");
        psx_scheduler_reset_switches();
        interrupts_init();
        psx_irq_set_cause_ptr(nullptr);
        memory_set_sr_ptr(nullptr);
    }
    static uint32_t result(int i) { return psx_read_word(kFibersResult + 4u * i); }

    static inline CPUState cpu{};
};

TEST_F(GuestThreadFibersTest, TwoThreadsPingPongOnTheirOwnFibers)
{
    GuestExe exe;
    std::string error;
    ASSERT_TRUE(guest_exe_read_file(KORVANE_GUEST_THREAD_PINGPONG_EXE, exe, error)) << error;
    guest_exe_load(cpu, exe);
    GuestRunResult r = guest_run(cpu, exe.entry, 20000000);
    ASSERT_EQ(r.stop, GuestStop::JumpToZero) << r.error;
    EXPECT_EQ(result(0), kRounds) << "thread A's turns";
    EXPECT_EQ(result(1), kRounds) << "thread B's turns";
    EXPECT_EQ(result(2), 2 * kRounds) << "B's stack local survived every switch";
    EXPECT_EQ(result(3), 3 * kRounds) << "A's stack local survived every switch";
    EXPECT_NE(psx_thread_fiber_of(kTcbB), nullptr) << "B ran on a fiber";
}

} // namespace
