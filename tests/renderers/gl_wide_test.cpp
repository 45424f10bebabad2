// Native-wide surfaces of the OpenGL renderer: the wide pass and its fast
// centre test, the centre copy, the backdrop stretch, the surface slots,
// clears, read-back, the full-width flat rectangle and the wide present.
#include "gl_fixture.h"

#include "enhance/ws_backdrop_stretch_hooks.h"
#include "enhance/ws_setup.h"
#include "gpu/render_backend.h"
#include "renderers/gl_diag.h"
#include "renderers/gl_renderer.h"
#include "renderers/gl_wide.h"

#include <stdint.h>
#include <vector>

namespace korvane_gl {

namespace {

constexpr int kWidth = 428, kOffset = 54; // a 320-pixel centre with 54-pixel margins
constexpr uint16_t kRed = 31, kBlue = 31 << 10;
constexpr uint32_t kRed8 = 0xF80000, kBlue8 = 0x0000F8;

class GlWideTest : public GlRendererTest {
  protected:
    static void default_settings()
    {
        gl_renderer_set_wide_fast(1);
        g_ws_bd_stretch_on = 1;
        g_ws_bd_stretch_pct = 0;
        g_ws_bd_phase_mode = 1;
        gpu_ws_set_nw_textured_edges(0, 0);
        gpu_ws_set_nw_flat_backdrop(0);
        s_ws_ablate = 0;
        gl_wide_set_backdrop_classifier(nullptr);
    }

    void TearDown() override
    {
        default_settings();
        GlRendererTest::TearDown();
    }

    // Pipeline at `scale` with the default settings, native-wide 428/54,
    // target base 0.
    bool start_wide(int scale = 1)
    {
        default_settings();
        bool ok = false;
        start(scale, &ok);
        if (!ok)
            return false;
        gr_wide_configure(kWidth, kOffset);
        EXPECT_NE(gr_wide_set_target(0), nullptr);
        return true;
    }

    // The whole surface of base at scale 1, 0xRRGGBB per pixel; empty when
    // there is none.
    static std::vector<uint32_t> surface(int base)
    {
        std::vector<uint32_t> px((size_t)kWidth * 512, 0);
        const int n = gr_render_wide_display(px.data(), kWidth * 4, base, 0, 512);
        if (n != kWidth * 512)
            return {};
        for (auto &p : px)
            p &= 0xFFFFFF;
        return px;
    }

    static uint32_t at(const std::vector<uint32_t> &px, int x, int y)
    {
        return px[(size_t)y * kWidth + x];
    }

