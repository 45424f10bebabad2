// In-game text patches in VRAM under the OpenGL and Vulkan renderers: the
// patch written after an upload reaches the renderer's own VRAM (a copy the
// renderer makes of the block carries it), and VRAM reads back exactly as it
// does under the software renderer.
#include "gl_fixture.h"
#include "vk_fixture.h"

#include "../enhance/text_xlate_vram_script.h"

#include "enhance/text_xlate.h"
#include "gpu/gpu.h"
#include "gpu/render_backend.h"

#include <unistd.h>

namespace {

using namespace xlate_vram;

constexpr int kCopyX = 300, kCopyY = 200;

// A data folder whose translations hold the patch, loaded while it lives.
class PatchTables {
  public:
    PatchTables()
    {
        std::string tmpl = (std::filesystem::temp_directory_path() / "korvane_xlate_XXXXXX").string();
        if (!::mkdtemp(tmpl.data()))
            return;
        dir_ = tmpl;
        std::filesystem::create_directory(dir_ / "translations");
        std::ofstream(dir_ / "translations" / "patch.toml") << patch_table();
        ::testing::internal::CaptureStderr();
        text_xlate_init(dir_.c_str(), "en");
        loaded_ = ::testing::internal::GetCapturedStderr().find("1 vram-patches") != std::string::npos;
    }
    ~PatchTables()
    {
        text_xlate_reset();
        std::error_code ec;
        if (!dir_.empty())
            std::filesystem::remove_all(dir_, ec);
    }
    bool loaded() const { return loaded_; }

  private:
    std::filesystem::path dir_;
    bool loaded_ = false;
};

void run_script()
{
    upload_rows(0, 16);
    copy_block(kCopyX, kCopyY);
}

std::vector<uint16_t> vram_of_current_backend()
{
    std::vector<uint16_t> out(static_cast<size_t>(1024) * 512);
    gr_vram_transfer_out(0, 0, 1024, 512, out.data());
    return out;
}

std::vector<uint16_t> software_result()
{
    gr_set_backend(GR_BACKEND_SOFTWARE);
    gpu_init();
    gr_set_draw_area(0, 0, 1023, 511);
    run_script();
    return vram_of_current_backend();
}

// The block and the renderer's copy of it both show the replacement.
void expect_patched_block_and_copy(const std::vector<uint16_t> &vram)
{
    for (int r = 0; r < 16; r++)
        for (int c = 0; c < 16; c++) {
            const int x = kUx + c, y = kUy + r;
            ASSERT_EQ(vram[static_cast<size_t>(y * 1024 + x)], patched(x, y)) << "block at " << x << "," << y;
            ASSERT_EQ(vram[static_cast<size_t>((kCopyY + r) * 1024 + kCopyX + c)], patched(x, y))
                << "copy of " << x << "," << y;
        }
}

TEST_F(GlRendererTest, ATextPatchReachesTheRendererAndReadsBackAsInSoftware)
{
    PatchTables tables;
    ASSERT_TRUE(tables.loaded());
    const std::vector<uint16_t> expected = software_result();
    expect_patched_block_and_copy(expected);

    bool ok;
    start(1, &ok);
    if (!ok)
        return;
    run_script();
    const std::vector<uint16_t> actual = read_vram();
    expect_patched_block_and_copy(actual);
    EXPECT_TRUE(actual == expected);
}

class VkTextPatch : public vk_test::VkFixture {
  protected:
    void TearDown() override
    {
        vk_renderer_shutdown();
        gr_set_backend(GR_BACKEND_SOFTWARE);
        gpu_init();
        VkFixture::TearDown();
    }
};

TEST_P(VkTextPatch, ATextPatchReachesTheRendererAndReadsBackAsInSoftware)
{
    PatchTables tables;
    ASSERT_TRUE(tables.loaded());
    const std::vector<uint16_t> expected = software_result();

    ASSERT_TRUE(make_window(320, 240));
    gr_set_backend(GR_BACKEND_VULKAN);
    gpu_init();
    gr_set_draw_area(0, 0, 1023, 511);
    ASSERT_EQ(vk_renderer_init_context(window_), 1);
    run_script();
    vk_renderer_sync_cpu();
    const std::vector<uint16_t> actual = vram_of_current_backend();
    expect_patched_block_and_copy(actual);
    EXPECT_TRUE(actual == expected);
}

INSTANTIATE_TEST_SUITE_P(Vk, VkTextPatch, ::testing::Bool(), vk_test::param_name);

}  // namespace
