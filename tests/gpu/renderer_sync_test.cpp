// renderer_sync_test.cpp: the renderer in step with the GPU core after a
// savestate load and after a GPU reset, and the host's texture filter kept
// across the renderer's re-initialisation.
#include "recording_backend.h"
#include "sw_fixture.h"

#include "gpu/gpu.h"
#include "gpu/render_backend.h"
#include "gpu/vram.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Calls = std::vector<std::string>;

std::vector<uint8_t> gpu_state_bytes()
{
    std::vector<uint8_t> b(gpu_snapshot_bytes());
    gpu_snapshot_write(b.data());
    return b;
}

class RendererSync : public ::testing::Test {
protected:
    void SetUp() override { gpu_test_reset(); }
    void TearDown() override { gpu_test_teardown(); }
    RecordingBackend &rec = RecordingBackend::get();
};

// Every drawing setting the renderer keeps between primitives goes to it
// again after a load, with the loaded values, not only the draw area.
TEST_F(RendererSync, LoadSendsEveryDrawingSettingTheRendererKeeps)
{
    gp0({area_top_left(16, 8), area_bottom_right(300, 200), draw_offset(5, -3),
         0xE6000001u /* set mask, no check */, 0xE2000000u | 0x8C63u /* window */});
    const std::vector<uint8_t> saved = gpu_state_bytes();
    gp0({area_top_left(1, 2), area_bottom_right(3, 4), draw_offset(-7, 9), 0xE6000002u,
         0xE2000000u | 0x1F3E1u});
    rec.clear();
    ASSERT_EQ(gpu_snapshot_read(saved.data(), saved.size()), 1);
    Calls settings;
    for (const std::string &c : rec.calls)
        if (c.rfind("set_", 0) == 0)
            settings.push_back(c);
    EXPECT_EQ(settings, (Calls{"set_draw_area(16,8,300,200)", "set_draw_offset(5,-3)",
                               "set_mask_bits(1,0)", "set_texture_window(0x8C63)"}));
}

// After a reset the core's draw area is (0,0)-(0,0), and the renderer must
// hear it: it would otherwise keep clipping to all of VRAM.
TEST_F(RendererSync, ResetSendsTheResetDrawingState)
{
    gp0({area_top_left(16, 8), area_bottom_right(300, 200), draw_offset(5, -3), 0xE6000003u,
         0xE2000000u | 0x8C63u});
    rec.clear();
    gpu_write_gp1(0x00000000u);
    EXPECT_EQ(rec.matching("set_draw_area"), (Calls{"set_draw_area(0,0,0,0)"}));
    EXPECT_EQ(rec.matching("set_mask_bits"), (Calls{"set_mask_bits(0,0)"}));
    EXPECT_EQ(rec.matching("set_texture_window"), (Calls{"set_texture_window(0x0)"}));
    EXPECT_EQ(rec.matching("set_draw_offset"), (Calls{"set_draw_offset(0,0)"}));
}

} // namespace

// The console case: a dot over a pixel with bit 15 set, drawn after a load
// that restored "check mask" off, replaces the pixel.
TEST_F(SwRaster, DotAfterALoadFollowsTheRestoredMaskCheck)
{
    const std::vector<uint8_t> saved = gpu_state_bytes(); // mask bits off
    gp0({0xE6000002u});                               // check mask on
    both(40, 30, 0x8000u | rgb15(3, 3, 3));
    ASSERT_EQ(gpu_snapshot_read(saved.data(), saved.size()), 1);
    gp0({0x68000000u | cmd_rgb(31, 0, 0), vtx(40, 30)});
    want(40, 30) = rgb15(31, 0, 0);
    expect_vram();
}

// The same after a load that restored a texture window of zero: texels come
// from the unwindowed coordinates.
TEST_F(SwRaster, TexturedRectAfterALoadFollowsTheRestoredTextureWindow)
{
    // A 15-bit texture at (512, 0): texel u has red u + 1.
    for (int u = 0; u < 16; u++)
        both(512 + u, 0, rgb15(u + 1, 0, 0));
    gp0({texpage(8, 0, 2)});
    const std::vector<uint8_t> saved = gpu_state_bytes(); // window 0
    gp0({0xE2000000u | 0x401u}); // mask x 1, offset x 1: u 0-7 would read 8-15
    ASSERT_EQ(gpu_snapshot_read(saved.data(), saved.size()), 1);
    gp0({0x65808080u, vtx(100, 100), uv_clut(0, 0, 0, 0), (1u << 16) | 8u});
    for (int u = 0; u < 8; u++)
        want(100 + u, 100) = rgb15(u + 1, 0, 0);
    expect_vram();
}

// A primitive drawn before the first E3/E4 after a reset may touch only
// pixel (0,0), the reset draw area.
TEST_F(SwRaster, AfterAResetOnlyTheResetDrawAreaIsDrawn)
{
    gpu_write_gp1(0x00000000u);
    gp0({0x60000000u | cmd_rgb(0, 31, 0), vtx(0, 0), (4u << 16) | 4u});
    want(0, 0) = rgb15(0, 31, 0);
    expect_vram();
}

// The host applies the texture filter once at start; a guest's GPU reset
// (and a hard reset) re-initialises the renderer but keeps the setting.
TEST_F(SwRaster, GpuResetKeepsTheHostTextureFilter)
{
    gr_set_texture_filter(1);
    gpu_write_gp1(0x00000000u);
    EXPECT_EQ(gr_texture_filter(), 1);
    gpu_reset_state(1);
    EXPECT_EQ(gr_texture_filter(), 1);
    gr_set_texture_filter(0);
    gpu_write_gp1(0x00000000u);
    EXPECT_EQ(gr_texture_filter(), 0);
}