    // A quad x0..x1 by y0..y1 as two flat triangles.
    static void quad(int x0, int x1, int y0, int y1, uint16_t c)
    {
        gr_draw_flat_triangle(x0, y0, x1, y0, x0, y1, c);
        gr_draw_flat_triangle(x1, y0, x0, y1, x1, y1, c);
    }
};

// In fast mode a flat batch inside the 4:3 centre is drawn into VRAM only and
// reaches the surface through the centre copy; one reaching into a margin is
// drawn again at surface x = x + 54. With the backdrop stretch on flat
// batches are never tested and always drawn twice. The surface is read with
// fast mode off, so it shows only what the wide pass drew.
TEST_F(GlWideTest, FastModeSkipsCentrePrimitivesAndTheCentreCopySuppliesThem)
{
    struct Case {
        int x0;
        int stretch_on;
        bool drawn;
    };
    const Case cases[] = {{10, 0, false}, {-20, 0, true}, {10, 1, true}, {-20, 1, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "x0 " << c.x0 << " stretch " << c.stretch_on);
        if (!start_wide())
            return;
        g_ws_bd_stretch_on = c.stretch_on;
        quad(c.x0, 300, 20, 60, kRed);
        gl_renderer_flush_cpu_uploads(); // the batch is drawn in fast mode
        gl_renderer_set_wide_fast(0);
        const auto drawn = surface(0);
        ASSERT_FALSE(drawn.empty());
        const int left = c.x0 + kOffset;
        EXPECT_EQ(at(drawn, left, 40), c.drawn ? kRed8 : 0u);
        EXPECT_EQ(at(drawn, 353, 40), c.drawn ? kRed8 : 0u);
        EXPECT_EQ(at(drawn, left - 1, 40), 0u);
        EXPECT_EQ(at(drawn, 354, 40), 0u);
        EXPECT_EQ(at(drawn, left, 19), 0u);

        // Fast mode's read copies the centre (surface 54..373) from VRAM.
        gl_renderer_set_wide_fast(1);
        const auto copied = surface(0);
        EXPECT_EQ(at(copied, 64, 40), kRed8);
        EXPECT_EQ(at(copied, 353, 40), kRed8);
        EXPECT_EQ(at(copied, 354, 40), 0u);
        EXPECT_EQ(at(copied, 34, 40), c.x0 < 0 && c.drawn ? kRed8 : 0u);
        GlRendererTest::TearDown();
    }
}

// A textured batch whose backdrop gate is 1 is stretched by 428 / 320 about
// the centre's middle (x 160), so a sprite over the whole centre covers the
// margins too; with the stretch off the same sprite is left to the copy.
TEST_F(GlWideTest, BackdropTexturedBatchIsStretchedOverTheMargins)
{
    for (int stretch_on : {1, 0}) {
        SCOPED_TRACE(testing::Message() << "stretch " << stretch_on);
        if (!start_wide())
            return;
        g_ws_bd_phase_mode = 0; // the position test decides the gate
        g_ws_bd_stretch_on = stretch_on;
        std::vector<uint16_t> texels(256 * 16, (uint16_t)(kBlue | 1));
        gr_vram_transfer_in(640, 0, 256, 16, texels.data());
        const uint16_t page = 10 | 2 << 7; // 15-bit texels at x 640
        gr_draw_textured_rect(0, 100, 319, 16, 0, 0, 0, 0, page); // inside the centre
        gl_renderer_flush_cpu_uploads();
        gl_renderer_set_wide_fast(0);
        const auto px = surface(0);
        ASSERT_FALSE(px.empty());
        const uint32_t texel8 = 0x0800F8; // 5-bit channels x 8, as in VRAM
        EXPECT_EQ(at(px, 2, 108), stretch_on ? texel8 : 0u);
        EXPECT_EQ(at(px, kWidth - 3, 108), stretch_on ? texel8 : 0u);
        EXPECT_EQ(at(px, 200, 108), stretch_on ? texel8 : 0u);
        EXPECT_EQ(at(px, 200, 98), 0u);
        GlRendererTest::TearDown();
    }
}

int classify_as_textured_edge()
{
    return 2;
}

// A textured edge polygon (gate 2) keeps the band of u_xhalf / s about the
// centre's middle (x 160) and pushes only what lies beyond it outwards, by s:
// at 200 % the band is 53..267, so x 20..300 lands at 20 - 2 * 33 + 54 and
// 300 + 2 * 33 + 54. Without a percentage of its own s is the backdrop
// factor 428 / 320, whose band is the whole centre: the sprite stays put.
TEST_F(GlWideTest, TexturedEdgeGateStretchesOnlyBeyondTheCentreBand)
{
    struct Case {
        int pct, first, last; // surface columns covered
    };
    const Case cases[] = {{200, 41, 386}, {0, 74, 353}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "textured edges at " << c.pct << " %");
        if (!start_wide())
            return;
        gl_wide_set_backdrop_classifier(classify_as_textured_edge);
        gpu_ws_set_nw_textured_edges(1, c.pct);
        std::vector<uint16_t> texels(256 * 16, (uint16_t)(kBlue | 1));
        gr_vram_transfer_in(640, 0, 256, 16, texels.data());
        const uint16_t page = 10 | 2 << 7; // 15-bit texels at x 640
        s_bdg_applied = 0;
        gr_draw_textured_rect(20, 100, 280, 16, 0, 0, 0, 0, page);
        gl_renderer_flush_cpu_uploads();
        EXPECT_EQ(s_bdg_applied, 1u) << "a factor other than 1 was applied";
        gl_renderer_set_wide_fast(0);
        const auto px = surface(0);
        ASSERT_FALSE(px.empty());
        const uint32_t texel8 = 0x0800F8; // 5-bit channels x 8, as in VRAM
        EXPECT_EQ(at(px, c.first, 108), texel8);
        EXPECT_EQ(at(px, c.last, 108), texel8);
        EXPECT_EQ(at(px, 200, 108), texel8);
        EXPECT_EQ(at(px, c.first - 1, 108), 0u);
        EXPECT_EQ(at(px, c.last + 1, 108), 0u);
        GlRendererTest::TearDown();
    }
}

// Bit-15 texels drawn without mask setting leave alpha but no stencil, in the
// surface as in VRAM. Switching mask checking on rebuilds the stencil of
// every surface from its alpha, so the wide pass then spares those pixels.
TEST_F(GlWideTest, MaskCheckRebuildsTheSurfaceStencilFromItsAlpha)
{
    if (!start_wide())
        return;
    gl_renderer_set_wide_fast(0);
    std::vector<uint16_t> texels(256 * 16, (uint16_t)(0x8000 | kBlue));
    gr_vram_transfer_in(640, 0, 256, 16, texels.data());
    const uint16_t page = 10 | 2 << 7;
    gr_draw_textured_rect(-40, 10, 30, 16, 0, 0, 0, 0, page); // left margin, rows 10..25
    gl_renderer_flush_cpu_uploads();
    const uint32_t texel8 = at(surface(0), 30, 15);
    ASSERT_NE(texel8, 0u);
    gr_set_mask_bits(0, 1);
    quad(-45, -5, 5, 35, kRed);
    gr_set_mask_bits(0, 0);
    const auto px = surface(0);
    ASSERT_FALSE(px.empty());
    EXPECT_EQ(at(px, 30, 15), texel8) << "a masked pixel was drawn over";
    EXPECT_EQ(at(px, 15, 24), texel8);
    EXPECT_EQ(at(px, 12, 15), kRed8);
    EXPECT_EQ(at(px, 30, 30), kRed8);
}

// Four bases get surfaces; a fifth gets none and draws into VRAM only.
// Configuring the same width keeps them, another width drops them and the
// next target makes a fresh, cleared one.
TEST_F(GlWideTest, FourSurfacesByBaseAndSizeChangesDropThem)
{
    if (!start_wide())
        return;
    for (int base : {320, 640, 960})
        EXPECT_NE(gr_wide_set_target(base), nullptr) << base;
    EXPECT_EQ(gr_wide_set_target(100), nullptr);
    quad(60, 100, 10, 20, kRed); // no current surface: VRAM only
    EXPECT_TRUE(surface(100).empty());
    EXPECT_EQ(read_vram()[15 * 1024 + 80], kRed);

    EXPECT_NE(gr_wide_set_target(0), nullptr);
    quad(-30, -10, 10, 20, kRed);
    EXPECT_EQ(at(surface(0), 34, 15), kRed8);
    gr_wide_configure(kWidth, kOffset);
    EXPECT_EQ(at(surface(0), 34, 15), kRed8) << "same size keeps the surface";

    gr_wide_configure(kWidth + 2, kOffset + 1);
    uint32_t px[4] = {};
    EXPECT_EQ(gr_render_wide_display(px, 16, 0, 0, 1), 0) << "another size drops it";
    EXPECT_NE(gr_wide_set_target(0), nullptr);
    std::vector<uint32_t> fresh((size_t)(kWidth + 2) * 512);
    ASSERT_EQ(gr_render_wide_display(fresh.data(), (kWidth + 2) * 4, 0, 0, 512), (kWidth + 2) * 512);
    EXPECT_EQ(fresh[15 * (kWidth + 2) + 35] & 0xFFFFFF, 0u);
    gr_wide_configure(0, 0);
    EXPECT_EQ(gr_wide_set_target(0), nullptr) << "native-wide off";
}

// Read-back rows start at y * S and stop at the surface's last row.
TEST_F(GlWideTest, WideDisplayReadsTheRowsThatExist)
{
    struct Case {
        int scale, y, h, pixels;
    };
    const Case cases[] = {{1, 500, 32, kWidth * 12}, {2, 500, 32, 2 * kWidth * 24},
                          {1, 0, 240, kWidth * 240}, {1, 512, 8, 0}, {1, -4, 8, kWidth * 8}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "scale " << c.scale << " y " << c.y << " h " << c.h);
        if (!start_wide(c.scale))
            return;
        std::vector<uint32_t> px((size_t)kWidth * c.scale * 512 * c.scale, 0);
        EXPECT_EQ(gr_render_wide_display(px.data(), kWidth * c.scale * 4, 0, c.y, c.h), c.pixels);
        EXPECT_EQ(gr_render_wide_display(px.data(), kWidth * c.scale * 4, 7, c.y, c.h), 0)
            << "a base never targeted";
        GlRendererTest::TearDown();
    }
}

