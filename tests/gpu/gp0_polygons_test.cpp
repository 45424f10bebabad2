// gp0_polygons_test.cpp: triangles, quads and lines reach the renderer front
// with the size limits, offset, culling and 2D forms applied.
#include "recording_backend.h"

#include "gpu/gpu.h"
#include "gpu/gpu_diag.h"

#include <gtest/gtest.h>

using Calls = std::vector<std::string>;

// Resets the GPU and opens the drawing area before each test, so culling matters only where a test
// narrows the area itself.
class Gp0Polygons : public ::testing::Test {
protected:
    void SetUp() override
    {
        gpu_test_reset();
        gpu_test_open_area();
    }
    void TearDown() override { gpu_test_teardown(); }
    RecordingBackend &rec = RecordingBackend::get();
};

TEST_F(Gp0Polygons, SemiTransparentAxisAlignedFlatQuadBecomesOneOffsetRectangle)
{
    gp0({draw_offset(5, 7)});
    rec.clear();
    // The offset moves (10,10) to (15,17), and the size is the vertex difference, 10 by 10. Red
    // 0xFF shrinks to five bits, 0x001F.
    gp0({0x2A0000FFu, vtx(10, 10), vtx(20, 10), vtx(10, 20), vtx(20, 20)});
    EXPECT_EQ(rec.calls, (Calls{"set_semi_transparency(1,0)", "draw_flat_rect(15,17,10,10,0x001F)"}));
}

TEST_F(Gp0Polygons, OpaqueFlatQuadIsDrawnAsTrianglesAThenBWithPrecisionCallsFirst)
{
    // Same corners as the semi-transparent case, but the opaque opcode keeps the two triangles: A
    // is v0,v1,v2 and B is v2,v1,v3. The zeroed precision calls must come before each draw because
    // they set state for the triangle that follows, whereas the transparency state is sent once
    // for the quad.
    gp0({0x280000FFu, vtx(10, 10), vtx(20, 10), vtx(10, 20), vtx(20, 20)});
    EXPECT_EQ(rec.calls, (Calls{
                             "set_semi_transparency(0,0)",
                             "set_perspective_triangle(0,0,0,0)",
                             "set_precise_triangle(0,0,0,0,0,0,0)",
                             "draw_flat_triangle(10,10,20,10,10,20,0x001F)",
                             "set_perspective_triangle(0,0,0,0)",
                             "set_precise_triangle(0,0,0,0,0,0,0)",
                             "draw_flat_triangle(10,20,20,10,20,20,0x001F)",
                         }));
}

// The size limit applies to each triangle, not to the quad, whose own span is 1150 pixels (-700 to
// 450). Rejecting by the quad's bounds would lose triangle B as well.
TEST_F(Gp0Polygons, QuadDropsOnlyItsOversizeTriangle)
{
    // A = (v0, v1, v2) spans 1100 pixels; B = (v2, v1, v3) spans 450.
    gp0({0x28000000u, vtx(-700, 0), vtx(400, 0), vtx(0, 100), vtx(450, 100)});
    EXPECT_EQ(rec.matching("draw_"), (Calls{"draw_flat_triangle(0,100,400,0,450,100,0x0000)"}));
}

TEST_F(Gp0Polygons, FullScreenBackdropQuadBecomesOneRectangleWithoutCulling)
{
    gp0({area_top_left(0, 0), area_bottom_right(10, 10), draw_offset(2, 3)});
    rec.clear();
    // Opaque like the 10 by 10 quad that stays two triangles, but at 320 by 240 it becomes a
    // rectangle. It keeps its full size even though the area ends at (10,10); the offset is still
    // added.
    gp0({0x2800FF00u, vtx(0, 0), vtx(320, 0), vtx(0, 240), vtx(320, 240)});
    EXPECT_EQ(rec.calls, (Calls{"set_semi_transparency(0,0)", "draw_flat_rect(2,3,320,240,0x03E0)"}));
}

TEST_F(Gp0Polygons, TriangleOutsideTheDrawAreaIsCulled)
{
    gp0({area_top_left(100, 100), area_bottom_right(200, 200)});
    rec.clear();
    // This triangle ends at 50, left of and above the area, and the next one starts at x 250,
    // right of it. The third reaches past (100,100), so it is drawn with its vertices unclipped.
    gp0({0x20000000u, vtx(0, 0), vtx(50, 0), vtx(0, 50)});
    gp0({0x20000000u, vtx(250, 150), vtx(300, 150), vtx(250, 190)});
    gp0({0x20000000u, vtx(90, 90), vtx(150, 90), vtx(90, 150)}); // overlaps: drawn
    EXPECT_EQ(rec.matching("draw_"), (Calls{"draw_flat_triangle(90,90,150,90,90,150,0x0000)"}));
}

