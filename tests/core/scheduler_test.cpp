// Guest thread scheduler: critical sections, ChangeThread between two TCBs
// under the high-level scheduler, the fallback paths, the thread switch that
// follows an interrupt handler, and the fatal resume escape.
#include "core/exceptions.h"
#include "core/scheduler.h"
#include "core/interrupts_internal.h"
#include "dispatch/interpreter_hooks.h"
#include "machine_fixture.h"
#include "temp_cwd.h"

#include <cstring>

namespace {

constexpr uint32_t kTcbA = kTcbArray;
constexpr uint32_t kTcbB = kTcbArray + PSX_TCB_BYTES;

class SchedulerTest : public MachineTest {
protected:
    void SetUp() override
    {
        MachineTest::SetUp();
        // Earlier tests' logs, TCBs and handler words, and a pending return.
        std::memset(memory_get_ram_ptr() + 0x1000, 0, 0x3000);
        g_sched_return_tcb = 0;
        poke(PSX_KERNEL_PCB_PTR, kPcb);
        poke(PSX_KERNEL_TCB_ARRAY, kTcbArray);
        poke(PSX_KERNEL_TCB_ARRAY_BYTES, 4 * PSX_TCB_BYTES);
        make_tcb(kTcbA, TEST_BIOS_THREAD_A, 0x801FFF00);
        make_tcb(kTcbB, TEST_BIOS_THREAD_B, 0x801FEF00);
        poke(kPcb, kTcbA);
        poke(TEST_BIOS_A_TARGET_TCB, kTcbB);
        poke(TEST_BIOS_B_TARGET_TCB, kTcbA);
    }
    void TearDown() override
    {
        g_dirty_safe_resume_pc = 0;
        g_cosim_dirty_pump_site = 0;
        psx_irq_set_cause_ptr(nullptr);
        interrupts_init();
        MachineTest::TearDown();
    }

    static void make_tcb(uint32_t tcb, uint32_t resume_pc, uint32_t sp)
    {
        poke(tcb, PSX_TCB_STATUS_IN_USE);
        poke(tcb + 0x08 + 4 * 29, sp);
        poke(tcb + 0x88, resume_pc);
        poke(tcb + 0x94, 0x404); // IEc and IM2 with the mode stack pushed
    }

