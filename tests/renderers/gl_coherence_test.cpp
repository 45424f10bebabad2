// The upload queue, the read-back rectangle, the sync gate in dual-raster
// mode, scale requests and the mask-bit stencil rebuild.
#include "gl_fixture.h"

#include "gpu/gpu.h"
#include "gpu/render_backend.h"
#include "renderers/gl_internal.h"
#include "renderers/gl_renderer.h"

namespace korvane_gl {


namespace {

struct R {
    int x1, y1, x2, y2;
};

std::vector<R> queued()
{
    std::vector<R> out;
    for (int i = 0; i < s_up_nrects; i++)
        out.push_back({s_up_rects[i].x1, s_up_rects[i].y1, s_up_rects[i].x2, s_up_rects[i].y2});
    return out;
}

bool operator==(const R &a, const R &b)
{
    return a.x1 == b.x1 && a.y1 == b.y1 && a.x2 == b.x2 && a.y2 == b.y2;
}

void PrintTo(const R &r, std::ostream *os)
{
    *os << "(" << r.x1 << "," << r.y1 << ")-(" << r.x2 << "," << r.y2 << ")";
}

} // namespace

TEST_F(GlRendererTest, SeventeenthPixelUploadsTheSixteenWhenThePipelineIsReady)
{
    bool ok;
    start(1, &ok);
    if (!ok)
        return;
    gl_renderer_flush_cpu_uploads(); // the whole-VRAM upload queued by the build
    ASSERT_EQ(s_up_nrects, 0);
    for (int i = 0; i < 16; i++)
        gr_vram_write(400 + i * 3, 300, (uint16_t)(0x1000 + i));
    EXPECT_EQ(s_up_nrects, 16);
    gr_vram_write(400 + 16 * 3, 300, 0x7C1F);
    EXPECT_EQ(queued(), (std::vector<R>{{448, 300, 448, 300}}));

    // The uploaded pixels and the queued one all reach the GPU copy: a GPU
    // copy of the row reads them from there.
    gr_copy_rect(400, 300, 400, 310, 64, 1);
    for (int i = 0; i <= 16; i++)
        EXPECT_EQ(gr_vram_read(400 + i * 3, 310), i < 16 ? 0x1000 + i : 0x7C1F) << i;
}

TEST_F(GlRendererTest, SeventeenPixelsBeforeThePipelineCollapseToTheirBoundingBox)
{
    start_without_pipeline();
    s_up_nrects = 0;
    for (int i = 0; i < 17; i++)
        gr_vram_write(10 + i * 5, 20 + i * 2, 0x1234);
    EXPECT_EQ(queued(), (std::vector<R>{{10, 20, 90, 52}}));
    EXPECT_EQ(gr_vram_read(90, 52), 0x1234);
}

TEST_F(GlRendererTest, QueueMergesSameRowsAndColumnsButNotDiagonals)
{
    start_without_pipeline();
    struct Case {
        const char *what;
        std::vector<R> adds;
        std::vector<R> expected;
    };
    const Case cases[] = {
        {"side by side", {{0, 5, 9, 8}, {10, 5, 19, 8}}, {{0, 5, 19, 8}}},
        {"overlapping rows", {{0, 5, 9, 8}, {4, 5, 30, 8}}, {{0, 5, 30, 8}}},
        {"one above the other", {{3, 0, 7, 9}, {3, 10, 7, 12}}, {{3, 0, 7, 12}}},
        {"diagonal neighbour", {{0, 0, 9, 9}, {10, 10, 19, 19}}, {{0, 0, 9, 9}, {10, 10, 19, 19}}},
        {"inside", {{0, 0, 9, 9}, {2, 2, 3, 3}}, {{0, 0, 9, 9}}},
        {"containing", {{2, 2, 3, 3}, {0, 0, 9, 9}}, {{0, 0, 9, 9}}},
        {"gap of one column", {{0, 0, 9, 0}, {11, 0, 19, 0}}, {{0, 0, 9, 0}, {11, 0, 19, 0}}},
        {"clamped to VRAM", {{-5, -5, 2000, 3}}, {{0, 0, 1023, 3}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        s_up_nrects = 0;
        for (const R &r : c.adds)
            up_add(r.x1, r.y1, r.x2, r.y2);
        EXPECT_EQ(queued(), c.expected);
    }
    s_up_nrects = 0;
    up_add_transfer(1020, 508, 16, 16);
    EXPECT_EQ(queued(), (std::vector<R>{{1020, 508, 1023, 511},
                                        {0, 508, 11, 511},
                                        {1020, 0, 1023, 11},
                                        {0, 0, 11, 11}}));
}

TEST_F(GlRendererTest, ReadReadsBackExactlyTheDrawnRectangleOnce)
{
    bool ok;
    start(2, &ok);
    if (!ok)
        return;
    gr_vram_read(0, 0); // settles the first full upload
    gr_set_semi_transparency(0, 0);
    gr_draw_flat_rect(100, 100, 50, 20, 0x03E0);
    int x1 = -1, y1 = -1, x2 = -1, y2 = -1;
    const int before = gl_coh_count_kind(COH_READBACK, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(gr_vram_read(120, 110), 0x03E0);
    EXPECT_EQ(gl_coh_count_kind(COH_READBACK, &x1, &y1, &x2, &y2), before + 1);
    EXPECT_EQ((R{x1, y1, x2, y2}), (R{100, 100, 150, 120}));
    EXPECT_EQ(s_gpu_dirty, 0);
    gr_vram_read(120, 110);
    EXPECT_EQ(gl_coh_count_kind(COH_READBACK, nullptr, nullptr, nullptr, nullptr), before + 1);
}

TEST_F(GlRendererTest, DualRasterReadTakesTheSoftwarePixelWithoutReadBack)
{
    bool ok;
    start(1, &ok);
    if (!ok)
        return;
    gl_renderer_set_cpu_auth_dual(1);
    // An empty ring, so no older record is overwritten while counting.
    gl_coh_clear();
    const int before = gl_coh_count_kind(COH_READBACK, nullptr, nullptr, nullptr, nullptr);
    gr_set_semi_transparency(0, 0);
    gr_draw_flat_rect(10, 10, 8, 8, 0x001F);
    EXPECT_EQ(gr_vram_read(12, 12), 0x001F); // drawn by the software rasteriser
    EXPECT_EQ(gl_coh_count_kind(COH_READBACK, nullptr, nullptr, nullptr, nullptr), before);
}

TEST_F(GlRendererTest, ScaleRequestsClampAndTakeEffectOnlyWithTheContext)
{
    start_without_pipeline();
    gr_set_scale(0);
    EXPECT_EQ(s_req_scale, 1);
    gr_set_scale(9);
    EXPECT_EQ(s_req_scale, 4);
    EXPECT_EQ(gr_scale(), 1);
    bool ok;
    start(2, &ok);
    if (!ok)
        return;
    gr_set_scale(3);
    EXPECT_EQ(gr_scale(), 2);
    // at scale 1 pixel centres sit on the console's integer grid
    EXPECT_FLOAT_EQ(gl_renderer_u_shift(1), 0.5f);
    EXPECT_FLOAT_EQ(gl_renderer_u_shift(3), 0.5f / 3.0f - 0.015625f);
}

// A bit-15 texel drawn without mask setting leaves the stencil stale; mask
// checking switched on rebuilds it from alpha, so that texel is protected.
TEST_F(GlRendererTest, MaskCheckRebuildsTheStencilAfterBit15Texels)
{
    bool ok;
    start(1, &ok);
    if (!ok)
        return;
    const uint16_t texels[4] = {0x8010, 0x0200, 0x8010, 0x0200};
    gr_vram_transfer_in(640, 0, 4, 1, texels);
    gr_set_semi_transparency(0, 0);
    gr_set_color_modulation(128, 128, 128, 1);
    gr_draw_textured_rect(20, 20, 4, 1, 0, 0, 0, 0, (uint16_t)(10 | 2 << 7));
    gr_draw_flat_rect(0, 100, 1, 1, 0); // flushes the textured batch
    EXPECT_EQ(s_stencil_valid, 0);
    gr_set_mask_bits(0, 1);
    EXPECT_EQ(s_stencil_valid, 1);
    gr_draw_flat_rect(20, 20, 4, 1, 0x001F);
    EXPECT_EQ(gr_vram_read(20, 20), 0x8010);
    EXPECT_EQ(gr_vram_read(21, 20), 0x001F);
    EXPECT_EQ(gr_vram_read(22, 20), 0x8010);
}

// A GPU reset with the pipeline ready clears VRAM in the array; the GPU
// copy is restaged from it, so earlier drawing cannot come back on a read.
TEST_F(GlRendererTest, ResetRestagesVramFromTheArray)
{
    bool ok;
    start(1, &ok);
    if (!ok)
        return;
    gr_set_semi_transparency(0, 0);
    gr_draw_flat_rect(40, 40, 8, 8, 0x7FFF);
    EXPECT_EQ(gr_vram_read(44, 44), 0x7FFF);
    gpu_init();
    gr_set_draw_area(0, 0, 1023, 511);
    gr_draw_flat_rect(0, 0, 1, 1, 0x0001); // the read-back box of these two
    gr_draw_flat_rect(100, 100, 1, 1, 0x0001); // covers (44, 44)
    EXPECT_EQ(gr_vram_read(44, 44), 0);
}

} // namespace korvane_gl
