// Guest thread scheduler: critical sections, ChangeThread between two TCBs
// under the high-level scheduler, the fallback paths, the thread switch that
// follows an interrupt handler, and the fatal resume escape.
#include "core/exceptions.h"
#include "core/scheduler.h"
#include "machine_fixture.h"
#include "temp_cwd.h"

namespace {

constexpr uint32_t kPcb = 0x80002000;
constexpr uint32_t kTcbArray = 0x80003000;
constexpr uint32_t kTcbA = kTcbArray;
constexpr uint32_t kTcbB = kTcbArray + PSX_TCB_BYTES;

class SchedulerTest : public MachineTest {
protected:
    void SetUp() override
    {
        MachineTest::SetUp();
        poke(PSX_KERNEL_PCB_PTR, kPcb);
        poke(PSX_KERNEL_TCB_ARRAY, kTcbArray);
        poke(PSX_KERNEL_TCB_ARRAY_BYTES, 4 * PSX_TCB_BYTES);
        make_tcb(kTcbA, TEST_BIOS_THREAD_A, 0x801FFF00);
        make_tcb(kTcbB, TEST_BIOS_THREAD_B, 0x801FEF00);
        poke(kPcb, kTcbA);
        poke(TEST_BIOS_A_TARGET_TCB, kTcbB);
        poke(TEST_BIOS_B_TARGET_TCB, kTcbA);
    }

    static void make_tcb(uint32_t tcb, uint32_t resume_pc, uint32_t sp)
    {
        poke(tcb, PSX_TCB_STATUS_IN_USE);
        poke(tcb + 0x08 + 4 * 29, sp);
        poke(tcb + 0x88, resume_pc);
        poke(tcb + 0x94, 0x404); // IEc and IM2 with the mode stack pushed
    }

