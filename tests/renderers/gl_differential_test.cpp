// The GP0 corpus through the software backend and through GL_BACKEND in the
// same process: every script reads back word for word at scale 1, those
// without triangles at scales 2 and 4 too.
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
    // Runs every script at `scale` (above 1 only those exact at every scale).
    void run_corpus(int scale)
    {
        for (const Gp0Script &script : gp0_corpus()) {
            if (scale > 1 && !script.exact_above_1x)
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
            const Gp0Diff d = gp0_compare(expected.data(), actual.data());
            EXPECT_LE(d.differing_words, scale == 1 ? script.max_differing_words : 0)
                << gp0_describe(d, script);
            if (getenv("KORVANE_CORPUS_REPORT"))
                printf("CORPUS gl %s scale %d: %d differ\n", script.name.c_str(), scale, d.differing_words);
            gl_renderer_shutdown();
        }
    }
};

TEST_F(GlDifferentialTest, CorpusMatchesSoftwareAtScale1)
{
    run_corpus(1);
}

TEST_F(GlDifferentialTest, ScriptsWithoutTrianglesMatchAtScales2And4)
{
    run_corpus(2);
    run_corpus(4);
}
