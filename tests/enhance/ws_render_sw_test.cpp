// The widescreen rendering helpers through the software renderer: a 320 x 240
// display and draw area at (0, 0), an opaque 15-bit texture at x 512, and
// the columns each primitive covers in the presented picture (the 4:3
// display, or the 426-column native-wide surface at base 0).
#include "pixel_runs.h"
#include "ws_fixture.h"
#include "ws_list.h"

#include "enhance/ws_backdrop_stretch_hooks.h"
#include "enhance/ws_tags.h"
#include "gpu/render_backend.h"

#include <string>
#include <vector>

namespace {

using namespace wslist;

constexpr int WIDE = 426;
constexpr uint32_t TEXPAGE_512_15BIT = 0xE1000000u | 8u | 2u << 7;

class WsRenderSw : public WsTest {
protected:
    void SetUp() override
    {
        WsTest::SetUp();
        dma_init();
        std::memset(memory_get_ram_ptr() + 0x10000, 0, 0x10000);
        // Green texture at (512, 0), then the texture page and the draw area.
        for (uint32_t w : {0x0200FF00u, 512u, 256u << 16 | 256u})
            gpu_write_gp0(w);
        for (uint32_t w : {TEXPAGE_512_15BIT, 0xE3000000u, 0xE4000000u | 319u | 239u << 10, 0xE5000000u})
            gpu_write_gp0(w);
    }
    void TearDown() override
    {
        gr_wide_configure(0, 0); // a new width releases the wide surfaces
        dma_init();
        std::memset(memory_get_ram_ptr() + 0x10000, 0, 0x10000);
        WsTest::TearDown();
    }
    /* Re-sends the draw area, so the wide target follows a new mode. */
    static void draw_area()
    {
        gpu_write_gp0(0xE3000000u);
        gpu_write_gp0(0xE4000000u | 319u | 239u << 10);
    }
    /* Native-wide 16:9; a fill at the display base clears the wide rows. */
    static void native_wide()
    {
        gpu_ws_configure(16, 9, 0, 0, 2);
        gpu_ws_set_full_2d(1);
        draw_area();
        packet({0x02000000u, 0u, 256u << 16 | 320u});
    }
    static void packet(std::initializer_list<uint32_t> words, uint32_t source = 0xFFFFFFFFu)
    {
        gpu_set_gp0_source(source);
        for (uint32_t w : words)
            gpu_write_gp0(w);
    }
    /* Row y of the 4:3 display or of the wide surface. */
    static std::vector<uint32_t> display_row(int y)
    {
        std::vector<uint32_t> row(320);
        gr_render_display(row.data(), 320 * 4, 0, y, 320, 1);
        return row;
    }
    static std::vector<uint32_t> wide_row(int y)
    {
        std::vector<uint32_t> row(WIDE);
        EXPECT_EQ(gr_render_wide_display(row.data(), WIDE * 4, 0, y, 1), WIDE);
        return row;
    }
};

TEST_F(WsRenderSw, AutomaticUiSquashMovesFrontBucketPiecesTowardTheirAnchors)
{
    squash_16_9_widened();
    gpu_ws_set_auto_ui_squash(1);
    node(0x10000, 0x10100);
    node(0x10100, 0xFFFFFF, join({rect(8, 10, 40), rect(50, 10, 30), rect(140, 10, 40), rect(280, 10, 32)}));
    start_list(0x80010000u);
    finish_list();
    EXPECT_EQ(pixel_runs(display_row(15)), "6..35 38..60 145..174 290..313");
}

TEST_F(WsRenderSw, NativeWideCornersMoveFlatRectanglesOutward)
{
    native_wide();
    gpu_ws_set_nw_hud_corners(1);
    for (int x : {8, 140, 280})
        packet({0x6000FF00u, 10u << 16 | (uint32_t)x, 16u << 16 | (x == 280 ? 32u : 40u)});
    EXPECT_EQ(pixel_runs(wide_row(15)), "8..47 193..232 386..417");
}

TEST_F(WsRenderSw, NativeWideBackdropQuadCoversTheWideSurfaceOnlyWhenTallEnough)
{
    native_wide();
    gpu_ws_set_nw_backdrop(1);
    const auto quad = [](int top, int bottom) {
        packet({0x2800FF00u, (uint32_t)top << 16, (uint32_t)top << 16 | 320u, (uint32_t)bottom << 16,
                (uint32_t)bottom << 16 | 320u});
    };
    quad(20, 200);
    EXPECT_EQ(pixel_runs(wide_row(100)), "0..425");
    quad(210, 270); // 60 rows tall
    EXPECT_EQ(pixel_runs(wide_row(220)), "53..372");
}

TEST_F(WsRenderSw, PhaseBackdropStretchesOnlyBeforeTheFramesFirstShadedPolygon)
{
    native_wide();
    gpu_ws_set_nw_phase_backdrop(1);
    const auto backdrop_row = [](int y) {
        packet({0x65808080u, (uint32_t)y << 16, 0u, 1u << 16 | 256u});
        packet({0x65808080u, (uint32_t)y << 16 | 256u, 0u, 1u << 16 | 64u});
    };
    next_frame();
    backdrop_row(30);
    EXPECT_EQ(pixel_runs(wide_row(30)), "0..425");
    // A Gouraud triangle far below starts the frame's 3D phase.
    packet({0x30000010u, 230u << 16, 0x00000010u, 230u << 16 | 2u, 0x00000010u, 232u << 16});
    backdrop_row(40);
    EXPECT_EQ(pixel_runs(wide_row(40)), "53..372");
    next_frame();
    backdrop_row(50);
    EXPECT_EQ(pixel_runs(wide_row(50)), "0..425") << "a new frame starts before the 3D phase again";
}

TEST_F(WsRenderSw, RepeatTaggedRectangleTilesBothRevealedMargins)
{
    native_wide();
    // Sixteen distinct texels in row 0 of the 15-bit page at x 576.
    for (int i = 0; i < 16; i++)
        gr_vram_write(576 + i, 0, (uint16_t)(i + 1));
    const std::vector<uint32_t> words = {0x65808080u, 100u << 16, 0u, 1u << 16 | 16u};
    put(0x10100, {0x04FFFFFFu});
    put(0x10104, words);
    packet({0xE1000000u | 9u | 2u << 7});
    gpu_ws_tag_repeat_rect(0x80010100u, 16);
    packet({words[0], words[1], words[2], words[3]}, 0x80010104u);
    const std::vector<uint32_t> row = wide_row(100);
    EXPECT_EQ(pixel_runs(row), "0..68 373..425");
    for (int c : {0, 10, 52, 373, 400, 425}) {
        SCOPED_TRACE(c);
        EXPECT_EQ(row[c], row[53 + ((c - 53) % 16 + 16) % 16]);
    }
}

} // namespace