// A flat triangle batched before a full-width rectangle lies under it in the
// wide surface, and the rectangle itself is blended there once.
TEST_F(GlWideTest, FullWidthRectangleCoversWhatWasBatchedBeforeIt)
{
    if (!start_wide())
        return;
    gl_renderer_set_wide_fast(0);
    quad(-40, -10, 20, 40, kRed); // margin, rows 20..39
    gr_draw_flat_rect(0, 30, 320, 20, kBlue);
    auto px = surface(0);
    ASSERT_FALSE(px.empty());
    EXPECT_EQ(at(px, 25, 25), kRed8);
    EXPECT_EQ(at(px, 25, 35), kBlue8) << "the rectangle is drawn after the triangle";
    EXPECT_EQ(at(px, 0, 35), kBlue8);
    EXPECT_EQ(at(px, kWidth - 1, 45), kBlue8);
    EXPECT_EQ(at(px, kWidth - 1, 50), 0u);

    // Additive blending: over black, one draw gives 8 * 8, two would give 128.
    gr_set_semi_transparency(1, 1);
    gr_draw_flat_rect(-10, 100, 340, 10, 8);
    gr_set_semi_transparency(0, 0);
    px = surface(0);
    EXPECT_EQ(at(px, 200, 105), 0x400000u);
    EXPECT_EQ(at(px, 2, 105), 0x400000u);
}