TEST_F(Gp0Polygons, TexturedTriangleStoresItsPageInGpustatAndPassesClutAndPage)
{
    // t0 CLUT field: x 3 (x16 = 48), y 100; t1 page field 0x1A5: x 5, y 0, blend 1, depth 3.
    const uint32_t t0 = (uint32_t)((100 << 6) | 3) << 16 | (2 << 8) | 1;
    // The high half of the second texture word carries the page; the first one carries the CLUT. A
    // textured polygon thus replaces the page state that rectangles otherwise take from the draw
    // mode command.
    const uint32_t t1 = 0x1A5u << 16 | (4 << 8) | 3;
    // Bit 0 of opcode 0x25 selects raw texture, which appears as the final 1 of the modulation
    // call.
    gp0({0x25808080u, vtx(0, 0), t0, vtx(10, 0), t1, vtx(0, 10), (6 << 8) | 5});
    EXPECT_EQ(gpu_read_gpustat() & 0x1FFu, 0x1A5u);
    EXPECT_EQ(rec.draws(), (Calls{"set_color_modulation(128,128,128,1)",
                                  "set_semi_transparency(0,1)",
                                  "draw_textured_triangle(0,0,1,2,10,0,3,4,0,10,5,6,48,100,0x1A5)"}));
}

TEST_F(Gp0Polygons, TexturedQuadDroppedForSizeStillSetsTheTexturePage)
{
    const uint32_t t1 = 0x0Fu << 16;
    // Both triangles span 2000 pixels, so neither is drawn. The page must be stored regardless of
    // the size test, since later rectangles read it from the state.
    gp0({0x2C000000u, vtx(-1000, 0), 0, vtx(1000, 0), t1, vtx(-1000, 10), 0, vtx(1000, 10), 0});
    EXPECT_TRUE(rec.matching("draw_").empty());
    EXPECT_EQ(gpu_read_gpustat() & 0xFu, 0xFu);
}

