// Native-wide surfaces on the Vulkan renderer: the wide x mapping of the
// repeated batch draws, target selection with four surfaces, row and margin
// clears, reading a surface back (its centre as VRAM has it), and freeing
// surfaces with work in flight.
// Draws reach the wide surface here through vk_wide_repeat_draw with a small
// geometry draw of the test's own, as a batch flush hands over its draws.
#include "gpu/gpu.h"
#include "renderers/vk_wide_internal.h"
#include "vk_fixture.h"

using vk_test::RenderPassCounter;
using vk_test::VkFixture;
using vk_test::vk;

namespace {

constexpr uint32_t kClearedPixel = 0xFF000000u; // a cleared surface read back (alpha forced)
constexpr uint32_t kRedPixel = 0xFFFF0000u;

struct GeoDraw {
    uint32_t first; // first vertex in the geometry buffer
};

void record_geo_draw(VkCommandBuffer cb, float xoff, float xhalf, void *user)
{
    const GeoDraw *d = static_cast<const GeoDraw *>(user);
    VkPipeline pipe = get_pipeline(VK_PIPE_KIND_GEO, 0, 0, 0);
    ASSERT_NE(pipe, VK_NULL_HANDLE);
    p_vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, pipe);
    p_vkCmdSetStencilReference(cb, VK_STENCIL_FACE_FRONT_AND_BACK, 0);
    GeoPushConstants pc = {0.5f / (float)s_scale - 1.0f / 64.0f, xoff, xhalf, 0, s_scale, {0.0f, 0.0f}};
    p_vkCmdPushConstants(cb, s_pl_geo, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof pc, &pc);
    VkDeviceSize offset = 0;
    p_vkCmdBindVertexBuffers(cb, 0, 1, &s_vbuf, &offset);
    p_vkCmdDraw(cb, 6, 1, d->first, 0);
}

class VkWide : public VkFixture {
protected:
    void restart()
    {
        vk_renderer_shutdown();
        vk_backend_reset_state();
        SDL_DestroyWindow(window_);
        window_ = nullptr;
    }

    // A red rectangle (VRAM pixels, x1/y1 exclusive) drawn only into the
    // current wide surface; returns what vk_wide_repeat_draw returned.
    static int draw_wide_rect(int x0, int y0, int x1, int y1)
    {
        constexpr int kFloats = VK_GEO_VERTEX_BYTES / 4;
        float *v = static_cast<float *>(s_vmap) + (size_t)s_vbase * kFloats;
        const float corners[6][2] = {{(float)x0, (float)y0}, {(float)x1, (float)y0}, {(float)x1, (float)y1},
                                     {(float)x0, (float)y0}, {(float)x1, (float)y1}, {(float)x0, (float)y1}};
        for (int i = 0; i < 6; i++) {
            const float vert[kFloats] = {corners[i][0], corners[i][1], 1.0f, 0.0f, 0.0f, 0.0f};
            std::memcpy(v + i * kFloats, vert, sizeof vert);
        }
        GeoDraw d = {s_vbase};
        s_vbase += 6; // drawn vertices stay in place until the next sync
        return vk_wide_repeat_draw(vk_work_cb(), record_geo_draw, &d);
    }

    // The whole surface of a base as 32-bit pixels, scale x scale per pixel.
    struct Surface {
        int width = 0, scale = 1;
        std::vector<uint32_t> px;
        uint32_t at(int x, int y) const { return px[(size_t)(y * scale) * width + x * scale]; }
    };
    static Surface read_surface(int base)
    {
        Surface s;
        s.scale = s_scale;
        s.width = s_wide_w * s_scale;
        s.px.assign((size_t)s.width * 512 * s_scale, 0);
        EXPECT_EQ(vk().render_wide_display(s.px.data(), s.width * 4, base, 0, 512), s.width * 512 * s_scale);
        return s;
    }
};

