// Precise slices: when a translated block is interpreted instead of run,
// where the slice hands back to the dispatcher, and the instruction limit.
#include "core/interrupts.h"
#include "core/memory.h"
#include "dispatch/bios_registry.h"
#include "dispatch/dirty_ram.h"
#include "dispatch/exception_dispatch_state.h"
#include "dispatch/interpreter_hooks.h"
#include "dispatch/precise_slice.h"
#include "machine_fixture.h"
#include "mips_encode.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

using namespace mips;

constexpr uint32_t SLICE_TEXT = 0x80060000u;
constexpr uint32_t SLICE_TEXT_BYTES = 0x1000u;
constexpr uint32_t BLOCK = SLICE_TEXT;         // 8 x addiu t0; j NEXT; nop
constexpr uint32_t NEXT = SLICE_TEXT + 0x100;  // has a row
constexpr uint32_t SPIN = SLICE_TEXT + 0x200;  // b SPIN; addiu t1 (no row)

void translated_next(CPUState *) {}

const PsxGameCodeRange k_slice_ranges[] = {{BLOCK, 40}, {NEXT, 8}};
const PsxGameDispatchEntry k_slice_rows[] = {{BLOCK, 0, 0, 1, translated_next}, {NEXT, 0, 1, 1, translated_next}};
const PsxGameTables k_slice_tables = {k_slice_rows, 2, k_slice_ranges, 2, SLICE_TEXT & 0x1FFFFFFFu, (SLICE_TEXT + SLICE_TEXT_BYTES) & 0x1FFFFFFFu};

uint8_t g_slice_text_image[SLICE_TEXT_BYTES];

class PreciseSlice : public MachineTest {
protected:
    void SetUp() override
    {
        MachineTest::SetUp();
        psx_precise_slice_test_reset();
        unsetenv("PSX_PRECISE_ALWAYS");
        unsetenv("PSX_PRECISE_MARGIN");
        dirty_ram_reset_switches();
        dirty_ram_reset_for_boot();
        uint32_t a = BLOCK;
        for (int k = 0; k < 8; k++, a += 4)
            poke(a, addiu(T0, T0, 1));
        poke(a, j(NEXT));
        poke(a + 4, NOP);
        poke(NEXT, jr(31));
        poke(NEXT + 4, NOP);
        poke(SPIN, beq(0, 0, -1));
        poke(SPIN + 4, addiu(T1, T1, 1));
        std::memcpy(g_slice_text_image, memory_get_ram_ptr() + (SLICE_TEXT & 0x1FFFFFFFu), SLICE_TEXT_BYTES);
        ASSERT_NE(dirty_ram_register_text_image(SLICE_TEXT & 0x1FFFFFFFu, g_slice_text_image, SLICE_TEXT_BYTES), 0u);
        ASSERT_TRUE(psx_game_tables_register(&k_slice_tables));
    }
    void TearDown() override
    {
        psx_game_tables_register(nullptr);
        dirty_ram_unregister_text_image();
        psx_precise_slice_test_reset();
        unsetenv("PSX_PRECISE_ALWAYS");
        unsetenv("PSX_PRECISE_MARGIN");
        i_mask = 0;
        s_last_dirty_irq_pump_insns = g_dirty_ram_insns_run; // a slice runs without pumping
        MachineTest::TearDown();
    }
    void slices_from_env()
    {
        setenv("PSX_PRECISE_SLICE", "1", 1);
        psx_precise_slice_init_from_env();
        unsetenv("PSX_PRECISE_SLICE");
        ASSERT_EQ(g_psx_precise_slice, 1);
    }
};

TEST_F(PreciseSlice, BlockIsSlicedOnlyWhenTheNextEventFallsInside)
{
    // Off: never a slice, whatever the timing.
    arm_counter2(5);
    EXPECT_EQ(psx_slice_block_impl(&cpu, BLOCK, 10, 0), 0);

    slices_from_env();
    arm_counter2(50);
    ASSERT_GT(cycles_to_next_event(), 10u);
    EXPECT_EQ(psx_slice_block_impl(&cpu, BLOCK, 10, 0), 0);
    EXPECT_EQ(g_slice_fired, 0u);

    timers_init();
    arm_counter2(5);
    ASSERT_LE(cycles_to_next_event(), 10u);
    EXPECT_EQ(psx_slice_block_impl(&cpu, BLOCK, 10, 0), 1);
    EXPECT_EQ(g_slice_fired, 1u);
    EXPECT_EQ(cpu.pc, NEXT);
    EXPECT_EQ(cpu.gpr[T0], 8u);
    EXPECT_EQ(g_slice_exit_reason, PSX_SLICE_EXIT_DISPATCHABLE);
    EXPECT_EQ(g_slice_exit_iter, 9u); // the jump and its delay slot are one step
    EXPECT_EQ(g_slice_last_first_insn, addiu(T0, T0, 1));
    EXPECT_EQ(g_precise_mode, 0);

    // Nested calls never start a second slice; force starts one regardless.
    g_precise_mode = 1;
    EXPECT_EQ(psx_slice_block_impl(&cpu, BLOCK, 10, 1), 0);
    g_precise_mode = 0;
    timers_init();
    EXPECT_EQ(psx_slice_block_impl(&cpu, BLOCK, 10, 1), 1);
}

