// The widescreen rendering helpers on every renderer: the same packets drawn
// by the software rasteriser, OpenGL (llvmpipe) and Vulkan (lavapipe) cover
// the same columns of the 4:3 display (automatic UI squash) or of the
// 426-column native-wide surface at base 0 (HUD corners, backdrop quads,
// phase backdrops, repeated edges, and in the centre whatever reached VRAM
// outside the wide pass).
#include "gl_fixture.h"
#include "pixel_runs.h"
#include "vk_fixture.h"

#include "core/dma.h"
#include "core/memory.h"
#include "debug/hooks.h"
#include "enhance/gpu_ws_hooks.h"
#include "enhance/ws_present.h"
#include "enhance/ws_setup.h"
#include "enhance/ws_tags.h"
#include "gpu/gpu.h"
#include "gpu/render_backend.h"
#include "renderers/gl_renderer.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int WIDE = 426;
constexpr uint32_t LIST = 0x80010000u;

void put(uint32_t address, const std::vector<uint32_t> &words)
{
    std::memcpy(memory_get_ram_ptr() + (address & 0x1FFFFCu), words.data(), 4 * words.size());
}

void gp0(std::initializer_list<uint32_t> words, uint32_t source = 0xFFFFFFFFu)
{
    gpu_set_gp0_source(source);
    for (uint32_t w : words)
        gpu_write_gp0(w);
}

/* 320 x 240 display and draw area at (0, 0), a green 15-bit texture page at
** x 512 over black VRAM, widescreen at power-on. */
void setup_display()
{
    gp0({0xE3000000u, 0xE4000000u | 1023u | 511u << 10});
    gp0({0x02000000u, 0u, 511u << 16 | 512u});
    gp0({0x02000000u, 512u, 511u << 16 | 512u});
    gpu_write_gp1(0x05000000u);
    gpu_write_gp1(0x06000000u | 0x260u | (0x260u + 320u * 8u) << 12);
    gpu_write_gp1(0x07000000u | 16u | (16u + 240u) << 10);
    gpu_write_gp1(0x08000001u);
    gpu_write_gp1(0x03000000u);
    gpu_ws_reset();
    gp0({0x0200FF00u, 512u, 256u << 16 | 256u});
    gp0({0xE1000000u | 8u | 2u << 7, 0xE3000000u, 0xE4000000u | 319u | 239u << 10, 0xE5000000u});
}

/* Native-wide 16:9 with the wide surface at base 0 cleared. */
void native_wide()
{
    gpu_ws_configure(16, 9, 0, 0, 2);
    gpu_ws_set_full_2d(1);
    gp0({0xE3000000u, 0xE4000000u | 319u | 239u << 10});
    gp0({0x02000000u, 0u, 256u << 16 | 320u}); // a fill at the display base clears the wide rows too
}

std::vector<uint32_t> textured_rect(int x, int y, int w)
{
    return {0x64808080u, (uint32_t)y << 16 | (uint32_t)x, 0x7F000000u, 16u << 16 | (uint32_t)w};
}

void auto_ui_squash()
{
    gpu_ws_configure(16, 9, 0, 0, 1);
    gpu_ws_set_full_2d(1);
    gpu_ws_set_auto_ui_squash(1);
    put(LIST, {0x00010100u});
    std::vector<uint32_t> front = {0x10FFFFFFu};
    for (auto [x, w] : {std::pair{8, 40}, {50, 30}, {140, 40}, {280, 32}}) {
        const auto r = textured_rect(x, 10, w);
        front.insert(front.end(), r.begin(), r.end());
    }
    put(LIST + 0x100, front);
    dma_init();
    dma_write(0x1F8010F0u, 0x07654321u | 0x800u);
    dma_write(0x1F8010A0u, LIST);
    dma_write(0x1F8010A4u, 0);
    dma_write(0x1F8010A8u, 0x01000000u | 2u << 9 | 1u);
    for (int i = 0; i < 1000 && (dma_read(0x1F8010A8u) & 0x01000000u); i++)
        dma_advance(1);
    dma_init();
}

void hud_corners()
{
    native_wide();
    gpu_ws_set_nw_hud_corners(1);
    for (auto [x, w] : {std::pair{8u, 40u}, {140u, 40u}, {280u, 32u}})
        gp0({0x6000FF00u, 10u << 16 | x, 16u << 16 | w});
}

void backdrop_quads()
{
    native_wide();
    gpu_ws_set_nw_backdrop(1);
    for (auto [top, bottom] : {std::pair{20u, 200u}, {210u, 270u}})
        gp0({0x2800FF00u, top << 16, top << 16 | 320u, bottom << 16, bottom << 16 | 320u});
}

void phase_backdrop()
{
    native_wide();
    gpu_ws_set_nw_phase_backdrop(1);
    s_frame_count++;
    gp0({0x65808080u, 30u << 16, 0u, 1u << 16 | 256u});
    gp0({0x65808080u, 30u << 16 | 256u, 0u, 1u << 16 | 64u});
    gp0({0x30000010u, 230u << 16, 0x10u, 230u << 16 | 2u, 0x10u, 232u << 16});
    gp0({0x65808080u, 40u << 16, 0u, 1u << 16 | 256u});
    gp0({0x65808080u, 40u << 16 | 256u, 0u, 1u << 16 | 64u});
}