TEST_P(VkWide, VerticesLandAtTheOffsetFromTheirFramebufferBase)
{
    for (int scale : {1, 2}) {
        SCOPED_TRACE(scale);
        ASSERT_TRUE(start(64, 64, scale));
        const int base = 320;
        vk().wide_configure(428, 54);
        ASSERT_NE(vk().wide_set_target(base), nullptr);
        // The draw area limits rows only: columns left and right of the
        // framebuffer still land. The centre (54..373) is read as VRAM has
        // it, and these draws went to the wide surface only.
        vk().set_draw_area(base, 0, base + 319, 12);
        ASSERT_EQ(draw_wide_rect(base - 54, 10, base + 10, 20), 1);
        ASSERT_EQ(draw_wide_rect(base + 320, 2, base + 324, 8), 1);
        const Surface s = read_surface(base);
        EXPECT_EQ(s.at(0, 11), kRedPixel) << "x = base - 54 lands at 0";
        EXPECT_EQ(s.at(53, 11), kRedPixel);
        EXPECT_EQ(s.at(54, 11), kClearedPixel) << "the centre is VRAM's";
        EXPECT_EQ(s.at(0, 9), kClearedPixel);
        EXPECT_EQ(s.at(0, 13), kClearedPixel) << "rows below the draw area";
        EXPECT_EQ(s.at(373, 5), kClearedPixel);
        EXPECT_EQ(s.at(374, 5), kRedPixel) << "x = base + 320 lands at 374";
        EXPECT_EQ(s.at(377, 5), kRedPixel);
        EXPECT_EQ(s.at(378, 5), kClearedPixel);
        EXPECT_EQ(s_perf_cur.wide, 2u);
        restart();
    }
}

TEST_P(VkWide, AFifthBaseGetsNoTargetAndDrawsGoToVramOnly)
{
    ASSERT_TRUE(start(64, 64));
    vk().wide_configure(428, 54);
    for (int base : {0, 320, 640, 960})
        ASSERT_NE(vk().wide_set_target(base), nullptr) << base;
    EXPECT_EQ((std::vector<int>(s_wide_base, s_wide_base + VK_WIDE_SLOTS)), (std::vector<int>{0, 320, 640, 960}));
    EXPECT_EQ(vk().wide_set_target(256), nullptr);
    EXPECT_EQ(s_wide_cur, -1);
    EXPECT_EQ(draw_wide_rect(256, 0, 266, 10), 0) << "no wide pass without a target";
    EXPECT_EQ(s_perf_cur.wide, 0u);
    // An existing base is found again rather than made anew.
    EXPECT_NE(vk().wide_set_target(640), nullptr);
    EXPECT_EQ(s_wide_cur, 2);
    vk().wide_disable_target();
    EXPECT_EQ(s_wide_cur, -1);
}