    static std::vector<uint32_t> thread_log()
    {
        std::vector<uint32_t> v;
        for (uint32_t i = 0; i < ram(TEST_BIOS_THREAD_LOG); i++)
            v.push_back(ram(TEST_BIOS_THREAD_LOG + 4 + 4 * i));
        return v;
    }
};

TEST_F(SchedulerTest, CriticalSectionCallsClearAndSetInterruptEnable)
{
    cpu.cop0[PSX_COP0_SR] = 0x401;
    cpu.gpr[4] = 1;
    EXPECT_EQ(psx_syscall(&cpu, 0), 0);
    EXPECT_EQ(cpu.gpr[2], 1u);
    EXPECT_EQ(cpu.cop0[PSX_COP0_SR], 0x400u);
    EXPECT_EQ(cpu.pc, 0u);
    EXPECT_EQ(psx_syscall(&cpu, 0), 0); // already inside: reports 0
    EXPECT_EQ(cpu.gpr[2], 0u);

    cpu.gpr[4] = 2;
    cpu.cop0[PSX_COP0_SR] = 0;
    EXPECT_EQ(psx_syscall(&cpu, 0), 0);
    EXPECT_EQ(cpu.cop0[PSX_COP0_SR], 0x401u);
}

// Acceptance: ChangeThread switches A -> B -> A; when A's code runs out the
// scheduler returns to B, which continues after its own ChangeThread.
TEST_F(SchedulerTest, ChangeThreadSwitchesBetweenTwoTcbsAndBack)
{
    psx_scheduler_run(&cpu);
    std::vector<uint32_t> expected = {TEST_BIOS_LOG_A_START, TEST_BIOS_LOG_B_START, TEST_BIOS_LOG_A_RESUMED,
                                      TEST_BIOS_LOG_B_RESUMED};
    EXPECT_EQ(thread_log(), expected);
    EXPECT_EQ(ram(kPcb), kTcbB);
    EXPECT_EQ(ram(kTcbA + 0x88), TEST_BIOS_THREAD_A + 0x10); // resumed by returning from ChangeThread
    EXPECT_EQ(ram(kTcbB + 0x88), TEST_BIOS_THREAD_B + 0x10);
    EXPECT_EQ(cpu.gpr[29], 0x801FEF00u); // B's own registers at the end
    EXPECT_EQ(cpu.cop0[PSX_COP0_SR], 0x401u);
    EXPECT_EQ(g_in_scheduler_run, 0);
    EXPECT_EQ(g_sched_escape.kind, static_cast<uint32_t>(PSX_SCHED_ESC_STOP));
}

TEST_F(SchedulerTest, ChangeThreadToTheCurrentTcbAnswersZeroAndChangesNothing)
{
    cpu.gpr[4] = 3;
    cpu.gpr[5] = kTcbA;
    cpu.gpr[29] = 0x1234;
    EXPECT_EQ(psx_syscall(&cpu, 0), 0);
    EXPECT_EQ(ram(kPcb), kTcbA);
    EXPECT_EQ(cpu.gpr[29], 0x1234u);
}

TEST_F(SchedulerTest, TcbOffsetNotAMultipleOf192TakesTheFallback)
{
    cpu.gpr[4] = 3;
    cpu.gpr[5] = kTcbB + 4;
    cpu.gpr[29] = 0x1234;
    EXPECT_EQ(psx_syscall(&cpu, 0), 1);
    EXPECT_EQ(ram(kPcb), kTcbA);          // no switch
    EXPECT_EQ(cpu.gpr[29], 0x801FFF00u); // the current thread reloaded from its TCB
    EXPECT_EQ(cpu.pc, TEST_BIOS_THREAD_A);
    EXPECT_EQ(cpu.cop0[PSX_COP0_SR], 0x401u);
}

TEST_F(SchedulerTest, ChangeThreadInsideAHandlerRestoresTheCurrentThreadAndEndsTheException)
{
    test_bios_handler_hook = [](CPUState *c) {
        c->gpr[4] = 3;
        c->gpr[5] = kTcbB;
        psx_syscall(c, 0); // ends the exception: does not return
        ADD_FAILURE() << "ChangeThread inside the handler returned";
    };
    i_mask = 1;
    psx_irq_raise(0, 0);
    cpu.cop0[PSX_COP0_SR] = 0x401;
    psx_check_interrupts_at(&cpu, 0x80010000);
    EXPECT_EQ(ram(kPcb), kTcbA);
    EXPECT_EQ(ram(TEST_BIOS_HANDLER_COUNT), 0u);
    EXPECT_EQ(psx_get_in_exception(), 0);
}

TEST_F(SchedulerTest, TcbSaveAndRestoreCarryTheModeStackAndResumePc)
{
    for (uint32_t r = 1; r < 32; r++)
        cpu.gpr[r] = 0x100 + r;
    cpu.hi = 0xAAAA;
    cpu.lo = 0xBBBB;
    cpu.cop0[PSX_COP0_SR] = 0x401;
    cpu.cop0[PSX_COP0_CAUSE] = 0x20;
    psx_save_context_to_tcb(&cpu, kTcbB, 0x80012340);
    EXPECT_EQ(ram(kTcbB + 0x94), 0x404u);
    EXPECT_EQ(ram(kTcbB + 0x08 + 4 * 26), 0u); // k0 is not saved
    cpu = CPUState{};
    test_bios_install_accessors(&cpu);
    EXPECT_EQ(psx_restore_context_from_tcb(&cpu, kTcbB), 0x80012340u);
    EXPECT_EQ(cpu.gpr[31], 0x100u + 31);
    EXPECT_EQ(cpu.gpr[26], 0x80012340u); // the resume PC lands in k0
    EXPECT_EQ(cpu.hi, 0xAAAAu);
    EXPECT_EQ(cpu.cop0[PSX_COP0_SR], 0x401u);
    EXPECT_EQ(cpu.cop0[PSX_COP0_CAUSE], 0x20u);
}

TEST_F(SchedulerTest, ResumeAtANonDispatchablePcStopsWithTheSavestateMessage)
{
    TempCwd cwd; // the halt writes its reports here
    EXPECT_EXIT(psx_scheduler_resume_at(0), ::testing::ExitedWithCode(1),
                "savestate restore: non-dispatchable resume PC 0x00000000");
    EXPECT_EXIT(psx_scheduler_resume_at(0x80000048), ::testing::ExitedWithCode(1),
                "savestate restore: non-dispatchable resume PC 0x80000048");
}

// The kernel switches threads inside an interrupt handler (the PCB names B on
// return). The switch is deferred to the next safe point of the interrupted
// thread A, which is saved there and resumed later with its loop intact.
TEST_F(SchedulerTest, ThreadSwitchedInsideAHandlerIsCompletedAtTheNextSafePoint)
{
    make_tcb(kTcbA, TEST_BIOS_SPIN, 0x801FFF00);
    poke(kTcbA + 0x08 + 4 * 4, 50); // a0: 50 spin iterations
    poke(TEST_BIOS_B_TARGET_TCB, kTcbA);
    arm_counter2(100);
    poke(TEST_BIOS_HANDLER_ACK, 1u << 6);
    test_bios_handler_hook = [](CPUState *c) {
        if (psx_read_word(TEST_BIOS_HANDLER_COUNT) == 0)
            c->write32(kPcb, kTcbB); // the guest kernel picked another thread
    };
    psx_scheduler_run(&cpu);
    std::vector<uint32_t> expected = {TEST_BIOS_LOG_B_START, TEST_BIOS_LOG_B_RESUMED};
    EXPECT_EQ(thread_log(), expected);
    EXPECT_GE(ram(TEST_BIOS_HANDLER_COUNT), 1u);
    EXPECT_EQ(ram(kTcbA + 0x88), TEST_BIOS_SPIN_LOOP); // saved at its check point
    uint32_t saved_t0 = ram(kTcbA + 0x08 + 4 * 8);      // iterations done when A was saved
    EXPECT_GT(saved_t0, 0u);
    EXPECT_LT(saved_t0, 50u);
    EXPECT_EQ(ram(kTcbA + 0x08 + 4 * 4), 50u - saved_t0); // and its remaining count with it
}

} // namespace

