// Vulkan staging cache, pipeline keys and the remembered pipeline failure.
#include "vk_fixture.h"

using vk_test::VkFixture;

namespace {

// Checks that released staging buffers are reused by best fit, that pipeline keys map to fixed
// slots, and that a pipeline is created once per key whether creation works or fails. The staging
// tests go through take() and staging_release() and read the renderer's own cache and counters, so
// SetUp syncs the GPU before emptying the cache: Vulkan forbids destroying a buffer that pending
// commands use. The failure test swaps a global Vulkan function pointer and has to put it back.
class VkStaging : public VkFixture {
protected:
    void SetUp() override
    {
        VkFixture::SetUp();
        ASSERT_TRUE(start(64, 64));
        vk_gpu_sync_internal();
        staging_destroy_all(); // start from an empty cache
        std::memset(&s_perf_cur, 0, sizeof s_perf_cur);
    }
};

struct Staged {
    VkBuffer buf = VK_NULL_HANDLE;
    VkDeviceMemory mem = VK_NULL_HANDLE;
    void *map = nullptr;
};

Staged take(VkDeviceSize size_bytes)
{
    Staged s;
    EXPECT_EQ(make_staging(size_bytes, &s.buf, &s.mem, &s.map), 1);
    return s;
}

int cached_count()
{
    int n = 0;
    for (const VkStagingEntry &e : s_staging_cache)
        n += e.buffer != VK_NULL_HANDLE;
    return n;
}

TEST_P(VkStaging, BestFitTakesTheSmallestLargeEnoughThenTheLowerIndex)
{
    Staged small = take(64 << 10);
    Staged large = take(1 << 20);
    staging_release(small.buf, small.mem);
    staging_release(large.buf, large.mem);
    Staged got = take(100 << 10);
    EXPECT_EQ(got.buf, large.buf);
    EXPECT_EQ(got.map, large.map) << "a cached buffer stays mapped";

    Staged a = take(200 << 10); // index 2 (the 1 MiB entry is still in use)
    Staged b = take(200 << 10); // index 3
    // b is released before a, so a win for a comes from its lower index and not from the order of
    // release. The free 1 MiB entry fits too but is larger.
    staging_release(got.buf, got.mem);
    staging_release(b.buf, b.mem);
    staging_release(a.buf, a.mem);
    EXPECT_EQ(take(100 << 10).buf, a.buf);
    // The two reuses add nothing: four allocations of 64, 1024, 200 and 200 KiB make 1488.
    EXPECT_EQ(s_perf_cur.alloc, 4u);
    EXPECT_EQ(s_perf_cur.alloc_kb, 64u + 1024u + 200u + 200u);
}

TEST_P(VkStaging, BeyondSixteenEntriesABufferWorksAndIsDestroyedOnRelease)
{
    std::vector<Staged> held;
    for (int i = 0; i < VK_STAGING_CACHE_SIZE; i++)
        held.push_back(take(4096));
    ASSERT_EQ(cached_count(), VK_STAGING_CACHE_SIZE);
    // Every cache entry is held and smaller than 8192 bytes, so this request can neither reuse an
    // entry nor find an empty one.
    Staged extra = take(8192);
    ASSERT_NE(extra.buf, VK_NULL_HANDLE);
    std::memset(extra.map, 0xAB, 8192); // mapped and writable
    for (const VkStagingEntry &e : s_staging_cache)
        EXPECT_NE(e.buffer, extra.buf);
    staging_release(extra.buf, extra.mem); // destroyed; validation sees no leak
    EXPECT_EQ(cached_count(), VK_STAGING_CACHE_SIZE);
    for (const Staged &s : held)
        staging_release(s.buf, s.mem);
    // A cached buffer handed back is reused, never created again.
    EXPECT_EQ(take(4096).buf, held[0].buf);
}

INSTANTIATE_TEST_SUITE_P(Vk, VkStaging, ::testing::Bool(), vk_test::param_name);

// The expected numbers fit kind * 60 + blend * 6 + stencil * 2 + colour with TEX as 1 and BLIT as
// 2: 60 + 4 + 1 = 65 and 120 + 24 = 144.
TEST(VkPipelineKey, SlotsFollowKindBlendStencilColour)
{
    EXPECT_EQ(vk_pipeline_slot(VK_PIPE_KIND_TEX, 0, 2, 1), 65);
    EXPECT_EQ(vk_pipeline_slot(VK_PIPE_KIND_BLIT, 4, 0, 0), 144);
    EXPECT_EQ(vk_pipeline_slot(VK_PIPE_KIND_GEO, 0, 0, 0), 0);
    EXPECT_EQ(vk_pipeline_slot(VK_PIPE_KIND_BLIT, 9, 2, 1), VK_PIPE_CACHE_SLOTS - 1);
}

class VkPipelines : public VkFixture {};

TEST_P(VkPipelines, EveryBlendAndStencilBuildsOnceAndIsCached)
{
    ASSERT_TRUE(start(64, 64));
    for (int kind = 0; kind < 3; kind++) {
        for (int blend = 0; blend < 5; blend++) {
            SCOPED_TRACE(testing::Message() << kind << "/" << blend);
            // Stencil runs 0, 1, 2, 0, 1 as blend goes from 0 to 4, so each mode occurs for each
            // kind.
            VkPipeline p = get_pipeline(kind, blend, blend % 3, 0);
            ASSERT_NE(p, VK_NULL_HANDLE);
            EXPECT_EQ(get_pipeline(kind, blend, blend % 3, 0), p);
            EXPECT_EQ(s_pipe_cache[vk_pipeline_slot(kind, blend, blend % 3, 0)], p);
        }
        EXPECT_NE(get_pipeline(kind, 0, 2, 1), VK_NULL_HANDLE); // stencil-only pass
    }
    EXPECT_EQ(get_pipeline(VK_PIPE_KIND_GEO, 5, 0, 0), VK_NULL_HANDLE) << "unused blend types have no pipeline";
}

int s_fake_calls;
VKAPI_ATTR VkResult VKAPI_CALL failing_create(VkDevice, VkPipelineCache, uint32_t, const VkGraphicsPipelineCreateInfo *,
                                              const VkAllocationCallbacks *, VkPipeline *)
{
    s_fake_calls++;
    return VK_ERROR_OUT_OF_DEVICE_MEMORY;
}

TEST_P(VkPipelines, AFailedKeyIsReportedOnceAndStaysNull)
{
    ASSERT_TRUE(start(64, 64));
    PFN_vkCreateGraphicsPipelines real = p_vkCreateGraphicsPipelines;
    p_vkCreateGraphicsPipelines = failing_create;
    s_fake_calls = 0;
    // Capture begins after start(), which keeps start-up messages out of the exact comparison
    // below.
    testing::internal::CaptureStdout();
    VkPipeline first = get_pipeline(VK_PIPE_KIND_TEX, 3, 1, 0);
    VkPipeline second = get_pipeline(VK_PIPE_KIND_TEX, 3, 1, 0);
    const std::string out = testing::internal::GetCapturedStdout();
    p_vkCreateGraphicsPipelines = real;
    EXPECT_EQ(first, VK_NULL_HANDLE);
    EXPECT_EQ(second, VK_NULL_HANDLE);
    EXPECT_EQ(s_fake_calls, 1);
    EXPECT_EQ(out, "korvane: vulkan: graphics pipeline create failed\n");
    // This key differs from the failed one in stencil alone, so the failure is remembered per key.
    EXPECT_NE(get_pipeline(VK_PIPE_KIND_TEX, 3, 2, 0), VK_NULL_HANDLE) << "other keys still build";
}

INSTANTIATE_TEST_SUITE_P(Vk, VkPipelines, ::testing::Bool(), vk_test::param_name);

} // namespace
