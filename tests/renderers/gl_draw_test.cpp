// Batching keys and flush reasons, the textured passes, the texture
// coherence pack and the UV limits of the textured primitives.
#include "gl_fixture.h"

#include "gpu/gpu.h"
#include "gpu/render_backend.h"
#include "renderers/gl_internal.h"
#include "renderers/gl_renderer.h"

namespace korvane_gl {

namespace {

constexpr uint16_t kPage15 = 10 | 2 << 7; // 15-bit texels at x 640

void tex_tri(int x0, int y0, int u0, int x1, int y1, int u1, int x2, int y2, int u2)
{
    gr_draw_textured_triangle(x0, y0, u0, 0, x1, y1, u1, 0, x2, y2, u2, 16, 0, 0, kPage15);
}

// Floats of vertex i of the open textured batch: u at 2, limits at 14..17.
const float *tb_vertex(int i)
{
    return s_tb + (size_t)i * GL_TEX_VERTEX_FLOATS;
}

} // namespace

TEST_F(GlRendererTest, TextureWindowChangeOpensASecondBatch)
{
    bool ok;
    start(1, &ok);
    if (!ok)
        return;
    gr_set_semi_transparency(0, 0);
    gr_draw_flat_rect(0, 0, 1, 1, 0); // settles the first upload
    gl_renderer_flush_cpu_uploads();
    const uint64_t total = s_batch_total, reason5 = s_batch_reason[5];
    tex_tri(10, 10, 0, 30, 10, 20, 10, 30, 0);
    gr_set_texture_window(0x3 | 0x1 << 10);
    tex_tri(40, 10, 0, 60, 10, 20, 40, 30, 0);
    gl_renderer_flush_cpu_uploads();
    EXPECT_EQ(s_batch_reason[5], reason5 + 1);
    EXPECT_EQ(s_batch_total, total + 2);
}

TEST_F(GlRendererTest, DualSourcePassCoversModes013WithoutMaskChecking)
{
    bool ok;
    start(1, &ok);
    if (!ok)
        return;
    gl_renderer_flush_cpu_uploads();
    struct Case {
        int mode, check;
        uint64_t draws;
    };
    const Case cases[] = {{0, 0, 1}, {1, 0, 1}, {3, 0, 1}, {2, 0, 2},
                          {0, 1, 2}, {1, 1, 2}, {3, 1, 2}, {2, 1, 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " check " << c.check);
        gr_set_mask_bits(0, c.check);
        gr_set_semi_transparency(1, c.mode);
        const uint64_t before = s_tex_draw_calls;
        tex_tri(10, 10, 0, 30, 10, 20, 10, 30, 0);
        EXPECT_EQ(s_tex_draw_calls - before, c.draws);
        EXPECT_EQ(s_tb_n, 0); // semi-transparent triangles are drawn at once
    }
}

TEST_F(GlRendererTest, FullBatchStartsANewOneUnderReason6)
{
    bool ok;
    start(1, &ok);
    if (!ok)
        return;
    gl_renderer_flush_cpu_uploads();
    gr_set_semi_transparency(0, 0);
    const uint64_t reason6 = s_batch_reason[6];
    for (int i = 0; i < 2730; i++)
        tex_tri(10, 10, 0, 30, 10, 20, 10, 30, 0);
    EXPECT_EQ(s_tb_n, 8190);
    EXPECT_EQ(s_batch_reason[6], reason6);
    tex_tri(10, 10, 0, 30, 10, 20, 10, 30, 0);
    EXPECT_EQ(s_batch_reason[6], reason6 + 1);
    EXPECT_EQ(s_tb_n, 3);
}

TEST_F(GlRendererTest, TexturedTriangleSamplesWhatAFlatTriangleJustDrewThere)
{
    bool ok;
    start(2, &ok);
    if (!ok)
        return;
    gr_set_semi_transparency(0, 0);
    gr_set_color_modulation(128, 128, 128, 1);
    gr_draw_flat_triangle(640, 0, 700, 0, 640, 60, 0x7C00); // into the texture page
    gr_draw_textured_rect(100, 100, 16, 16, 0, 0, 0, 0, kPage15);
    EXPECT_EQ(gr_vram_read(105, 105), 0x7C00);
}

TEST_F(GlRendererTest, TriangleUvLimitsAndShift)
{
    bool ok;
    start(1, &ok);
    if (!ok)
        return;
    gl_renderer_flush_cpu_uploads();
    gr_set_semi_transparency(0, 0);
    struct Case {
        const char *what;
        int u0, u1, u2;
        float lo, hi;
        float shifted_u0;
    };
    const Case cases[] = {
        {"u grows to the right", 0, 16, 0, 0, 15, 0},
        {"mirrored", 16, 0, 16, 1, 16, 17},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        tex_tri(0, 0, c.u0, 16, 0, c.u1, 0, 16, c.u2);
        const float *v = tb_vertex(s_tb_n - 3);
        EXPECT_EQ(v[14], c.lo);
        EXPECT_EQ(v[16], c.hi);
        EXPECT_EQ(v[2], c.shifted_u0);
        gl_renderer_flush_cpu_uploads();
    }
    // A rectangle at u 10, width 16, and its mirror share limits 10..25.
    gr_draw_textured_rect(0, 0, 16, 4, 10, 0, 0, 0, kPage15);
    EXPECT_EQ(tb_vertex(s_tb_n - 6)[14], 10.0f);
    EXPECT_EQ(tb_vertex(s_tb_n - 6)[16], 25.0f);
    EXPECT_EQ(tb_vertex(s_tb_n - 6)[2], 10.0f);
    gr_draw_textured_rect_scaled(0, 0, 16, 4, 25, 0, 9, 4, 0, 0, kPage15);
    EXPECT_EQ(tb_vertex(s_tb_n - 6)[14], 10.0f);
    EXPECT_EQ(tb_vertex(s_tb_n - 6)[16], 25.0f);
    EXPECT_EQ(tb_vertex(s_tb_n - 6)[2], 26.0f);
    EXPECT_EQ(tb_vertex(s_tb_n - 5)[2], 10.0f);
}

// A primitive issued before mask checking turns on keeps its own checking:
// the pending batch is drawn before the flag changes.
TEST_F(GlRendererTest, MaskCheckSwitchDrawsPendingPrimitivesFirst)
{
    bool ok;
    start(1, &ok);
    if (!ok)
        return;
    gr_vram_write(50, 50, 0x8123); // a pixel with its mask bit set
    gr_set_semi_transparency(0, 0);
    gr_set_mask_bits(1, 0);
    gr_draw_flat_rect(48, 48, 4, 4, 0x0010);
    gr_set_mask_bits(0, 1);
    gr_draw_flat_rect(200, 200, 4, 4, 0x0011);
    EXPECT_EQ(gr_vram_read(50, 50), 0x8010);
}

// At scale 2 a horizontal line covers two target rows.
TEST_F(GlRendererTest, LineIsScaleTargetPixelsWide)
{
    bool ok;
    start(2, &ok);
    if (!ok)
        return;
    gl_renderer_flush_cpu_uploads();
    gr_set_semi_transparency(0, 0);
    gr_draw_line(10, 50, 30, 50, 0x001F);
    gl_renderer_flush_cpu_uploads();
    uint8_t rows[8][4] = {};
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_hr_fbo);
    p_glPixelStorei(GL_PACK_ALIGNMENT, 1);
    for (int i = 0; i < 8; i++)
        p_glReadPixels(40, 96 + i, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rows[i]);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    int lit = 0;
    for (int i = 0; i < 8; i++)
        lit += rows[i][0] == 248 ? 1 : 0;
    EXPECT_EQ(lit, 2);
    EXPECT_EQ(rows[4][0], 248); // target row 100 is the one VRAM row 50 packs from
    EXPECT_EQ(gr_vram_read(20, 50), 0x001F);
}

} // namespace korvane_gl