namespace {

TEST_F(SchedulerTest, OtherSyscallsEnterTheKernelVectorSynchronously)
{
    poke(TEST_BIOS_HANDLER_NO_RFE, 1); // the handler ends its dispatch itself
    cpu.gpr[4] = 7;
    cpu.pc = 0xBFC02008;
    cpu.cop0[PSX_COP0_SR] = 0x401;
    EXPECT_EQ(psx_syscall(&cpu, 0), 1);
    EXPECT_EQ(ram(TEST_BIOS_HANDLER_COUNT), 1u); // reached through the vector's trampoline
    EXPECT_EQ(ram(TEST_BIOS_HANDLER_EPC), 0xBFC02008u);
    EXPECT_EQ(cpu.cop0[PSX_COP0_CAUSE] & 0x7C, 0x20u);
    EXPECT_EQ(cpu.cop0[PSX_COP0_SR], 0x404u); // pushed; the guest handler pops it
    EXPECT_EQ(psx_get_in_exception(), 0);      // not an interrupt delivery
}

TEST_F(SchedulerTest, SyscallWithoutAKernelHandlerIsFatal)
{
    TempCwd cwd; // the halt writes its reports here
    poke(0x80000080, 0);
    cpu.gpr[4] = 9;
    cpu.pc = 0xBFC02008;
    EXPECT_EXIT(psx_syscall(&cpu, 0), ::testing::ExitedWithCode(1), "SYSCALL 9 with no handler @ PC=0xBFC02008");
}

TEST_F(SchedulerTest, ChangeThreadToAFreeTcbContinuesTheCurrentThread)
{
    poke(kTcbB, PSX_TCB_STATUS_FREE);
    cpu.gpr[4] = 3;
    cpu.gpr[5] = kTcbB;
    EXPECT_EQ(psx_syscall(&cpu, 0), 1);
    EXPECT_EQ(ram(kPcb), kTcbA);
    EXPECT_EQ(cpu.pc, TEST_BIOS_THREAD_A);
}

TEST_F(SchedulerTest, ReturnToLobbyLeavesTheLoop)
{
    test_bios_handler_hook = [](CPUState *) { psx_request_return_to_lobby(); };
    make_tcb(kTcbA, TEST_BIOS_SPIN, 0x801FFF00);
    poke(kTcbA + 0x08 + 4 * 4, 1000);
    arm_counter2(100);
    psx_scheduler_run(&cpu);
    EXPECT_TRUE(psx_return_to_lobby_requested());
    EXPECT_EQ(g_in_scheduler_run, 0);
    EXPECT_EQ(g_sched_escape.kind, static_cast<uint32_t>(PSX_SCHED_ESC_LOBBY));
    psx_clear_return_to_lobby();
    EXPECT_FALSE(psx_return_to_lobby_requested());
}

} // namespace