TEST_F(PreciseSlice, MarginWidensTheEntryTest)
{
    slices_from_env();
    setenv("PSX_PRECISE_MARGIN", "100", 1);
    arm_counter2(50);
    EXPECT_EQ(psx_slice_block_impl(&cpu, BLOCK, 10, 0), 1);
}

TEST_F(PreciseSlice, AlwaysSlicesEveryBlockUntilADispatchablePc)
{
    slices_from_env();
    setenv("PSX_PRECISE_ALWAYS", "1", 1);
    arm_counter2(50000); // far beyond the block: only the switch makes the slice
    ASSERT_GT(cycles_to_next_event(), 1000u);
    EXPECT_EQ(psx_slice_block_impl(&cpu, BLOCK, 10, 0), 1);
    EXPECT_GT(g_slice_fired, 0u);
    EXPECT_EQ(g_slice_exit_reason, PSX_SLICE_EXIT_DISPATCHABLE);
    EXPECT_EQ(g_slice_exit_pc, NEXT);
    EXPECT_EQ(g_slice_exit_dispatchable, 1);
}

TEST_F(PreciseSlice, SliceStopsAtTheInstructionLimit)
{
    slices_from_env();
    EXPECT_EQ(psx_slice_block_impl(&cpu, SPIN, 2, 1), 1);
    EXPECT_EQ(g_slice_exit_reason, PSX_SLICE_EXIT_LIMIT);
    EXPECT_EQ(g_slice_exit_iter, PSX_SLICE_MAX_INSNS);
    EXPECT_EQ(cpu.pc, SPIN); // the next instruction: the branch's target
    EXPECT_EQ(cpu.gpr[T1], PSX_SLICE_MAX_INSNS); // each step: the branch with its delay slot
}

// Seen from inside the guest handler while a slice delivers an interrupt.
struct HandlerView {
    int runs;
    uint32_t pump_site, t0;
    int nested_slice;
};
HandlerView g_view;

void look_from_handler(CPUState *cpu)
{
    g_view.runs++;
    g_view.pump_site = g_cosim_dirty_pump_site;
    g_view.t0 = cpu->gpr[T0];
    // The handler runs: no slice may start, even when forced.
    g_view.nested_slice = psx_slice_block_impl(cpu, BLOCK, 10, 1);
    i_mask &= ~(1u << 6); // the counter repeats: one delivery is enough
}

TEST_F(PreciseSlice, AnInterruptDueInsideTheBlockIsTakenAtItsInstructionBoundary)
{
    slices_from_env();
    g_view = HandlerView{};
    test_bios_handler_hook = look_from_handler;
    poke(TEST_BIOS_HANDLER_ACK, 1u << 6);
    cpu.cop0[PSX_COP0_SR] = 0x401; // IEc and IM2
    arm_counter2(5);
    ASSERT_LE(cycles_to_next_event(), 10u);
    ASSERT_EQ(psx_slice_block_impl(&cpu, BLOCK, 10, 0), 1);
    EXPECT_EQ(g_slice_entry_deliverable, 0);

    ASSERT_EQ(g_view.runs, 1);
    EXPECT_EQ(g_slice_irq_taken, 1u);
    uint32_t at = g_slice_last_committed;
    ASSERT_GT(at, BLOCK) << "not before the block started";
    ASSERT_LT(at, BLOCK + 32) << "inside the eight increments";
    EXPECT_EQ(g_view.t0, (at - BLOCK) / 4) << "every instruction before the boundary ran, none after";
    EXPECT_EQ(g_view.pump_site, 7u);
    EXPECT_EQ(ram(TEST_BIOS_HANDLER_EPC), at) << "the handler returns to the boundary";
    EXPECT_EQ(g_view.nested_slice, 0);
    EXPECT_EQ(g_dirty_safe_resume_pc, 0u);
    EXPECT_NE(g_cosim_dirty_pump_site, 7u) << "the site is given back";

    // The handler returned into the block, which then ran to its end.
    EXPECT_EQ(cpu.gpr[T0], 8u);
    EXPECT_EQ(cpu.pc, NEXT);
    EXPECT_EQ(g_slice_exit_reason, PSX_SLICE_EXIT_DISPATCHABLE);
    EXPECT_EQ(ram(TEST_BIOS_HANDLER_COUNT), 1u);
}

} // namespace
