// gp1_display_test.cpp: GP1 commands, GPUSTAT, the displayed area, 24-bit
// bookkeeping and the vblank step.
#include "recording_backend.h"
#include "temp_cwd.h"

#include "core/interrupts.h"
#include "enhance/gpu_ws_hooks.h"
#include "gpu/gpu.h"
#include "gpu/vram.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

// Writes GP1 commands and checks what they change: GPUSTAT, the GPUREAD latch, the display
// geometry and the pixels fetched for display. Most tests share this fixture, which resets the GPU
// around each one, and fetch the display info again after a command. The vblank tests register
// count_frame and watch the shared counter s_frames. The poll-hack and unknown-command tests stand
// apart because they need their own setup before or around the reset.
class Gp1Display : public ::testing::Test {
protected:
    void SetUp() override { gpu_test_reset(); }
    void TearDown() override { gpu_test_teardown(); }
    static GpuDisplayInfo info()
    {
        GpuDisplayInfo i;
        gpu_get_display_info(&i);
        return i;
    }
    static void gp1(uint32_t w) { gpu_write_gp1(w); }
    // x1 goes in bits 0-11 and x2 in bits 12-23. Nothing is masked, so neither may exceed 0xFFF or
    // it spills into its neighbour.
    static uint32_t range_x(uint32_t x1, uint32_t x2) { return 0x06000000u | x1 | x2 << 12; }
    // The vertical limits are 10 bits each, so neither may exceed 1023.
    static uint32_t range_y(uint32_t y1, uint32_t y2) { return 0x07000000u | y1 | y2 << 10; }
};

TEST_F(Gp1Display, HorizontalRangeGivesTheDisplayWidth)
{
    // The width is the range divided by the mode's divider: 0xC60 - 0x260 = 2560, which gives 320
    // with divider 8, 256 with 10 and 640 with 4.
    struct Case {
        uint32_t mode, x1, x2;
        int width;
    } cases[] = {
        {0x01, 0x260, 0xC60, 320},  // 320 mode, divider 8
        {0x00, 0x260, 0xC60, 256},  // 256 mode, divider 10
        {0x03, 0x260, 0xC60, 640},  // 640 mode, divider 4
        {0x01, 0xC60, 0x260, 320},  // x1 >= x2: base width
        {0x41, 0xC60, 0xC60, 368},  // hres2 base width
        {0x03, 0x000, 0xFFF, 640},  // clamped to 640
        {0x00, 0x100, 0x101, 0},    // (1/10 + 2) & ~3 = 0
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "mode " << c.mode << " x1 " << c.x1 << " x2 " << c.x2);
        gp1(0x08000000u | c.mode);
        gp1(range_x(c.x1, c.x2));
        // A table width of 0 marks the range whose formula rounds down to nothing; the reported
        // width is then 4, not 0.
        EXPECT_EQ(info().width, c.width == 0 ? 4 : c.width);
    }
}

TEST_F(Gp1Display, VerticalRangeGivesHeightAndCentre)
{
    // Interlace doubles the height after clamping: 0-300 becomes 16-256, or 240 lines, shown as
    // 480. Unlike the width, a height of 0 is reported as 0.
    struct Case {
        uint32_t mode, y1, y2;
        int height, center;
    } cases[] = {
        {0x00, 16, 256, 240, 0},   // NTSC standard
        {0x08, 20, 308, 288, 1},   // PAL standard
        {0x24, 0, 300, 480, 0},    // interlaced NTSC, clamped to 16-256 first
        {0x2C, 20, 308, 512, 2},   // interlaced PAL 576 capped at 512
        {0x00, 300, 100, 240, 0},  // y1 >= y2
        {0x00, 300, 400, 0, 0},    // entirely below the standard range
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "mode " << c.mode << " y " << c.y1 << "-" << c.y2);
        gp1(0x08000000u | c.mode);
        gp1(range_y(c.y1, c.y2));
        EXPECT_EQ(info().height, c.height);
        EXPECT_EQ(info().center_offset, c.center);
    }
}

