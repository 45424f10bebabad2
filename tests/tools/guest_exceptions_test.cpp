// Guest programs that take exceptions of every kind through the interpreter,
// with one handler (tests/guest/exc_handler.S) that logs CAUSE, EPC and SR on
// every entry: BD is reported only for a delay-slot fault, SYSCALL
// continuations run once, an exception inside an interrupt handler returns
// into that handler, and an SR write in a return's delay slot takes the
// software interrupt where the return lands.
#include "core/exceptions.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "dispatch/interp_decoded.h"
#include "tools/guest_runner.h"

#include <gtest/gtest.h>

namespace {

constexpr uint32_t kResult = 0x80180000u;
constexpr uint32_t kLog = 0x80180100u;
constexpr uint32_t kTimerSrAfterNested = 0x80180090u;
constexpr uint32_t kTimerDone = 0x80180094u;
constexpr uint32_t kTimerEntries = 0x80180098u;
constexpr uint32_t kTimerAddResult = 0x8018009Cu;

struct LogEntry {
    uint32_t cause, epc, sr;
};

class GuestExceptionsTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        interrupts_init();
        psx_irq_set_cause_ptr(nullptr);
        memory_set_sr_ptr(nullptr);
    }

    GuestRunResult run(const char *path)
    {
        GuestExe exe;
        std::string error;
        EXPECT_TRUE(guest_exe_read_file(path, exe, error)) << error;
        guest_exe_load(cpu, exe);
        return guest_run(cpu, exe.entry, 20000000);
    }
    static uint32_t result(int i) { return psx_read_word(kResult + 4u * i); }
    static uint32_t log_count() { return psx_read_word(kLog); }
    static LogEntry log_entry(uint32_t i)
    {
        uint32_t e = kLog + 16u * (i & 63u);
        return {psx_read_word(e + 4), psx_read_word(e + 8), psx_read_word(e + 12)};
    }

    static inline CPUState cpu{};
};

TEST_F(GuestExceptionsTest, OnlyTheDelaySlotFaultsReportBd)
{
    GuestRunResult r = run(KORVANE_GUEST_EXC_BD_EXE);
    ASSERT_EQ(r.stop, GuestStop::JumpToZero) << r.error;
    uint32_t branch = result(3);
    struct Expected {
        const char *what;
        uint32_t cause;
        bool epc_is_branch;
    } expected[] = {
        {"overflow in a delay slot", 0x80000030u, true},
        {"software interrupt", 0x00000100u, false},
        {"overflow in a delay slot again", 0x80000030u, true},
        {"SYSCALL", 0x00000020u, false},
    };
    ASSERT_EQ(log_count(), 4u);
    for (uint32_t i = 0; i < 4; i++) {
        SCOPED_TRACE(expected[i].what);
        LogEntry e = log_entry(i);
        EXPECT_EQ(e.cause, expected[i].cause);
        if (expected[i].epc_is_branch)
            EXPECT_EQ(e.epc, branch);
        else
            EXPECT_NE(e.epc, branch);
    }
    EXPECT_EQ(result(0), 0x7FFFFFFFu) << "the retried ADD";
    EXPECT_EQ(result(1), 0x7FFFFFFFu);
    EXPECT_EQ(result(2), 1u);
}

TEST_F(GuestExceptionsTest, CodeAfterEachSyscallRunsOnceAndChangeThreadToItselfReturnsOnce)
{
    GuestRunResult r = run(KORVANE_GUEST_SYSCALL_ONCE_EXE);
    ASSERT_EQ(r.stop, GuestStop::JumpToZero) << r.error;
    EXPECT_EQ(log_count(), 2u) << "ChangeThread does not enter the handler; each SYSCALL once";
    EXPECT_EQ(result(1), 1u) << "after ChangeThread";
    EXPECT_EQ(result(2), 1u) << "after the first SYSCALL";
    EXPECT_EQ(result(3), 1u) << "after the second SYSCALL";
    EXPECT_EQ(log_entry(0).cause, 0x20u);
    EXPECT_EQ(log_entry(1).cause, 0x20u);
    EXPECT_NE(log_entry(0).epc, log_entry(1).epc) << "two SYSCALL instructions";
}

// Each SYSCALL enters the handler as a transfer, as an overflow does: 300 of
// them in a loop leave no dispatch loop behind (the recursion guard would
// stop the 257th), on both interpreter paths.
TEST_F(GuestExceptionsTest, ThreeHundredSyscallsInALoopEachReturnOnceAndNestNothing)
{
    for (int reference : {0, 1}) {
        SCOPED_TRACE(reference ? "reference step" : "decoded blocks");
        interp_set_reference_mode(reference);
        GuestRunResult r = run(KORVANE_GUEST_SYSCALL_LOOP_EXE);
        interp_reset_reference_mode();
        ASSERT_EQ(r.stop, GuestStop::JumpToZero) << r.error;
        EXPECT_EQ(log_count(), 300u);
        EXPECT_EQ(result(1), 300u);
        EXPECT_EQ(result(2), 299u * 300u / 2u) << "a1 unchanged across each SYSCALL";
        EXPECT_EQ(log_entry(299).cause, 0x20u);
        EXPECT_EQ(psx_get_in_exception(), 0);
    }
}

TEST_F(GuestExceptionsTest, AnOverflowInsideATimerHandlerReturnsIntoThatHandler)
{
    GuestRunResult r = run(KORVANE_GUEST_NESTED_EXC_EXE);
    ASSERT_EQ(r.stop, GuestStop::JumpToZero) << r.error;
    uint32_t entries = psx_read_word(kTimerEntries);
    EXPECT_GT(entries, 20u) << "the counter interrupted the loop many times";
    EXPECT_EQ(psx_read_word(kTimerDone), entries) << "every run of the handler reached its end";
    // Entered from SR 0x401 (pushed: 0x404), the overflow pushed 0x410 and its
    // RFE popped the low four bits: 0x414, interrupts still off.
    EXPECT_EQ(psx_read_word(kTimerSrAfterNested), 0x414u);
    EXPECT_EQ(psx_read_word(kTimerAddResult), 0x7FFFFFFFu);
    uint32_t x = 1;
    for (int i = 0; i < 80000; i++)
        x = x * 1103515245u + 12345u;
    EXPECT_EQ(result(1), x) << "the interrupted loop";
    EXPECT_EQ(psx_get_in_exception(), 0);
}

TEST_F(GuestExceptionsTest, AnSrWriteInABranchDelaySlotTakesTheInterruptWhereTheBranchLands)
{
    GuestRunResult r = run(KORVANE_GUEST_SOFT_IRQ_SLOT_EXE);
    ASSERT_EQ(r.stop, GuestStop::JumpToZero) << r.error;
    ASSERT_EQ(log_count(), 2u);
    LogEntry e = log_entry(0);
    EXPECT_EQ(e.cause, 0x00000100u) << "an interrupt, BD clear";
    EXPECT_EQ(e.epc, result(3)) << "the return's target";
    EXPECT_EQ(result(2), 0u) << "the words after the delay slot never ran";
    EXPECT_EQ(result(1), 1u);
    e = log_entry(1);
    EXPECT_EQ(e.cause, 0x00000100u);
    EXPECT_EQ(e.epc, result(4)) << "the callee's first instruction";
}

} // namespace
