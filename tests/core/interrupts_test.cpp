// The interrupt controller and the interrupt check: CAUSE.IP2, the fast,
// light and full paths, delivery through the guest vector, RFE return,
// cooldowns, EPC choice and the savestate section.
#include "core/exceptions.h"
#include "core/interrupts_internal.h"
#include "core/lockstep.h"
#include "machine_fixture.h"

#include <vector>

namespace {

constexpr uint32_t kSrIecIm2 = 0x401;

uint64_t path_entries()
{
    uint64_t e = 0;
    psx_interrupt_check_path_diag(&e, nullptr, nullptr, nullptr, nullptr, nullptr);
    return e;
}

uint64_t delivered()
{
    uint64_t d = 0;
    psx_interrupt_check_path_diag(nullptr, nullptr, nullptr, nullptr, nullptr, &d);
    return d;
}

TEST_F(MachineTest, MaskedRaiseLatchesWithoutCauseUntilTheMaskEnablesIt)
{
    cpu.cop0[PSX_COP0_CAUSE] = 0x300; // software bits stay untouched
    psx_irq_raise(2, 0);
    EXPECT_EQ(i_stat, 1u << 2);
    EXPECT_EQ(cpu.cop0[PSX_COP0_CAUSE], 0x300u);
    i_mask = 1u << 2;
    psx_irq_refresh_cause_ip2();
    EXPECT_EQ(cpu.cop0[PSX_COP0_CAUSE], 0x700u);
    i_stat = 0;
    psx_irq_refresh_cause_ip2();
    EXPECT_EQ(cpu.cop0[PSX_COP0_CAUSE], 0x300u);
    psx_irq_raise(2); // a device without a trace tag
    EXPECT_EQ(cpu.cop0[PSX_COP0_CAUSE], 0x700u);
}

TEST_F(MachineTest, SettingTheCausePointerAppliesTheRule)
{
    uint32_t other = 0;
    i_stat = i_mask = 1;
    psx_irq_set_cause_ptr(&other);
    EXPECT_EQ(other, 1u << 10);
    psx_irq_set_cause_ptr(nullptr); // nothing to write
    psx_irq_raise(3, 0);
    EXPECT_EQ(other, 1u << 10);
}

// Acceptance: root counter 2 (mode 0x0058, target 100) interrupts a running
// function; the handler behind the vector counts in RAM and returns by RFE;
// the function resumes at its check point with SR popped; the 128-cycle
// cooldown after an acknowledged interrupt holds.
TEST_F(MachineTest, Counter2InterruptRunsTheVectoredHandlerAndResumesTheFunction)
{
    arm_counter2(100);
    poke(TEST_BIOS_HANDLER_ACK, 1u << 6);
    cpu.cop0[PSX_COP0_SR] = kSrIecIm2;
    cpu.gpr[4] = 100; // 100 iterations of 10 cycles
    psx_dispatch(&cpu, TEST_BIOS_SPIN);

    uint32_t count = ram(TEST_BIOS_HANDLER_COUNT);
    // Every 100 cycles without the cooldown would be 10 entries. A handler that
    // straddles the next fire sees I_STAT as it entered and waits 8,192.
    EXPECT_GE(count, 3u);
    EXPECT_LT(count, 10u);
    EXPECT_EQ(cpu.gpr[8], 100u); // the interrupted loop ran every iteration
    EXPECT_EQ(cpu.gpr[4], 0u);
    EXPECT_EQ(ram(TEST_BIOS_HANDLER_SR), 0x404u); // mode stack pushed inside
    EXPECT_EQ(ram(TEST_BIOS_HANDLER_EPC), TEST_BIOS_SPIN_LOOP);
    EXPECT_EQ(cpu.cop0[PSX_COP0_SR], kSrIecIm2); // popped by RFE
    EXPECT_EQ(cpu.gpr[26], 0u); // the vector's k0 was undone by the restore
    EXPECT_EQ(psx_get_in_exception(), 0);
    for (uint32_t i = 1; i < count && i < 16; i++) {
        uint32_t a = ram(TEST_BIOS_HANDLER_CYCLES + 4 * (i - 1));
        uint32_t b = ram(TEST_BIOS_HANDLER_CYCLES + 4 * i);
        EXPECT_GE(b - a, 128u) << "entry " << i;
    }
}

TEST_F(MachineTest, UnacknowledgedInterruptWaits8192CyclesBeforeTheNextDelivery)
{
    arm_counter2(100);
    cpu.cop0[PSX_COP0_SR] = kSrIecIm2;
    cpu.gpr[4] = 2000; // 20,000 cycles
    psx_dispatch(&cpu, TEST_BIOS_SPIN);
    uint32_t count = ram(TEST_BIOS_HANDLER_COUNT);
    EXPECT_GE(count, 2u);
    EXPECT_LE(count, 3u);
    EXPECT_GE(ram(TEST_BIOS_HANDLER_CYCLES + 4) - ram(TEST_BIOS_HANDLER_CYCLES), 8192u);
}

TEST_F(MachineTest, ControllerPortInterruptLeavesNoCooldownOnceAcknowledged)
{
    poke(TEST_BIOS_HANDLER_ACK, 1u << 7);
    i_mask = 1u << 7;
    psx_irq_raise(7, 0);
    cpu.cop0[PSX_COP0_SR] = kSrIecIm2;
    psx_check_interrupts_at(&cpu, 0x80010000);
    EXPECT_EQ(ram(TEST_BIOS_HANDLER_COUNT), 1u);
    EXPECT_EQ(psx_interrupt_cooldown_until(), 0u);

    i_mask = 1u << 2; // an ordinary source acknowledged: 128 cycles
    psx_irq_raise(2, 0);
    poke(TEST_BIOS_HANDLER_ACK, 1u << 2);
    psx_check_interrupts_at(&cpu, 0x80010000);
    EXPECT_EQ(ram(TEST_BIOS_HANDLER_COUNT), 2u);
    EXPECT_EQ(psx_interrupt_cooldown_until(), psx_cycle_count + 128);
}

TEST_F(MachineTest, ChecksWithInterruptsDisabledTakeTheFastPathAndNeverDeliver)
{
    i_mask = 1;
    psx_irq_raise(0, 0);
    cpu.cop0[PSX_COP0_SR] = 0x400; // IM2 without IEc
    for (int i = 0; i < 10; i++)
        psx_check_interrupts_at(&cpu, 0x80010000);
    uint64_t fast_sr = 0, total = 0;
    psx_interrupt_check_path_diag(nullptr, &fast_sr, nullptr, &total, nullptr, nullptr);
    EXPECT_EQ(fast_sr, 10u);
    EXPECT_EQ(total, 0u);
    EXPECT_EQ(delivered(), 0u);

    cpu.cop0[PSX_COP0_SR] = kSrIecIm2;
    psx_check_interrupts_at(&cpu, 0x80010000);
    EXPECT_EQ(delivered(), 1u);
    EXPECT_EQ(ram(TEST_BIOS_HANDLER_COUNT), 1u);
}

TEST_F(MachineTest, SoftwareInterruptIsDeliveredWithoutMaskOrIm2)
{
    i_mask = 0;
    cpu.cop0[PSX_COP0_CAUSE] = 0x100;
    cpu.cop0[PSX_COP0_SR] = 0x101; // IEc and the software mask bit, no IM2
    psx_check_interrupts_at(&cpu, 0x80010000);
    EXPECT_EQ(delivered(), 1u);
}

TEST_F(MachineTest, PendingInterruptWithinTheCooldownIsRefusedWithItsVerdict)
{
    arm_counter2(100);
    cpu.cop0[PSX_COP0_SR] = kSrIecIm2;
    psx_advance_cycles(100);
    psx_check_interrupts_at(&cpu, 0x80010000);
    ASSERT_EQ(delivered(), 1u); // not acknowledged: 8,192 cycles of cooldown
    psx_advance_cycles(50);
    psx_check_interrupts_at(&cpu, 0x80010000);
    EXPECT_EQ(psx_interrupt_last_verdict(), PSX_IRQ_VERDICT_COOLDOWN);
    EXPECT_FALSE(psx_interrupt_delivery_needed(&cpu));
    psx_advance_cycles(8192);
    psx_check_interrupts_at(&cpu, 0x80010000);
    EXPECT_EQ(delivered(), 2u);
}

struct HookRecord {
    uint64_t entries_before = 0, entries_after = 0, total_before = 0, total_after = 0;
    uint32_t outer_resume = 0, resume_after = 0;
    uint32_t reason = 0, sentinel_word = 0;
    int calls = 0;
};
HookRecord g_hook;

TEST_F(MachineTest, InsideAHandlerWithIecClearACheckOnlyCountsItsEntry)
{
    test_bios_handler_hook = [](CPUState *c) {
        g_hook.entries_before = path_entries();
        psx_interrupt_check_path_diag(nullptr, nullptr, nullptr, &g_hook.total_before, nullptr, nullptr);
        g_hook.outer_resume = psx_compiled_irq_resume_pc();
        psx_check_interrupts_at(c, 0x80012340);
        g_hook.resume_after = psx_compiled_irq_resume_pc();
        g_hook.entries_after = path_entries();
        psx_interrupt_check_path_diag(nullptr, nullptr, nullptr, &g_hook.total_after, nullptr, nullptr);
    };
    i_mask = 1;
    psx_irq_raise(0, 0);
    cpu.cop0[PSX_COP0_SR] = kSrIecIm2;
    psx_check_interrupts_at(&cpu, 0x80010000);
    EXPECT_EQ(g_hook.entries_after, g_hook.entries_before + 1);
    EXPECT_EQ(g_hook.total_after, g_hook.total_before);
    EXPECT_EQ(g_hook.outer_resume, 0x80010000u);
    EXPECT_EQ(g_hook.resume_after, 0x80010000u); // the nested check restored it
}

TEST_F(MachineTest, DispatchEntryCheckRunsOncePerCycleAndPc)
{
    arm_counter2(100);
    cpu.cop0[PSX_COP0_SR] = kSrIecIm2;
    psx_advance_cycles(100);
    psx_check_interrupts_at(&cpu, 0x80010000); // delivers; the cooldown follows
    uint64_t e0 = path_entries();
    psx_check_interrupts_dispatch_entry(&cpu, 0x80020000);
    psx_check_interrupts_dispatch_entry(&cpu, 0xA0020000); // same code, KSEG1
    EXPECT_EQ(path_entries(), e0 + 1);
    EXPECT_TRUE(psx_interrupts_checked_at_current_cycle(0x00020000));
    psx_check_interrupts_dispatch_entry(&cpu, 0x80020004);
    EXPECT_EQ(path_entries(), e0 + 2);
}

TEST_F(MachineTest, WithoutAResumePcEpcIsTheSentinelAndItsWordBecomesANop)
{
    test_bios_handler_hook = [](CPUState *c) {
        g_hook.reason = g_exc_escape_reason;
        g_hook.sentinel_word = psx_read_word(0x80000048);
    };
    poke(0x80000048, 0xDEADBEEF);
    i_mask = 1;
    psx_irq_raise(0, 0);
    cpu.cop0[PSX_COP0_SR] = kSrIecIm2;
    psx_check_interrupts(&cpu);
    EXPECT_EQ(ram(TEST_BIOS_HANDLER_EPC), 0x80000048u);
    EXPECT_EQ(g_hook.reason, static_cast<uint32_t>(PSX_EXC_ESC_SENTINEL));
    EXPECT_EQ(g_hook.sentinel_word, 0u);
    EXPECT_EQ(g_exc_escape_reason, 0u);
    EXPECT_EQ(psx_get_in_exception(), 0);
    EXPECT_EQ(cpu.cop0[PSX_COP0_SR], kSrIecIm2);
}

struct EpcCase {
    uint32_t candidate;
    uint32_t epc;
};

TEST_F(MachineTest, ResumeCandidateMustBeAlignedRamOrRom)
{
    const EpcCase cases[] = {
        {0xA0010000, 0xA0010000}, // KSEG1 RAM
        {0x80010000, 0x80010000},
        {0xBFC01004, 0xBFC01004}, // ROM
        {0x80010002, 0x80000048}, // not word-aligned
        {0x1F801000, 0x80000048}, // I/O
        {0x80000048, 0x80000048}, // the sentinel itself
    };
    cpu.cop0[PSX_COP0_SR] = kSrIecIm2;
    i_mask = 1;
    for (const EpcCase &c : cases) {
        SCOPED_TRACE(c.candidate);
        interrupts_resync_after_restore(); // no cooldown between cases
        psx_irq_raise(0, 0);
        psx_check_interrupts_at(&cpu, c.candidate);
        EXPECT_EQ(ram(TEST_BIOS_HANDLER_EPC), c.epc);
    }
}

TEST_F(MachineTest, BevSetRunsTheRomHandlerWithoutReadingTheVector)
{
    poke(0x80000080, 0); // the vector would lead nowhere
    i_mask = 1;
    psx_irq_raise(0, 0);
    cpu.cop0[PSX_COP0_SR] = kSrIecIm2 | (1u << 22);
    psx_check_interrupts_at(&cpu, 0x80010000);
    EXPECT_EQ(ram(TEST_BIOS_BEV_HANDLER_COUNT), 1u);
    EXPECT_EQ(ram(TEST_BIOS_HANDLER_COUNT), 0u);
    EXPECT_EQ(cpu.cop0[PSX_COP0_SR], kSrIecIm2 | (1u << 22));
}

TEST_F(MachineTest, HandlerWithoutRfeHasTheModeStackPoppedOnReturn)
{
    poke(TEST_BIOS_HANDLER_NO_RFE, 1);
    i_mask = 1;
    psx_irq_raise(0, 0);
    cpu.cop0[PSX_COP0_SR] = kSrIecIm2 | 0x3C; // KUo/IEo, KUp/IEp set
    psx_check_interrupts_at(&cpu, 0x80010000);
    EXPECT_EQ(ram(TEST_BIOS_HANDLER_COUNT), 1u);
    // Pushed (0x3C -> 0x30 | 0x04), popped back: KUc/IEc as before entry.
    EXPECT_EQ(cpu.cop0[PSX_COP0_SR] & 0xF, (kSrIecIm2 | 0x3C) & 0xF);
}

TEST_F(MachineTest, StateRestoreInsideTheHandlerContinuesFromTheRestoredPc)
{
    test_bios_handler_hook = [](CPUState *c) {
        if (g_hook.calls++ != 0)
            return;
        c->gpr[4] = 2; // the restored context: two spin iterations, then return 0
        c->gpr[31] = 0;
        c->pc = TEST_BIOS_SPIN;
        psx_restore_state_escape();
    };
    i_mask = 1;
    psx_irq_raise(0, 0);
    cpu.cop0[PSX_COP0_SR] = kSrIecIm2;
    uint64_t seq = g_irqctx_seq;
    psx_check_interrupts_at(&cpu, 0x80010000);
    const PsxIrqCtxRecord *rec = psx_irqctx_record(seq);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->restore_escapes, 1u);
    EXPECT_EQ(g_hook.calls, 1);
    EXPECT_EQ(psx_get_in_exception(), 0);
    EXPECT_EQ(ram(TEST_BIOS_HANDLER_COUNT), 0u); // the handler body never ran
    EXPECT_EQ(g_psx_cyc_bb_defer, 0); // the abandoned handler frame left no nesting level
}

