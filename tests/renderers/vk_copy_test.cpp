// VRAM-to-VRAM copies on the Vulkan renderer end as the software
// rasteriser's do: wrapping at the VRAM edges, each source row read whole
// before it is written and rows copied from the top (so a copy onto the rows
// below it rereads what it wrote), in the GPU image and in the VRAM array;
// and the mask rule of both blit draws.
#include "gpu/gpu.h"
#include "gpu/sw_renderer.h"
#include "vk_fixture.h"

#include <algorithm>

using vk_test::VkFixture;
using vk_test::vk;

namespace {

// A word that differs in every column and row, without the mask bit.
uint16_t pattern(int x, int y) { return (uint16_t)((x * 7 + y * 131 + 1) & 0x7FFF); }

// The expected result of a copy, as the software rasteriser makes it: row
// by row from the top, each source row read whole, coordinates wrapping.
std::vector<uint16_t> software_copy(std::vector<uint16_t> v, int sx, int sy, int dx, int dy, int w, int h)
{
    std::vector<uint16_t> line((size_t)w);
    for (int r = 0; r < h; r++) {
        for (int c = 0; c < w; c++)
            line[(size_t)c] = v[(size_t)((sy + r) & 511) * 1024 + ((sx + c) & 1023)];
        for (int c = 0; c < w; c++)
            v[(size_t)((dy + r) & 511) * 1024 + ((dx + c) & 1023)] = line[(size_t)c];
    }
    return v;
}

class VkCopy : public VkFixture {
protected:
    // Fills a window of VRAM with the pattern through a transfer, so both
    // the array and (after the upload) the GPU image hold it.
    void fill_pattern(int x0, int y0, int w, int h)
    {
        std::vector<uint16_t> words((size_t)w * h);
        for (int r = 0; r < h; r++)
            for (int c = 0; c < w; c++)
                words[(size_t)r * w + c] = pattern(x0 + c, y0 + r);
        vk().vram_transfer_in(x0, y0, w, h, words.data());
    }
    static std::vector<uint16_t> array_now()
    {
        return std::vector<uint16_t>(vk_test::vram_array(), vk_test::vram_array() + 1024 * 512);
    }
    // Drops renderer and window so the next case can start afresh.
    void restart()
    {
        vk_renderer_shutdown();
        vk_backend_reset_state();
        SDL_DestroyWindow(window_);
        window_ = nullptr;
        std::memset(vk_test::vram_array(), 0, 1024 * 512 * 2);
    }
    // The whole VRAM as the GPU has it (read back whatever the dirty flag says).
    static std::vector<uint16_t> gpu_now()
    {
        s_gpu_dirty = 1;
        std::vector<uint16_t> out(1024 * 512);
        vk().vram_transfer_out(0, 0, 1024, 512, out.data());
        return out;
    }
};

TEST_P(VkCopy, CopiesWrapAndOverlapsEndAsTheSoftwareCopy)
{
    struct Case {
        const char *what;
        int scale;
        int sx, sy, dx, dy, w, h;
        uint32_t bands; // GPU passes: one per band of rows that reads nothing it wrote
    } cases[] = {
        {"past the right edge: wraps to column 0", 1, 0, 0, 1000, 0, 64, 64, 1},
        {"past the bottom edge: wraps to row 0", 1, 40, 8, 300, 500, 16, 64, 1},
        {"source past the corner, both wrapping", 1, 1010, 500, 100, 100, 30, 20, 1},
        {"one row down over itself: rows repeat", 1, 16, 16, 16, 17, 48, 40, 40},
        {"three rows down over itself", 1, 16, 16, 16, 19, 48, 40, 14},
        {"one column right over itself", 1, 16, 16, 17, 16, 48, 40, 1},
        {"up and left over itself", 1, 20, 20, 18, 19, 48, 40, 1},
        {"two rows down at scale 2", 2, 16, 16, 16, 18, 48, 40, 20},
        {"a plain copy at scale 3", 3, 5, 7, 400, 300, 33, 21, 1},
    };
    const std::vector<uint16_t> cleared((size_t)1024 * 512, 0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // One renderer per scale; the cases of a scale each start from VRAM
        // cleared in the array and the GPU image, as on a renderer just made.
        if (window_ && s_scale != c.scale)
            restart();
        if (window_)
            vk().vram_transfer_in(0, 0, 1024, 512, cleared.data());
        else
            ASSERT_TRUE(start(64, 64, c.scale));
        fill_pattern(0, 0, 96, 96);
        fill_pattern(c.sx, c.sy, std::min(c.w, 1024 - c.sx), std::min(c.h, 512 - c.sy));
        const std::vector<uint16_t> want = software_copy(array_now(), c.sx, c.sy, c.dx, c.dy, c.w, c.h);
        const uint32_t copies = s_perf_cur.copy;
        vk().copy_rect(c.sx, c.sy, c.dx, c.dy, c.w, c.h);
        EXPECT_EQ(s_perf_cur.copy, copies + c.bands);
        EXPECT_EQ(s_gpu_dirty, 1);
        EXPECT_TRUE(array_now() == want) << "the VRAM array";
        EXPECT_TRUE(gpu_now() == want) << "the GPU image";
    }
}

TEST_P(VkCopy, EmptyCopiesDoNothing)
{
    ASSERT_TRUE(start(64, 64));
    fill_pattern(0, 0, 64, 64);
    vk_gpu_sync_internal();
    const std::vector<uint16_t> before = array_now();
    const uint32_t copies = s_perf_cur.copy;
    vk().copy_rect(0, 0, 8, 8, 0, 16);
    vk().copy_rect(0, 0, 8, 8, 16, -1);
    EXPECT_EQ(s_perf_cur.copy, copies);
    EXPECT_TRUE(array_now() == before);
}

// The mask rule: with checking on, destination pixels that carry the mask
// bit stay; source texels with the bit give destination pixels with it;
// with mask-set on every written pixel gets it.
TEST_P(VkCopy, BothBlitDrawsFollowTheMaskRule)
{
    ASSERT_TRUE(start(64, 64));
    // Source row: plain, masked, plain, masked. Destination row: masked
    // words under columns 0 and 1, plain under 2 and 3.
    const uint16_t src[4] = {0x0011, 0x8022, 0x0033, 0x8044};
    const uint16_t dst[4] = {0x8100, 0x8200, 0x0300, 0x0400};
    struct Case {
        int set, check;
        uint16_t want[4];
    } cases[] = {
        {0, 0, {0x0011, 0x8022, 0x0033, 0x8044}},
        {0, 1, {0x8100, 0x8200, 0x0033, 0x8044}},
        {1, 0, {0x8011, 0x8022, 0x8033, 0x8044}},
        {1, 1, {0x8100, 0x8200, 0x8033, 0x8044}},
    };
    for (const Case &c : cases) {
        vk().set_mask_bits(0, 0);
        vk().vram_transfer_in(100, 10, 4, 1, src);
        vk().vram_transfer_in(200, 10, 4, 1, dst);
        vk().set_mask_bits(c.set, c.check);
        vk().copy_rect(100, 10, 200, 10, 4, 1);
        const std::vector<uint16_t> v = gpu_now();
        for (int i = 0; i < 4; i++)
            EXPECT_EQ(v[10 * 1024 + 200 + i], c.want[i]) << "set " << c.set << " check " << c.check << " col " << i;
    }
    vk().set_mask_bits(0, 0);
}

// Without a device the copy still moves the array, as the software copy
// does: wrapping, and rereading the rows a downward copy already wrote.
TEST(VkCopyArray, WithoutAContextTheArrayTakesTheSoftwareCopy)
{
    struct Case {
        const char *what;
        int sx, sy, dx, dy;
    } cases[] = {
        {"past the right edge", 0, 0, 1000, 1},
        {"down over itself", 10, 10, 10, 11},
    };
    for (const Case &c : cases) {
        std::vector<uint16_t> vram(1024 * 512);
        for (int y = 0; y < 512; y++)
            for (int x = 0; x < 1024; x++)
                vram[(size_t)y * 1024 + x] = pattern(x, y);
        vk_backend_get()->init(vram.data());
        const std::vector<uint16_t> want = software_copy(vram, c.sx, c.sy, c.dx, c.dy, 64, 64);
        vk_backend_get()->copy_rect(c.sx, c.sy, c.dx, c.dy, 64, 64);
        EXPECT_TRUE(vram == want) << c.what;
        EXPECT_EQ(s_gpu_dirty, 0);
        vk_backend_reset_state();
    }
    sw_renderer_init(nullptr); // the arrays go with this test
}

INSTANTIATE_TEST_SUITE_P(Vk, VkCopy, ::testing::Bool(), vk_test::param_name);

} // namespace