TEST_F(Gp0Polygons, TexturedQuadSpritesBecomeRectangles)
{
    // The height is 16 pixels for 16 texels in each case, so the x and u pairs decide the form. 32
    // pixels for 32 texels gives a plain rectangle, and 64 pixels for 32 texels gives the scaled
    // one. With x0 greater than x1 the rectangle still starts at its left edge, 10, and u runs
    // from 32 down to 0.
    struct Case {
        const char *what;
        int x0, x1, u0, u1;
        const char *draw;
    } cases[] = {
        {"texels match pixels", 10, 42, 0, 32, "draw_textured_rect(10,20,32,16,0,0,0,0,0x0)"},
        {"stretched", 10, 74, 0, 32, "draw_textured_rect_scaled(10,20,64,16,0,0,32,16,0,0,0x0)"},
        {"mirrored left-right", 42, 10, 0, 32,
         "draw_textured_rect_scaled(10,20,32,16,32,0,0,16,0,0,0x0)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one recorder, so the previous case's draw must go before this one is
        // compared.
        rec.clear();
        gp0({0x2C808080u, vtx(c.x0, 20), (uint32_t)c.u0, vtx(c.x1, 20), (uint32_t)c.u1,
             vtx(c.x0, 36), (uint32_t)(c.u0 | 16 << 8), vtx(c.x1, 36),
             (uint32_t)(c.u1 | 16 << 8)});
        EXPECT_EQ(rec.matching("draw_"), (Calls{c.draw}));
    }
}

TEST_F(Gp0Polygons, ShadedPolygonsPassTheirColours)
{
    // The first colour sits in the command word, and each later vertex is preceded by its own.
    // Gouraud draws get 15-bit colours: 0x00FF00 becomes 0x03E0 and 0xFF0000 becomes 0x7C00.
    gp0({0x300000FFu, vtx(0, 0), 0x00FF00u, vtx(10, 0), 0xFF0000u, vtx(0, 10)});
    EXPECT_EQ(rec.matching("draw_"),
              (Calls{"draw_gouraud_triangle(0,0,0x001F,10,0,0x03E0,0,10,0x7C00)"}));
    rec.clear();
    // Shaded textured quad, raw: 24-bit colours travel with each triangle.
    gp0({0x3D000001u, vtx(0, 0), 0, 0x000002u, vtx(10, 0), 0, 0x000003u, vtx(0, 10), 0,
         0x000004u, vtx(10, 10), 0});
    EXPECT_EQ(rec.matching("draw_"),
              (Calls{"draw_shaded_textured_triangle(0,0,0,0,0x000001,10,0,0,0,0x000002,0,10,0,0,"
                     "0x000003,0,0,0x0,1)",
                     "draw_shaded_textured_triangle(0,10,0,0,0x000003,10,0,0,0,0x000002,10,10,0,0,"
                     "0x000004,0,0,0x0,1)"}));
    // Vertex colours are arguments of the draw calls here, so no single modulation colour is sent.
    EXPECT_TRUE(rec.matching("set_color_modulation").empty());
}

// The limit is tested on the difference between the endpoints. The offset is added to what is
// drawn, giving -510 to 513 for the 1023-wide line.
TEST_F(Gp0Polygons, LinesAreLimitedTo1023By511)
{
    gp0({draw_offset(1, 1)});
    rec.clear();
    gp0({0x40000000u, vtx(-512, 0), vtx(512, 0)});  // dx 1024: dropped
    gp0({0x40000000u, vtx(-511, 0), vtx(512, 0)});  // dx 1023: drawn
    gp0({0x40000000u, vtx(0, -256), vtx(0, 256)});  // dy 512: dropped
    gp0({0x52000000u, vtx(0, 0), 0x0000FFu, vtx(5, 5)});
    EXPECT_EQ(rec.matching("draw_"), (Calls{"draw_line(-510,1,513,1,0x0000)",
                                            "draw_shaded_line(1,1,0x0000,6,6,0x001F)"}));
}

TEST_F(Gp0Polygons, WithoutCorrectionEveryTriangleClearsPrecisionAndWeights)
{
    // Correction must be on for the missing source or missing depth to be the reason counted; when
    // it is off, the triangle counts as disabled, as the end of this test shows.
    gpu_texture_correction_set(1);
    // Nothing announced a source since the reset: no source, no weights.
    gp0({0x24808080u, vtx(0, 0), 0, vtx(10, 0), 0, vtx(0, 10), 0});
    uint64_t calls = 0, applied = 0, disabled = 0, no_source = 0, no_depth = 0;
    gpu_texture_correction_stats(&calls, &applied, &disabled, &no_source, &no_depth);
    EXPECT_EQ(calls, 1u);
    EXPECT_EQ(no_source, 1u);
    EXPECT_EQ(applied, 0u);
    // The prefix matches both the perspective and the precise calls. For this textured triangle
    // the weights are cleared on both sides of the precision call, unlike the flat triangles,
    // which clear them once.
    EXPECT_EQ(rec.matching("set_p"), (Calls{"set_perspective_triangle(0,0,0,0)",
                                            "set_precise_triangle(0,0,0,0,0,0,0)",
                                            "set_perspective_triangle(0,0,0,0)"}));
    // With a known source but no recorded depth the triangle counts as no depth.
    gpu_set_gp0_source(0x80010000u);
    // The source is announced before the command word. The parameters follow in a separate call
    // and still complete the same packet.
    gp0({0x24808080u});
    gp0({vtx(0, 0), 0, vtx(10, 0), 0, vtx(0, 10), 0});
    gpu_texture_correction_stats(&calls, &applied, &disabled, &no_source, &no_depth);
    EXPECT_EQ(no_depth, 1u);
    gpu_texture_correction_set(0);
    gp0({0x24808080u, vtx(0, 0), 0, vtx(10, 0), 0, vtx(0, 10), 0});
    gpu_texture_correction_stats(&calls, &applied, &disabled, &no_source, &no_depth);
    // The counters accumulate over the test, so 1 also shows that the two earlier triangles were
    // not counted as disabled.
    EXPECT_EQ(disabled, 1u);
}

TEST_F(Gp0Polygons, ShadedQuadCaptureRecordsDrawnQuadsWhileArmed)
{
    // Drawn before arming, so it must not be recorded, yet its two triangles still count towards
    // the four expected at the end.
    gp0({0x38000000u, vtx(0, 0), 0x000001u, vtx(10, 0), 0x000002u, vtx(0, 10), 0x000003u,
         vtx(10, 10)});
    gpu_arm_shaded_quad_capture();
    gp0({draw_offset(1, 2)});
    gp0({0x38000000u, vtx(0, 0), 0x000001u, vtx(10, 0), 0x000002u, vtx(0, 10), 0x000003u,
         vtx(10, 10)});
    int count = 0;
    const GpuShadedQuadRecord *r = gpu_get_shaded_quad_capture(&count);
    // Stops the test on a wrong count, so r[0] below is read only when a record exists.
    ASSERT_EQ(count, 1);
    // Recorded positions include the offset: the last vertex (10,10) becomes (11,12). Colours stay
    // in their 24-bit form, so the fourth one reads 3.
    EXPECT_EQ(r[0].x[3], 11);
    EXPECT_EQ(r[0].y[3], 12);
    EXPECT_EQ(r[0].color[3], 3u);
    EXPECT_EQ(rec.matching("draw_gouraud_triangle").size(), 4u);
}
