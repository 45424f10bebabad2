// Scheduled events: the vblank period through the device service, catch-up
// of several vblanks, the hold while a handler runs, the sample tick switch
// and the distance to the next interrupt over all sources.
#include "machine_fixture.h"

namespace {

// Lives outside the fixture because the pump is a plain function without a context argument.
int g_pump_calls;
void count_pump() { g_pump_calls++; }

TEST_F(MachineTest, VblankFiresEvery564480CyclesOnNtsc)
{
    // The period is the 33868800 Hz CPU clock divided by 60. PAL divides it by 50, which gives
    // 677376.
    EXPECT_EQ(interrupts_cycles_to_vblank(), 564480u);
    // Stopping one cycle short pins the exact edge.
    psx_advance_cycles(564479);
    EXPECT_EQ(i_stat & 1u, 0u);
    psx_advance_cycles(1);
    EXPECT_EQ(i_stat & 1u, 1u);
    EXPECT_EQ(g_vblank_raise_count, 1u);
    EXPECT_EQ(interrupts_get_cycles_since_vblank(), 0u);
}

TEST_F(MachineTest, VblankFiresEvery677376CyclesOnPal)
{
    vblank_cycles = PSX_VBLANK_CYCLES_PAL;
    // The period was changed behind the device service's back, so the sync comes before any cycles
    // are advanced.
    psx_devices_mmio_sync();
    psx_advance_cycles(677375);
    EXPECT_EQ(i_stat & 1u, 0u);
    psx_advance_cycles(1);
    EXPECT_EQ(i_stat & 1u, 1u);
    psx_advance_cycles(677376);
    // The status bit was still set from the first vblank, so the raise count is what shows the
    // second.
    EXPECT_EQ(g_vblank_raise_count, 2u);
}

TEST_F(MachineTest, OneLongAdvanceCatchesUpEveryVblankItCovers)
{
    psx_set_midframe_audio_pump(count_pump);
    interrupts_advance_cycles(3 * 564480 + 10);
    EXPECT_EQ(g_vblank_raise_count, 3u);
    EXPECT_EQ(g_pump_calls, 3);
    // The 10 cycles beyond the third period carry over into the fourth.
    EXPECT_EQ(interrupts_get_cycles_since_vblank(), 10u);
    psx_set_midframe_audio_pump(nullptr);
}

// The hook captures nothing, so it hands its observations out through these globals.
uint32_t g_vblank_inside;
uint64_t g_raised_inside;

TEST_F(MachineTest, VblankDueInsideAHandlerFiresAfterItReturns)
{
    test_bios_handler_hook = [](CPUState *) {
        psx_advance_cycles(interrupts_cycles_to_vblank() + 5);
        g_vblank_inside = i_stat & 1u;
        g_raised_inside = g_vblank_raise_count;
    };
    // With source 2 alone enabled, the handler is entered for it and not for the vblank.
    i_mask = 1u << 2;
    psx_irq_raise(2, 0);
    poke(TEST_BIOS_HANDLER_ACK, 1u << 2);
    // Sets the interrupt enable bit and bit 10, the mask bit of the hardware interrupt line.
    cpu.cop0[PSX_COP0_SR] = 0x401;
    psx_check_interrupts_at(&cpu, 0x80010000);
    EXPECT_EQ(g_vblank_inside, 0u);
    EXPECT_EQ(g_raised_inside, 0u);
    // One further cycle delivers the held vblank, exactly once.
    psx_advance_cycles(1);
    EXPECT_EQ(g_vblank_raise_count, 1u);
    EXPECT_EQ(i_stat & 1u, 1u);
}

TEST_F(MachineTest, SampleTickHasNoDeadlineWithoutAPump)
{
    psx_set_midframe_audio_pump(nullptr);
    EXPECT_EQ(psx_spu_sample_event_cycles_to_next(), PSX_NO_EVENT);
    g_pump_calls = 0;
    psx_spu_sample_event_service();
    EXPECT_EQ(g_pump_calls, 0);
}

TEST_F(MachineTest, NextEventOverAllSourcesRespectsTheMask)
{
    arm_counter2(100);
    i_mask = 0;
    EXPECT_EQ(cycles_to_next_event(), PSX_NO_EVENT);
    i_mask = 1;
    // Counter 2 is nearer at 100 cycles, but its bit 6 is masked, so the vblank decides.
    EXPECT_EQ(cycles_to_next_event(), interrupts_cycles_to_vblank());
    i_mask = 1u | (1u << 6);
    EXPECT_EQ(cycles_to_next_event(), 100u);
}

} // namespace
