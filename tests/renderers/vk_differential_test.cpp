// The GP0 corpus through the software backend and through VK_BACKEND in the
// same process: after vk_renderer_sync_cpu every script reads back word for
// word at scale 1, those without triangles at scales 2 and 4 too.
#include "gp0_references.h"
#include "vk_fixture.h"

#include "gpu/gpu.h"
#include "gpu/render_backend.h"

#include <cstdio>
#include <cstdlib>

namespace {

class VkDifferential : public vk_test::VkFixture {
protected:
    void TearDown() override
    {
        vk_renderer_shutdown();
        gr_set_backend(GR_BACKEND_SOFTWARE);
        gpu_init();
        VkFixture::TearDown();
    }

    // Runs every script at `scale` (above 1 only those exact at every scale)
    // on one renderer: each script starts from a GPU reset and VRAM cleared
    // in the array and, by a transfer of the whole array, in the GPU images,
    // as on a renderer just made.
    void run_corpus(int scale)
    {
        const std::vector<Gp0Reference> &refs = gp0_references();
        gr_set_backend(GR_BACKEND_VULKAN);
        gpu_init();
        gr_set_scale(scale);
        ASSERT_EQ(vk_renderer_init_context(window_), 1);
        ASSERT_EQ(gr_scale(), scale);
        const std::vector<uint16_t> cleared((size_t)1024 * 512, 0);
        std::vector<uint16_t> actual((size_t)1024 * 512);
        for (const Gp0Reference &ref : refs) {
            const Gp0Script &script = ref.script;
            if (scale > 1 && !script.exact_above_1x)
                continue;
            SCOPED_TRACE(script.name + " at scale " + std::to_string(scale));
            gpu_init();
            gr_vram_transfer_in(0, 0, 1024, 512, cleared.data());
            gr_set_draw_area(0, 0, 1023, 511); // a reset leaves the area at one pixel
            gp0_script_run(script);
            vk_renderer_sync_cpu();
            gr_vram_transfer_out(0, 0, 1024, 512, actual.data());

            const Gp0Diff d = gp0_compare(ref.vram.data(), actual.data());
            EXPECT_LE(d.differing_words, scale == 1 ? script.max_differing_words : 0) << gp0_describe(d, script);
            if (getenv("KORVANE_CORPUS_REPORT"))
                printf("CORPUS vk %s scale %d: %d differ\n", script.name.c_str(), scale, d.differing_words);
        }
        vk_renderer_shutdown();
    }
};

TEST_P(VkDifferential, CorpusMatchesSoftwareAtScale1)
{
    ASSERT_TRUE(make_window(320, 240));
    run_corpus(1);
}

TEST_P(VkDifferential, ScriptsWithoutTrianglesMatchAtScales2And4)
{
    ASSERT_TRUE(make_window(320, 240));
    run_corpus(2);
    run_corpus(4);
}

INSTANTIATE_TEST_SUITE_P(Vk, VkDifferential, ::testing::Bool(), vk_test::param_name);

} // namespace
