// Exception frames: which registers survive a handler under each restore
// mode, and a delivery nested inside a running handler, which hands the outer
// delivery its own EPC back.
#include "core/exceptions.h"
#include "core/scheduler.h"
#include "machine_fixture.h"

#include <cstdlib>

namespace {

constexpr uint32_t kTcb = kTcbArray;
constexpr uint32_t kResume = 0x80010040;
constexpr uint32_t kElsewhere = 0x80010000;

class ExceptionFrameTest : public MachineTest {
protected:
    void TearDown() override
    {
        unsetenv("PSX_SAME_THREAD_RESTORE");
        psx_exception_reset_switches();
        psx_irq_set_cause_ptr(nullptr);
        interrupts_init();
        MachineTest::TearDown();
    }

    // One vblank delivery resuming at kResume; the handler clobbers s0 and
    // returns to wherever its EPC points.
    void deliver_once()
    {
        i_mask = 1;
        psx_irq_raise(0, 0);
        cpu.cop0[PSX_COP0_SR] = 0x401;
        cpu.gpr[16] = 0x5A5A;
        psx_check_interrupts_at(&cpu, kResume);
    }
};

struct Scenario {
    const char *name;
    bool returns_to_epc; // P
    bool same_tcb;       // T: a current thread, the same before and after
};

uint32_t g_return_to;

// Restore modes 1-3 decide on P and T alone once the handler ended with RFE
// (mode 1 is also what an unset switch selects).
TEST_F(ExceptionFrameTest, RestoreModesOneToThreeDecideByReturnPcAndThread)
{
    const Scenario scenarios[] = {
        {"back to EPC, same thread", true, true},
        {"back to EPC, no thread", true, false},
        {"elsewhere, same thread", false, true},
        {"elsewhere, no thread", false, false},
    };
    struct Mode {
        const char *env;
        bool restored[4];
    } modes[] = {
        {nullptr, {true, true, false, false}}, // automatic: mode 1
        {"1", {true, true, false, false}},     // P
        {"2", {true, false, false, false}},    // P and T
        {"3", {true, false, true, false}},     // T
    };
    test_bios_handler_hook = [](CPUState *c) {
        c->gpr[16] = 0xDEAD;
        c->cop0[PSX_COP0_EPC] = g_return_to;
    };
    for (const Mode &m : modes) {
        if (m.env)
            setenv("PSX_SAME_THREAD_RESTORE", m.env, 1);
        else
            unsetenv("PSX_SAME_THREAD_RESTORE");
        psx_exception_reset_switches();
        for (int i = 0; i < 4; i++) {
            const Scenario &sc = scenarios[i];
            SCOPED_TRACE(testing::Message() << "mode " << (m.env ? m.env : "unset") << ", " << sc.name);
            interrupts_init();
            poke(TEST_BIOS_HANDLER_COUNT, 0); // its cycle ring would reach the no-RFE word
            poke(PSX_KERNEL_PCB_PTR, sc.same_tcb ? kPcb : 0);
            poke(kPcb, kTcb);
            g_return_to = sc.returns_to_epc ? kResume : kElsewhere;
            deliver_once();
            EXPECT_EQ(ram(TEST_BIOS_HANDLER_EPC), g_return_to);
            EXPECT_EQ(cpu.gpr[16], m.restored[i] ? 0x5A5Au : 0xDEADu);
        }
    }
}

struct NestedProbe {
    uint32_t inner_epc;
    uint32_t outer_real_epc_after_inner;
    uint32_t outer_reason_after_inner;
    int depth_seen;
};
NestedProbe g_nested;

// A handler that saves EPC, enables interrupts and takes a second delivery,
// as a kernel does: after the inner delivery returns, the outer one still has
// its own EPC, so its RFE back to that EPC restores the interrupted registers.
TEST_F(ExceptionFrameTest, ANestedDeliveryLeavesTheOuterDeliverysEpcAndReason)
{
    g_nested = {};
    test_bios_handler_hook = [](CPUState *c) {
        if (g_nested.depth_seen++ != 0)
            return; // the inner delivery's own run
        uint32_t saved_epc = c->cop0[PSX_COP0_EPC];
        c->cop0[PSX_COP0_SR] |= 0x401;
        i_mask |= 1u << 6;
        psx_irq_raise(6, 2);
        psx_check_interrupts_at(c, 0x80020000);
        g_nested.inner_epc = psx_read_word(TEST_BIOS_HANDLER_EPC);
        g_nested.outer_real_epc_after_inner = g_exception_real_epc;
        g_nested.outer_reason_after_inner = g_exc_escape_reason;
        c->cop0[PSX_COP0_SR] &= ~1u;
        c->cop0[PSX_COP0_EPC] = saved_epc;
    };
    poke(TEST_BIOS_HANDLER_ACK, 1u << 6);
    poke(TEST_BIOS_HANDLER_COUNT, 0);
    cpu.gpr[26] = 0x1234;
    deliver_once();
    EXPECT_EQ(g_nested.depth_seen, 2) << "the inner delivery ran";
    EXPECT_EQ(g_nested.inner_epc, 0x80020000u);
    EXPECT_EQ(g_nested.outer_real_epc_after_inner, kResume);
    EXPECT_EQ(g_nested.outer_reason_after_inner, static_cast<uint32_t>(PSX_EXC_ESC_NONE));
    EXPECT_EQ(ram(TEST_BIOS_HANDLER_COUNT), 2u);
    EXPECT_EQ(ram(TEST_BIOS_HANDLER_EPC), kResume);
    EXPECT_EQ(cpu.gpr[16], 0x5A5Au) << "registers restored: the outer handler returned to its EPC";
    EXPECT_EQ(cpu.gpr[26], 0x1234u);
    EXPECT_EQ(psx_get_in_exception(), 0);
}

} // namespace
