// The GP0 corpus through the software backend and through GL_BACKEND in the
// same process: every script reads back word for word at scale 1, those
// without triangles at scales 2 and 4 too.
#include "gl_fixture.h"
#include "gp0_references.h"

#include "gpu/gpu.h"

#include <stdio.h>
#include <stdlib.h>
#include "gpu/render_backend.h"
#include "renderers/gl_renderer.h"

class GlDifferentialTest : public GlRendererTest {
  protected:
    // Runs every script at `scale` (above 1 only those exact at every scale)
    // on one pipeline: each script starts from a GPU reset, which clears
    // VRAM in the array and restages the GPU copy from it.
    void run_corpus(int scale)
    {
        const std::vector<Gp0Reference> &refs = gp0_references();
        bool ok = false;
        start(scale, &ok);
        if (!ok)
            return;
        for (const Gp0Reference &ref : refs) {
            const Gp0Script &script = ref.script;
            if (scale > 1 && !script.exact_above_1x)
                continue;
            SCOPED_TRACE(script.name + " at scale " + std::to_string(scale));
            start_without_pipeline();
            gp0_script_run(script);
            const std::vector<uint16_t> actual = read_vram();
            expect_no_gl_error(script.name.c_str());
            const Gp0Diff d = gp0_compare(ref.vram.data(), actual.data());
            EXPECT_LE(d.differing_words, scale == 1 ? script.max_differing_words : 0)
                << gp0_describe(d, script);
            if (getenv("KORVANE_CORPUS_REPORT"))
                printf("CORPUS gl %s scale %d: %d differ\n", script.name.c_str(), scale, d.differing_words);
        }
        gl_renderer_shutdown();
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