void repeated_edge()
{
    native_wide();
    for (int i = 0; i < 16; i++)
        gr_vram_write(576 + i, 0, (uint16_t)(i + 1));
    const std::vector<uint32_t> words = {0x65808080u, 100u << 16, 0u, 1u << 16 | 16u};
    put(0x80010100u, {0x04FFFFFFu});
    put(0x80010104u, words);
    gp0({0xE1000000u | 9u | 2u << 7});
    gpu_ws_tag_repeat_rect(0x80010100u, 16);
    gp0({words[0], words[1], words[2], words[3]}, 0x80010104u);
}

// What reaches VRAM outside the wide pass shows in the surface's centre:
// a CPU upload and a VRAM copy into the displayed area, and a rectangle
// drawn before native-wide was on.
void upload_into_display()
{
    native_wide();
    gp0({0xA0000000u, 50u << 16 | 100u, 1u << 16 | 20u});
    for (int i = 0; i < 10; i++)
        gp0({0x03E003E0u});
}

void copy_into_display()
{
    native_wide();
    gp0({0x80000000u, 512u, 60u << 16 | 200u, 1u << 16 | 30u});
}

void drawn_before_native_wide()
{
    gp0({0x6000FF00u, 70u << 16 | 10u, 1u << 16 | 20u});
    gpu_ws_configure(16, 9, 0, 0, 2);
    gpu_ws_set_full_2d(1);
    gp0({0xE3000000u, 0xE4000000u | 319u | 239u << 10});
}

struct Scenario {
    const char *name;
    void (*draw)(void);
    bool wide;
    int row;
    const char *expected;
};

const Scenario k_scenarios[] = {
    {"automatic UI squash", auto_ui_squash, false, 15, "6..35 38..60 145..174 290..313"},
    {"HUD corners", hud_corners, true, 15, "8..47 193..232 386..417"},
    {"tall backdrop quad", backdrop_quads, true, 100, "0..425"},
    {"60-row quad", backdrop_quads, true, 220, "53..372"},
    {"phase backdrop before 3D", phase_backdrop, true, 30, "0..425"},
    {"phase backdrop after 3D", phase_backdrop, true, 40, "53..372"},
    {"repeated edge", repeated_edge, true, 100, "0..68 373..425"},
    {"upload into the display", upload_into_display, true, 50, "153..172"},
    {"copy into the display", copy_into_display, true, 60, "253..282"},
    {"drawn before native-wide", drawn_before_native_wide, true, 70, "63..82"},
};

/* The scenario's row on the current backend (drawn already). */
std::string covered(const Scenario &s)
{
    std::vector<uint32_t> row(s.wide ? WIDE : 320);
    if (s.wide) {
        EXPECT_EQ(gr_render_wide_display(row.data(), WIDE * 4, 0, s.row, 1), WIDE);
    } else {
        std::vector<uint16_t> vram((size_t)1024 * 512);
        gr_vram_transfer_out(0, 0, 1024, 512, vram.data());
        for (int x = 0; x < 320; x++)
            row[x] = vram[(size_t)s.row * 1024 + x] & 0x7FFF;
    }
    return pixel_runs(row);
}

/* Runs every scenario on the current backend; `sync` makes its drawing
** visible to read-backs. */
void expect_scenarios(void (*sync)(void))
{
    const uint64_t frame = s_frame_count;
    for (const Scenario &s : k_scenarios) {
        SCOPED_TRACE(s.name);
        s_frame_count = 1000;
        setup_display();
        s.draw();
        if (sync)
            sync();
        EXPECT_EQ(covered(s), s.expected);
    }
    gpu_ws_reset();
    s_frame_count = frame;
}

TEST(WsWideRender, SoftwareCoversTheWorkedColumns)
{
    gr_set_backend(GR_BACKEND_SOFTWARE);
    gpu_init();
    expect_scenarios(nullptr);
    gpu_init();
    std::memset(memory_get_ram_ptr() + 0x10000, 0, 0x1000);
}

class WsWideRenderGl : public GlRendererTest {
protected:
    void TearDown() override
    {
        std::memset(memory_get_ram_ptr() + 0x10000, 0, 0x1000);
        GlRendererTest::TearDown();
    }
};

TEST_F(WsWideRenderGl, OpenGlCoversTheSameColumns)
{
    bool ok = false;
    start(1, &ok);
    if (!ok)
        return;
    expect_scenarios(nullptr);
    expect_no_gl_error("widescreen scenarios");
}

class WsWideRenderVk : public vk_test::VkFixture {
protected:
    void TearDown() override
    {
        vk_renderer_shutdown();
        gr_set_backend(GR_BACKEND_SOFTWARE);
        gpu_init();
        std::memset(memory_get_ram_ptr() + 0x10000, 0, 0x1000);
        VkFixture::TearDown();
    }
};

TEST_P(WsWideRenderVk, VulkanCoversTheSameColumns)
{
    ASSERT_TRUE(make_window(320, 240));
    gr_set_backend(GR_BACKEND_VULKAN);
    gpu_init();
    ASSERT_EQ(vk_renderer_init_context(window_), 1);
    expect_scenarios(vk_renderer_sync_cpu);
}

INSTANTIATE_TEST_SUITE_P(Vk, WsWideRenderVk, ::testing::Bool(), vk_test::param_name);

} // namespace