// Primitives still batched under one target belong to it, and a read of the
// surface includes them.
TEST_F(GlWideTest, PendingFlatBatchStaysWithItsTargetAndIsRead)
{
    if (!start_wide())
        return;
    EXPECT_NE(gr_wide_set_target(320), nullptr);
    EXPECT_NE(gr_wide_set_target(0), nullptr);
    quad(-30, -10, 10, 20, kRed);
    EXPECT_NE(gr_wide_set_target(320), nullptr);
    EXPECT_EQ(at(surface(0), 34, 15), kRed8);
    EXPECT_EQ(at(surface(320), 34, 15), 0u);
    quad(290, 310, 10, 20, kBlue); // base 320: x 290 lies in its left margin
    EXPECT_EQ(at(surface(320), 290 - 320 + kOffset, 15), kBlue8);
}

// Row clears cover the full width; margin clears only the flagged margins,
// and nothing without margins.
TEST_F(GlWideTest, ClearsAndMarginClears)
{
    struct Case {
        int offset, flags;
        bool left, right;
    };
    const Case cases[] = {{kOffset, 1, true, false}, {kOffset, 2, false, true},
                          {kOffset, 3, true, true}, {0, 3, false, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "offset " << c.offset << " flags " << c.flags);
        if (!start_wide())
            return;
        gl_renderer_set_wide_fast(0);
        gr_wide_configure(kWidth, c.offset);
        gr_wide_clear(0, 100, 10, kBlue);
        gr_wide_clear_margins(0, 200, 10, kRed, c.flags);
        const auto px = surface(0);
        ASSERT_FALSE(px.empty());
        EXPECT_EQ(at(px, 0, 100), 0x0000FFu);
        EXPECT_EQ(at(px, kWidth - 1, 109), 0x0000FFu);
        EXPECT_EQ(at(px, 200, 110), 0u);
        EXPECT_EQ(at(px, 0, 205), c.left ? 0xFF0000u : 0u);
        EXPECT_EQ(at(px, kOffset - 1, 205), c.left ? 0xFF0000u : 0u);
        EXPECT_EQ(at(px, kWidth - kOffset, 205), c.right ? 0xFF0000u : 0u);
        EXPECT_EQ(at(px, kWidth - 1, 205), c.right ? 0xFF0000u : 0u);
        EXPECT_EQ(at(px, 200, 205), 0u);
        GlRendererTest::TearDown();
    }
}