TEST_F(Gp1Display, DepthTwentyFourHoldsThePreviousFrameWhenTheHeightChanges)
{
    gp1(0x08000010u);
    gp1(range_y(16, 256));
    // Upload a 24-bit frame 320 pixels wide (480 VRAM halfwords).
    gp0({0xA0000000u, 0u, (1u << 16) | 480u});
    // 480 halfwords travel two to a word, so 240 words complete the one-row upload.
    for (int i = 0; i < 240; i++)
        gpu_write_gp0(0);
    EXPECT_EQ(gpu_depth24_rgb_limit(0, 320), 320);
    gp1(range_y(16, 200));
    EXPECT_EQ(gpu_depth24_rgb_limit(0, 320), 0) << "upload span restarts";
    // The height change from 240 to 184 lines arms a hold of three presents; the fourth tick
    // reports that it is over.
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(gpu_depth24_present_hold_tick(), 1);
    EXPECT_EQ(gpu_depth24_present_hold_tick(), 0);
}

TEST_F(Gp1Display, DisplayBasesKeepTheLastFour)
{
    // Repeating 320 neither adds an entry nor moves the old one, so the list grows to 0, 320, 640,
    // 100, 200 and the oldest, 0, drops out.
    for (uint32_t x : {0u, 320u, 640u, 320u, 100u, 200u})
        gp1(0x05000000u | x);
    // The same x with a new y changes the displayed row but adds no base. A new entry would have
    // pushed out 320.
    gp1(0x05000000u | (7u << 10) | 200u);
    EXPECT_EQ(info().vram_x, 200);
    EXPECT_EQ(info().vram_y, 7);
    ASSERT_EQ(ws_fb_n, 4);
    EXPECT_EQ(ws_fb_base[0], 320);
    EXPECT_EQ(ws_fb_base[1], 640);
    EXPECT_EQ(ws_fb_base[2], 100);
    EXPECT_EQ(ws_fb_base[3], 200);
}

TEST_F(Gp1Display, InformationCommandsSetTheReadLatch)
{
    gp0({0xE2012345u, area_top_left(3, 4), area_bottom_right(300, 200), draw_offset(-2, 5)});
    // Index 5 returns the draw offset as two 11-bit fields, so x = -2 reads back as 0x7FE.
    struct Case {
        uint32_t index, value;
    } cases[] = {{7, 2}, {2, 0x12345}, {3, (4u << 10) | 3u}, {4, (200u << 10) | 300u},
                 {5, (5u << 11) | 0x7FEu}, {8, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.index);
        gp1(0x10000000u | c.index);
        EXPECT_EQ(gpu_read_gpuread(), c.value);
    }
    // Puts a known 2 in the latch, so that the next command can be seen to leave it alone.
    gp1(0x10000000u | 7u);
    gp1(0x10000000u | 9u); // other values leave it
    EXPECT_EQ(gpu_read_gpuread(), 2u);
}

TEST_F(Gp1Display, GpustatReportsTheDisplayAndDmaState)
{
    EXPECT_EQ(gpu_read_gpustat(), (1u << 23) | (1u << 26) | (1u << 28)); // display off, ready
    gp1(0x03000000u); // display on
    gp1(0x04000002u); // DMA direction 2
    // Sets all eight mode bits: seven show in status bits 16-22, and the reverse flag in bit 14.
    gp1(0x080000FFu);
    const uint32_t s = gpu_read_gpustat();
    EXPECT_EQ((s >> 29) & 3u, 2u);
    EXPECT_TRUE(s & (1u << 25));
    EXPECT_FALSE(s & (1u << 23));
    EXPECT_EQ((s >> 16) & 0x7Fu, 0x7Fu); // hres2, hres1, vres, video mode, depth, interlace
    EXPECT_TRUE(s & (1u << 14));         // reverse flag
}

TEST_F(Gp1Display, CommandBufferResetDropsAPendingUpload)
{
    // A 4x1 upload needs two data words and gets one, so it is still waiting. Without the reset
    // below, the rectangle's first word would be taken as pixel data.
    gp0({0xA0000000u, 0u, (1u << 16) | 4u, 0x00010001u});
    gp1(0x01000000u);
    gp0({0x60000000u, vtx(0, 0), 0x00010001u});
    EXPECT_EQ(RecordingBackend::get().matching("draw_flat_rect").size(), 1u);
    EXPECT_TRUE(RecordingBackend::get().matching("vram_transfer_in").empty());
}