TEST_P(VkWide, RowAndMarginClearsCoverTheirRowsAndColumns)
{
    ASSERT_TRUE(start(64, 64));
    vk().wide_configure(428, 54);
    ASSERT_NE(vk().wide_set_target(0), nullptr);
    struct Case {
        int flags;
        bool left, right;
    } cases[] = {{3, true, true}, {1, true, false}, {2, false, true}, {0, false, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.flags);
        vk().wide_clear(0, 0, 512, 0x0000);
        vk().wide_clear_margins(0, 10, 4, 0x001F, c.flags);
        const Surface s = read_surface(0);
        for (int y : {10, 13}) {
            EXPECT_EQ(s.at(0, y), c.left ? kRedPixel : kClearedPixel);
            EXPECT_EQ(s.at(53, y), c.left ? kRedPixel : kClearedPixel);
            EXPECT_EQ(s.at(54, y), kClearedPixel);
            EXPECT_EQ(s.at(373, y), kClearedPixel);
            EXPECT_EQ(s.at(374, y), c.right ? kRedPixel : kClearedPixel);
            EXPECT_EQ(s.at(427, y), c.right ? kRedPixel : kClearedPixel);
        }
        EXPECT_EQ(s.at(0, 9), kClearedPixel);
        EXPECT_EQ(s.at(427, 14), kClearedPixel);
    }
    // A row clear spans both margins (the centre is read as VRAM has it);
    // colour bits map to red, green, blue.
    vk().wide_clear(0, 30, 2, 0x8000 | 0x7C00 | 0x0010);
    vk().wide_clear_margins(0, 10, 4, 0x001F, 3);
    Surface s = read_surface(0);
    EXPECT_EQ(s.at(200, 30), kClearedPixel);
    for (int x : {0, 53, 374, 427}) {
        const uint32_t p = s.at(x, 30);
        EXPECT_NEAR((double)((p >> 16) & 0xFF), 132.0, 1.0) << x; // 16 of 31
        EXPECT_EQ((p >> 8) & 0xFF, 0u) << x;
        EXPECT_EQ(p & 0xFF, 0xFFu) << x;
        EXPECT_EQ(s.at(x, 31), p) << x;
        EXPECT_EQ(s.at(x, 29), kClearedPixel) << x;
        EXPECT_EQ(s.at(x, 32), kClearedPixel) << x;
    }
    // A new offset keeps the surface and its content; an offset of 0 has no
    // margins to clear.
    vk().wide_configure(428, 20);
    EXPECT_NE(s_wide_img[0], VK_NULL_HANDLE);
    vk().wide_clear(0, 0, 10, 0x0000);
    s = read_surface(0);
    EXPECT_EQ(s.at(0, 10), kRedPixel) << "content kept";
    EXPECT_EQ(s.at(0, 0), kClearedPixel);
    vk().wide_configure(428, 0);
    EXPECT_NE(s_wide_img[0], VK_NULL_HANDLE);
    const uint32_t clears = s_perf_cur.wclr;
    vk().wide_clear_margins(0, 0, 512, 0x03E0, 3);
    EXPECT_EQ(s_perf_cur.wclr, clears) << "no margins without an offset";
}

TEST_P(VkWide, ReadingASurfaceForcesAlphaAndKeepsTheStride)
{
    ASSERT_TRUE(start(64, 64, 2));
    vk().wide_configure(428, 54);
    ASSERT_NE(vk().wide_set_target(0), nullptr);
    const int pitch_px = 900; // wider than the surface: the padding stays untouched
    std::vector<uint32_t> out((size_t)pitch_px * 480, 0x12345678u);
    EXPECT_EQ(vk().render_wide_display(out.data(), pitch_px * 4, 0, 0, 240), 856 * 480);
    bool opaque = true, padding_kept = true;
    for (int y = 0; y < 480; y++)
        for (int x = 0; x < pitch_px; x++) {
            const uint32_t p = out[(size_t)y * pitch_px + x];
            if (x < 856)
                opaque &= (p >> 24) == 0xFF;
            else
                padding_kept &= p == 0x12345678u;
        }
    EXPECT_TRUE(opaque);
    EXPECT_TRUE(padding_kept);
    // A base without a surface reads nothing.
    std::vector<uint32_t> none(16, 7);
    EXPECT_EQ(vk().render_wide_display(none.data(), 16, 320, 0, 1), 0);
    EXPECT_EQ(none, std::vector<uint32_t>(16, 7));
}

TEST_P(VkWide, ANewWidthCompletesWideDrawsBeforeTheSurfacesGo)
{
    ASSERT_TRUE(start(64, 64));
    vk().wide_configure(428, 54);
    ASSERT_NE(vk().wide_set_target(0), nullptr);
    ASSERT_EQ(draw_wide_rect(0, 0, 32, 32), 1);
    ASSERT_NE(s_work_cb, VK_NULL_HANDLE) << "the wide draw is recorded, not yet submitted";
    const uint32_t syncs = s_perf_cur.sync;
    vk().wide_configure(640, 54);
    EXPECT_EQ(s_perf_cur.sync, syncs + 1);
    EXPECT_EQ(s_work_cb, VK_NULL_HANDLE);
    EXPECT_EQ(s_work_pending, 0);
    for (int i = 0; i < VK_WIDE_SLOTS; i++) {
        EXPECT_EQ(s_wide_img[i], VK_NULL_HANDLE);
        EXPECT_EQ(s_wide_base[i], -1);
    }
    EXPECT_EQ(s_wide_cur, -1);
    // Made again at the new width on demand.
    ASSERT_NE(vk().wide_set_target(0), nullptr);
    EXPECT_EQ(read_surface(0).width, 640);
    // Turning native-wide off frees them too and forgets width and offset.
    vk().wide_configure(0, 54);
    EXPECT_EQ(s_wide_img[0], VK_NULL_HANDLE);
    EXPECT_EQ(s_wide_w + s_wide_offset, 0);
}

