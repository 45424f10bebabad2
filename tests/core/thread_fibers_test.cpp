// Fiber thread model: ChangeThread to the running thread, a thread whose
// code runs out handing control back, the fiber stack size switch, and the
// 32-slot limit.
#include "core/scheduler.h"
#include "core/thread_fibers.h"
#include "machine_fixture.h"
#include "temp_cwd.h"

#include <cstdlib>
#include <cstring>

namespace {

// Calls ChangeThread through psx_syscall with PSX_HLE_SCHEDULER set to 0, the test body standing
// in for thread 0. The targets have no code, so a successful switch comes back inside the same
// call and a test can check the registers, the PCB and the fiber left behind. Settings come from
// the environment and are kept until a reset, so variables are set first and reset after. Forty
// TCBs leave valid targets beyond the 32 slots.
constexpr uint32_t kTcbCount = 40;

uint32_t tcb(uint32_t i) { return kTcbArray + i * PSX_TCB_BYTES; }

class ThreadFibersTest : public MachineTest {
protected:
    void SetUp() override
    {
        MachineTest::SetUp();
        unsetenv("PSX_FIBER_STACK_KB");
        setenv("PSX_HLE_SCHEDULER", "0", 1);
        psx_scheduler_reset_switches();
        psx_thread_fibers_reset();
        // The loop below writes just the status words; this clearing is what makes the resume PCs
        // and saved registers zero.
        std::memset(memory_get_ram_ptr() + 0x2000, 0, kTcbCount * PSX_TCB_BYTES + 0x1000);
        poke(PSX_KERNEL_PCB_PTR, kPcb);
        poke(PSX_KERNEL_TCB_ARRAY, kTcbArray);
        poke(PSX_KERNEL_TCB_ARRAY_BYTES, kTcbCount * PSX_TCB_BYTES);
        // Every thread's code is empty (resume PC 0): it runs out at once.
        for (uint32_t i = 0; i < kTcbCount; i++)
            poke(tcb(i), PSX_TCB_STATUS_IN_USE);
        poke(kPcb, tcb(0));
    }
    void TearDown() override
    {
        psx_thread_fibers_reset();
        unsetenv("PSX_HLE_SCHEDULER");
        unsetenv("PSX_FIBER_STACK_KB");
        psx_scheduler_reset_switches();
        poke(PSX_KERNEL_PCB_PTR, 0);
        MachineTest::TearDown();
    }

    // Answers 0 when the caller goes on after its SYSCALL and 1 when cpu.pc holds an address to
    // transfer to. The PC starts nonzero so that a cleared one shows.
    int change_thread(uint32_t target)
    {
        cpu.gpr[4] = 3;
        cpu.gpr[5] = target;
        cpu.pc = 0x80010000u;
        return psx_syscall(&cpu, 0);
    }
};

TEST_F(ThreadFibersTest, ChangeThreadToTheRunningThreadAnswersZero)
{
    EXPECT_EQ(change_thread(tcb(0)), 0);
    EXPECT_EQ(cpu.pc, 0u);
    // Tells the two zero answers apart: 1 for no switch, 2 in the next test, where another thread
    // ran in between.
    EXPECT_EQ(g_pc0_reason, 1u);
    EXPECT_EQ(psx_thread_fiber_of(tcb(0)), nullptr) << "no fiber was needed";
}

TEST_F(ThreadFibersTest, AThreadThatRunsOutHandsControlBackWithTheCallersRegisters)
{
    for (uint32_t r = 1; r < 32; r++)
        cpu.gpr[r] = 0x1000u + r;
    poke(tcb(1) + 0x08 + 4 * 7, 0xBBBB0007u); // thread 1's own a3
    EXPECT_EQ(change_thread(tcb(1)), 0) << "continues after its SYSCALL";
    EXPECT_EQ(cpu.pc, 0u);
    EXPECT_EQ(g_pc0_reason, 2u);
    EXPECT_EQ(ram(kPcb), tcb(0)) << "thread 0 is current again";
    EXPECT_EQ(cpu.gpr[7], 0x1007u) << "its registers, not thread 1's";
    EXPECT_EQ(cpu.gpr[16], 0x1010u);
    // a1 is the argument change_thread wrote, not the 0x1005 of the fill loop.
    EXPECT_EQ(cpu.gpr[5], tcb(1));
    // The finished fiber is replaced by a fresh one on the next switch.
    PsxFiber *first = psx_thread_fiber_of(tcb(1));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(change_thread(tcb(1)), 0);
    EXPECT_NE(psx_thread_fiber_of(tcb(1)), nullptr);
    EXPECT_EQ(ram(kPcb), tcb(0));
}

TEST_F(ThreadFibersTest, ATargetThatIsNotInUseTakesTheFallback)
{
    poke(tcb(2), PSX_TCB_STATUS_FREE);
    cpu.gpr[31] = 0x80012345u; // saved as the resume PC, then reloaded
    EXPECT_EQ(change_thread(tcb(2)), 1);
    EXPECT_EQ(cpu.pc, 0x80012345u);
    EXPECT_EQ(ram(kPcb), tcb(0));
}

TEST_F(ThreadFibersTest, StackSizeComesFromTheEnvironmentWithA256KiBFloor)
{
    struct Case {
        const char *value; // null = unset
        size_t bytes;
    };
    const Case cases[] = {
        {nullptr, 1024u * 1024u},
        {"", 1024u * 1024u},
        {"100", 256u * 1024u},
        {"255", 256u * 1024u},
        {"300", 300u * 1024u},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        // The size is read once; without this reset later cases would still see the first one's 1
        // MiB.
        psx_thread_fibers_reset();
        if (c.value)
            setenv("PSX_FIBER_STACK_KB", c.value, 1);
        else
            unsetenv("PSX_FIBER_STACK_KB");
        EXPECT_EQ(psx_thread_fiber_stack_bytes(), c.bytes);
    }
    psx_thread_fibers_reset();
    setenv("PSX_FIBER_STACK_KB", "100", 1);
    change_thread(tcb(3));
    EXPECT_EQ(psx_fiber_stack_bytes(psx_thread_fiber_of(tcb(3))), 256u * 1024u);
    setenv("PSX_FIBER_STACK_KB", "2048", 1);
    change_thread(tcb(4));
    EXPECT_EQ(psx_fiber_stack_bytes(psx_thread_fiber_of(tcb(4))), 256u * 1024u) << "read once";
}

TEST_F(ThreadFibersTest, AThirtyThirdThreadStopsTheProgram)
{
    TempCwd cwd;
    // Runs in a child process, so the full table does not reach later tests. Threads that ran out
    // still hold their slots. The marker line proves that the first 31 switches passed and that
    // the 32nd stopped the program.
    EXPECT_EXIT(
        {
            for (uint32_t i = 1; i <= 31; i++)
                change_thread(tcb(i)); // the running thread and 31 others fill the table
            std::fprintf(stderr, "32 threads tracked\n");
            change_thread(tcb(32));
        },
        ::testing::ExitedWithCode(1), "32 threads tracked(.|\n)*BIOS thread fiber table full");
}

} // namespace
