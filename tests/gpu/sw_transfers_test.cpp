// sw_transfers_test.cpp: fills, copies, uploads, downloads, lines and the
// display conversion of the software rasteriser, native and at scale.
#include "sw_fixture.h"

// Checks VRAM operations against a second picture of the expected pixels. A test seeds pixels with
// both(), runs an operation through a GP0 packet, a direct call or the backend table, enters the
// expected changes with want() and compares the two in expect_vram(). Display tests read converted
// 32-bit pixels instead. row_dirty() takes bit y & 63 of mask word y >> 6, so row 7 is bit 7 of
// word 0.
static bool row_dirty(int y)
{
    return (gpu_vram_dirty_mask()[y >> 6] >> (y & 63)) & 1u;
}

TEST_F(SwRaster, FillWrapsAtTheRightEdgeAndIgnoresDrawAreaAndMaskBits)
{
    gp0({area_top_left(100, 100), area_bottom_right(200, 200), 0xE6000003u});
    // This pixel has its mask bit set and lies outside the draw area, yet the fill must overwrite
    // it.
    both(5, 0, 0x8000);
    // 1020 + 16 passes column 1023, so 4 pixels land at 1020 to 1023 and 12 at 0 to 11.
    sw_fill_rect(1020, 0, 16, 1, 0x1234);
    for (int x = 1020; x < 1024; x++)
        want(x, 0) = 0x1234;
    for (int x = 0; x < 12; x++)
        want(x, 0) = 0x1234;
    expect_vram();
}

TEST_F(SwRaster, CopyOverlappingWithinARowWritesThePixelsAsTheyWereBefore)
{
    for (int x = 0; x < 10; x++)
        both(10 + x, 5, (uint16_t)(x + 1));
    // Columns 12 to 19 are both source and target. Copying pixel by pixel in place would repeat 1,
    // 2 along the row.
    gp0({0x80000000u, vtx(10, 5), vtx(12, 5), 0x0001000Au});
    for (int x = 0; x < 10; x++)
        want(12 + x, 5) = (uint16_t)(x + 1);
    expect_vram();
}

TEST_F(SwRaster, DownwardOverlappingCopyReadsRowsItHasAlreadyWritten)
{
    for (int x = 0; x < 4; x++) {
        both(x, 0, 0x1111);
        both(x, 1, 0x2222);
        both(x, 2, 0x3333);
    }
    // Row 0 goes to row 1 first, so row 2 then receives 0x1111 instead of the 0x2222 that row 1
    // held.
    sw_copy_rect(0, 0, 0, 1, 4, 3);
    for (int x = 0; x < 4; x++)
        for (int y = 1; y <= 3; y++)
            want(x, y) = 0x1111;
    expect_vram();
}

TEST_F(SwRaster, CopyKeepsProtectedPixelsAndSetsTheMaskBit)
{
    both(0, 0, 0x0001);
    both(1, 0, 0x0002);
    both(101, 0, 0x8000);
    gp0({0xE6000003u});
    sw_copy_rect(0, 0, 100, 0, 2, 1);
    want(100, 0) = 0x8001;
    expect_vram();
}

TEST_F(SwRaster, UploadThatCrossesTheCornerWrapsAndReportsEveryRow)
{
    std::vector<uint16_t> src(48 * 20);
    for (size_t i = 0; i < src.size(); i++)
        src[i] = (uint16_t)(i + 1);
    gpu_vram_dirty_set_tracking(1);
    gpu_vram_dirty_clear();
    // Columns split 24 and 24 at the right edge; rows split into 500 to 511 and 0 to 7.
    sw_vram_transfer_in(1000, 500, 48, 20, src.data());
    for (int i = 0; i < 20; i++)
        for (int j = 0; j < 48; j++)
            want((1000 + j) & 1023, (500 + i) & 511) = src[(size_t)i * 48 + j];
    expect_vram();
    EXPECT_EQ(gpu_vram_dirty_row_count(), 20);
    EXPECT_TRUE(row_dirty(7));
    EXPECT_FALSE(row_dirty(8));
    std::vector<uint16_t> back(48 * 20);
    sw_vram_transfer_out(1000, 500, 48, 20, back.data());
    EXPECT_EQ(back, src);
}