TEST_F(MachineTest, SectionCarriesStatMaskAndVblankPhase)
{
    i_stat = 0x45;
    i_mask = 0x41;
    interrupts_set_cycles_since_vblank(1234);
    std::vector<uint8_t> buf(PSX_INTERRUPTS_SECTION_BYTES);
    PstWriter w{buf.data(), buf.data() + buf.size(), 0};
    ASSERT_TRUE(interrupts_save_section(&w));

    interrupts_init();
    EXPECT_FALSE(interrupts_load_section(buf.data(), 10));
    EXPECT_EQ(i_stat, 0u);
    ASSERT_TRUE(interrupts_load_section(buf.data(), buf.size()));
    EXPECT_EQ(i_stat, 0x45u);
    EXPECT_EQ(i_mask, 0x41u);
    EXPECT_EQ(interrupts_get_cycles_since_vblank(), 1234u);
    EXPECT_EQ(cpu.cop0[PSX_COP0_CAUSE] & (1u << 10), 1u << 10);

    ASSERT_TRUE(interrupts_load_section(buf.data(), 8)); // the short form
    EXPECT_EQ(interrupts_get_cycles_since_vblank(), 0u);
}

// A phase at or past the vblank period would fire a burst of vblanks at the
// next step: the section is refused and nothing changes.
TEST_F(MachineTest, SectionWithAVblankPhaseOutsideThePeriodIsRefused)
{
    const struct {
        uint32_t phase;
        bool accepted;
    } cases[] = {
        {vblank_cycles - 1, true},
        {vblank_cycles, false},
        {0xFFFFFFFFu, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.phase);
        i_stat = 0x45;
        i_mask = 0x41;
        interrupts_set_cycles_since_vblank(c.phase);
        std::vector<uint8_t> buf(PSX_INTERRUPTS_SECTION_BYTES);
        PstWriter w{buf.data(), buf.data() + buf.size(), 0};
        ASSERT_TRUE(interrupts_save_section(&w));

        i_stat = 0x2;
        i_mask = 0x3;
        interrupts_set_cycles_since_vblank(77);
        uint64_t vblanks = g_vblank_raise_count;
        EXPECT_EQ(interrupts_load_section(buf.data(), buf.size()), c.accepted ? 1 : 0);
        EXPECT_EQ(i_stat, c.accepted ? 0x45u : 0x2u);
        EXPECT_EQ(i_mask, c.accepted ? 0x41u : 0x3u);
        EXPECT_EQ(interrupts_get_cycles_since_vblank(), c.accepted ? c.phase : 77u);
        psx_advance_cycles_slow(1);
        EXPECT_LE(g_vblank_raise_count - vblanks, 1u);
    }
}

} // namespace

