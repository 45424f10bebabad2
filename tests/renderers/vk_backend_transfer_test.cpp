// The Vulkan backend's CPU-side VRAM writes: fill and transfer queueing and
// the 24-bit display policy. The queue rules need no device: with the
// context marked up but no render targets, nothing is uploaded and the
// queue can be read as it stands.
#include "gpu/gpu.h"
#include "renderers/hw_backends.h"
#include "renderers/vk_internal.h"
#include "vk_fixture.h"

#include <gtest/gtest.h>

#include <vector>

using vk_test::queued;
using vk_test::Rect;

namespace {

class VkTransferQueue : public ::testing::Test {
protected:
    std::vector<uint16_t> vram_ = std::vector<uint16_t>(1024 * 512);
    std::vector<uint16_t> words_ = std::vector<uint16_t>(1024 * 512, 0x1111);

    void SetUp() override
    {
        gpu_reset_state(1);
        vk_backend_get()->init(vram_.data());
        s_ctx_ok = 1;
    }
    void TearDown() override
    {
        s_ctx_ok = 0;
        vk_backend_reset_state();
        vk_upload_reset_state();
        gpu_reset_state(1);
    }
    // 320 x 240 NTSC display at (0, 0), 24-bit or 15-bit.
    static void display(int depth24) { gpu_write_gp1(0x08000001u | (depth24 ? 0x10u : 0u)); }
    void transfer(int x, int y, int w, int h) { vk_backend_get()->vram_transfer_in(x, y, w, h, words_.data()); }
};

TEST_F(VkTransferQueue, FillPastTheRightEdgeQueuesBothParts)
{
    vk_backend_get()->fill_rect(1008, 4, 32, 2, 0x7FFF);
    EXPECT_EQ(queued(), (std::vector<Rect>{{1008, 4, 1023, 5}, {0, 4, 15, 5}}));
    EXPECT_EQ(vram_[4 * 1024 + 3], 0x7FFF);
}

TEST_F(VkTransferQueue, NothingIsQueuedWithoutAContext)
{
    s_ctx_ok = 0;
    vk_backend_get()->fill_rect(0, 0, 8, 8, 0x1234);
    transfer(16, 16, 4, 4);
    EXPECT_TRUE(queued().empty());
    EXPECT_EQ(vram_[0], 0x1234) << "the array is written in any case";
    EXPECT_EQ(vram_[16 * 1024 + 16], 0x1111);
}

TEST_F(VkTransferQueue, FrameUploadsInto24BitDisplayAreSkipped)
{
    display(1);
    struct Case {
        int x, y, w, h;
        std::vector<Rect> queue;
        bool band;
    } cases[] = {
        {0, 0, 480, 240, {}, true},                      // a movie frame over the band
        {0, 0, 16, 16, {{0, 0, 15, 15}}, false},         // too small to be a frame
        {0, 256, 480, 240, {{0, 256, 479, 495}}, false}, // beside the band
        {0, 0, 1024, 512, {{0, 0, 1023, 511}}, true},    // whole VRAM: queued whole
    };
    for (const Case &c : cases) {
        vk_upload_reset_state();
        s_d24_skip_fb.valid = 0;
        transfer(c.x, c.y, c.w, c.h);
        EXPECT_EQ(queued(), c.queue) << c.w << "x" << c.h << " at " << c.y;
        EXPECT_EQ(s_d24_skip_fb.valid, c.band ? 1 : 0) << c.w << "x" << c.h;
        if (c.band) {
            EXPECT_EQ((Rect{s_d24_skip_fb.x1, s_d24_skip_fb.y1, s_d24_skip_fb.x2, s_d24_skip_fb.y2}),
                      (Rect{0, 0, 479, 239}));
        }
        EXPECT_EQ(s_depth24_skip_up, 1);
    }
}

TEST_F(VkTransferQueue, ModeChangesKeepQueuedWritesAndReturnTheBand)
{
    transfer(600, 300, 8, 8); // queued while 15-bit
    display(1);
    transfer(0, 0, 480, 240); // entering 24-bit: skipped frame
    // Without render targets nothing uploads, so the earlier write stays.
    EXPECT_EQ(queued(), (std::vector<Rect>{{600, 300, 607, 307}}));
    display(0);
    transfer(700, 0, 4, 4); // leaving 24-bit: the skipped band is queued too
    EXPECT_EQ(queued(), (std::vector<Rect>{{600, 300, 607, 307}, {0, 0, 479, 239}, {700, 0, 703, 3}}));
    EXPECT_EQ(s_depth24_skip_up, 0);
    EXPECT_EQ(s_d24_skip_fb.valid, 0);
}

TEST_F(VkTransferQueue, PixelWriteFollowsTheDisplayDepth)
{
    display(1);
    vk_backend_get()->vram_write(1025, 513, 0x4321);
    EXPECT_EQ(s_depth24_skip_up, 1);
    EXPECT_EQ(queued(), (std::vector<Rect>{{1, 1, 1, 1}}));
    EXPECT_EQ(vk_backend_get()->vram_read(1, 1), 0x4321);
}

TEST_F(VkTransferQueue, TransferOutWithoutAnArrayGivesZeros)
{
    vk_backend_reset_state(); // unbinds the array
    std::vector<uint16_t> out(6, 0xFFFF);
    vk_backend_get()->vram_transfer_out(0, 0, 3, 2, out.data());
    EXPECT_EQ(out, std::vector<uint16_t>(6, 0));
    EXPECT_EQ(vk_backend_get()->vram_read(0, 0), 0);
}

} // namespace
