// A guest EXE with a root-counter interrupt handler, run through the
// interpreter: every target hit of the counter enters the handler once.
#include "core/memory.h"
#include "core/timers.h"
#include "tools/guest_runner.h"

#include <gtest/gtest.h>

namespace {

TEST(GuestIrq, TheHandlerRunsOnceForEveryRootCounterTargetHit)
{
    GuestExe exe;
    std::string error;
    ASSERT_TRUE(guest_exe_read_file(KORVANE_GUEST_TIMER_IRQ_EXE, exe, error)) << error;
    static CPUState cpu;
    guest_exe_load(cpu, exe);
    uint64_t fired_before = g_timer_irq_fired[0];
    GuestRunResult r = guest_run(cpu, exe.entry, 50000000);
    ASSERT_EQ(r.stop, GuestStop::JumpToZero) << r.error;
    uint32_t count = psx_read_word(0x80180000u);
    uint64_t hits = g_timer_irq_fired[0] - fired_before;
    EXPECT_GT(hits, 50u) << "the counter must have reached its target many times";
    EXPECT_EQ(count, hits);
    EXPECT_NE(psx_read_word(0x80180004u), 0u) << "the interrupted work finished";
}

} // namespace