namespace {

// Restore mode 0 keeps what the handler left in the registers after an
// ordinary RFE; the automatic mode (1) restores them because the handler
// returned to its EPC.
TEST_F(MachineTest, RestoreModeZeroKeepsTheHandlersRegisters)
{
    setenv("PSX_SAME_THREAD_RESTORE", "0", 1);
    i_mask = 1;
    psx_irq_raise(0, 0);
    cpu.cop0[PSX_COP0_SR] = 0x401;
    psx_check_interrupts_at(&cpu, 0x80010000);
    EXPECT_EQ(cpu.gpr[26], 0x80010000u); // the handler's mfc0 k0, EPC stands
}

TEST_F(MachineTest, ResyncAfterRestoreKeepsTheRegistersAndDropsTheRunState)
{
    arm_counter2(100);
    cpu.cop0[PSX_COP0_SR] = 0x401;
    psx_advance_cycles(100);
    psx_check_interrupts_at(&cpu, 0x80010000);
    ASSERT_NE(psx_interrupt_cooldown_until(), 0u);
    uint32_t stat = i_stat;
    interrupts_resync_after_restore();
    EXPECT_EQ(psx_interrupt_cooldown_until(), 0u);
    EXPECT_EQ(psx_interrupt_total_checks(), 0u);
    EXPECT_EQ(psx_compiled_irq_resume_pc(), 0u);
    EXPECT_EQ(psx_last_irq_check_cycle(), UINT64_MAX);
    EXPECT_EQ(i_stat, stat);
    EXPECT_TRUE(psx_interrupt_delivery_needed(&cpu));
}

} // namespace

