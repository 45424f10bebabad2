// gpu_vblank_schedule_test.cpp: the scheduled vblank event runs the GPU's
// vblank step once per period, which raises interrupt 0 and calls the
// registered host frame step.
#include "recording_backend.h"

#include "core/interrupts.h"
#include "gpu/gpu.h"

#include <gtest/gtest.h>

// Advances the emulated cycle count and checks that the vblank event fires exactly at the period,
// for both NTSC and PAL. The event runs the GPU step, which raises interrupt 0 and calls
// frame_step, and that counts here. Period, callback and counter are globals, so each pass sets
// them again after the resets.
static int s_frame_steps;
static void frame_step(void)
{
    s_frame_steps++;
}

class GpuVblankSchedule : public ::testing::Test {
protected:
    void TearDown() override
    {
        gpu_set_vblank_callback(nullptr);
        vblank_cycles = PSX_VBLANK_CYCLES_NTSC;
        interrupts_init();
        gpu_test_teardown();
    }
};

TEST_F(GpuVblankSchedule, EachPeriodRaisesIrqZeroAndCallsTheFrameStep)
{
    for (uint32_t period : {PSX_VBLANK_CYCLES_NTSC, PSX_VBLANK_CYCLES_PAL}) {
        SCOPED_TRACE(period);
        gpu_test_reset();
        interrupts_init();
        vblank_cycles = period;
        gpu_set_vblank_callback(frame_step);
        s_frame_steps = 0;
        i_stat = 0;
        // Stopping one cycle short and then adding one pins the event to the exact cycle.
        interrupts_advance_cycles(period - 1);
        EXPECT_EQ(s_frame_steps, 0);
        EXPECT_EQ(i_stat & 1u, 0u);
        interrupts_advance_cycles(1);
        EXPECT_EQ(s_frame_steps, 1);
        EXPECT_EQ(i_stat & 1u, 1u);
        const uint32_t lcf = gpu_read_gpustat() >> 31;
        // A single advance over two periods must run both events, taking the count from 1 to 3 and
        // flipping bit 31 back to where it was.
        interrupts_advance_cycles(2 * period);
        EXPECT_EQ(s_frame_steps, 3);
        EXPECT_EQ(gpu_read_gpustat() >> 31, lcf) << "two more field flips";
        gpu_set_vblank_callback(nullptr);
    }
}
