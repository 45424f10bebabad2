// gp0_references.cpp: see gp0_references.h.
#include "gp0_references.h"

#include "gpu/gpu.h"
#include "gpu/render_backend.h"

#include <gtest/gtest.h>

namespace {

// Runs the GP0 corpus on the software backend at the first gp0_references() call and returns the
// same vector to later callers. The pointer is null until then, and a global gtest environment
// deletes the vector at the end.
std::vector<Gp0Reference> *g_gp0_references = nullptr;

// Frees the references after the last test of the process.
class Gp0ReferencesRelease : public ::testing::Environment {
public:
    void TearDown() override
    {
        delete g_gp0_references;
        g_gp0_references = nullptr;
    }
};

::testing::Environment *const kGp0ReferencesRelease =
    ::testing::AddGlobalTestEnvironment(new Gp0ReferencesRelease);

} // namespace

const std::vector<Gp0Reference> &gp0_references()
{
    if (g_gp0_references)
        return *g_gp0_references;
    auto *refs = new std::vector<Gp0Reference>;
    gr_set_backend(GR_BACKEND_SOFTWARE);
    for (Gp0Script &script : gp0_corpus()) {
        // Resetting per script keeps one script's pixels and drawing state out of the next
        // reference.
        gpu_init();
        gp0_script_run(script);
        std::vector<uint16_t> vram((size_t)1024 * 512);
        gr_vram_transfer_out(0, 0, 1024, 512, vram.data());
        refs->push_back({std::move(script), std::move(vram)});
    }
    gpu_init();
    g_gp0_references = refs;
    return *refs;
}
