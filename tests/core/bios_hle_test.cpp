// High-level BIOS event tier and boot skip: the plan, the six EvCB calls on a
// table in guest RAM, handle checks, the call ring's repeat folding, and the
// one-time shell skip through the real dispatch loop.
#include "core/bios_hle.h"
#include "dispatch/bios_registry.h"
#include "dispatch/dispatch_loop.h"
#include "debug/hooks.h"
#include "machine_fixture.h"

#include <cstdlib>
#include <cstring>

namespace {

// Guest address of RAM offset 0x4000, the start of the area that SetUp clears. Four blocks of 28
// bytes take 112 bytes, so the first byte past the table is at 0x80004070.
constexpr uint32_t kTable = 0x80004000u;
constexpr uint32_t kEvcbCount = 4;
// Goes into the image record as its deliver_event_ret, and is the return address that a called
// event handler must see.
constexpr uint32_t kAnchor = 0x80001F00u;
// Written without segment bits, while the tests jump to 0x80000000 | kShell; both must lead to the
// same row.
constexpr uint32_t kShell = 0x00030000u;

int s_shell_runs;

// Stands in for the BIOS shell: it only counts its runs, and the 0 left in pc names no further
// guest code to run.
void shell_row(CPUState *cpu)
{
    s_shell_runs++;
    cpu->pc = 0;
}

const PsxBiosDispatchEntry k_shell_table[] = {{kShell, 0, shell_row}};

// A synthetic image record with both anchors; its call dispatch stands in
// for running an event handler and notes how it was called.
struct HandlerCall {
    int calls;
    uint32_t pc, return_pc, r31;
    int phase;
};
// Holds the latest call only, next to the number of calls; SetUp clears it, so the counts of one
// test do not reach the next.
HandlerCall s_handler;

// Fills the plain dispatch slot of the backend. Event handlers come through synth_dispatch_call
// instead.
void synth_dispatch(CPUState *, uint32_t) {}
// r31 and the phase are noted during the call because delivery puts both back afterwards, when a
// test could no longer see them. The value left in v0 makes sure that delivery sets its own result
// after the handler has run.
void synth_dispatch_call(CPUState *cpu, uint32_t pc, uint32_t return_pc)
{
    s_handler.calls++;
    s_handler.pc = pc;
    s_handler.return_pc = return_pc;
    s_handler.r31 = cpu->gpr[31];
    s_handler.phase = g_exec_phase.load(std::memory_order_relaxed);
    cpu->gpr[2] = 0x777; // handlers clobber v0
}
// Shell entry and anchor are the only addresses set, the two that the skip and the event tier
// depend on.
const PsxBiosImage k_synth_image = {0, 0, 0, kShell, kAnchor, 0, 0, 0, "", "SYNTH-EVENTS", 0};
const PsxBiosBackend k_synth_backend = {&k_synth_image, synth_dispatch, synth_dispatch_call, nullptr, 0};
const PsxDispatchLoopConfig k_shell_loop = {k_shell_table, 1, 0, 0, 0, 0, 0, 0, 0};

class BiosHleTest : public MachineTest {
protected:
    // The base fixture comes first, since the rest works on its machine and guest RAM. The old
    // state of the tier is dropped before the synthetic image is activated, and the two pokes then
    // publish the table the way a BIOS does: its address and its size in bytes, 4 blocks here.
    void SetUp() override
    {
        MachineTest::SetUp();
        std::memset(memory_get_ram_ptr() + 0x4000, 0, 0x1000);
        psx_bios_hle_reset();
        psx_bios_activate(&k_synth_backend);
        s_handler = HandlerCall{};
        poke(PSX_HLE_EVCB_TABLE_PTR, kTable);
        poke(PSX_HLE_EVCB_TABLE_BYTES, kEvcbCount * PSX_HLE_EVCB_BYTES);
        s_shell_runs = 0;
    }
    // Undoes the set-up in guest RAM, environment and image record, even after a failed test,
    // because all of them outlive the test object. The base fixture goes last, while the machine
    // is still needed for the pokes.
    void TearDown() override
    {
        psx_bios_hle_reset();
        poke(PSX_HLE_EVCB_TABLE_PTR, 0);
        poke(PSX_HLE_EVCB_TABLE_BYTES, 0);
        unsetenv("PSX_BIOS_HLE");
        unsetenv("PSX_BIOS_HLE_KEEP_INTRO");
        test_bios_activate(); // the image record as the test BIOS has it
        MachineTest::TearDown();
    }