// The wide picture keeps the aspect of its width against its 4:3 part: 640
// wide with margins of 64 is 1800 x 1080 on a 1920 x 1080 window.
TEST_P(VkWide, PresentShowsTheWholeSurfaceAtItsOwnAspect)
{
    ASSERT_TRUE(start(1920, 1080));
    vk().wide_configure(640, 64);
    ASSERT_NE(vk().wide_set_target(0), nullptr);
    vk().wide_clear(0, 0, 512, 0x001F);
    vk().fill_rect(0, 0, 512, 512, 0x001F); // the centre (64..575) shows VRAM 0..511
    vk().wide_clear_margins(0, 0, 512, 0x7C00, 1);
    EXPECT_EQ(vk_renderer_present_wide(320, 0, 240, 0), 0) << "no surface for that base";
    const vk_test::XImage img = present_and_grab([] { EXPECT_EQ(vk_renderer_present_wide(0, 0, 240, 0), 1); }, 61,
                                                 540, vk_test::Rgb{0, 0, 255});
    ASSERT_EQ(img.width, 1920);
    // VRAM's red is 31 x 8 in the scaled image; a clear's is full scale.
    const vk_test::Rgb black{0, 0, 0}, red{255, 0, 0}, vram_red{248, 0, 0}, blue{0, 0, 255};
    struct Probe {
        int x, y;
        vk_test::Rgb want;
    } probes[] = {{59, 540, black}, {61, 540, blue}, {238, 0, blue}, {243, 1079, vram_red},
                  {1858, 540, red}, {1861, 540, black}};
    for (const Probe &p : probes) {
        const vk_test::Rgb got = img.at(p.x, p.y);
        EXPECT_TRUE(got == p.want) << p.x << "," << p.y << ": " << got.r << " " << got.g << " " << got.b;
    }
}

// The batches hand every flush to the wide pass: a primitive lands at its
// wide place, and a flat rectangle spanning the 4:3 width covers the whole
// wide width of its rows.
TEST_P(VkWide, BatchFlushesRepeatIntoTheSurfaceAndFullWidthRectanglesCoverIt)
{
    ASSERT_TRUE(start(64, 64));
    vk().wide_configure(428, 54);
    ASSERT_NE(vk().wide_set_target(0), nullptr);
    vk().set_draw_area(0, 0, 1023, 511);
    vk().draw_flat_rect(10, 2, 10, 4, 0x03E0);
    vk().draw_flat_rect(0, 20, 320, 10, 0x7C1F);
    vk_renderer_sync_cpu();
    const Surface s = read_surface(0);
    const uint32_t small = s.at(64, 3), full = s.at(200, 25);
    EXPECT_NE(small, kClearedPixel);
    EXPECT_EQ(s.at(73, 3), small);
    EXPECT_EQ(s.at(63, 3), kClearedPixel) << "wide x = VRAM x + 54";
    EXPECT_EQ(s.at(74, 3), kClearedPixel);
    EXPECT_EQ(s.at(64, 6), kClearedPixel);
    EXPECT_NE(full, kClearedPixel);
    EXPECT_NE(full, small);
    for (int x : {0, 53, 374, 427})
        EXPECT_EQ(s.at(x, 25), full) << x;
    EXPECT_EQ(s.at(0, 30), kClearedPixel);
}