// Ablation 1 leaves the surfaces untouched; 2 keeps clears and full-width
// rectangles but draws no wide pass.
TEST_F(GlWideTest, AblationModesSwitchPartsOfTheWideDrawingOff)
{
    for (int mode : {1, 2}) {
        SCOPED_TRACE(testing::Message() << "mode " << mode);
        if (!start_wide())
            return;
        gl_renderer_set_wide_fast(0);
        s_ws_ablate = mode;
        quad(-30, -10, 10, 20, kRed);
        gr_wide_clear(0, 100, 4, kBlue);
        gr_draw_flat_rect(0, 200, 320, 4, kBlue);
        const auto px = surface(0);
        ASSERT_FALSE(px.empty());
        EXPECT_EQ(at(px, 34, 15), 0u);
        EXPECT_EQ(at(px, 2, 101), mode == 2 ? 0x0000FFu : 0u);
        EXPECT_EQ(at(px, 2, 201), mode == 2 ? kBlue8 : 0u);
        GlRendererTest::TearDown();
    }
}

// The full dump fits the caller's capacity, and writes nothing without one.
TEST_F(GlWideTest, FullDumpStaysWithinTheCapacity)
{
    if (!start_wide())
        return;
    quad(-30, -10, 10, 20, kRed);
    std::vector<uint32_t> px((size_t)kWidth * 512 + 1, 0x12345678u);
    int w = -1, h = -1;
    EXPECT_EQ(gr_wide_dump_full(px.data(), 0, &w, &h, 0), 0);
    EXPECT_EQ(px[0], 0x12345678u);
    EXPECT_EQ(w, -1);
    EXPECT_EQ(gr_wide_dump_full(px.data(), kWidth * 20 + 5, &w, &h, 0), kWidth * 20);
    EXPECT_EQ(w, kWidth);
    EXPECT_EQ(h, 20);
    EXPECT_EQ(px[15 * kWidth + 34], 0xFF000000u | kRed8);
    EXPECT_EQ(px[(size_t)kWidth * 20], 0x12345678u);
    EXPECT_EQ(gr_wide_dump_full(px.data(), kWidth - 1, &w, &h, 0), 0) << "not one row";
    EXPECT_EQ(gr_wide_dump_full(px.data(), kWidth * 512 + 1, &w, &h, 0), kWidth * 512);
    EXPECT_EQ(h, 512);
    EXPECT_EQ(px[(size_t)kWidth * 512], 0x12345678u);
}