    // Makes a call the way guest code does: function number in r9, arguments in r4 to r7, result
    // in r2. The odd value placed in r2 beforehand shows whether the call wrote a result at all,
    // and `answered` keeps whether the tier handled it or left it to the BIOS code.
    uint32_t b0(uint32_t function, uint32_t a0 = 0, uint32_t a1 = 0, uint32_t a2 = 0, uint32_t a3 = 0)
    {
        cpu.gpr[9] = function;
        cpu.gpr[4] = a0;
        cpu.gpr[5] = a1;
        cpu.gpr[6] = a2;
        cpu.gpr[7] = a3;
        cpu.gpr[2] = 0xDEADBEEFu;
        answered = bios_hle_dispatch(&cpu, 0xB0);
        return cpu.gpr[2];
    }
    // Reads one word of a block, with a stride of 28 bytes. Offset 0 is the class, 4 the status, 8
    // the spec and 12 the mode.
    static uint32_t evcb(uint32_t index, uint32_t offset) { return ram(kTable + 28 * index + offset); }

    int answered = 0;
};

TEST(BiosHlePlan, FollowsTheRequestTable)
{
    struct Case {
        PsxBiosHleRequests rq; // H B K G A S
        PsxBiosHlePlan plan;   // tier, skip, tier warning, skip warning
        const char *why;
    };
    // Tier and skip are decided separately: without the anchor the tier is refused with a warning,
    // yet the skip that came with the request stays on. An unknown entry point drops the skip
    // without a warning, unlike a missing shell entry.
    const Case cases[] = {
        {{1, 0, 0, 1, 1, 1}, {1, 1, 0, 0}, "tier requested: the skip follows the shell"},
        {{1, 0, 1, 1, 1, 1}, {1, 0, 0, 0}, "keep the intro without a skip request"},
        {{1, 1, 1, 1, 1, 1}, {1, 1, 0, 0}, "an explicit skip beats keeping the intro"},
        {{1, 0, 0, 1, 0, 1}, {0, 1, 1, 0}, "no anchor: tier warning"},
        {{0, 0, 0, 1, 1, 1}, {0, 0, 0, 0}, "nothing requested"},
        {{0, 1, 0, 0, 1, 1}, {0, 0, 0, 0}, "entry point unknown: no skip"},
        {{0, 1, 0, 1, 1, 0}, {0, 0, 0, 1}, "no shell entry: skip warning"},
    };
    // Variables set in the developer's own shell would override the requests in the table and
    // change the results.
    unsetenv("PSX_BIOS_HLE");
    unsetenv("PSX_BIOS_HLE_KEEP_INTRO");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        PsxBiosHlePlan p = psx_bios_hle_plan(&c.rq);
        EXPECT_EQ(p.call_hle, c.plan.call_hle);
        EXPECT_EQ(p.boot_skip, c.plan.boot_skip);
        EXPECT_EQ(p.warn_no_anchor, c.plan.warn_no_anchor);
        EXPECT_EQ(p.warn_no_shell, c.plan.warn_no_shell);
    }
}

TEST(BiosHlePlan, EnvironmentOverridesTheConfiguration)
{
    // The request asks for the tier, so the first two checks can only pass if the variable wins
    // over it. Later call_hle is set to 0 to show the same in the other direction.
    PsxBiosHleRequests rq = {1, 0, 0, 1, 1, 1};
    setenv("PSX_BIOS_HLE", "0", 1);
    EXPECT_EQ(psx_bios_hle_plan(&rq).call_hle, 0);
    setenv("PSX_BIOS_HLE", "", 1);
    EXPECT_EQ(psx_bios_hle_plan(&rq).call_hle, 0) << "empty declines";
    rq.call_hle = 0;
    setenv("PSX_BIOS_HLE", "yes", 1);
    EXPECT_EQ(psx_bios_hle_plan(&rq).call_hle, 1);
    // The skip here only follows from the tier, so keeping the intro removes it; an explicit skip
    // request would have won.
    setenv("PSX_BIOS_HLE_KEEP_INTRO", "1", 1);
    EXPECT_EQ(psx_bios_hle_plan(&rq).boot_skip, 0) << "the intro is kept";
    // This test has no fixture to clean up after it, so it must remove both variables itself.
    unsetenv("PSX_BIOS_HLE");
    unsetenv("PSX_BIOS_HLE_KEEP_INTRO");
}

