// The 24-bit display upload policy: movie frames into the displayed band
// are not uploaded, CPU writes around the switch into 24-bit mode survive,
// and leaving the mode brings the GPU copy of the band up to the array.
#include "gl_fixture.h"

#include "gpu/gpu.h"
#include "gpu/render_backend.h"
#include "renderers/gl_internal.h"
#include "renderers/gl_renderer.h"

namespace korvane_gl {

namespace {

// A 320 x 240 display at VRAM (0, 0); depth24 selects the colour depth.
void set_display(int depth24)
{
    gpu_write_gp1(0x05000000u);
    gpu_write_gp1(0x06000000u | 0x260u | (0x260u + 320u * 8u) << 12);
    gpu_write_gp1(0x07000000u | 16u | 256u << 10);
    gpu_write_gp1(0x08000001u | (depth24 ? 0x10u : 0u));
}

std::vector<uint16_t> pattern(int n, uint16_t seed)
{
    std::vector<uint16_t> px((size_t)n);
    for (int i = 0; i < n; i++)
        px[(size_t)i] = (uint16_t)(((i * 37 + seed) & 0x7FFF) | 1);
    return px;
}

} // namespace

TEST_F(GlRendererTest, MovieFrameIntoTheDisplayedBandIsNotUploaded)
{
    bool ok;
    start(1, &ok);
    if (!ok)
        return;
    gl_renderer_flush_cpu_uploads();
    set_display(1);
    GpuDisplayInfo info = {};
    gpu_get_display_info(&info);
    ASSERT_EQ(info.width, 320);
    ASSERT_EQ(info.height, 240);
    const std::vector<uint16_t> frame = pattern(320 * 240, 5);
    gr_vram_transfer_in(0, 0, 320, 240, frame.data());
    EXPECT_EQ(s_up_nrects, 0);
    EXPECT_EQ(s_d24_skip_fb.valid, 1);
    EXPECT_EQ(s_d24_skip_fb.x2, 479); // 320 24-bit pixels are 480 VRAM pixels
    EXPECT_EQ(s_d24_skip_fb.y2, 239);
    const std::vector<uint16_t> small = pattern(16 * 16, 9);
    gr_vram_transfer_in(600, 300, 16, 16, small.data());
    ASSERT_EQ(s_up_nrects, 1);
    EXPECT_EQ(s_up_rects[0].x1, 600);
    EXPECT_EQ(s_up_rects[0].y2, 315);
}

// The transfer that meets 24-bit mode first is written after the read-back
// of older GPU drawing, so that drawing does not cover it.
TEST_F(GlRendererTest, EnteringTransferSurvivesTheReadBackOfOlderDrawing)
{
    bool ok;
    start(1, &ok);
    if (!ok)
        return;
    set_display(0);
    gr_set_semi_transparency(0, 0);
    gr_draw_flat_rect(0, 0, 64, 64, 0x7C00);
    set_display(1);
    const std::vector<uint16_t> t = pattern(16 * 16, 3);
    gr_vram_transfer_in(10, 10, 16, 16, t.data());
    gr_draw_flat_rect(700, 400, 4, 4, 0x001F);
    std::vector<uint16_t> back(16 * 16);
    gr_vram_transfer_out(10, 10, 16, 16, back.data());
    EXPECT_EQ(back, t);
    EXPECT_EQ(gr_vram_read(30, 30), 0x7C00);
}

// A CPU write still queued when the display enters 24-bit mode reaches the
// GPU copy, so a later read-back around it returns it.
TEST_F(GlRendererTest, WriteQueuedBeforeEnteringSurvivesLaterDrawing)
{
    bool ok;
    start(1, &ok);
    if (!ok)
        return;
    set_display(0);
    gr_vram_read(0, 0); // nothing GPU-dirty when the mode changes
    gr_vram_write(500, 300, 0x1357);
    set_display(1);
    const std::vector<uint16_t> t = pattern(8 * 8, 1);
    gr_vram_transfer_in(800, 100, 8, 8, t.data());
    gr_set_semi_transparency(0, 0);
    gr_draw_flat_rect(400, 200, 2, 2, 0x001F); // the read-back box of these two
    gr_draw_flat_rect(600, 400, 2, 2, 0x001F); // covers (500, 300)
    EXPECT_EQ(gr_vram_read(500, 300), 0x1357);
    EXPECT_EQ(gr_vram_read(401, 201), 0x001F);
}

TEST_F(GlRendererTest, LeavingReuploadsTheBandFromTheArray)
{
    bool ok;
    start(1, &ok);
    if (!ok)
        return;
    set_display(1);
    const std::vector<uint16_t> frame = pattern(320 * 240, 11);
    gr_vram_transfer_in(0, 0, 320, 240, frame.data());
    ASSERT_EQ(s_up_nrects, 0);
    set_display(0);
    gr_vram_write(900, 500, 0x0001); // the next write runs the policy check
    EXPECT_EQ(s_depth24_skip_up, 0);
    EXPECT_EQ(gl_renderer_forced_presents(), 8);
    gr_set_semi_transparency(0, 0);
    gr_draw_flat_rect(0, 0, 1, 1, 0x001F);
    gr_draw_flat_rect(600, 300, 1, 1, 0x001F);
    std::vector<uint16_t> back(320 * 240);
    gr_vram_transfer_out(0, 0, 320, 240, back.data());
    for (int y = 2; y < 240; y++)
        for (int x = 0; x < 320; x++)
            ASSERT_EQ(back[(size_t)y * 320 + x], frame[(size_t)y * 320 + x]) << x << "," << y;
}

} // namespace korvane_gl
