// sw_filter_test.cpp: the bilinear texel filter and the texel limits that
// keep it inside a primitive's texture rectangle.
#include "sw_fixture.h"

#include "gpu/sw_internal.h"
#include "gpu/sw_wide.h"

namespace {

// The shift binds before the or: page base 4 x 64 = 256 in the low bits, and depth 2 from bit 7
// up.
const uint16_t kPage15 = 4 | 2 << 7; // 15-bit texels at x 256

// Writes only row 0 of the page. The fixture has zeroed VRAM, so texels not listed are
// transparent.
void texels(std::initializer_list<std::pair<int, uint16_t>> row0)
{
    for (const auto &t : row0)
        vram[256 + t.first] = t.second;
}

} // namespace

TEST_F(SwRaster, BilinearSampleAtATexelCentreReturnsThatTexel)
{
    texels({{4, rgb15(31, 0, 0)}, {5, rgb15(3, 9, 27) | 0x8000}, {6, rgb15(0, 31, 0)}});
    // Texel centres lie at n + 0.5, so u = 5.5 gives texel 5 the full weight. Any red or green
    // from the neighbours would show up, and bit 15 has to survive.
    EXPECT_EQ(texel_fetch_bilinear(kPage15, 0, 0, 5.5f, 0.5f), rgb15(3, 9, 27) | 0x8000);
}

TEST_F(SwRaster, BilinearSampleOnATransparentTexelIsTransparentWhateverItsNeighbours)
{
    texels({{4, 0x7FFF}, {5, 0}, {6, 0x7FFF}});
    // u = 5.2 lies inside texel 5 but 0.3 away from its centre, so texel 4 has a share too. The
    // texel under the sample still decides transparency.
    EXPECT_EQ(texel_fetch_bilinear(kPage15, 0, 0, 5.2f, 0.5f), 0);
}

TEST_F(SwRaster, BilinearTieOfSemiTransparentTexelsSetsTheFlag)
{
    // sample at the corner of four texels: equal weights; two of them semi-transparent
    for (int v = 0; v < 2; v++)
        for (int u = 0; u < 2; u++)
            vram[v * VRAM_WIDTH + 256 + 4 + u] = (uint16_t)(rgb15(8 * (u + 1), 4, 4) | (v ? 0x8000 : 0));
    // Only row 1 carries bit 15, so exactly half of the weight is semi-transparent, and a half is
    // enough to set the flag.
    const uint16_t got = texel_fetch_bilinear(kPage15, 0, 0, 5.0f, 1.0f);
    EXPECT_EQ(got & 0x8000, 0x8000);
    EXPECT_EQ(got & 31, 12) << "(8 + 16 + 8 + 16) / 4";
}

TEST_F(SwRaster, FilteredSpriteLimitsItsTexelsToItsOwnRange)
{
    SW_BACKEND.set_texture_filter(1);
    // The limits are inclusive: u ends at 240 + 16 - 1 = 255 and v at 8 + 16 - 1 = 23.
    SW_BACKEND.draw_textured_rect(0, 0, 16, 16, 240, 8, 0, 0, kPage15);
    EXPECT_EQ(g_sw.uv_lim[0], 240);
    EXPECT_EQ(g_sw.uv_lim[2], 255);
    EXPECT_EQ(g_sw.uv_lim[1], 8);
    EXPECT_EQ(g_sw.uv_lim[3], 23);
    // 250 + 16 = 266 passes the page edge, so one low-to-high range cannot describe the wrapped
    // texels.
    SW_BACKEND.draw_textured_rect(0, 0, 16, 16, 250, 0, 0, 0, kPage15);
    EXPECT_EQ(g_sw.uv_lim[0], 0) << "crossing 256 gives the full range";
    EXPECT_EQ(g_sw.uv_lim[2], 255);
}

TEST_F(SwRaster, AGpuResetGivesTheFilterTheWholePageAgain)
{
    SW_BACKEND.set_texture_filter(1);
    SW_BACKEND.draw_textured_rect(0, 0, 16, 16, 240, 8, 0, 0, kPage15);
    // Confirms the limits were narrowed first; otherwise the checks after the reset could pass
    // without proving anything.
    ASSERT_EQ(g_sw.uv_lim[0], 240);
    gpu_reset_state(1);
    EXPECT_EQ(g_sw.uv_lim[0], 0);
    EXPECT_EQ(g_sw.uv_lim[1], 0);
    EXPECT_EQ(g_sw.uv_lim[2], 255);
    EXPECT_EQ(g_sw.uv_lim[3], 255);
}

TEST_F(SwRaster, FilteredTriangleWhoseUGrowsToTheRightClampsToTheLastTexel)
{
    SW_BACKEND.set_texture_filter(1);
    // u reaches 16 only at the vertex; the last of the 16 pixels samples texel 15, so 15 is the
    // upper limit.
    SW_BACKEND.draw_textured_triangle(0, 0, 0, 0, 16, 0, 16, 0, 0, 16, 0, 16, 0, 0, kPage15);
    EXPECT_EQ(g_sw.uv_lim[0], 0);
    EXPECT_EQ(g_sw.uv_lim[2], 15);
    EXPECT_EQ(g_sw.uv_lim[3], 15);
}

TEST_F(SwRaster, ChangingTheScaleDiscardsTheWideSurfaces)
{
    sw_wide_configure(428, 54);
    ASSERT_NE(sw_wide_set_target(0), nullptr);
    sw_renderer_set_scale(2);
    uint32_t px = 0;
    // 0 means there is no wide surface left to show.
    EXPECT_EQ(sw_render_wide_display(&px, 4, 0, 0, 1), 0);
    // The current target must be dropped together with the surfaces, or later drawing would go
    // through a stale pointer.
    EXPECT_EQ(g_sw.wide_cur, nullptr);
}