TEST_F(BiosHleTest, ConfigureNeedsTheAnchorForTheTierAndTheShellForTheSkip)
{
    psx_bios_image.deliver_event_ret = 0; // as an image without the anchor
    // The arguments are the tier and the boot skip. A tier request without the anchor is dropped
    // completely: no hook is installed and the backend name stays that of the recompiled BIOS.
    psx_bios_hle_configure(1, 0);
    EXPECT_EQ(psx_bios_hle_enabled(), 0);
    EXPECT_EQ(g_psx_bios_hle_hook, nullptr);
    EXPECT_STREQ(psx_bios_hle_backend_name(), "LLE (recompiled BIOS)");
    psx_bios_hle_configure(1, 1);
    EXPECT_EQ(psx_bios_hle_boot_skip_enabled(), 1);
    EXPECT_NE(g_psx_bios_hle_hook, nullptr) << "boot skip alone installs the hook";
    // The anchor is put back before configure is called again, since the request made without it
    // had been refused.
    psx_bios_image.deliver_event_ret = kAnchor;
    psx_bios_hle_configure(1, 0);
    EXPECT_EQ(psx_bios_hle_enabled(), 1);
    EXPECT_STREQ(psx_bios_hle_backend_name(), "HLE (LLE fallback)");
}

TEST_F(BiosHleTest, OpenEventFillsTheFirstFreeSlotAndUnknownCallsAreDeclined)
{
    psx_bios_hle_configure(1, 0);
    uint64_t before = psx_get_cycle_count();
    // The handle is 0xF1000000 with the slot index in its low bits, so slot 0 gives 0xF1000000 and
    // the next open gives 0xF1000001.
    EXPECT_EQ(b0(8, 0xF0000003u, 0x20, PSX_EVCB_MODE_READY, 0), 0xF1000000u);
    EXPECT_EQ(answered, 1);
    EXPECT_EQ(psx_get_cycle_count() - before, 46u) << "40 + 6 x (index + 1)";
    EXPECT_EQ(evcb(0, 0), 0xF0000003u);
    // A new event starts disabled; it needs function 12 before a delivery can reach it.
    EXPECT_EQ(evcb(0, 4), PSX_EVCB_DISABLED);
    EXPECT_EQ(evcb(0, 8), 0x20u);
    EXPECT_EQ(evcb(0, 12), PSX_EVCB_MODE_READY);
    EXPECT_EQ(b0(8, 0xF0000004u, 0x40, PSX_EVCB_MODE_READY, 0), 0xF1000001u) << "the next free slot";

    // A declined call must leave r2 alone, because the BIOS code then runs with the registers as
    // the guest set them.
    cpu.gpr[2] = 0x1234;
    cpu.gpr[9] = 10;
    EXPECT_EQ(bios_hle_dispatch(&cpu, 0xB0), 0) << "function 10 runs the BIOS code";
    EXPECT_EQ(cpu.gpr[2], 0x1234u);
    // The sequence number is that of the next record to be written, so the latest one is at seq -
    // 1.
    const PsxHleRecord *r = psx_hle_ring_entry(psx_hle_ring_seq() - 1);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->outcome, PSX_HLE_DECLINED);
    EXPECT_EQ(r->function, 10u);

    // r9 still holds 10. The call is declined again, but the ring has to keep the other vector.
    EXPECT_EQ(bios_hle_dispatch(&cpu, 0xA0), 0);
    EXPECT_EQ(psx_hle_ring_entry(psx_hle_ring_seq() - 1)->vector, 0xA0u);
}

TEST_F(BiosHleTest, AFullTableAnswersMinusOne)
{
    psx_bios_hle_configure(1, 0);
    for (uint32_t i = 0; i < kEvcbCount; i++)
        EXPECT_EQ(b0(8, 1, 2, PSX_EVCB_MODE_READY, 0), 0xF1000000u | i);
    // The cost grows with the slots searched, and a failed search has looked at all of them: 40 +
    // 6 * 4 = 64 cycles.
    uint64_t before = psx_get_cycle_count();
    EXPECT_EQ(b0(8, 1, 2, PSX_EVCB_MODE_READY, 0), 0xFFFFFFFFu);
    EXPECT_EQ(psx_get_cycle_count() - before, 40u + 6u * kEvcbCount);
}

