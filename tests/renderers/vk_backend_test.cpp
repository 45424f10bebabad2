// The Vulkan backend record: its slot order, the state slots, and VRAM
// coherence between the GPU images and the VRAM array.
#include "gpu/gpu.h"
#include "vk_fixture.h"

using vk_test::VkFixture;
using vk_test::vk;

namespace {

// Checks the Vulkan backend record on two levels. The VkBackendSlots tests call its functions with
// no device started and look at the file-level state they store, which outlives a test, so
// teardown resets it. The VkCoherence tests start a renderer and follow how pixels move between
// GPU and array: a draw sets s_gpu_dirty, a read or display brings the pixels back and clears it,
// and CPU writes wait as queued rectangles until they are uploaded.
class VkBackendSlots : public ::testing::Test {
protected:
    void TearDown() override { vk_backend_reset_state(); }
};

TEST_F(VkBackendSlots, RecordHasItsNameAndAnEmptyLastSlot)
{
    EXPECT_STREQ(vk().name, "vulkan");
    EXPECT_EQ(vk().wide_dump_full, nullptr);
    EXPECT_NE(vk().set_draw_offset, nullptr);
    EXPECT_NE(vk().render_display_hires, nullptr);
}

TEST_F(VkBackendSlots, FreshStateHasItsInitialValues)
{
    EXPECT_EQ(vk().scale(), 1);
    EXPECT_EQ(vk().texture_filter(), 0);
    EXPECT_EQ(s_mod_r + s_mod_g + s_mod_b, 3 * 128);
    EXPECT_EQ(s_mod_raw, 0);
    EXPECT_EQ(s_pc_valid + s_pq_valid + s_semi_en + s_mask_set + s_mask_check, 0);
    int l = -1, t = -1, r = -1, b = -1;
    vk().get_draw_area(&l, &t, &r, &b);
    EXPECT_EQ((std::vector<int>{l, t, r, b}), (std::vector<int>{0, 0, 1023, 511}));
    vk().get_draw_area(nullptr, nullptr, nullptr, nullptr); // each pointer may be null
}

TEST_F(VkBackendSlots, ScaleOutsideOneToFourIsIgnored)
{
    // Starting from 3 rather than the initial 1 makes a clamp show as well: 5 clamped to 4, or 0
    // clamped to 1, would fail.
    vk().set_scale(3);
    for (int bad : {5, 0, -1}) {
        vk().set_scale(bad);
        EXPECT_EQ(vk().scale(), 3) << bad;
    }
}

TEST_F(VkBackendSlots, StateSlotsStoreNormalisedValues)
{
    vk().set_texture_filter(7);
    EXPECT_EQ(vk().texture_filter(), 1);
    // Any nonzero enable is stored as 1, and mode 6 comes out as 2, the value of its low two bits
    // (6 & 3).
    vk().set_semi_transparency(5, 6);
    EXPECT_EQ(s_semi_en, 1);
    EXPECT_EQ(s_semi_mode, 2);
    vk().set_mask_bits(4, 0);
    EXPECT_EQ(s_mask_set, 1);
    EXPECT_EQ(s_mask_check, 0);
    // Four distinct 5-bit fields, so a swapped or shifted field shows.
    vk().set_texture_window(3u | 7u << 5 | 17u << 10 | 30u << 15 | 1u << 20);
    // Bit 20 lies just above the last field and must be dropped: kept, it would turn the y offset
    // of 30 into 62.
    EXPECT_EQ((std::vector<int>{s_tw_mask_x, s_tw_mask_y, s_tw_off_x, s_tw_off_y}),
              (std::vector<int>{3, 7, 17, 30}));
    vk().set_color_modulation(10, 20, 30, 9);
    EXPECT_EQ((std::vector<int>{s_mod_r, s_mod_g, s_mod_b, s_mod_raw}), (std::vector<int>{10, 20, 30, 1}));
    // Positions come in as 16.16 fixed point, x before y for each vertex: 0x18000 / 65536 = 1.5,
    // -0x8000 gives -0.5, 0x4000 gives 0.25, and 0x7FFF0000 gives 32767, near the top of the
    // signed range.
    vk().set_precise_triangle(1, 0x18000, -0x8000, 3 << 16, 0x4000, 0, 0x7FFF0000);
    EXPECT_EQ(s_pc_valid, 1);
    EXPECT_FLOAT_EQ(s_pc_x[0], 1.5f);
    EXPECT_FLOAT_EQ(s_pc_y[0], -0.5f);
    EXPECT_FLOAT_EQ(s_pc_x[1], 3.0f);
    EXPECT_FLOAT_EQ(s_pc_y[1], 0.25f);
    EXPECT_FLOAT_EQ(s_pc_y[2], 32767.0f);
    vk().set_precise_triangle(0, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(s_pc_valid, 0);
    EXPECT_FLOAT_EQ(s_pc_x[0], 1.5f); // invalid data leaves the positions alone
}

TEST_F(VkBackendSlots, PerspectiveNeedsThreePositiveWeights)
{
    struct Case {
        int on;
        float w0, w1, w2;
        int valid;
    } cases[] = {
        {1, 0.5f, 1.0f, 2.0f, 1},
        {1, 0.5f, 0.0f, 2.0f, 0},
        {1, -1.0f, 1.0f, 2.0f, 0},
        {0, 0.5f, 1.0f, 2.0f, 0},
    };
    // One weight of zero or below, or a cleared on flag, is enough to make the triangle invalid.
    for (const Case &c : cases) {
        vk().set_perspective_triangle(c.on, c.w0, c.w1, c.w2);
        EXPECT_EQ(s_pq_valid, c.valid) << c.on << " " << c.w0 << " " << c.w1;
        EXPECT_FLOAT_EQ(s_pq[2], c.w2); // stored in any case
    }
    vk().set_perspective_triangle(0, 0, 0, 0);
}

class VkCoherence : public VkFixture {};

TEST_P(VkCoherence, DisplayReadsBackOnceAfterADraw)
{
    ASSERT_TRUE(start(64, 64));
    vk().draw_flat_rect(8, 8, 4, 4, 0x1234);
    std::vector<uint32_t> out(16 * 16);
    // The count is taken after the draw and compared by difference, so read-backs made while
    // starting up do not matter.
    const uint32_t packs = s_perf_cur.pack;
    vk().render_display(out.data(), 16 * 4, 0, 0, 16, 16);
    EXPECT_EQ(s_perf_cur.pack, packs + 1);
    EXPECT_EQ(s_gpu_dirty, 0);
    vk().render_display(out.data(), 16 * 4, 0, 0, 16, 16);
    EXPECT_EQ(s_perf_cur.pack, packs + 1) << "nothing was drawn, so nothing is read";
    EXPECT_EQ(vk().vram_read(9, 9), 0x1234);
    // The rectangle covers x 8 to 11, so x = 7 is the pixel just outside its left edge.
    EXPECT_EQ(vk().vram_read(7, 9), 0);
}

TEST_P(VkCoherence, ReadOfAPixelJustDrawnSeesTheDraw)
{
    ASSERT_TRUE(start(64, 64, 2));
    vk().draw_line(100, 50, 110, 50, 0x7C1F);
    EXPECT_EQ(s_gpu_dirty, 1);
    // vram_read itself has to fetch the line from the GPU: the flag is 1 before it and 0 after it.
    EXPECT_EQ(vk().vram_read(105, 50), 0x7C1F);
    EXPECT_EQ(s_gpu_dirty, 0);
}

// Every attempt to make a buffer fails while this is installed.
VkResult VKAPI_PTR refuse_buffer(VkDevice, const VkBufferCreateInfo *, const VkAllocationCallbacks *, VkBuffer *)
{
    return VK_ERROR_OUT_OF_DEVICE_MEMORY;
}

TEST_P(VkCoherence, AnUploadWithoutStagingKeepsItsRectanglesAndTheArray)
{
    ASSERT_TRUE(start(64, 64));
    // GPU-side content the array does not have yet...
    vk().draw_flat_rect(0, 0, 4, 4, 0x0421);
    // Uploads whatever is already queued, so that the writes below are the ones left waiting.
    // Uploading is not a read-back, so the drawn rectangle is still missing from the array and the
    // dirty flag stays 1.
    flush_cpu_upload();
    ASSERT_EQ(s_gpu_dirty, 1);
    // ...and CPU writes the GPU does not have yet.
    uint16_t *vram = vk_test::vram_array();
    vram[200 * 1024 + 300] = 0x5555;
    vram[200 * 1024 + 310] = 0x2AAA;
    up_add(300, 200, 300, 200);
    up_add(310, 200, 310, 200);
    // The count is taken as up_add leaves it, so the test does not depend on whether close
    // rectangles are merged.
    const int queued = s_up_nrects;
    ASSERT_GT(queued, 0);

    int held[VK_STAGING_CACHE_SIZE];
    // A staging buffer can come from the cache or from vkCreateBuffer, so both ways are closed.
    // The old in_use values are kept to be put back afterwards.
    for (int i = 0; i < VK_STAGING_CACHE_SIZE; i++) {
        held[i] = s_staging_cache[i].in_use;
        s_staging_cache[i].in_use = 1; // no cached buffer can be handed out
    }
    PFN_vkCreateBuffer real = p_vkCreateBuffer;
    // Until the real function is restored only EXPECT checks are used: a failing ASSERT would
    // return early and leave the refusing function installed for later tests.
    p_vkCreateBuffer = refuse_buffer;
    flush_cpu_upload();
    EXPECT_EQ(s_up_nrects, queued) << "the rectangles stay queued";
    // Copying the GPU's VRAM over the array now would replace 0x5555 and 0x2AAA with older pixels,
    // and the queued rectangles would then upload those.
    vk_read_back();
    EXPECT_EQ(s_gpu_dirty, 1) << "no read-back while CPU writes are not uploaded";
    EXPECT_EQ(vram[200 * 1024 + 300], 0x5555);
    p_vkCreateBuffer = real;
    for (int i = 0; i < VK_STAGING_CACHE_SIZE; i++)
        s_staging_cache[i].in_use = held[i];

    // Once staging is back the writes reach the GPU and survive the read-back.
    EXPECT_EQ(vk().vram_read(300, 200), 0x5555);
    EXPECT_EQ(vk().vram_read(310, 200), 0x2AAA);
    EXPECT_EQ(s_up_nrects, 0);
    EXPECT_EQ(s_gpu_dirty, 0);
    // The GPU's own drawing must survive too, so neither side's changes are lost to the other's.
    EXPECT_EQ(vk().vram_read(2, 2), 0x0421);
}

TEST_P(VkCoherence, WritesAroundA24BitPeriodReachTheGpu)
{
    ASSERT_TRUE(start(64, 64));
    gpu_reset_state(1);
    // A 24-bit line of 320 pixels takes 320 x 3 = 960 bytes, which is 480 VRAM words.
    std::vector<uint16_t> frame(480 * 240);
    // Values repeat only after 32768 words, so a row or column read from the wrong place shows.
    for (size_t i = 0; i < frame.size(); i++)
        frame[i] = (uint16_t)(i * 7 & 0x7FFF);
    const uint16_t small[4] = {0x0001, 0x0002, 0x8003, 0x0004};
    vk().vram_transfer_in(600, 300, 2, 2, small); // queued, not yet uploaded
    gpu_write_gp1(0x08000011u);                    // 320 x 240, 24-bit
    vk().vram_transfer_in(0, 0, 480, 240, frame.data());
    gpu_write_gp1(0x08000001u); // back to 15-bit
    // The first transfer after the return to 15-bit lets the backend see the new depth and queue
    // the band it skipped. Without that the read-back below would put the GPU's old pixels over
    // the frame.
    vk().vram_transfer_in(700, 0, 2, 2, small);
    // Draw something so the read-back runs, then compare with what was written.
    vk().draw_flat_rect(800, 400, 2, 2, 0x1234);
    std::vector<uint16_t> band(480 * 240);
    vk().vram_transfer_out(0, 0, 480, 240, band.data());
    EXPECT_EQ(band, frame);
    // The 2 x 2 block is stored row by row, so (601, 301) is small[3] and (600, 301) is small[2],
    // whose bit 15 must survive.
    EXPECT_EQ(vk().vram_read(601, 301), 0x0004);
    EXPECT_EQ(vk().vram_read(600, 301), 0x8003);
    gpu_reset_state(1);
}

INSTANTIATE_TEST_SUITE_P(Vk, VkCoherence, ::testing::Bool(), vk_test::param_name);

} // namespace
