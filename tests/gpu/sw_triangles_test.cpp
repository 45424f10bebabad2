// sw_triangles_test.cpp: triangles of the software rasteriser, fed as GP0
// packets through the GPU core; VRAM checked against pictures built from
// the edge-walk and fill-rule arithmetic.
#include "sw_fixture.h"

TEST_F(SwRaster, RightAngledTriangleFillsItsRowsWithLeftAndTopEdgesInclusive)
{
    const uint16_t red = rgb15(31, 0, 0);
    gp0({0x200000F8u, vtx(0, 0), vtx(4, 0), vtx(0, 4)});
    // row y covers x 0 .. 3 - y; row 4 (the bottom vertex row) is not drawn
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4 - y; x++)
            want(x, y) = red;
    expect_vram();
}

TEST_F(SwRaster, TriangleWithTwoVerticesOnTheBottomRowNeverDrawsThatRow)
{
    const uint16_t c = rgb15(0, 31, 0);
    gp0({0x2000F800u, vtx(2, 0), vtx(0, 2), vtx(4, 2)});
    // long edge (2,0)-(4,2) rounds up, short edge (2,0)-(0,2): row 0 is empty
    // (x 2 .. 1), row 1 covers x 1 .. 2
    want(1, 1) = c;
    want(2, 1) = c;
    expect_vram();
}

TEST_F(SwRaster, AdjacentTrianglesOfAQuadDrawEachSharedEdgePixelOnce)
{
    // additive blending would show a pixel drawn twice as 2
    gp0({texpage(0, 0, 0, 1)});
    gp0({0x2A000008u, vtx(3, 2), vtx(13, 4), vtx(1, 9), vtx(12, 11)});
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++) {
            SCOPED_TRACE(testing::Message() << "x=" << x << " y=" << y);
            EXPECT_LE(vram[y * VRAM_WIDTH + x], 1);
        }
    EXPECT_EQ(vram[6 * VRAM_WIDTH + 7], 1) << "the middle is covered";
}

TEST_F(SwRaster, FlatTriangleWithAllVerticesOnOneRowDrawsNothing)
{
    gp0({0x20FFFFFFu, vtx(0, 5), vtx(10, 5), vtx(20, 5)});
    expect_vram();
}

TEST_F(SwRaster, GouraudTriangleOfOneColourWritesThatColourEverywhere)
{
    const uint32_t c = cmd_rgb(5, 17, 30);
    gp0({0x30000000u | c, vtx(0, 0), c, vtx(8, 0), c, vtx(0, 8)});
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8 - y; x++)
            want(x, y) = rgb15(5, 17, 30);
    expect_vram();
}

TEST_F(SwRaster, GouraudChannelsAreTruncatedAlongEdgesAndSpans)
{
    // red 0 at the left, 31 at x = 4 on the top row: span red = trunc(31 x / 4)
    gp0({0x30000000u, vtx(0, 0), cmd_rgb(31, 0, 0), vtx(4, 0), 0u, vtx(0, 4)});
    const int top_row[4] = {0, 7, 15, 23};
    for (int x = 0; x < 4; x++)
        EXPECT_EQ(vram[x], top_row[x]) << "x=" << x;
    // row 2: long edge red 0; short edge (4,0)-(0,4) half way: 31 + trunc(-31 / 2) = 16;
    // over a span of 2 pixels: 0, trunc(16 / 2) = 8 (the plane through the
    // vertices gives 31 / 4 = 7.75 there)
    EXPECT_EQ(vram[2 * VRAM_WIDTH + 0], 0);
    EXPECT_EQ(vram[2 * VRAM_WIDTH + 1], 8);
}

