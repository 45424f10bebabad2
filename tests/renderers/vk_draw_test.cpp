// Vulkan primitive batches: vertices as written into the mapped buffers,
// batch keys and flush reasons, texture coherence, and what reaches VRAM.
#include "renderers/vk_draw.h"
#include "vk_fixture.h"

#include <vector>

using vk_test::RenderPassCounter;
using vk_test::VkFixture;
using vk_test::vk;

namespace {

// Texture page words: page x in 64-pixel steps, colour depth 0/1/2.
uint16_t tpage(int page_x64, int depth)
{
    return (uint16_t)(page_x64 | depth << 7);
}

struct Xy {
    float x, y;
};

// Position of geometry vertex i of the pending batch.
Xy geo_vertex(uint32_t i)
{
    const float *f = (const float *)s_vmap + (size_t)(s_vbase + i) * (VK_GEO_VERTEX_BYTES / 4);
    return {f[0], f[1]};
}

// Field k of textured vertex i of the pending batch.
float tex_field(uint32_t i, int k)
{
    return ((const float *)s_tmap)[(size_t)(s_tbase + i) * (VK_TEX_VERTEX_BYTES / 4) + k];
}

class VkDraw : public VkFixture {};

// A line is one rectangle per run of its steps: rows on a shallow line,
// columns on a steep one, both end points included.
TEST_P(VkDraw, LinesBecomeOneRectanglePerRunOfTheirSteps)
{
    ASSERT_TRUE(start(64, 64));
    struct Run {
        int x, y, w, h;
    };
    struct Case {
        int x0, y0, x1, y1;
        std::vector<Run> runs;
    } cases[] = {
        {0, 0, 10, 0, {{0, 0, 11, 1}}},
        {10, 0, 0, 3, {{9, 0, 2, 1}, {6, 1, 3, 1}, {2, 2, 4, 1}, {0, 3, 2, 1}}},
        {2, 1, 5, 9, {{2, 1, 1, 2}, {3, 3, 1, 2}, {4, 5, 1, 3}, {5, 8, 1, 2}}},
        {5, 5, 5, 5, {{5, 5, 1, 1}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.x0 << "," << c.y0 << " to " << c.x1 << "," << c.y1);
        vk().draw_line(c.x0, c.y0, c.x1, c.y1, 0x1F);
        ASSERT_EQ(s_vcount, 6u * c.runs.size());
        for (size_t r = 0; r < c.runs.size(); r++) {
            const Run &run = c.runs[r];
            const Xy top_left = geo_vertex((uint32_t)(6 * r)), bottom_right = geo_vertex((uint32_t)(6 * r + 2));
            EXPECT_FLOAT_EQ(top_left.x, (float)run.x) << "run " << r;
            EXPECT_FLOAT_EQ(top_left.y, (float)run.y) << "run " << r;
            EXPECT_FLOAT_EQ(bottom_right.x, (float)(run.x + run.w)) << "run " << r;
            EXPECT_FLOAT_EQ(bottom_right.y, (float)(run.y + run.h)) << "run " << r;
        }
        flush_geometry();
    }
}

TEST_P(VkDraw, ADiagonalLineCoversOnePixelPerColumnAndAPointItsPixel)
{
    ASSERT_TRUE(start(64, 64));
    vk().draw_line(10, 10, 40, 25, 0x03E0);
    vk().draw_line(60, 60, 60, 60, 0x7C00);
    for (int x = 10; x <= 40; x++) {
        int drawn = 0;
        for (int y = 5; y < 30; y++)
            drawn += vk().vram_read(x, y) == 0x03E0;
        EXPECT_EQ(drawn, 1) << "column " << x;
    }
    EXPECT_EQ(vk().vram_read(40, 25), 0x03E0) << "the end point is drawn";
    EXPECT_EQ(vk().vram_read(60, 60), 0x7C00);
    EXPECT_EQ(vk().vram_read(61, 60) | vk().vram_read(60, 61) | vk().vram_read(59, 60), 0);
}

TEST_P(VkDraw, TexturedTrianglesGetLimitsAndShiftFromTheirGradients)
{
    ASSERT_TRUE(start(64, 64));
    struct Case {
        const char *what;
        int x[3], y[3], u[3];
        int u_after[3];
        int u_min, u_max;
    } cases[] = {
        {"u grows with x", {0, 16, 0}, {0, 0, 16}, {0, 16, 0}, {0, 16, 0}, 0, 15},
        {"mirrored", {0, 16, 0}, {0, 0, 16}, {16, 0, 16}, {17, 1, 17}, 1, 16},
        {"mirrored, clockwise", {0, 0, 16}, {0, 16, 0}, {16, 16, 0}, {17, 17, 1}, 1, 16},
        {"across a 256 block", {0, 16, 0}, {0, 0, 16}, {250, 260, 250}, {250, 260, 250}, 0, 255},
        {"no area", {0, 8, 16}, {0, 8, 16}, {3, 9, 12}, {3, 9, 12}, 3, 12},
        {"u along both axes", {0, 16, 0}, {0, 0, 16}, {0, 16, 16}, {0, 16, 16}, 0, 16},
    };
    for (const Case &c : cases) {
        vk().draw_textured_triangle(c.x[0], c.y[0], c.u[0], 5, c.x[1], c.y[1], c.u[1], 5, c.x[2], c.y[2], c.u[2], 5,
                                    0, 480, tpage(10, 2));
        ASSERT_EQ(s_tcount, 3u) << c.what;
        for (int i = 0; i < 3; i++)
            EXPECT_EQ(tex_field((uint32_t)i, 2), (float)c.u_after[i]) << c.what << " vertex " << i;
        EXPECT_EQ(tex_field(0, 14), (float)c.u_min) << c.what;
        EXPECT_EQ(tex_field(0, 16), (float)c.u_max) << c.what;
        EXPECT_EQ(tex_field(0, 8), 640.0f) << c.what;
        EXPECT_EQ(tex_field(0, 12), 2.0f) << c.what;
        flush_tex_batch();
    }
}

TEST_P(VkDraw, OnlyOpaqueTexturedTrianglesWithEqualKeysShareABatch)
{
    ASSERT_TRUE(start(64, 64));
    struct Case {
        const char *what;
        int semi_a, semi_b;        // -1 opaque, else blend mode
        uint32_t window_a, window_b;
        uint32_t pending_after_b;  // vertices in the batch after the second
    } cases[] = {
        {"opaque, equal keys", -1, -1, 0, 0, 6},
        {"two semi-transparent", 1, 1, 0, 0, 3},
        {"opaque then semi-transparent", -1, 0, 0, 0, 3},
        {"opaque, other texture window", -1, -1, 0, 3, 3},
    };
    for (const Case &c : cases) {
        const int semis[2] = {c.semi_a, c.semi_b};
        const uint32_t windows[2] = {c.window_a, c.window_b};
        const uint32_t tex_flushes = s_perf_cur.tex;
        for (int k = 0; k < 2; k++) {
            vk().set_semi_transparency(semis[k] >= 0, semis[k] >= 0 ? semis[k] : 0);
            vk().set_texture_window(windows[k]);
            vk().draw_textured_triangle(k * 20, 0, 0, 0, k * 20 + 16, 0, 16, 0, k * 20, 16, 0, 16, 0, 480,
                                        tpage(10, 2));
        }
        EXPECT_EQ(s_tcount, c.pending_after_b) << c.what;
        EXPECT_EQ(s_perf_cur.tex - tex_flushes, c.pending_after_b == 6 ? 0u : 1u) << c.what;
        flush_tex_batch();
    }
}

TEST_P(VkDraw, ATexturedPrimitiveReadingGpuDrawnPixelsPacksThemFirst)
{
    ASSERT_TRUE(start(64, 64));
    vk().set_color_modulation(128, 128, 128, 1);
    // Drawn on the GPU inside the 15-bit page at x 640 and in a CLUT row.
    vk().draw_flat_rect(640, 0, 16, 8, 0x4321);
    vk().draw_flat_rect(0, 500, 16, 1, 0x0155);
    struct Case {
        const char *what;
        uint16_t page;
        int clut_y;
        uint32_t packs;
    } cases[] = {
        {"page just drawn", tpage(10, 2), 0, 1},
        {"page elsewhere", tpage(12, 2), 0, 0},
        {"4-bit page elsewhere, CLUT row just drawn", tpage(12, 0), 500, 1},
    };
    int x = 100;
    for (const Case &c : cases) {
        if (c.clut_y == 500)
            vk().draw_flat_rect(0, 500, 16, 1, 0x0155);
        else if (c.packs)
            vk().draw_flat_rect(640, 0, 16, 8, 0x4321);
        const uint32_t packs = s_perf_cur.pack;
        vk().draw_textured_rect(x, 100, 8, 4, 0, 0, 0, (uint16_t)c.clut_y, c.page);
        EXPECT_EQ(s_perf_cur.pack - packs, c.packs) << c.what;
        flush_tex_batch();
        x += 20;
    }
    // The sprites show the page and the colour table as drawn just before.
    EXPECT_EQ(vk().vram_read(100, 100), 0x4321);
    EXPECT_EQ(vk().vram_read(141, 101), 0x0155);
}

TEST_P(VkDraw, AReadRightAfterAReadBackSeesABatchedPrimitive)
{
    ASSERT_TRUE(start(64, 64));
    vk().draw_flat_rect(0, 0, 4, 4, 0x0101);
    ASSERT_EQ(vk().vram_read(1, 1), 0x0101);
    vk().draw_flat_rect(8, 8, 2, 2, 0x0202);
    vk().draw_textured_rect(1, 1, 1, 1, 0, 0, 0, 0, tpage(0, 2)); // samples the first rectangle
    EXPECT_EQ(vk().vram_read(9, 9), 0x0202);
    vk().draw_flat_rect(9, 9, 1, 1, 0x0303);
    EXPECT_EQ(vk().vram_read(9, 9), 0x0303);
}

TEST_P(VkDraw, TheGeometryBufferFlushesWhenFullAndRestartsAtZero)
{
    ASSERT_TRUE(start(64, 64));
    // 21,845 triangles fill 65,535 of the 65,536 vertices.
    for (int i = 0; i < 21845; i++)
        vk().draw_flat_triangle(0, 0, 2, 0, 0, 2, 0x001F);
    ASSERT_EQ(s_vbase + s_vcount, 65535u);
    const uint32_t flushes = s_perf_cur.geo, syncs = s_perf_cur.sync;
    vk().draw_flat_triangle(200, 200, 216, 200, 200, 216, 0x7C00);
    EXPECT_EQ(s_perf_cur.geo - flushes, 1u);
    EXPECT_EQ(s_perf_cur.sync - syncs, 1u);
    EXPECT_EQ(s_vbase, 0u);
    EXPECT_EQ(s_vcount, 3u);
    EXPECT_EQ(vk().vram_read(201, 201), 0x7C00);
    EXPECT_EQ(vk().vram_read(0, 0), 0x001F);
}

TEST_P(VkDraw, MaskBitsAndTheDrawAreaApplyPerBatch)
{
    ASSERT_TRUE(start(64, 64));
    vk().vram_write(20, 20, 0x8000 | 0x0111); // mask bit set
    vk().set_mask_bits(0, 1);
    vk().draw_flat_rect(16, 16, 8, 8, 0x0222);
    vk().set_mask_bits(1, 0);
    vk().draw_flat_rect(40, 16, 4, 4, 0x0333);
    vk().set_mask_bits(0, 0);
    // The first rectangle is clipped by the area it was drawn under, the
    // second by the one set after it.
    vk().set_draw_area(100, 100, 103, 103);
    vk().draw_flat_rect(98, 98, 8, 8, 0x0444);
    vk().set_draw_area(0, 0, 1023, 511);
    vk().draw_flat_rect(200, 200, 2, 2, 0x0555);

    EXPECT_EQ(vk().vram_read(20, 20), 0x8000 | 0x0111) << "mask-check keeps the masked pixel";
    EXPECT_EQ(vk().vram_read(21, 20), 0x0222);
    EXPECT_EQ(vk().vram_read(41, 17), 0x8000 | 0x0333) << "mask-set marks drawn pixels";
    EXPECT_EQ(vk().vram_read(100, 100), 0x0444);
    EXPECT_EQ(vk().vram_read(103, 103), 0x0444);
    EXPECT_EQ(vk().vram_read(99, 100), 0);
    EXPECT_EQ(vk().vram_read(104, 103), 0);
    EXPECT_EQ(vk().vram_read(201, 201), 0x0555);
    // Drawing over the masked pixel without the check replaces it.
    vk().draw_flat_rect(20, 20, 1, 1, 0x0666);
    EXPECT_EQ(vk().vram_read(20, 20), 0x0666);
}

// Consecutive batch flushes are drawn in one render pass; their order still
// decides every pixel, including the mask bit one batch sets and the next
// one's mask check.
TEST_P(VkDraw, ConsecutiveBatchesShareOnePassAndKeepTheirOrder)
{
    ASSERT_TRUE(start(64, 64));
    std::vector<uint16_t> texels(16 * 16, 0x03E0); // a 15-bit page at x 640
    vk().vram_transfer_in(640, 0, 16, 16, texels.data());
    flush_cpu_upload();
    vk().set_color_modulation(128, 128, 128, 1);
    RenderPassCounter passes;

    vk().set_mask_bits(1, 0);
    vk().draw_flat_rect(10, 10, 8, 8, 0x001F);                        // masked red
    vk().set_mask_bits(0, 1);
    vk().draw_textured_rect(12, 12, 8, 8, 0, 0, 0, 0, tpage(10, 2)); // spares the masked pixels
    vk().set_mask_bits(0, 0);
    vk().draw_flat_rect(17, 17, 2, 2, 0x7C00);                        // over both, unchecked
    vk().draw_textured_rect(19, 10, 2, 2, 0, 0, 0, 0, tpage(10, 2));
    vk().draw_line(10, 30, 20, 30, 0x0010);
    flush_tex_batch();
    flush_geometry();
    const int passes_begun = passes.stop();
    EXPECT_GE(s_perf_cur.geo, 3u);
    EXPECT_GE(s_perf_cur.tex, 2u);
    EXPECT_EQ(passes_begun, 1) << "five flushes, one render pass";

    struct Probe {
        int x, y;
        uint16_t want;
    } probes[] = {
        {11, 11, 0x801F}, {13, 13, 0x801F}, {16, 16, 0x801F}, // the check kept them
        {18, 13, 0x03E0}, {13, 18, 0x03E0}, {19, 19, 0x03E0}, // texels beside them
        {17, 17, 0x7C00}, {18, 18, 0x7C00},                   // the later rectangle wins
        {19, 10, 0x03E0}, {20, 11, 0x03E0}, {15, 30, 0x0010},
        {21, 12, 0}, {10, 20, 0},
    };
    for (const Probe &p : probes)
        EXPECT_EQ(vk().vram_read(p.x, p.y), p.want) << p.x << "," << p.y;
}

INSTANTIATE_TEST_SUITE_P(Vk, VkDraw, ::testing::Bool(), vk_test::param_name);

} // namespace
