// The commands that read the OpenGL renderer, on the renderer suite's test
// window under the test process's X server: the VRAM comparison and the
// peek after a drawn frame, the staged present shot that the next present
// writes, the picture at the internal scale, and the present ring.
#include "debug_state_dir.h"
#include "gl_present_fixture.h"
#include "json_check.h"

#include "core/memory.h"
#include "debug/debug_server_internal.h"
#include "frontend/present_shot.h"
#include "gpu/gpu.h"
#include "renderers/gl_diag.h"

#include <stb_image.h>

#include <string>

namespace {

class GlCommands : public GlPresentTest {
protected:
    void SetUp() override
    {
        GlPresentTest::SetUp();
        ASSERT_EQ(debug_reply_init(), 1);
    }
    static std::string run(const std::string &line)
    {
        debug_server_run_request(line.c_str());
        size_t n = 0;
        const char *text = debug_reply_text(&n);
        return std::string(text, n);
    }
    // A frame drawn by the GPU core through the bus: three fills.
    static void draw_frame()
    {
        for (uint32_t w : {0x020000FFu, 0x00000000u, 0x00F00140u,   // red 320 x 240
                           0x0200FF00u, 0x00000000u, 0x00400040u,   // green 64 x 64
                           0x02FF0000u, 0x00A00100u, 0x00200020u})  // blue 32 x 32 at (256, 160)
            psx_write_word(0x1F801810u, w);
    }
    static int json_int(const std::string &reply, const std::string &key)
    {
        const size_t at = reply.find("\"" + key + "\":");
        return at == std::string::npos ? -999999 : std::atoi(reply.c_str() + at + key.size() + 3);
    }
    DebugStateDir state_;
};

TEST_F(GlCommands, AfterADrawnFrameTheCopiesAgreeUntilTheCpuVramChanges)
{
    bool ok;
    start(1, &ok);
    if (!ok)
        return;
    draw_frame();
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    // Drawn on the GPU only: the renderer's copy is the newer one.
    const std::string newer = run(R"({"cmd":"gl_vram_diff","id":9})");
    EXPECT_EQ(json_int(newer, "mismatches"), 320 * 240) << newer;
    EXPECT_NE(newer.find("\"bbox\":[0,0,319,239],\"gpu_dirty\":1,"), std::string::npos) << newer;
    EXPECT_NE(newer.find("[0,0,\"0x03E0\",\"0x0000\"]\n,[17,3,\"0x03E0\""), std::string::npos)
        << "renderer value first, every 977th mismatch in row order: " << newer;
    gl_renderer_sync_cpu();
    const std::string same = run(R"({"cmd":"gl_vram_diff","id":1})");
    EXPECT_TRUE(JsonChecker::check(same).valid) << same;
    EXPECT_EQ(same.rfind("{\"id\":1,\"ok\":true,\"mismatches\":0,\"bbox\":[1024,512,-1,-1],\"gpu_dirty\":0,", 0), 0u)
        << same;
    EXPECT_NE(same.find("\"samples_xy_fbo_cpu\":[\n]}"), std::string::npos) << same;

    gpu_get_vram()[100 * 1024 + 700] = 0x1234; // behind the renderer's back
    const std::string differ = run(R"({"cmd":"gl_vram_diff","id":2})");
    EXPECT_EQ(json_int(differ, "mismatches"), 1) << differ;
    EXPECT_NE(differ.find("\"bbox\":[700,100,700,100]"), std::string::npos) << differ;
    EXPECT_NE(differ.find("[700,100,\"0x0000\",\"0x1234\"]"), std::string::npos) << differ;
    gpu_get_vram()[100 * 1024 + 700] = 0;

    // The renderer's copy holds the drawn frame: red at x 64, green at 0, blue at 256.
    const std::string peek = run(R"({"cmd":"gl_fbo_peek","x":62,"y":10,"w":4,"id":3})");
    EXPECT_TRUE(JsonChecker::check(peek).valid) << peek;
    EXPECT_NE(peek.find("\"hex\":\"03e003e0001f001f\""), std::string::npos) << peek;
    EXPECT_NE(peek.find("\"pending\":["), std::string::npos) << peek;
    EXPECT_EQ(run(R"({"cmd":"gl_fbo_peek","x":1020,"w":8,"id":4})"),
              "{\"id\":4,\"ok\":false,\"error\":\"GL pipeline inactive or rect out of range\"}\n");
    EXPECT_EQ(run(R"({"cmd":"gl_fbo_peek","x":-1,"id":5})"),
              "{\"id\":5,\"ok\":false,\"error\":\"GL pipeline inactive or rect out of range\"}\n");
}

TEST_F(GlCommands, WithoutAPipelineTheGlLooksAnswerTheirErrors)
{
    start_without_pipeline();
    EXPECT_EQ(run(R"({"cmd":"gl_vram_diff","id":1})"), "{\"id\":1,\"ok\":false,\"error\":\"GL pipeline inactive\"}\n");
    EXPECT_EQ(run(R"({"cmd":"gl_fbo_peek","id":2})"),
              "{\"id\":2,\"ok\":false,\"error\":\"GL pipeline inactive or rect out of range\"}\n");
}

TEST_F(GlCommands, APresentShotIsWrittenByTheNextPresentAndARefusedOneNeverStages)
{
    bool ok;
    start(1, &ok);
    if (!ok || !window(320, 240))
        return;
    draw_card();
    const unsigned seq = present_shot_seq();
    EXPECT_EQ(run(R"({"cmd":"present_shot","path":"a.png","id":1})"),
              "{\"id\":1,\"ok\":true,\"path\":\"a.png\",\"staged\":true,\"seq\":" + std::to_string(seq) + "}\n");
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    EXPECT_EQ(run(R"({"cmd":"present_shot_seq","id":2})"),
              "{\"id\":2,\"ok\":true,\"seq\":" + std::to_string(seq + 1) + ",\"wrote\":1}\n");
    int w = 0, h = 0, ch = 0;
    unsigned char *px = stbi_load((dir_ + "/screenshots/a.png").c_str(), &w, &h, &ch, 3);
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);
    EXPECT_EQ(px[(120 * 320 + 40) * 3], 0xF8) << "the red half";
    stbi_image_free(px);

