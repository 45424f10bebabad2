// The GP0 corpus through the software backend and through GL_BACKEND in the
// same process: exact scripts must read back word for word, bounded ones
// within their written bound.
#include "gl_fixture.h"
#include "gp0_corpus.h"

#include "gpu/gpu.h"

#include <stdio.h>
#include <stdlib.h>
#include "gpu/render_backend.h"
#include "renderers/gl_renderer.h"

namespace {

std::vector<uint16_t> software_result(const Gp0Script &script)
{
    gr_set_backend(GR_BACKEND_SOFTWARE);
    gpu_init();
    gp0_script_run(script);
    std::vector<uint16_t> out((size_t)1024 * 512);
    gr_vram_transfer_out(0, 0, 1024, 512, out.data());
    return out;
}

} // namespace

class GlDifferentialTest : public GlRendererTest {
  protected:
    // Runs every script (exact ones only when exact_only) at `scale`.
    void run_corpus(int scale, bool exact_only)
    {
        for (const Gp0Script &script : gp0_corpus()) {
            if (exact_only && !script.is_exact())
                continue;
            SCOPED_TRACE(script.name + " at scale " + std::to_string(scale));
            const std::vector<uint16_t> expected = software_result(script);
            bool ok = false;
            start(scale, &ok);
            if (!ok)
                return;
            gp0_script_run(script);
            const std::vector<uint16_t> actual = read_vram();
            expect_no_gl_error(script.name.c_str());
            const Gp0Diff d =
                gp0_compare(expected.data(), actual.data(), script.bound.max_channel_delta);
            EXPECT_TRUE(gp0_within_bound(d, script.bound))
                << d.differing_words << " words differ, " << d.far_words
                << " beyond the bound (max channel delta " << d.max_channel_delta
                << "); first at (" << d.first_x << ", " << d.first_y << "): expected 0x"
                << std::hex << d.expected << ", got 0x" << d.actual << std::dec
                << (script.bound.reason ? std::string("; bound: ") + script.bound.reason : "");
            if (getenv("KORVANE_CORPUS_REPORT"))
                printf("CORPUS %s scale %d: %d differ, %d far, max delta %d\n", script.name.c_str(),
                       scale, d.differing_words, d.far_words, d.max_channel_delta);
            gl_renderer_shutdown();
        }
    }
};

TEST_F(GlDifferentialTest, CorpusMatchesSoftwareAtScale1)
{
    run_corpus(1, false);
}

TEST_F(GlDifferentialTest, ExactScriptsMatchAtScales2And4)
{
    run_corpus(2, true);
    run_corpus(4, true);
}