// One triangle for the textured kinds: (0,0), (8,1), (2,4). On row 1 the
// left edge (0,0)-(2,4) sits at x 0.5, drawn from pixel 1, and the right edge
// ends at vertex (8,1): the span runs from x 1 to 8 with fraction
// t = (x - 1) / 7, and the left pixel takes the edge's value at x 0.5.
TEST_F(SwRaster, TexturedTriangleTakesTexelsFromTheEdgesValuesAcrossTheSpan)
{
    // raw 15-bit texels: texel (u, 0) = u + 1 in red
    for (int u = 0; u < 17; u++)
        both(64 + u, 0, (uint16_t)(u + 1));
    const uint32_t page = 1u | 2u << 7;
    // u 0, 16, 0 at the three vertices, v 0 everywhere
    gp0({0x25000000u, vtx(0, 0), uv_clut(0, 0, 0, 0), vtx(8, 1), uv_clut(16, 0, 0, 0) | page << 16,
         vtx(2, 4), uv_clut(0, 0, 0, 0)});
    // row 1: u = trunc(16 t): 0, 2, 4, 6, 9, 11, 13; the plane through the
    // vertices (floor) gives 1, 3, 5, 7, 9, 11, 13
    const int row1[7] = {0, 2, 4, 6, 9, 11, 13};
    for (int i = 0; i < 7; i++)
        EXPECT_EQ(vram[VRAM_WIDTH + 1 + i], row1[i] + 1) << "x=" << 1 + i;
    // row 3: left pixel 2 at the edge's u 0; x 3 at trunc(2.67) = 2
    EXPECT_EQ(vram[3 * VRAM_WIDTH + 2], 1);
    EXPECT_EQ(vram[3 * VRAM_WIDTH + 3], 3);
}

// Shaded textured colours: 5-bit channels (c >> 3), in floats along the edges
// and truncated only on the span; texel red 16 shows the channel itself.
TEST_F(SwRaster, ShadedTexturedChannelsAreFiveBitAndTruncatedOnlyOnTheSpan)
{
    for (int u = 0; u < 4; u++)
        both(64 + u, 0, rgb15(16, 20, 0));
    const uint32_t page = 1u | 2u << 7;
    // red 5, 31, 20; green 0x87 on every vertex, neutral once cut to 5 bits
    const uint32_t green = 0x87u << 8;
    gp0({0x34000000u | cmd_rgb(5, 0, 0) | green, vtx(0, 0), uv_clut(0, 0, 0, 0),
         cmd_rgb(31, 0, 0) | green, vtx(8, 1), uv_clut(3, 0, 0, 0) | page << 16,
         cmd_rgb(20, 0, 0) | green, vtx(2, 4), uv_clut(0, 0, 0, 0)});
    // row 1: the left edge's red at y 1 is 5 + 15 x 0.25 = 8.75 and the
    // right vertex's 31: red = trunc(8.75 + 22.25 t). Truncating the edge
    // first would give 8 + trunc(23 t), the plane through the vertices its floor.
    const int row1[7] = {8, 11, 15, 18, 21, 24, 27};
    for (int i = 0; i < 7; i++) {
        SCOPED_TRACE(testing::Message() << "x=" << 1 + i);
        EXPECT_EQ(vram[VRAM_WIDTH + 1 + i] & 31, row1[i]);
        EXPECT_EQ((vram[VRAM_WIDTH + 1 + i] >> 5) & 31, 20) << "(20 x 0x87) >> 7 would be 21";
    }
    EXPECT_EQ(vram[3 * VRAM_WIDTH + 3] & 31, 19);
}

TEST_F(SwRaster, TexturedTriangleSamplesAffineTexelsAndSkipsTransparentOnes)
{
    // 15-bit texture page at x 64: texel (u, v) = u + 1 in red, except column 3 = 0
    for (int v = 0; v < 4; v++)
        for (int u = 0; u < 4; u++)
            both(64 + u, v, (uint16_t)(u == 3 ? 0 : u + 1));
    both(202, 0, 0x7C00); // target pixel under the transparent texel
    const uint32_t page = 1u | 2u << 7;
    // raw textured triangle at x 199.. mapping u = x - 199 on the top row
    gp0({0x25000000u, vtx(199, 0), uv_clut(0, 0, 0, 0), vtx(203, 0),
         uv_clut(4, 0, 0, 0) | page << 16, vtx(199, 4), uv_clut(0, 4, 0, 0)});
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4 - y; x++) {
            if (x == 3)
                continue; // texel 0x0000 leaves the target alone
            want(199 + x, y) = (uint16_t)(x + 1);
        }
    expect_vram();
}