TEST_F(BiosHleTest, TestEventSeesADeliveryOnce)
{
    psx_bios_hle_configure(1, 0);
    // Functions used below: 8 opens, 12 enables, 7 delivers, 11 tests, 13 disables and 9 closes.
    // Delivery finds its events by class and spec, the others by handle.
    uint32_t h = b0(8, 0xF2000001u, 0x10, PSX_EVCB_MODE_READY, 0);
    EXPECT_EQ(b0(11, h), 0u) << "disabled, not delivered";
    EXPECT_EQ(b0(7, 0xF2000001u, 0x10), 0u);
    EXPECT_EQ(evcb(0, 4), PSX_EVCB_DISABLED) << "a disabled event is not delivered";
    EXPECT_EQ(b0(12, h), 1u);
    EXPECT_EQ(evcb(0, 4), PSX_EVCB_ENABLED);
    EXPECT_EQ(b0(7, 0xF2000001u, 0x11), 0u);
    EXPECT_EQ(evcb(0, 4), PSX_EVCB_ENABLED) << "another spec is not this event";
    // Delivery is charged for the whole table and not just for the match: 36 + 12 * 4 = 84 cycles.
    uint64_t before = psx_get_cycle_count();
    b0(7, 0xF2000001u, 0x10);
    EXPECT_EQ(psx_get_cycle_count() - before, 36u + 12u * kEvcbCount);
    EXPECT_EQ(evcb(0, 4), PSX_EVCB_DELIVERED);
    // A test that finds the event delivered also puts it back to enabled, so the second test
    // returns 0 until another delivery comes.
    EXPECT_EQ(b0(11, h), 1u);
    EXPECT_EQ(b0(11, h), 0u);
    EXPECT_EQ(evcb(0, 4), PSX_EVCB_ENABLED);
    EXPECT_EQ(b0(13, h), 1u);
    EXPECT_EQ(evcb(0, 4), PSX_EVCB_DISABLED);
    EXPECT_EQ(b0(9, h), 1u);
    EXPECT_EQ(evcb(0, 4), PSX_EVCB_FREE);
    // The result 1 says that the handle lies within the table, not that the status changed.
    // Enabling a closed slot must not bring it back to life.
    EXPECT_EQ(b0(12, h), 1u);
    EXPECT_EQ(evcb(0, 4), PSX_EVCB_FREE) << "a free slot stays free";
}

TEST_F(BiosHleTest, DeliveryCallsACallModeHandlerThroughTheAnchor)
{
    psx_bios_hle_configure(1, 0);
    // Two enabled events share class and spec, but only this one has a handler, so a call count of
    // 1 also shows that the other was passed over.
    uint32_t h = b0(8, 0xF0000010u, 0x20, PSX_EVCB_MODE_CALL, 0x80050000u);
    b0(12, h);
    b0(8, 0xF0000010u, 0x20, PSX_EVCB_MODE_CALL, 0); // no handler: nothing to call
    b0(12, 0xF1000001u);
    // r31 holds the caller's return address. It is replaced by the anchor while the handler runs
    // and must be back afterwards, or the guest would return to the wrong place.
    cpu.gpr[31] = 0x80012340u;
    // Starts from a phase other than 0, so the check after the call tells a restored phase from
    // one that was merely cleared.
    g_exec_phase.store(1, std::memory_order_relaxed);
    // The result is 0 although the handler left 0x777 in r2.
    EXPECT_EQ(b0(7, 0xF0000010u, 0x20), 0u);
    EXPECT_EQ(s_handler.calls, 1);
    EXPECT_EQ(s_handler.pc, 0x80050000u);
    EXPECT_EQ(s_handler.return_pc, kAnchor);
    EXPECT_EQ(s_handler.r31, kAnchor);
    EXPECT_EQ(s_handler.phase, 3) << "handlers run in the exception phase";
    EXPECT_EQ(cpu.gpr[31], 0x80012340u);
    EXPECT_EQ(g_exec_phase.load(std::memory_order_relaxed), 1);
    EXPECT_EQ(evcb(0, 4), PSX_EVCB_ENABLED) << "a call-mode event is not marked ready";
    // The phase is global to the process, so it goes back to 0 for the tests that follow.
    g_exec_phase.store(0, std::memory_order_relaxed);
}

TEST_F(BiosHleTest, AHandlePastTheTableFailsAndWritesNothing)
{
    psx_bios_hle_configure(1, 0);
    // The word where index kEvcbCount's status would sit, just past the table.
    uint32_t past = kTable + 28 * kEvcbCount + 4;
    // The word looks like a delivered event on purpose: a call that skipped the range check would
    // either answer 1 or overwrite this status, and both would be noticed.
    poke(past, PSX_EVCB_DELIVERED);
    uint32_t far = kTable + 28 * 0x100 + 4;
    poke(far, PSX_EVCB_DELIVERED);
    for (uint32_t function : {9u, 11u, 12u, 13u}) {
        SCOPED_TRACE(function);
        // Index 4 is the first one outside a table of four. The call is still answered, with 0,
        // and not handed on to the BIOS code.
        EXPECT_EQ(b0(function, 0xF1000000u | kEvcbCount), 0u);
        EXPECT_EQ(answered, 1);
        EXPECT_EQ(b0(function, 0xF1000100u), 0u);
        EXPECT_EQ(ram(past), PSX_EVCB_DELIVERED);
        EXPECT_EQ(ram(far), PSX_EVCB_DELIVERED);
    }
}