    EXPECT_EQ(run(R"({"cmd":"present_shot","path":"../a.png","id":3})").rfind(
                  "{\"id\":3,\"ok\":false,\"error\":\"present_shot path refused", 0),
              0u);
    gl_renderer_invalidate_present();
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    EXPECT_EQ(run(R"({"cmd":"present_shot_seq","id":4})"),
              "{\"id\":4,\"ok\":true,\"seq\":" + std::to_string(seq + 1) + ",\"wrote\":1}\n");

    const std::string ring = run(R"({"cmd":"gl_present_ring","n":2,"id":5})");
    EXPECT_TRUE(JsonChecker::check(ring).valid) << ring;
    EXPECT_NE(ring.find(",\"vram\","), std::string::npos) << ring;
}

// The OpenGL renderer hands out no picture at its internal scale (its
// pixels stay on the GPU), so the shot falls back to scale 1 and says so.
TEST_F(GlCommands, HiresShotsFallBackToScaleOneWhenTheRendererHasNoScaledPicture)
{
    bool ok;
    start(2, &ok);
    if (!ok)
        return;
    psx_write_word(0x1F801814u, 0x05000000u); // a 320 x 240 display at (0, 0)
    psx_write_word(0x1F801814u, 0x06000000u | 0x260u | (0x260u + 2560u) << 12);
    psx_write_word(0x1F801814u, 0x07000000u | 16u | 256u << 10);
    psx_write_word(0x1F801814u, 0x08000001u);
    psx_write_word(0x1F801814u, 0x03000000u);
    draw_frame();
    const std::string r = run(R"({"cmd":"screenshot_hires","path":"hi.png","id":1})");
    EXPECT_TRUE(JsonChecker::check(r).valid) << r;
    EXPECT_NE(r.find("\"width\":320,\"height\":240,\"scale\":1}"), std::string::npos) << r;
    int w = 0, h = 0, ch = 0;
    unsigned char *px = stbi_load((state_.debug_folder() / "hi.png").c_str(), &w, &h, &ch, 3);
    ASSERT_NE(px, nullptr);
    if (w != 320 || h != 240) {
        stbi_image_free(px);
        FAIL() << w << " x " << h;
    }
    const auto at = [&](int x, int y) {
        const unsigned char *p = px + ((size_t)y * w + x) * 3;
        return (uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2];
    };
    EXPECT_EQ(at(150, 150), 0xFF0000u) << "red";
    EXPECT_EQ(at(50, 50), 0x00FF00u) << "green";
    EXPECT_EQ(at(265, 170), 0x0000FFu) << "blue";
    stbi_image_free(px);
}

} // namespace
