// Vulkan upload queue, the RGBA8 and stencil form of uploaded words, and the
// CPU -> GPU -> CPU round trip of VRAM.
#include "vk_fixture.h"

using vk_test::queued;
using vk_test::Rect;
using vk_test::VkFixture;

namespace {

// Queue rules without a renderer (nothing is ready, so nothing uploads).
class VkUploadQueue : public ::testing::Test {
protected:
    // The queue is global, so rectangles left here would show up in the next test.
    void TearDown() override { vk_upload_reset_state(); }
};

// Corners are x1, y1, x2, y2 and inclusive: {0, 0, 9, 9} is 10 x 10 pixels.
struct MergeCase {
    const char *what;
    std::vector<Rect> adds;
    std::vector<Rect> expect;
};

// Two rectangles merge when their union is itself a rectangle, so no untouched pixel is uploaded.
// Columns 0 to 9 and 10 to 19 touch; rows 0 to 9 and 11 to 20 leave row 10 out. A new rectangle
// that covers an entry takes its place in the queue, as the case with three entries shows.
TEST_F(VkUploadQueue, MergesTouchingRowsAndColumnsOnly)
{
    const MergeCase cases[] = {
        {"side by side on the same rows", {{0, 0, 9, 9}, {10, 0, 19, 9}}, {{0, 0, 19, 9}}},
        {"a gap row between them", {{0, 0, 9, 9}, {0, 11, 9, 20}}, {{0, 0, 9, 9}, {0, 11, 9, 20}}},
        {"stacked on the same columns", {{0, 0, 9, 9}, {0, 10, 9, 20}}, {{0, 0, 9, 20}}},
        {"contained in an entry", {{0, 0, 99, 99}, {5, 5, 6, 6}}, {{0, 0, 99, 99}}},
        {"covering only the first of three",
         {{0, 0, 1, 1}, {50, 50, 51, 51}, {90, 0, 91, 1}, {0, 0, 10, 10}},
         {{0, 0, 10, 10}, {50, 50, 51, 51}, {90, 0, 91, 1}}},
        {"clamped to VRAM", {{-5, -5, 2000, 600}}, {{0, 0, 1023, 511}}},
        {"empty after clamping", {{1024, 0, 1030, 5}}, {}},
        {"same rows but diagonal overlap is not merged", {{0, 0, 9, 9}, {5, 5, 14, 14}}, {{0, 0, 9, 9}, {5, 5, 14, 14}}},
    };
    for (const MergeCase &c : cases) {
        SCOPED_TRACE(c.what);
        vk_upload_reset_state();
        for (const Rect &r : c.adds)
            up_add(r.x1, r.y1, r.x2, r.y2);
        EXPECT_EQ(queued(), c.expect);
    }
}

TEST_F(VkUploadQueue, TransferWrapsIntoFourPiecesInOrder)
{
    // Four columns fit before x 1024 and twelve wrap to 0 to 11; two rows fit before y 512 and
    // fourteen wrap to 0 to 13.
    up_add_transfer(1020, 510, 16, 16);
    const std::vector<Rect> expect = {
        {1020, 510, 1023, 511}, {0, 510, 11, 511}, {1020, 0, 1023, 13}, {0, 0, 11, 13}};
    EXPECT_EQ(queued(), expect);
    vk_upload_reset_state();
    // 2053 becomes 5 modulo 1024 and 519 becomes 7 modulo 512.
    up_add_transfer(2048 + 5, 512 + 7, 3, 2); // the origin wraps too
    EXPECT_EQ(queued(), (std::vector<Rect>{{5, 7, 7, 8}}));
    vk_upload_reset_state();
    up_add_transfer(0, 0, 0, 5);
    EXPECT_TRUE(queued().empty());
}

TEST_F(VkUploadQueue, SixtyFifthRectangleBeforeReadyCollapsesToOne)
{
    // Before the renderer is ready a full queue can't be uploaded, so it becomes one box around
    // everything. The last pixel, i = 64, is at (192, 64).
    for (int i = 0; i < 65; i++)
        up_add(i * 3, i, i * 3, i); // never touching
    EXPECT_EQ(queued(), (std::vector<Rect>{{0, 0, 192, 64}}));
}

// With a renderer.
class VkUpload : public VkFixture {};

TEST_P(VkUpload, SixtyFifthRectangleWhenReadyUploadsSixtyFour)
{
    ASSERT_TRUE(start(64, 64));
    ASSERT_EQ(s_up_nrects, 0);
    // Read after start(), so uploads made while starting don't count.
    const uint32_t uploads = s_perf_cur.upload;
    const uint32_t blits = s_perf_cur.blit;
    for (int i = 0; i < 64; i++)
        up_add(i * 3, i, i * 3, i);
    EXPECT_EQ(s_up_nrects, 64);
    // The full queue goes out as one upload with 64 blits, and the new rectangle becomes the sole
    // entry of the emptied queue.
    up_add(300, 300, 301, 301);
    EXPECT_EQ(queued(), (std::vector<Rect>{{300, 300, 301, 301}}));
    EXPECT_EQ(s_perf_cur.upload, uploads + 1);
    EXPECT_EQ(s_perf_cur.blit, blits + 64u);
    EXPECT_EQ(s_gpu_dirty, 1);
}

TEST_P(VkUpload, AFullQueueThatCannotUploadGrowsItsLastEntry)
{
    ASSERT_TRUE(start(64, 64));
    uint16_t *bound = s_vram;
    s_vram = nullptr; // no array: the upload cannot run
    for (int i = 0; i < 66; i++)
        up_add(i * 3, i, i * 3, i);
    EXPECT_EQ(s_up_nrects, VK_UPLOAD_QUEUE_SIZE);
    // Entry 64 began as the pixel (189, 63). The pixels (192, 64) and (195, 65) stretch it, so no
    // change is lost, at the cost of uploading some pixels between them.
    EXPECT_EQ(queued().back(), (Rect{189, 63, 195, 65}));
    s_vram = bound;
}

// Draws a full-VRAM white quad that passes only where the stencil bit is 1.
void draw_where_stencil_set()
{
    VkCommandBuffer cb = vk_work_cb();
    VkPipeline pipe = get_pipeline(VK_PIPE_KIND_GEO, 0, 1, 0);
    ASSERT_NE(pipe, VK_NULL_HANDLE);
    // The layout change is recorded before the pass begins and the one back after it ends, since
    // the image has to be in the attachment layout while it is drawn to.
    img_to(cb, s_vram_img, &s_vram_layout, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
    begin_geo_pass(cb);
    VkViewport vp = {0, 0, 1024.0f * s_scale, 512.0f * s_scale, 0, 1};
    VkRect2D sc = {{0, 0}, {1024u * (uint32_t)s_scale, 512u * (uint32_t)s_scale}};
    p_vkCmdSetViewport(cb, 0, 1, &vp);
    p_vkCmdSetScissor(cb, 0, 1, &sc);
    p_vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, pipe);
    p_vkCmdSetStencilReference(cb, VK_STENCIL_FACE_FRONT_AND_BACK, 1);
    GeoPushConstants pc = {0.0f, 0.0f, 512.0f, 0, s_scale, {0.0f, 0.0f}};
    p_vkCmdPushConstants(cb, s_pl_geo, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof pc, &pc);
    // Two triangles that share the diagonal from (1024, 0) to (0, 512). Each vertex is x and y in
    // unscaled VRAM pixels followed by four ones.
    float quad[6][VK_GEO_VERTEX_BYTES / 4] = {{0, 0, 1, 1, 1, 1},    {1024, 0, 1, 1, 1, 1}, {0, 512, 1, 1, 1, 1},
                                              {1024, 0, 1, 1, 1, 1}, {0, 512, 1, 1, 1, 1},  {1024, 512, 1, 1, 1, 1}};
    std::memcpy(s_vmap, quad, sizeof quad);
    VkDeviceSize zero = 0;
    p_vkCmdBindVertexBuffers(cb, 0, 1, &s_vbuf, &zero);
    p_vkCmdDraw(cb, 6, 1, 0, 0);
    p_vkCmdEndRenderPass(cb);
    img_to(cb, s_vram_img, &s_vram_layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    // These commands were recorded by hand, so the pending flag is set by hand as well before the
    // sync.
    s_work_pending = 1;
    vk_gpu_sync_internal();
}

TEST_P(VkUpload, MaskBitBecomesAlphaAndStencil)
{
    uint16_t *vram = vk_test::vram_array();
    vram[0] = 0x8000; // black with the mask bit
    vram[1] = 0x7FFF; // white without it
    vram[2] = 0x0000;
    ASSERT_TRUE(start(64, 64, 2));
    std::vector<uint32_t> img = vk_test::read_scaled_vram();
    ASSERT_FALSE(img.empty());
    // At scale 2 a row holds 2048 pixels, so VRAM pixel n of the first line starts at index 2 * n,
    // and row + 1 is the opposite corner of pixel 0's block.
    const size_t row = 1024 * 2;
    EXPECT_EQ(img[0], 0xFF000000u);            // R 0, G 0, B 0, A 255
    EXPECT_EQ(img[row + 1], 0xFF000000u);      // the whole 2x2 block
    EXPECT_EQ(img[2], 0x00F8F8F8u);            // 248, 248, 248, 0 (no low-bit fill)
    EXPECT_EQ(img[4], 0x00000000u);

    // The image can't show stencil directly. Drawing white where it is 1 makes it visible: pixel 0
    // turns white and the other two stay as they were.
    draw_where_stencil_set();
    img = vk_test::read_scaled_vram();
    EXPECT_EQ(img[0], 0xFFFFFFFFu) << "the masked pixel carries stencil 1";
    EXPECT_EQ(img[row + 1], 0xFFFFFFFFu);
    EXPECT_EQ(img[2], 0x00F8F8F8u) << "the unmasked pixel carries stencil 0";
    EXPECT_EQ(img[4], 0x00000000u);
}

TEST_P(VkUpload, RoundTripIsExactAtEveryScale)
{
    for (int scale : {1, 2, 4}) {
        SCOPED_TRACE(scale);
        uint16_t *vram = vk_test::vram_array();
        uint32_t seed = 0x1234567u + (uint32_t)scale;
        // Pseudo-random words exercise all sixteen bits, the mask bit included, and the scale in
        // the seed gives each pass different data.
        for (int i = 0; i < 1024 * 512; i++) {
            seed = seed * 1664525u + 1013904223u;
            vram[i] = (uint16_t)(seed >> 16);
        }
        const std::vector<uint16_t> original(vram, vram + 1024 * 512);
        ASSERT_TRUE(start(64, 64, scale));
        std::memset(vram, 0, 1024 * 512 * 2); // the read-back must refill it
        ASSERT_EQ(s_gpu_dirty, 1);
        vk_renderer_sync_cpu();
        EXPECT_EQ(s_gpu_dirty, 0);
        size_t diffs = 0;
        for (int i = 0; i < 1024 * 512; i++)
            diffs += vram[i] != original[i];
        EXPECT_EQ(diffs, 0u);
        // Nothing changed since: a second call reads nothing.
        std::memset(vram, 0, 16);
        // Another read-back would put the old words over the zeros just written.
        vk_renderer_sync_cpu();
        EXPECT_EQ(vram[0], 0);
        // The renderer goes first because its surface belongs to the window. Clearing window_
        // keeps the destroyed handle from being used again when the next scale starts.
        vk_renderer_shutdown();
        SDL_DestroyWindow(window_);
        window_ = nullptr;
    }
}

INSTANTIATE_TEST_SUITE_P(Vk, VkUpload, ::testing::Bool(), vk_test::param_name);

} // namespace