TEST_F(BiosHleTest, TheTierStandsAsideWithoutASaneTable)
{
    psx_bios_hle_configure(1, 0);
    poke(PSX_HLE_EVCB_TABLE_BYTES, 27); // no whole EvCB
    b0(8, 1, 2, 3, 4);
    EXPECT_EQ(answered, 0);
    // The size has an upper limit too: a table of 4097 blocks is refused as not believable.
    poke(PSX_HLE_EVCB_TABLE_BYTES, 4097 * 28);
    b0(8, 1, 2, 3, 4);
    EXPECT_EQ(answered, 0);
    // The size is valid again, so the null table pointer is the only reason left to decline.
    poke(PSX_HLE_EVCB_TABLE_BYTES, 28);
    poke(PSX_HLE_EVCB_TABLE_PTR, 0);
    b0(8, 1, 2, 3, 4);
    EXPECT_EQ(answered, 0);
    // The status of the first slot is still clear, so none of the declined calls opened an event
    // on the way.
    EXPECT_EQ(ram(kTable + 4), 0u);
}

TEST_F(BiosHleTest, TwentyIdenticalPollsLeaveOneRecord)
{
    psx_bios_hle_configure(1, 0);
    uint32_t h = b0(8, 1, 2, PSX_EVCB_MODE_READY, 0);
    // Taken after the open call, which has a record of its own, so the polls are expected at
    // exactly this number.
    uint64_t seq = psx_hle_ring_seq();
    cpu.gpr[31] = 0x80012340u;
    for (int i = 0; i < 20; i++)
        b0(11, h);
    // Repeats raise a counter in the existing record instead of taking new places, so a guest that
    // polls in a loop cannot push older calls out. The counter includes the first call, hence 20.
    ASSERT_EQ(psx_hle_ring_seq(), seq + 1);
    const PsxHleRecord *r = psx_hle_ring_entry(seq);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->repeat_count, 20u);
    EXPECT_EQ(r->function, 11u);
    EXPECT_EQ(r->r31, 0x80012340u);
    EXPECT_EQ(r->outcome, PSX_HLE_ANSWERED);
    // Each poll costs cycles, so the time of the last one has moved on from that of the first.
    EXPECT_GT(r->last_cycle, r->first_cycle);
    EXPECT_EQ(psx_hle_ring_entry(seq + 1), nullptr) << "not written yet";
}

TEST_F(BiosHleTest, TheRingForgetsRecordsOlderThanItsSize)
{
    psx_bios_hle_configure(1, 0);
    // SetUp has reset the ring, so record numbers match i. One call more than the ring holds
    // overwrites number 0 and leaves number 1 as the oldest.
    for (uint32_t i = 0; i < PSX_HLE_RING_RECORDS + 1; i++) {
        // With equal arguments the calls would fold into one record and the ring would never fill.
        cpu.gpr[4] = i; // every call differs
        cpu.gpr[9] = 10;
        bios_hle_dispatch(&cpu, 0xB0);
    }
    EXPECT_EQ(psx_hle_ring_entry(0), nullptr);
    ASSERT_NE(psx_hle_ring_entry(1), nullptr);
    EXPECT_EQ(psx_hle_ring_entry(1)->r4, 1u);
}

TEST_F(BiosHleTest, TheShellEntryIsAnsweredOnceThenTheBiosCodeRuns)
{
    // Only the skip is requested, so the shell entry is answered without the event tier.
    psx_bios_hle_configure(0, 1);
    cpu.gpr[31] = 0;
    // A value other than 0, so the check after the first run shows that the skip wrote the result.
    cpu.gpr[2] = 7;
    psx_dispatch_loop_run(&k_shell_loop, &cpu, 0x80000000u | kShell);
    EXPECT_EQ(s_shell_runs, 0) << "the first jump is answered";
    EXPECT_EQ(cpu.gpr[2], 0u);
    EXPECT_EQ(psx_hle_ring_entry(psx_hle_ring_seq() - 1)->outcome, PSX_HLE_BOOT_SKIP);
    psx_dispatch_loop_run(&k_shell_loop, &cpu, 0x80000000u | kShell);
    EXPECT_EQ(s_shell_runs, 1) << "the second runs the shell";
    // The turbo state outlasts the answered jump and is still on after the shell has run.
    EXPECT_EQ(psx_bios_hle_boot_turbo_active(), 1);
}

} // namespace