    // Registers 1-31 (but the stack pointer make_tcb set), HI and LO, each
    // value telling its thread and register apart.
    static void fill_tcb_registers(uint32_t tcb, uint32_t base)
    {
        for (uint32_t r = 1; r < 32; r++)
            if (r != 29)
                poke(tcb + 0x08 + 4 * r, base + r);
        poke(tcb + 0x8C, base + 0x40);
        poke(tcb + 0x90, base + 0x41);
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
    fill_tcb_registers(kTcbA, 0xA0000000u);
    fill_tcb_registers(kTcbB, 0xB0000000u);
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

    // Each thread set a0 (3), a1 (the other TCB) and ra before its call;
    // every other register, HI and LO are its own. A's, as saved at its
    // switch; B's, as restored when it resumed (k0 then holds the resume PC).
    for (uint32_t r = 1; r < 32; r++) {
        SCOPED_TRACE(testing::Message() << "r" << r);
        uint32_t a = 0xA0000000u + r, b = 0xB0000000u + r;
        if (r == 4)
            a = b = 3;
        else if (r == 5)
            a = kTcbB, b = kTcbA;
        else if (r == 31)
            a = TEST_BIOS_THREAD_A + 0x10, b = TEST_BIOS_THREAD_B + 0x10;
        else if (r == 29)
            a = 0x801FFF00u, b = 0x801FEF00u;
        if (r != 26) {
            EXPECT_EQ(ram(kTcbA + 0x08 + 4 * r), a);
        }
        EXPECT_EQ(cpu.gpr[r], r == 26 ? TEST_BIOS_THREAD_B + 0x10 : b);
    }
    EXPECT_EQ(ram(kTcbA + 0x8C), 0xA0000040u);
    EXPECT_EQ(ram(kTcbA + 0x90), 0xA0000041u);
    EXPECT_EQ(cpu.hi, 0xB0000040u);
    EXPECT_EQ(cpu.lo, 0xB0000041u);
}

// An escape abandons the interpreter's pump with its safe resume PC and site
// code set (a switch completed from an interpreted MTC0, a state resume): kept,
// the PC would become the next thread's EPC and the code would hold back every
// deferred switch. The scheduler's escape reset drops both.
TEST_F(SchedulerTest, AnEscapeIntoTheSchedulerDropsTheInterpretersResumePcAndSiteCode)
{
    g_dirty_safe_resume_pc = 0x80077770u;
    g_cosim_dirty_pump_site = 3;
    psx_scheduler_run(&cpu); // A switches to B: the first escape
    EXPECT_EQ(g_dirty_safe_resume_pc, 0u);
    EXPECT_EQ(g_cosim_dirty_pump_site, 0u);
    std::vector<uint32_t> expected = {TEST_BIOS_LOG_A_START, TEST_BIOS_LOG_B_START, TEST_BIOS_LOG_A_RESUMED,
                                      TEST_BIOS_LOG_B_RESUMED};
    EXPECT_EQ(thread_log(), expected);
}

TEST_F(SchedulerTest, ChangeThreadToTheCurrentTcbAnswersZeroAndChangesNothing)
{
    cpu.gpr[4] = 3;
    cpu.gpr[5] = kTcbA;
    cpu.gpr[29] = 0x1234;
    cpu.pc = TEST_BIOS_THREAD_A + 0x08; // the SYSCALL's resume PC, as callers set it
    EXPECT_EQ(psx_syscall(&cpu, 0), 0);
    EXPECT_EQ(ram(kPcb), kTcbA);
    EXPECT_EQ(cpu.gpr[29], 0x1234u);
    EXPECT_EQ(cpu.pc, 0u) << "an answer of 0 leaves no transfer PC behind";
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

// A deferred switch completes only at a check made outside an interpreter
// pump (site code 0): inside one, the interpreted code's own resume point is
// not the thread's. With a pump site standing, thread A finishes its whole
// loop and B never runs.
TEST_F(SchedulerTest, ADeferredSwitchWaitsWhileAnInterpreterPumpSiteStands)
{
    struct Case {
        uint32_t site;
        bool switched;
    } cases[] = {{0, true}, {1, false}, {5, false}, {7, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "site " << c.site);
        interrupts_init();
        timers_init();
        g_sched_return_tcb = 0;
        poke(TEST_BIOS_THREAD_LOG, 0);
        poke(TEST_BIOS_HANDLER_COUNT, 0);
        poke(kPcb, kTcbA);
        make_tcb(kTcbA, TEST_BIOS_SPIN, 0x801FFF00);
        make_tcb(kTcbB, TEST_BIOS_THREAD_B, 0x801FEF00);
        poke(kTcbA + 0x08 + 4 * 4, 50);
        poke(TEST_BIOS_B_TARGET_TCB, kTcbA);
        arm_counter2(100);
        poke(TEST_BIOS_HANDLER_ACK, 1u << 6);
        test_bios_handler_hook = [](CPUState *c) {
            if (psx_read_word(TEST_BIOS_HANDLER_COUNT) == 0)
                c->write32(kPcb, kTcbB);
        };
        g_cosim_dirty_pump_site = c.site;
        psx_scheduler_run(&cpu);
        std::vector<uint32_t> expected;
        if (c.switched)
            expected = {TEST_BIOS_LOG_B_START, TEST_BIOS_LOG_B_RESUMED};
        EXPECT_EQ(thread_log(), expected);
        EXPECT_EQ(s_defer_switch_pending, c.switched ? 0u : 1u);
        if (!c.switched) {
            EXPECT_EQ(cpu.gpr[8], 50u) << "A ran its whole loop";
        }
        g_cosim_dirty_pump_site = 0;
        test_bios_handler_hook = nullptr;
    }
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

// Interpreted code takes the same exception as a transfer: nothing runs yet,
// the vector is the transfer PC; in a delay slot BD is reported.
TEST_F(SchedulerTest, InterpretedSyscallsEnterTheKernelVectorAsATransfer)
{
    poke(TEST_BIOS_HANDLER_NO_RFE, 1);
    for (int in_slot : {0, 1}) {
        SCOPED_TRACE(in_slot ? "delay slot" : "plain");
        const uint32_t handler_runs = ram(TEST_BIOS_HANDLER_COUNT);
        cpu.gpr[4] = 7;
        cpu.pc = 0x80012340u;
        cpu.cop0[PSX_COP0_SR] = 0x401;
        cpu.cop0[PSX_COP0_CAUSE] = 0x80000400u;
        EXPECT_EQ(psx_syscall_interpreted(&cpu, in_slot), 1);
        EXPECT_EQ(cpu.pc, 0x80000080u);
        EXPECT_EQ(ram(TEST_BIOS_HANDLER_COUNT), handler_runs) << "the handler has not run yet";
        EXPECT_EQ(cpu.cop0[PSX_COP0_EPC], 0x80012340u);
        EXPECT_EQ(cpu.cop0[PSX_COP0_CAUSE], (in_slot ? 0x80000000u : 0u) | 0x420u);
        EXPECT_EQ(cpu.cop0[PSX_COP0_SR], 0x404u);
    }
    cpu.cop0[PSX_COP0_SR] = 0x00400401u; // BEV
    cpu.gpr[4] = 7;
    EXPECT_EQ(psx_syscall_interpreted(&cpu, 0), 1);
    EXPECT_EQ(cpu.pc, 0xBFC00180u);
    cpu.gpr[4] = 1; // the kernel's own services answer as before
    EXPECT_EQ(psx_syscall_interpreted(&cpu, 0), 0);
    EXPECT_EQ(cpu.pc, 0u);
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