TEST_F(SwRaster, DisplayConversionWidensChannelsAndIgnoresTheMaskBit)
{
    vram[0] = 0x001F;
    vram[1] = 0x7FFF;
    vram[2] = 0x8000;
    // Five bits widen as c << 3 | c >> 2: 1 gives 0x08, 2 gives 0x10, 16 gives 0x84.
    vram[3] = rgb15(1, 2, 16);
    uint32_t out[2][4] = {};
    EXPECT_EQ(sw_render_display(&out[0][0], 16, 0, 0, 4, 1), 4);
    EXPECT_EQ(out[0][0], 0xFFFF0000u);
    EXPECT_EQ(out[0][1], 0xFFFFFFFFu);
    EXPECT_EQ(out[0][2], 0xFF000000u);
    EXPECT_EQ(out[0][3], 0xFF081084u);
    uint32_t hires[2][4] = {};
    EXPECT_EQ(sw_render_display_hires(&hires[0][0], 16, 0, 0, 4, 1), 4) << "scale 1";
    // The unused second row is compared too, so a stray write there fails.
    EXPECT_EQ(std::memcmp(out, hires, sizeof out), 0);
}

TEST_F(SwRaster, HighResolutionBufferFollowsFillsWritesAndWholeUploads)
{
    sw_renderer_set_scale(7);
    EXPECT_EQ(sw_renderer_scale(), 4);
    sw_renderer_set_scale(2);
    sw_fill_rect(1, 0, 1, 1, 0x001F);
    sw_vram_write(2, 0, 0x03E0);
    uint32_t out[2][8] = {};
    // Four native pixels become 8 columns by 2 rows, hence 16.
    EXPECT_EQ(sw_render_display_hires(&out[0][0], 32, 0, 0, 4, 1), 16);
    const uint32_t row[8] = {0xFF000000u, 0xFF000000u, 0xFFFF0000u, 0xFFFF0000u,
                             0xFF00FF00u, 0xFF00FF00u, 0xFF000000u, 0xFF000000u};
    for (int k = 0; k < 2; k++)
        for (int j = 0; j < 8; j++)
            EXPECT_EQ(out[k][j], row[j]) << k << "," << j;
    std::vector<uint16_t> whole(VRAM_PIXELS, 0x7C00);
    sw_vram_transfer_in(0, 0, 1024, 512, whole.data());
    sw_render_display_hires(&out[0][0], 32, 1023, 511, 4, 1);
    EXPECT_EQ(out[1][1], 0xFF0000FFu) << "rebuilt from the whole upload";
    sw_renderer_set_scale(0);
    EXPECT_EQ(sw_renderer_scale(), 1);
}

TEST_F(SwRaster, LinesPlotTheStepPatternAndShadedLinesReachTheEndColour)
{
    SW_BACKEND.draw_line(0, 0, 3, 1, 0x7FFF);
    want(0, 0) = want(1, 0) = want(2, 1) = want(3, 1) = 0x7FFF;
    SW_BACKEND.draw_line(9, 9, 9, 9, 0x0001);
    want(9, 9) = 0x0001;
    // 31 steps from red 0 to 31 add one per pixel, both ends included.
    SW_BACKEND.draw_shaded_line(0, 20, 0, 31, 20, 31);
    for (int k = 0; k <= 31; k++)
        want(k, 20) = (uint16_t)k;
    expect_vram();
}

TEST_F(SwRaster, LinesStayInsideTheDrawArea)
{
    gp0({area_top_left(2, 0), area_bottom_right(4, 511)});
    SW_BACKEND.draw_line(0, 3, 8, 3, 0x0010);
    for (int x = 2; x <= 4; x++)
        want(x, 3) = 0x0010;
    expect_vram();
}