#include "core/fibers.h"

namespace {

PsxFiber *g_escape_fiber;
int32_t g_parked_seen;

// An escape requested on another fiber never long-jumps across stacks: the
// value is parked, control goes to the fiber that armed the frame, and that
// fiber takes the jump itself.
TEST_F(MachineTest, EscapeRequestedOnAnotherFiberIsParkedForTheOwner)
{
    ASSERT_NE(psx_fiber_convert_thread(), nullptr); // the frame's owner
    test_bios_handler_hook = [](CPUState *) {
        g_escape_fiber = psx_fiber_create(64 * 1024, [](void *) {
            psx_exception_longjmp();
            ADD_FAILURE() << "the escape fiber was resumed";
            for (;;)
                psx_fiber_switch(nullptr);
        }, nullptr);
        psx_fiber_switch(g_escape_fiber);
        g_parked_seen = g_pending_exception_longjmp;
        psx_exception_take_parked_longjmp(); // does not return
        ADD_FAILURE() << "the parked escape was not taken";
    };
    i_mask = 1;
    psx_irq_raise(0, 0);
    cpu.cop0[PSX_COP0_SR] = 0x401;
    psx_check_interrupts_at(&cpu, 0x80010000);
    EXPECT_EQ(g_parked_seen, 1);
    EXPECT_EQ(g_pending_exception_longjmp, 0);
    EXPECT_EQ(psx_get_in_exception(), 0);
    EXPECT_EQ(ram(TEST_BIOS_HANDLER_COUNT), 0u);
    psx_fiber_destroy(g_escape_fiber);
}

// The common check ends after a handful of loads when nothing can be pending
// and idle skipping is off. Each case makes one of the words it reads
// change between two checks, the way the system changes it; the check right
// after must see it (deliver, or take the path the full decision takes).
class QuietCheckTest : public MachineTest {
protected:
    void SetUp() override
    {
        MachineTest::SetUp();
        saved_idle_ = g_idle_skip_enabled;
        g_idle_skip_enabled = 0; // settled off, as in a run without PSX_IDLE_SKIP
    }
    void TearDown() override
    {
        g_idle_skip_enabled = saved_idle_;
        MachineTest::TearDown();
    }
    static uint64_t fast_none()
    {
        uint64_t n = 0;
        psx_interrupt_check_path_diag(nullptr, nullptr, &n, nullptr, nullptr, nullptr);
        return n;
    }
    static uint64_t fast_sr()
    {
        uint64_t n = 0;
        psx_interrupt_check_path_diag(nullptr, &n, nullptr, nullptr, nullptr, nullptr);
        return n;
    }
    int saved_idle_ = -1;
};

TEST_F(QuietCheckTest, DeviceRaiseBetweenChecksIsDeliveredAtTheNextCheck)
{
    cpu.cop0[PSX_COP0_SR] = kSrIecIm2;
    i_mask = 1u << 2;
    psx_irq_refresh_cause_ip2();
    psx_check_interrupts_at(&cpu, 0x80010000);
    EXPECT_EQ(fast_none(), 1u);
    EXPECT_EQ(delivered(), 0u);

    psx_irq_raise(2, 0); // the CD-ROM controller's response
    psx_check_interrupts_at(&cpu, 0x80010000);
    EXPECT_EQ(delivered(), 1u);
    EXPECT_EQ(fast_none(), 1u);
}

TEST_F(QuietCheckTest, TimerEventDueAtTheFlushedCountIsSeenByThatCheck)
{
    // IM2 clear: a pending counter interrupt takes the SR fast path, a quiet
    // one the nothing-pending path, so every check's path says what it saw.
    cpu.cop0[PSX_COP0_SR] = 0x1;
    arm_counter2(100);
    uint64_t fast_sr_before = 0;
    psx_interrupt_check_path_diag(nullptr, &fast_sr_before, nullptr, nullptr, nullptr, nullptr);
    int checks = 0;
    while (!(i_stat & (1u << 6)) && checks < 1000) {
        g_psx_cyc_batch = 1; // one cycle charged, flushed by the check
        psx_check_interrupts_at(&cpu, 0x80010000);
        checks++;
    }
    ASSERT_TRUE(i_stat & (1u << 6)) << "counter 2 never fired";
    uint64_t fast_sr = 0;
    psx_interrupt_check_path_diag(nullptr, &fast_sr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(fast_sr - fast_sr_before, 1u) << "the check whose flush fired the counter took the quiet exit";
    EXPECT_EQ(fast_none(), (uint64_t)(checks - 1));
    EXPECT_GE(checks, 50); // the counter ran its cycles one check at a time
}

TEST_F(QuietCheckTest, SoftwareInterruptUnmaskedByMtc0IsDecidedByTheNextCheck)
{
    cpu.cop0[PSX_COP0_CAUSE] = 0x100; // software interrupt 0 requested, masked
    psx_check_interrupts_at(&cpu, 0x80010000);
    EXPECT_EQ(fast_none(), 1u);

    cpu.cop0[PSX_COP0_SR] = 0x100; // MTC0 unmasks it, IEc still clear
    psx_check_interrupts_at(&cpu, 0x80010000);
    EXPECT_EQ(fast_none(), 1u);
    EXPECT_EQ(psx_interrupt_last_verdict(), PSX_IRQ_VERDICT_IEC_CLEAR);

    cpu.cop0[PSX_COP0_SR] = 0x101; // and IEc
    psx_check_interrupts_at(&cpu, 0x80010000);
    EXPECT_EQ(delivered(), 1u);
}

TEST_F(QuietCheckTest, StateLoadWithAPendingInterruptIsDeliveredAtTheNextCheck)
{
    cpu.cop0[PSX_COP0_SR] = kSrIecIm2;
    psx_check_interrupts_at(&cpu, 0x80010000);
    EXPECT_EQ(fast_none(), 1u);

    const uint8_t section[12] = {0x08, 0, 0, 0, 0x08, 0, 0, 0, 0, 0, 0, 0}; // DMA pending and enabled
    ASSERT_EQ(interrupts_load_section(section, sizeof section), 1);
    psx_check_interrupts_at(&cpu, 0x80010000);
    EXPECT_EQ(delivered(), 1u);
    EXPECT_EQ(fast_none(), 1u);
}

TEST_F(QuietCheckTest, IdleSkipNotYetSettledTakesTheFullDecision)
{
    // -1: the switch is read at this check; the quiet exit must not skip that.
    g_idle_skip_enabled = -1;
    unsetenv("PSX_IDLE_SKIP");
    psx_check_interrupts_at(&cpu, 0x80010000);
    EXPECT_EQ(g_idle_skip_enabled, 0);
    EXPECT_EQ(fast_none(), 1u);
}

// A full decision at pc, which notes where it checked (a software interrupt
// with IEc clear takes it; the interrupt is withdrawn after), with the open
// batch set aside and put back.
void full_check_noted_at(CPUState &c, uint32_t pc)
{
    const uint32_t batch = g_psx_cyc_batch;
    g_psx_cyc_batch = 0;
    c.cop0[PSX_COP0_CAUSE] = 0x100;
    c.cop0[PSX_COP0_SR] = 0x100;
    psx_check_interrupts_at(&c, pc);
    c.cop0[PSX_COP0_CAUSE] = 0;
    g_psx_cyc_batch = batch;
}

// The quiet form answers exactly where the check would take a quiet exit
// (nothing pending, or a pending interrupt SR holds off) with no device
// service and no periodic poll, and then leaves what the check leaves, on
// the same path counter; where the check was already made at this cycle and
// PC (a pump skips it) it says so and does nothing; anywhere else it does
// nothing, and the check decides.
TEST_F(QuietCheckTest, TheQuietFormAnswersOnlyWhereTheCheckIsQuietAndDoesWhatItDoes)
{
    constexpr uint32_t kResume = 0x80010000;
    // kQuietNoCredit: quiet, but the count stays where the last full check
    // was made, so a later check there with that PC would be skipped.
    enum Answer { kNotQuiet = 0, kQuiet = 1, kAlreadyChecked = 2, kQuietNoCredit = 3 };
    struct Case {
        const char *name;
        void (*arrange)(CPUState &cpu);
        int answer;
    };
    const Case cases[] = {
        {"nothing pending, a batch open", [](CPUState &) {}, kQuiet},
        {"a batch reaching the service point",
         [](CPUState &) { psx_next_service_cycle = psx_cycle_count + g_psx_cyc_batch; }, kNotQuiet},
        {"a batch one short of it",
         [](CPUState &) { psx_next_service_cycle = psx_cycle_count + g_psx_cyc_batch + 1; }, kQuiet},
        {"an enabled interrupt pending, SR takes it",
         [](CPUState &c) {
             c.cop0[PSX_COP0_SR] = kSrIecIm2;
             i_mask = 1u << 2;
             psx_irq_raise(2, 0);
         },
         kNotQuiet},
        {"an enabled interrupt pending, IEc clear",
         [](CPUState &c) {
             c.cop0[PSX_COP0_SR] = 0x400;
             i_mask = 1u << 2;
             psx_irq_raise(2, 0);
         },
         kQuiet},
        {"an enabled interrupt pending, IM2 clear, a software interrupt too",
         [](CPUState &c) {
             c.cop0[PSX_COP0_SR] = 0x101;
             c.cop0[PSX_COP0_CAUSE] = 0x100;
             i_mask = 1u << 2;
             psx_irq_raise(2, 0);
         },
         kQuiet},
        {"an enabled interrupt pending, SR clear, idle skipping unsettled",
         [](CPUState &) {
             g_idle_skip_enabled = -1;
             i_mask = 1u << 2;
             psx_irq_raise(2, 0);
         },
         kQuiet},
        {"an enabled interrupt pending, SR clear, a switch deferred",
         [](CPUState &) {
             s_defer_switch_pending = 1;
             i_mask = 1u << 2;
             psx_irq_raise(2, 0);
         },
         kNotQuiet},
        {"a pending interrupt masked", [](CPUState &) { psx_irq_raise(2, 0); }, kQuiet},
        {"a software interrupt unmasked",
         [](CPUState &c) {
             c.cop0[PSX_COP0_CAUSE] = 0x100;
             c.cop0[PSX_COP0_SR] = 0x100;
         },
         kNotQuiet},
        {"idle skipping not yet settled", [](CPUState &) { g_idle_skip_enabled = -1; }, kNotQuiet},
        {"the periodic polls due",
         [](CPUState &c) {
             while (((uint32_t)psx_interrupt_fast_maintenance() + 1u) & 0x3FFFu)
                 psx_check_interrupts(&c);
             g_psx_cyc_batch = 7; // the checks flushed it
         },
         kNotQuiet},
        {"checked already at this cycle and PC", [](CPUState &c) { full_check_noted_at(c, kResume); },
         kAlreadyChecked},
        {"checked already at this cycle, another PC", [](CPUState &c) { full_check_noted_at(c, kResume + 8); },
         kQuiet},
        {"checked already at this cycle, another PC, no batch open",
         [](CPUState &c) {
             g_psx_cyc_batch = 0;
             full_check_noted_at(c, kResume + 8);
         },
         kQuietNoCredit},
    };
    struct After {
        uint64_t count, fast_none, fast_sr; // moved by the call
        uint32_t batch;
        int32_t maintenance;
        int answer;
        uint32_t credit;
        uint32_t batch_before;
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        After after[2];
        for (int quiet_form = 0; quiet_form < 2; quiet_form++) {
            TearDown();
            SetUp();
            unsetenv("PSX_IDLE_SKIP");
            psx_cycle_count = 1000;
            psx_next_service_cycle = 5000;
            g_psx_cyc_batch = 7;
            c.arrange(cpu);
            const uint64_t count0 = psx_cycle_count;
            const uint32_t batch0 = g_psx_cyc_batch;
            const uint64_t none0 = fast_none(), sr0 = fast_sr();
            const int32_t maint0 = psx_interrupt_fast_maintenance();
            int answer = kQuiet;
            uint32_t credit = 12345;
            if (quiet_form)
                answer = psx_check_interrupts_if_quiet_at(&cpu, kResume, &credit);
            else
                psx_check_interrupts_at(&cpu, kResume);
            after[quiet_form] = {psx_cycle_count - count0, fast_none() - none0, fast_sr() - sr0, g_psx_cyc_batch,
                                 psx_interrupt_fast_maintenance() - maint0, answer, credit, batch0};
            s_defer_switch_pending = 0;
        }
        const After &checked = after[0], &quiet = after[1];
        EXPECT_EQ(quiet.answer, c.answer == kQuietNoCredit ? kQuiet : c.answer);
        if (c.answer == kQuiet || c.answer == kQuietNoCredit) {
            // Credit runs to the check before the next periodic polls.
            const uint32_t at = (uint32_t)psx_interrupt_fast_maintenance();
            EXPECT_EQ(quiet.credit, c.answer == kQuiet ? 0x3FFFu - (at & 0x3FFFu) : 0u);
            EXPECT_EQ(quiet.count, checked.count);
            EXPECT_EQ(quiet.count, quiet.batch_before) << "the batch landed";
            EXPECT_EQ(quiet.batch, 0u);
            EXPECT_EQ(quiet.fast_none, checked.fast_none);
            EXPECT_EQ(quiet.fast_sr, checked.fast_sr);
            EXPECT_EQ(quiet.maintenance, checked.maintenance);
            EXPECT_EQ(quiet.fast_none + quiet.fast_sr, 1u);
        } else {
            EXPECT_EQ(quiet.credit, 0u);
            EXPECT_EQ(quiet.batch, quiet.batch_before) << "nothing done";
            EXPECT_EQ(quiet.count, 0u);
            EXPECT_EQ(quiet.fast_none, 0u);
            EXPECT_EQ(quiet.fast_sr, 0u);
            EXPECT_EQ(quiet.maintenance, 0);
        }
    }
}

// n quiet checks noted at once leave what n quiet checks one by one leave:
// the path counters (of the exit they took: nothing pending, or pending and
// held off), the count towards the periodic polls, and the record
// suppression count run down to zero and no further.
TEST_F(QuietCheckTest, QuietChecksNotedAtOnceCountAsTheChecksOneByOne)
{
    struct Counters {
        uint64_t entries, fast_none, fast_sr;
        int32_t maintenance;
        uint32_t suppress;
    };
    auto counters = [] {
        return Counters{path_entries(), fast_none(), fast_sr(), psx_interrupt_fast_maintenance(), g_ls_suppress_record};
    };
    for (bool masked : {false, true}) {
        for (uint32_t suppress : {0u, 2u, 9u}) {
            SCOPED_TRACE(testing::Message() << (masked ? "held off, " : "none pending, ") << suppress);
            Counters after[2];
            for (int at_once = 0; at_once < 2; at_once++) {
                TearDown();
                SetUp();
                if (masked) {
                    i_mask = 1u << 2;
                    psx_irq_raise(2, 0); // SR 0: IEc clear
                }
                g_ls_suppress_record = suppress;
                uint32_t credit = 0;
                ASSERT_EQ(psx_check_interrupts_if_quiet_at(&cpu, 0x80010000, &credit), 1);
                ASSERT_GE(credit, 5u);
                if (at_once) {
                    psx_interrupts_note_quiet_checks(5);
                } else {
                    for (int i = 0; i < 5; i++)
                        ASSERT_EQ(psx_check_interrupts_if_quiet_at(&cpu, 0x80010000, nullptr), 1);
                }
                after[at_once] = counters();
            }
            EXPECT_EQ(after[1].entries, after[0].entries);
            EXPECT_EQ(after[1].fast_none, after[0].fast_none);
            EXPECT_EQ(after[1].fast_sr, after[0].fast_sr);
            EXPECT_EQ(masked ? after[1].fast_sr : after[1].fast_none, 6u);
            EXPECT_EQ(after[1].maintenance, after[0].maintenance);
            EXPECT_EQ(after[1].suppress, after[0].suppress);
            EXPECT_EQ(after[1].suppress, suppress > 6 ? suppress - 6 : 0u);
        }
    }
    g_ls_suppress_record = 0;
}

} // namespace