TEST_F(Gp1Display, SoftResetKeepsVramAndHardResetClearsIt)
{
    gpu_vram_dirty_set_tracking(1);
    gpu_vram_dirty_clear();
    // Writing the array directly marks no row dirty, so the count of 0 below speaks for the soft
    // reset alone. The full gpu_init marks all 512 rows.
    vram[1234] = 0x7FFF;
    // The display goes on first, so that finding it off afterwards is the work of the reset.
    gp1(0x03000000u);
    gp1(0x00000000u);
    EXPECT_EQ(vram[1234], 0x7FFF);
    EXPECT_TRUE(gpu_read_gpustat() & (1u << 23)) << "display off after reset";
    EXPECT_EQ(gpu_vram_dirty_row_count(), 0);
    gpu_init();
    EXPECT_EQ(vram[1234], 0);
    EXPECT_EQ(gpu_vram_dirty_row_count(), 512);
}

// The fixture does not clear this counter, so each test that uses it sets it to 0 first.
static int s_frames;
static void count_frame(void)
{
    s_frames++;
}

TEST_F(Gp1Display, EachVblankStepRaisesIrqZeroFlipsBit31AndCallsTheFrameStep)
{
    // The scheduled-event service calls the step once per vblank_cycles
    // (564,480, or 677,376 on PAL discs); here the step is called directly.
    gpu_set_vblank_callback(count_frame);
    s_frames = 0;
    for (int frame = 0; frame < 3; frame++) {
        SCOPED_TRACE(frame);
        // Cleared on every pass, so the bit checked below was raised by this step and not by an
        // earlier one.
        i_stat = 0;
        const uint32_t lcf = gpu_read_gpustat() >> 31;
        gpu_vblank_tick();
        EXPECT_EQ(i_stat & 1u, 1u);
        EXPECT_EQ(gpu_read_gpustat() >> 31, lcf ^ 1u);
        EXPECT_EQ(s_frames, frame + 1);
    }
    // With no callback registered the step still runs, but the count stays at 3.
    gpu_set_vblank_callback(nullptr);
    gpu_vblank_tick();
    EXPECT_EQ(s_frames, 3);
}

TEST_F(Gp1Display, InterlacedVblankFlipsTheField)
{
    gp1(0x08000020u);
    gpu_vblank_tick(); // lcf 0 -> 1, field takes the old 0
    EXPECT_FALSE(gpu_read_gpustat() & (1u << 13));
    gpu_vblank_tick(); // lcf 1 -> 0, field 1
    EXPECT_TRUE(gpu_read_gpustat() & (1u << 13));
}

TEST_F(Gp1Display, DeferredPresentsRunAtTheFlush)
{
    gpu_set_vblank_callback(count_frame);
    s_frames = 0;
    // Arming leaves the present pending; the flush runs the frame callback once and clears the
    // pending mark.
    EXPECT_EQ(gpu_vblank_arm_deferred_present(), 0);
    EXPECT_TRUE(gpu_vblank_present_pending());
    gpu_vblank_flush_present();
    EXPECT_EQ(s_frames, 1);
    EXPECT_FALSE(gpu_vblank_present_pending());
}

TEST_F(Gp1Display, DisplayPixelsConvertFifteenAndTwentyFourBit)
{
    // Each 5-bit channel is shifted left by three without filling the low bits, so 31 becomes 0xF8
    // rather than 0xFF.
    vram[2 * 1024 + 10] = 0x7C1F; // red 31, blue 31
    gp1(0x05000000u | (2u << 10) | 10u);
    GpuDisplayInfo i = info();
    EXPECT_EQ(gpu_display_pixel_argb(&i, 0, 0), 0xFFF800F8u);
    // 24-bit: bytes R G B of pixel 0 at the row start.
    vram[2 * 1024 + 10] = 0x2211;
    // The low byte of each halfword comes first, so the row holds 11 22 33 44: the first three
    // bytes are pixel 0, and 0x44 already belongs to pixel 1.
    vram[2 * 1024 + 11] = 0x4433;
    gp1(0x08000010u);
    i = info();
    EXPECT_EQ(gpu_display_pixel_argb(&i, 0, 0), 0xFF112233u);
    uint8_t r, g, b;
    gpu_display_pixel_rgb(&i, 0, 0, &r, &g, &b);
    EXPECT_EQ(r, 0x11);
    EXPECT_EQ(b, 0x33);
    // A row starting at column 1022 holds one whole pixel; the rest is black.
    gp1(0x05000000u | 1022u);
    i = info();
    uint32_t row[4];
    gpu_depth24_present_row(&i, 0, row, 4);
    EXPECT_NE(row[0], 0u);
    EXPECT_EQ(row[1], 0xFF000000u);
    EXPECT_EQ(row[3], 0xFF000000u);
    EXPECT_EQ(gpu_display_pixel_argb(&i, 1, 0), 0xFF000000u);
}

