// sw_wide_test.cpp: the software rasteriser's wide surfaces.
#include "sw_fixture.h"

#include "gpu/sw_wide.h"

// Exercises the surfaces that hold a picture wider than the native one. sw_wide_configure() sets
// width and margin, sw_wide_set_target() picks the surface for a framebuffer base, and drawing or
// clearing then fills it. sw_render_wide_display() converts rows to 32-bit pixels for the checks.
// Configuration has to come first, since a changed width drops the surfaces.
TEST_F(SwRaster, WideSurfaceReceivesThePartOfATriangleLeftOfTheFramebuffer)
{
    sw_wide_configure(428, 54);
    ASSERT_NE(sw_wide_set_target(0), nullptr);
    // Native x lands at x + 54, so row 0 of the triangle, -40 to 9, covers wide columns 14 to 63.
    SW_BACKEND.draw_flat_triangle(-40, 0, 10, 0, -40, 10, 0x001F);
    std::vector<uint32_t> out(428);
    EXPECT_EQ(sw_render_wide_display(out.data(), 428 * 4, 0, 0, 1), 428);
    for (int x = 0; x < 428; x++) {
        SCOPED_TRACE(x);
        EXPECT_EQ(out[x], x >= 14 && x < 64 ? 0xFFFF0000u : 0xFF000000u);
    }
    // native VRAM is clipped at column 0; the right edge runs 5 pixels left per row
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 10 - 5 * y; x++)
            want(x, y) = 0x001F;
    expect_vram();
}

TEST_F(SwRaster, WideSurfacesUseFourSlotsAndKeepContentsUntilTheWidthChanges)
{
    sw_wide_configure(428, 54);
    const int bases[4] = {0, 320, 640, 960};
    for (int b : bases)
        EXPECT_NE(sw_wide_set_target(b), nullptr) << b;
    EXPECT_EQ(sw_wide_set_target(100), nullptr) << "a fifth base gets none";
    sw_wide_clear(0, 0, 1, 0x001F);
    sw_wide_configure(428, 60); // same width: surfaces kept
    uint32_t px = 0;
    int w = -1, h = -1;
    std::vector<uint32_t> all(428 * 512);
    // A buffer one pixel short returns 0 and leaves w and h untouched.
    EXPECT_EQ(sw_wide_dump_full(all.data(), 428 * 512 - 1, &w, &h, 0), 0);
    EXPECT_EQ(w, -1);
    EXPECT_EQ(sw_wide_dump_full(all.data(), 428 * 512, &w, &h, 0), 428 * 512);
    EXPECT_EQ(w, 428);
    EXPECT_EQ(h, 512);
    EXPECT_EQ(all[427], 0xFFFF0000u);
    sw_wide_configure(400, 40);
    EXPECT_EQ(sw_render_wide_display(&px, 4, 0, 0, 1), 0) << "a new width releases all";
}

TEST_F(SwRaster, WideMarginClearsFillOnlyTheChosenSides)
{
    sw_wide_configure(20, 0);
    sw_wide_clear_margins(0, 0, 1, 0x001F, 3);
    uint32_t row[20] = {};
    sw_render_wide_display(row, 80, 0, 0, 1);
    EXPECT_EQ(row[0], 0xFF000000u) << "margin 0 does nothing";
    sw_wide_configure(20, 4);
    // Side value 2 selects the right margin only: with width 20 and margin 4, that is columns 16
    // to 19.
    sw_wide_clear_margins(0, 0, 1, 0x001F, 2);
    sw_render_wide_display(row, 80, 0, 0, 1);
    EXPECT_EQ(row[3], 0xFF000000u);
    EXPECT_EQ(row[15], 0xFF000000u);
    EXPECT_EQ(row[16], 0xFFFF0000u);
    EXPECT_EQ(row[19], 0xFFFF0000u);
}

TEST_F(SwRaster, FullWidthFlatRectangleFillsTheWholeWideSurface)
{
    sw_wide_configure(20, 4);
    sw_wide_set_target(100);
    // 12 is the native width, 20 - 2 * 4, so the rectangle is stretched over both margins.
    SW_BACKEND.draw_flat_rect(100, 0, 12, 1, 0x03E0);
    uint32_t row[20] = {};
    EXPECT_EQ(sw_render_wide_display(row, 80, 100, 0, 1), 20);
    for (int x = 0; x < 20; x++)
        EXPECT_EQ(row[x], 0xFF00FF00u) << x;
}