// The wide present takes a targeted base only; an unchanged frame is skipped.
TEST_F(GlWideTest, WidePresentNeedsASurfaceAndSkipsAnUnchangedFrame)
{
    if (!start_wide())
        return;
    EXPECT_EQ(gr_wide_supported(), 1);
    quad(-30, -10, 10, 20, kRed);
    const uint64_t records = gl_renderer_pres_total(), swaps0 = gl_renderer_present_swaps();
    EXPECT_EQ(gl_renderer_present_wide_fbo(320, 0, 240, 0), 0);
    EXPECT_EQ(gl_renderer_pres_total(), records) << "no target: nothing presented";
    EXPECT_EQ(gl_renderer_present_swaps(), swaps0);
    while (gl_renderer_forced_presents() > 0)
        gl_renderer_present_wide_fbo(0, 0, 240, 0);
    EXPECT_EQ(gl_renderer_present_wide_fbo(0, 0, 240, 0), 1);
    const uint64_t swaps = gl_renderer_present_swaps(), skips = gl_renderer_present_skips();
    EXPECT_EQ(gl_renderer_present_wide_fbo(0, 0, 240, 0), 1);
    EXPECT_EQ(gl_renderer_present_skips(), skips + 1);
    EXPECT_EQ(gl_renderer_present_swaps(), swaps);
    quad(-30, -10, 100, 120, kRed); // margin rows of the presented bands
    EXPECT_EQ(gl_renderer_present_wide_fbo(0, 0, 240, 0), 1);
    EXPECT_EQ(gl_renderer_present_swaps(), swaps + 1);
    // Its coherence event names surface columns, not VRAM ones.
    EXPECT_NE(gr_wide_set_target(320), nullptr);
    quad(290, 310, 10, 20, kRed);
    EXPECT_EQ(gl_renderer_present_wide_fbo(320, 0, 240, 0), 1);
    GlCohEvent e{};
    ASSERT_EQ(gl_renderer_coh_get(gl_renderer_coh_total() - 1, &e), 1);
    EXPECT_EQ(e.kind, COH_PRESENT);
    EXPECT_EQ(e.x0, 0);
    EXPECT_EQ(e.y0, 0);
    EXPECT_EQ(e.x1, kWidth - 1);
    EXPECT_EQ(e.y1, 239);
}

// A line's backdrop gate: with flat primitives counted as backdrop the line
// is stretched by 428 / 320 about x 160, which moves one at x -40..-10 off
// the surface; otherwise it is drawn at x + 54.
TEST_F(GlWideTest, LinesTakeTheFlatBackdropStretch)
{
    struct Case {
        int stretch_on, flat_backdrop;
        bool at_offset;
    };
    const Case cases[] = {{1, 0, true}, {1, 1, false}, {0, 1, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "stretch " << c.stretch_on << " flat backdrop "
                                        << c.flat_backdrop);
        if (!start_wide())
            return;
        g_ws_bd_phase_mode = 0;
        g_ws_bd_stretch_on = c.stretch_on;
        gpu_ws_set_nw_flat_backdrop(c.flat_backdrop);
        gr_draw_line(-40, 50, -10, 50, kRed);
        const auto px = surface(0);
        ASSERT_FALSE(px.empty());
        EXPECT_EQ(at(px, 30, 50), c.at_offset ? kRed8 : 0u);
        GlRendererTest::TearDown();
    }
}

// A row clear with bit 15 sets the mask bit of the surface: under mask
// checking the wide pass leaves those rows alone.
TEST_F(GlWideTest, ClearedMaskBitGuardsTheSurfaceUnderMaskChecking)
{
    if (!start_wide())
        return;
    gl_renderer_set_wide_fast(0);
    gr_wide_clear(0, 0, 20, (uint16_t)(kBlue | 0x8000));
    gr_set_mask_bits(0, 1);
    quad(-40, -10, 10, 30, kRed);
    gr_set_mask_bits(0, 0);
    const auto px = surface(0);
    ASSERT_FALSE(px.empty());
    EXPECT_EQ(at(px, 30, 15), 0x0000FFu);
    EXPECT_EQ(at(px, 30, 25), kRed8);
}

} // namespace

} // namespace korvane_gl