// A 24-bit fetch outside the row, on either side of x, is black; it never
// reads the neighbouring row (or memory before VRAM).
TEST_F(Gp1Display, TwentyFourBitFetchIsBlackOutsideTheRowOnBothSides)
{
    for (int x = 0; x < 1024; x++) {
        vram[1 * 1024 + x] = 0x5A5A; // row 1: what a fetch left of row 2 would read
        vram[2 * 1024 + x] = 0x3C3C;
    }
    gp1(0x08000010u);                  // 24-bit
    gp1(0x05000000u | (2u << 10) | 0u); // row 2, column 0
    const GpuDisplayInfo i = info();
    // A row is 2048 bytes, and pixel 682 would need bytes 2046-2048, one too many. Pixel -1 would
    // begin three bytes before the row, in the 0x5A pattern. The two extreme x values no longer
    // fit in 32 bits once multiplied by three bytes per pixel.
    const struct {
        int x;
        uint32_t argb;
    } cases[] = {
        {0, 0xFF3C3C3Cu},   {681, 0xFF3C3C3Cu}, // bytes 2043-2045: the last whole pixel
        {682, 0xFF000000u}, {-1, 0xFF000000u},  {-2, 0xFF000000u},
        {-683, 0xFF000000u}, {INT32_MIN / 2, 0xFF000000u}, {INT32_MAX / 2, 0xFF000000u},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(gpu_display_pixel_argb(&i, c.x, 0), c.argb);
    }
}

// There is no SetUp here because the test must set the environment variable before it resets the
// GPU. TearDown removes the variable so that later tests run without it.
class Gp1DisplayEnv : public ::testing::Test {
protected:
    void TearDown() override
    {
        unsetenv("PSX_POLLHACK_VBLANK");
        gpu_test_teardown();
    }
};

TEST_F(Gp1DisplayEnv, PollHackForcesOneVblankPer1000StatusReads)
{
    setenv("PSX_POLLHACK_VBLANK", "1", 1);
    gpu_test_reset();
    i_stat = 0;
    const uint32_t lcf = gpu_read_gpustat() >> 31; // read 1
    // The read above and these 997 make 998, so the two reads in the checks below are the 999th
    // and the 1000th.
    for (int i = 0; i < 997; i++)
        gpu_read_gpustat();
    EXPECT_EQ(i_stat & 1u, 0u);
    EXPECT_EQ(gpu_read_gpustat() >> 31, lcf) << "999th read";
    EXPECT_EQ(gpu_read_gpustat() >> 31, lcf ^ 1u) << "1000th read carries the new flag";
    EXPECT_EQ(i_stat & 1u, 1u);
}

TEST(Gp1DisplayDeath, UnknownGp1CommandStopsTheProgram)
{
    TempCwd cwd; // the halt writes its reports here
    // GoogleTest runs this statement in a child process, so the exit does not end the test run.
    // The reset is inside it because this test has no fixture to do it.
    EXPECT_EXIT(
        {
            gpu_test_reset();
            gpu_write_gp1(0x09000001u);
        },
        ::testing::ExitedWithCode(1), "GPU GP1 unknown command 0x09 \\(word 0x09000001\\)");
}

TEST_F(Gp1Display, SwitchingTheDisplayOffClearsWideMarginsOfEveryBaseInNativeWideMode)
{
    ws_mode = 2;
    ws_clear_reveal = 1;
    gp1(0x05000000u | 0u);
    gp1(0x05000000u | 320u);
    // Reset leaves the display off, and only a change from on to off clears the margins, so it has
    // to be switched on first.
    gp1(0x03000000u); // on
    gp1(0x03000001u); // off: clears
    gp1(0x03000001u); // already off: nothing
    EXPECT_EQ(RecordingBackend::get().matching("wide_clear_margins"),
              (std::vector<std::string>{"wide_clear_margins(0,0,512,0x0000,3)",
                                        "wide_clear_margins(320,0,512,0x0000,3)"}));
    ws_mode = 0;
    ws_clear_reveal = 0;
}
