// HUD squash at 16:9 (every frame declared 2D, HUD squash on, no tags):
// 16 x 16 sprites are drawn narrower by 3/4 toward their screen third, by the
// software rasteriser and, word for word the same, by OpenGL and Vulkan.
#include "gl_fixture.h"
#include "vk_fixture.h"

#include "debug/hooks.h"
#include "enhance/ws_present.h"
#include "enhance/ws_setup.h"
#include "gpu/gpu.h"
#include "gpu/render_backend.h"
#include "renderers/gl_renderer.h"

#include <vector>

namespace {

// One sprite lies wholly in each third of the 320 columns (8..23, 150..165 and 300..315), so each
// anchor of the squash is exercised once.
constexpr uint32_t SPRITE_X[3] = {8, 150, 300};
// What the sprites' colour 0xFFFFFF becomes as a 15-bit word; bit 15 is left out, so readers mask
// it off before comparing.
constexpr uint16_t WHITE = 0x7FFF;

/* A 320 x 240 display at VRAM (0, 0), the draw area over it, and the three
** 16 x 16 flat sprites (GP0 0x78) at y 100, drawn with the squash set. */
void draw_sprites()
{
    gpu_write_gp1(0x05000000u);
    gpu_write_gp1(0x06000000u | 0x260u | (0x260u + 320u * 8u) << 12);
    gpu_write_gp1(0x07000000u | 16u | (16u + 240u) << 10);
    gpu_write_gp1(0x08000001u);
    gpu_write_gp1(0x03000000u);
    gpu_write_gp0(0xE3000000u);
    // The lower right corner is inclusive, hence 319 and 239 for a 320 x 240 area.
    gpu_write_gp0(0xE4000000u | 239u << 10 | 319u);
    gpu_write_gp0(0xE5000000u);
    gpu_ws_reset();
    gpu_ws_configure(16, 9, 0, 1, 1);
    gpu_ws_set_full_2d(1);
    for (uint32_t x : SPRITE_X) {
        gpu_write_gp0(0x78FFFFFFu);
        gpu_write_gp0(100u << 16 | x);
    }
    // The widescreen settings are global, so they are dropped again once the sprites are
    // submitted.
    gpu_ws_reset();
}

using Runs = std::vector<std::pair<int, int>>;

/* Columns of row y covered by the sprites, as [first, last] runs. */
Runs runs_in_row(const std::vector<uint16_t> &vram, int y)
{
    std::vector<std::pair<int, int>> runs;
    for (int x = 0; x < 320; x++) {
        if ((vram[(size_t)y * 1024 + x] & 0x7FFF) != WHITE)
            continue;
        // A white column next to the last run extends it and any gap starts a new one: columns 6
        // to 17 grow {6, 6} into {6, 17}.
        if (!runs.empty() && runs.back().second == x - 1)
            runs.back().second = x;
        else
            runs.push_back({x, x});
    }
    return runs;
}

// Leaves the software backend selected, so a caller takes this reference first and only then
// starts the renderer it compares.
std::vector<uint16_t> software_vram()
{
    gr_set_backend(GR_BACKEND_SOFTWARE);
    gpu_init();
    draw_sprites();
    std::vector<uint16_t> out((size_t)1024 * 512);
    gr_vram_transfer_out(0, 0, 1024, 512, out.data());
    return out;
}

// Widths shrink from 16 to 12. The left sprite scales about column 0 (8 x 3/4 = 6), the middle one
// about 160 (160 - 10 x 3/4 = 152.5, drawn from 152) and the right one about 320 (320 - 20 x 3/4 =
// 305).
const std::vector<std::pair<int, int>> k_squashed = {{6, 17}, {152, 163}, {305, 316}};

TEST(WsHudSquash, SoftwareDrawsEachSpriteThreeQuartersWideAtItsThird)
{
    gr_set_backend(GR_BACKEND_SOFTWARE);
    gpu_init();
    draw_sprites();
    std::vector<uint32_t> display((size_t)320 * 240);
    ASSERT_EQ(gr_render_display(display.data(), 320 * 4, 0, 0, 320, 240), 320 * 240);
    // The sprites fill rows 100 to 115; 99 and 116 are the rows just outside, which shows that the
    // height is not squashed.
    for (int y : {99, 100, 115, 116}) {
        SCOPED_TRACE(y);
        std::vector<std::pair<int, int>> runs;
        for (int x = 0; x < 320; x++) {
            if ((display[(size_t)y * 320 + x] & 0xFFFFFFu) == 0) // black where nothing was drawn
                continue;
            if (!runs.empty() && runs.back().second == x - 1)
                runs.back().second = x;
            else
                runs.push_back({x, x});
        }
        const bool inside = y != 99 && y != 116;
        const std::vector<std::pair<int, int>> expected = inside ? k_squashed : Runs();
        EXPECT_EQ(runs, expected);
    }
    gpu_init();
}

class WsHudSquashGl : public GlRendererTest {};

TEST_F(WsHudSquashGl, OpenGlReadsBackTheSoftwareWords)
{
    const std::vector<uint16_t> expected = software_vram();
    // Checks the reference itself, so two renderers that are wrong in the same way cannot pass by
    // agreeing.
    ASSERT_EQ(runs_in_row(expected, 108), k_squashed);
    bool ok = false;
    start(1, &ok);
    if (!ok)
        return;
    draw_sprites();
    const std::vector<uint16_t> actual = read_vram();
    expect_no_gl_error("sprites");
    EXPECT_EQ(runs_in_row(actual, 108), k_squashed);
    // Compares every word of VRAM including bit 15, which the run check ignores.
    EXPECT_TRUE(actual == expected) << "VRAM words differ from the software rasteriser's";
}

class WsHudSquashVk : public vk_test::VkFixture {
protected:
    void TearDown() override
    {
        // Vulkan is shut down before the software backend is selected and the GPU reset, and the
        // fixture's own teardown comes last.
        vk_renderer_shutdown();
        gr_set_backend(GR_BACKEND_SOFTWARE);
        gpu_init();
        VkFixture::TearDown();
    }
};

TEST_P(WsHudSquashVk, VulkanReadsBackTheSoftwareWords)
{
    const std::vector<uint16_t> expected = software_vram();
    ASSERT_TRUE(make_window(320, 240));
    gr_set_backend(GR_BACKEND_VULKAN);
    gpu_init();
    ASSERT_EQ(vk_renderer_init_context(window_), 1);
    draw_sprites();
    // Completes the recorded drawing so that the transfer below sees it.
    vk_renderer_sync_cpu();
    std::vector<uint16_t> actual((size_t)1024 * 512);
    gr_vram_transfer_out(0, 0, 1024, 512, actual.data());
    EXPECT_EQ(runs_in_row(actual, 108), k_squashed);
    EXPECT_TRUE(actual == expected) << "VRAM words differ from the software rasteriser's";
}

INSTANTIATE_TEST_SUITE_P(Vk, WsHudSquashVk, ::testing::Bool(), vk_test::param_name);

} // namespace
