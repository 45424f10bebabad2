// The 24-bit band on the Vulkan renderer: movie frames skipped on their way
// to the GPU must survive read-backs made while the display is still 24-bit,
// and a state load re-arms the skip for a 24-bit display.
#include "gpu/gpu.h"
#include "vk_fixture.h"

using vk_test::VkFixture;
using vk_test::vk;

namespace {

class VkBand : public VkFixture {
protected:
    void TearDown() override
    {
        gpu_reset_state(1);
        VkFixture::TearDown();
    }
    static void display_320x240(int depth24) { gpu_write_gp1(0x08000001u | (depth24 ? 0x10u : 0u)); }
    static std::vector<uint16_t> frame()
    {
        std::vector<uint16_t> f(480 * 240);
        for (size_t i = 0; i < f.size(); i++)
            f[i] = (uint16_t)((i * 7 + 3) & 0x7FFF);
        return f;
    }
    static std::vector<uint16_t> read(int x, int y, int w, int h)
    {
        std::vector<uint16_t> out((size_t)w * h);
        vk().vram_transfer_out(x, y, w, h, out.data());
        return out;
    }
};

TEST_P(VkBand, ASkippedFrameSurvivesAReadBackBeforeLeaving24BitMode)
{
    gpu_reset_state(1); // before the backend binds its array to the rasteriser
    ASSERT_TRUE(start(64, 64));
    const uint16_t small[4] = {0x0101, 0x0202, 0x0303, 0x0404};
    vk().vram_transfer_in(600, 300, 2, 2, small);
    display_320x240(1);
    const std::vector<uint16_t> f = frame();
    vk().vram_transfer_in(0, 0, 480, 240, f.data()); // a movie frame: not uploaded
    ASSERT_EQ(s_d24_skip_fb.valid, 1);
    // GPU work elsewhere makes the GPU copy newer than the array...
    vk().copy_rect(600, 300, 700, 300, 2, 2);
    ASSERT_EQ(s_gpu_dirty, 1);
    // ...and the read-back brings that back without the GPU's stale band.
    EXPECT_EQ(read(0, 0, 480, 240), f);
    EXPECT_EQ(s_gpu_dirty, 0);
    EXPECT_EQ(read(700, 301, 2, 1), (std::vector<uint16_t>{0x0303, 0x0404}));

    // Leaving 24-bit mode sends the band to the GPU, which then holds it too.
    display_320x240(0);
    vk().vram_transfer_in(900, 0, 2, 2, small);
    EXPECT_EQ(s_d24_skip_fb.valid, 0);
    s_gpu_dirty = 1;
    EXPECT_EQ(read(0, 0, 480, 240), f);
}

TEST_P(VkBand, StateLoadRearmsTheSkipOnlyFor24BitDisplays)
{
    ASSERT_TRUE(start(64, 64));
    struct Case {
        int depth24;
        int skip;
        int band_valid;
    } cases[] = {{0, 0, 0}, {1, 1, 1}};
    for (const Case &c : cases) {
        gpu_reset_state(1);
        display_320x240(c.depth24);
        // A stale band and skip flag from before the load.
        s_depth24_skip_up = 1;
        s_d24_skip_fb = {1, 0, 0, 1023, 511};
        vk_renderer_restage_vram_after_savestate();
        EXPECT_EQ(s_depth24_skip_up, c.skip) << "24-bit " << c.depth24;
        EXPECT_EQ(s_d24_skip_fb.valid, c.band_valid) << "24-bit " << c.depth24;
        if (c.band_valid) {
            EXPECT_EQ((std::vector<int>{s_d24_skip_fb.x1, s_d24_skip_fb.y1, s_d24_skip_fb.x2, s_d24_skip_fb.y2}),
                      (std::vector<int>{0, 0, 479, 239}));
        }
        EXPECT_EQ(s_up_nrects, 0) << "the whole array was uploaded";
    }
}

INSTANTIATE_TEST_SUITE_P(Vk, VkBand, ::testing::Bool(), vk_test::param_name);

} // namespace