// The wide repeats of consecutive flushes share one wide pass, drawn in
// flush order with each flush's own key and draw-area rows.
TEST_P(VkWide, RepeatsOfConsecutiveFlushesShareOneWidePassInOrder)
{
    ASSERT_TRUE(start(64, 64));
    vk().wide_configure(428, 54);
    ASSERT_NE(vk().wide_set_target(0), nullptr);
    std::vector<uint16_t> texels(16 * 16, 0x03E0); // a 15-bit page at x 640
    vk().vram_transfer_in(640, 0, 16, 16, texels.data());
    flush_cpu_upload();
    vk().set_color_modulation(128, 128, 128, 1);
    RenderPassCounter passes;
    vk().draw_flat_rect(10, 10, 8, 8, 0x001F);
    vk().draw_textured_rect(12, 12, 8, 8, 0, 0, 0, 0, (uint16_t)(10 | 2 << 7));
    vk().set_draw_area(0, 0, 1023, 14);
    vk().draw_flat_rect(16, 10, 8, 8, 0x7C00);
    vk().set_draw_area(0, 0, 1023, 511);
    flush_tex_batch();
    flush_geometry();
    vk_gpu_sync_internal();
    const int passes_begun = passes.stop();
    EXPECT_EQ(passes_begun, 2) << "one main pass and one wide pass for three flushes";

    const Surface s = read_surface(0);
    const int o = 54; // wide x of VRAM x 0
    const uint32_t red = s.at(o + 11, 11), green = s.at(o + 19, 19), blue = s.at(o + 21, 10);
    EXPECT_NE(red, kClearedPixel);
    EXPECT_NE(green, kClearedPixel);
    EXPECT_NE(blue, kClearedPixel);
    EXPECT_NE(red, green);
    EXPECT_NE(green, blue);
    EXPECT_EQ(s.at(o + 13, 13), green) << "the textured flush came after the red one";
    EXPECT_EQ(s.at(o + 17, 12), blue) << "the last flush wins";
    EXPECT_EQ(s.at(o + 17, 16), green) << "the blue flush was clipped to rows up to 14";
    EXPECT_EQ(s.at(o + 21, 15), kClearedPixel);
    EXPECT_EQ(s.at(o + 9, 11), kClearedPixel);
}

// The scaled images and the surfaces keep the size they were made at: a new
// scale while they exist is refused, so nothing is drawn, cleared or read at
// a size they do not have (the validation layer would see it); after a
// shutdown the scale can change again.
TEST_P(VkWide, TheScaleStaysWhileTheImagesExist)
{
    ASSERT_TRUE(start(64, 64, 2));
    vk().wide_configure(428, 54);
    ASSERT_NE(vk().wide_set_target(0), nullptr);
    vk().draw_flat_rect(0, 20, 320, 10, 0x7C1F); // covers the 4:3 width
    for (int scale : {1, 4, 3}) {
        vk().set_scale(scale);
        EXPECT_EQ(vk().scale(), 2) << scale;
    }
    vk().draw_flat_rect(10, 2, 10, 4, 0x03E0);
    vk().wide_clear_margins(0, 40, 2, 0x001F, 3);
    std::vector<uint32_t> out((size_t)856 * 480);
    EXPECT_EQ(vk().render_wide_display(out.data(), 856 * 4, 0, 0, 240), 856 * 480);
    EXPECT_NE(out[(size_t)50 * 856 + 2], kClearedPixel) << "the full-width rectangle at scale 2";
    EXPECT_EQ(out[(size_t)80 * 856 + 2], kRedPixel) << "the margin clear at scale 2";
    EXPECT_EQ(out[(size_t)80 * 856 + 400], kClearedPixel);
    EXPECT_EQ(vk().vram_read(12, 3), 0x03E0);
    EXPECT_EQ(vk().vram_read(300, 25), 0x7C1F);
    restart();
    vk().set_scale(3);
    EXPECT_EQ(vk().scale(), 3);
}

TEST(VkWideOff, WithoutARendererNothingIsMade)
{
    vk().wide_configure(428, 54);
    EXPECT_EQ(s_wide_w, 0);
    EXPECT_EQ(vk().wide_set_target(0), nullptr);
    EXPECT_EQ(s_wide_cur, -1);
    uint32_t px = 5;
    EXPECT_EQ(vk().render_wide_display(&px, 4, 0, 0, 1), 0);
    EXPECT_EQ(px, 5u);
    vk_backend_reset_state();
}

INSTANTIATE_TEST_SUITE_P(Vk, VkWide, ::testing::Bool(), vk_test::param_name);

} // namespace