TEST_F(SwRaster, PerspectiveWeightsOfOneGiveTheAffineTexels)
{
    for (int v = 0; v < 16; v++)
        for (int u = 0; u < 16; u++)
            vram[v * VRAM_WIDTH + 64 + u] = (uint16_t)(1 + u + 32 * v);
    const uint16_t page = 1 | 2 << 7;
    SW_BACKEND.set_color_modulation(128, 128, 128, 1);
    SW_BACKEND.draw_textured_triangle(300, 10, 0, 0, 315, 12, 15, 2, 302, 25, 3, 15, 0, 0, page);
    std::vector<uint16_t> affine(vram, vram + VRAM_PIXELS);
    for (int y = 10; y < 30; y++)
        std::memset(vram + y * VRAM_WIDTH + 290, 0, 40 * 2);
    SW_BACKEND.set_perspective_triangle(1, 1.0f, 1.0f, 1.0f);
    SW_BACKEND.draw_textured_triangle(300, 10, 0, 0, 315, 12, 15, 2, 302, 25, 3, 15, 0, 0, page);
    EXPECT_EQ(std::memcmp(affine.data(), vram, VRAM_BYTES), 0);
    EXPECT_EQ(sw_perspective_triangle_count(), 1u);
}

TEST_F(SwRaster, PerspectiveWeightWithAZeroDoesNotCount)
{
    SW_BACKEND.set_perspective_triangle(1, 1.0f, 0.0f, 1.0f);
    EXPECT_EQ(sw_perspective_triangle_count(), 0u);
}

TEST_F(SwRaster, CollinearTexturedTriangleDrawsNothingAndConsumesThePreciseData)
{
    sw_renderer_set_scale(2);
    for (int u = 0; u < 8; u++)
        vram[64 + u] = 0x7FFF;
    const uint16_t page = 1 | 2 << 7;
    SW_BACKEND.set_precise_triangle(1, 0, 0, 0, 0, 0, 0); // would collapse the next one
    SW_BACKEND.draw_textured_triangle(0, 0, 0, 0, 4, 4, 4, 4, 8, 8, 7, 7, 0, 0, page);
    std::vector<uint32_t> out(4 * 4);
    // the following triangle is drawn at scale from its integer vertices
    SW_BACKEND.draw_flat_triangle(0, 0, 2, 0, 0, 2, 0x001F);
    sw_render_display_hires(out.data(), 4 * 4, 0, 0, 1, 1);
    EXPECT_EQ(out[0], 0xFFFF0000u);
    EXPECT_EQ(vram[4 * VRAM_WIDTH + 4], 0) << "nothing of the collinear triangle";
}

TEST_F(SwRaster, PreciseVerticesAreRoundedAtScaleHalvesAwayFromZero)
{
    sw_renderer_set_scale(2);
    // x 10.5 at scale 2 is 21; the triangle spans high-resolution columns 0 .. 20
    SW_BACKEND.set_precise_triangle(1, 0, 0, 0xA8000, 0, 0, 0x40000);
    SW_BACKEND.draw_flat_triangle(0, 0, 10, 0, 0, 4, 0x001F);
    std::vector<uint32_t> out(32 * 2);
    sw_render_display_hires(out.data(), 32 * 4, 0, 0, 16, 1);
    EXPECT_EQ(out[20], 0xFFFF0000u);
    EXPECT_EQ(out[21], 0xFF000000u);
}

TEST_F(SwRaster, ShadedTexturedTriangleModulatesByTheInterpolatedColour)
{
    for (int u = 0; u < 8; u++)
        for (int v = 0; v < 8; v++)
            vram[v * VRAM_WIDTH + 64 + u] = rgb15(20, 10, 30);
    const uint16_t page = 1 | 2 << 7;
    // colour 0x40 on every vertex: half brightness, (c x 8) >> 4
    SW_BACKEND.draw_shaded_textured_triangle(100, 0, 0, 0, 0x404040, 108, 0, 7, 0, 0x404040, 100,
                                             8, 0, 7, 0x404040, 0, 0, page, 0);
    EXPECT_EQ(vram[101], rgb15(10, 5, 15));
    // and raw ignores the colour
    SW_BACKEND.draw_shaded_textured_triangle(200, 0, 0, 0, 0x404040, 208, 0, 7, 0, 0x404040, 200,
                                             8, 0, 7, 0x404040, 0, 0, page, 1);
    EXPECT_EQ(vram[201], rgb15(20, 10, 30));
}
