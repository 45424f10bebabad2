// The OpenGL presenters: the fit into the window, short CPU images, the
// unchanged-frame skip and the forced presents, the hold present, the
// screenshot read-back, the present settings, and what each present leaves
// for the diagnostics (records, counters, the per-present snapshot).
#include "gl_present_fixture.h"

#include "debug/hooks.h"
#include "frontend/host_osd.h"
#include "frontend/present_shot.h"
#include "gpu/render_backend.h"
#include "renderers/gl_diag.h"
#include "renderers/gl_internal.h"
#include "renderers/gl_renderer.h"

#include <SDL3/SDL.h>
#include <stb_image.h>

#include <cstdio>
#include <filesystem>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <vector>

namespace korvane_gl {

TEST_F(GlPresentTest, VramPresentPillarboxesAndLetterboxesTheCard)
{
    bool ok;
    start(2, &ok);
    if (!ok || !window(1280, 720))
        return;
    draw_card();
    Shot s = shoot([] { gl_renderer_present_vram(0, 0, 320, 240, 0, 0); });
    ASSERT_EQ(s.w, 1280);
    ASSERT_EQ(s.h, 720);
    // 960 x 720 at x 160: bars left of 160 and from 1120.
    for (int y : {0, 360, 719}) {
        EXPECT_EQ(s.at(0, y), 0u);
        EXPECT_EQ(s.at(159, y), 0u);
        EXPECT_EQ(s.at(1120, y), 0u);
        EXPECT_EQ(s.at(1279, y), 0u);
    }
    EXPECT_EQ(s.at(161, 10), 0xF80000u);  // red left half
    EXPECT_EQ(s.at(638, 700), 0xF80000u);
    EXPECT_EQ(s.at(642, 10), 0x00F800u);  // green top right
    EXPECT_EQ(s.at(1118, 358), 0x00F800u);
    EXPECT_EQ(s.at(642, 362), 0x0000F8u); // blue bottom right
    EXPECT_EQ(s.at(1118, 719), 0x0000F8u);

    ASSERT_TRUE(window(1280, 1024));
    gl_renderer_invalidate_present();
    s = shoot([] { gl_renderer_present_vram(0, 0, 320, 240, 0, 0); });
    ASSERT_EQ(s.h, 1024);
    // 1280 x 960 at y 32.
    EXPECT_EQ(s.at(640, 31), 0u);
    EXPECT_EQ(s.at(10, 32), 0xF80000u);
    EXPECT_EQ(s.at(1270, 991), 0x0000F8u);
    EXPECT_EQ(s.at(640, 992), 0u);

    // A wider display aspect fills more of the window.
    gl_renderer_set_display_aspect(16, 9);
    ASSERT_TRUE(window(1280, 720));
    gl_renderer_invalidate_present();
    s = shoot([] { gl_renderer_present_vram(0, 0, 320, 240, 0, 0); });
    ASSERT_EQ(s.w, 1280);
    EXPECT_EQ(s.at(0, 360), 0xF80000u);
    EXPECT_EQ(s.at(1279, 700), 0x0000F8u);
    // ...unless the frame asks for 4:3.
    s = shoot([] { gl_renderer_present_vram(0, 0, 320, 240, 0, 1); });
    ASSERT_EQ(s.w, 1280);
    EXPECT_EQ(s.at(0, 360), 0u);
    EXPECT_EQ(s.at(161, 360), 0xF80000u);
}

// A display area past x 1023 and y 511, or at a negative origin, wraps to
// column 0 and row 0, as the console shows it.
TEST_F(GlPresentTest, DisplayAreaPastTheEdgeWraps)
{
    bool ok;
    start(1, &ok);
    if (!ok || !window(640, 480))
        return;
    gr_set_semi_transparency(0, 0);
    gr_draw_flat_rect(1000, 500, 24, 12, RED); // before both edges
    gr_draw_flat_rect(0, 500, 296, 12, BLUE);  // past the right edge
    gr_draw_flat_rect(1000, 0, 24, 228, GREEN); // past the bottom edge
    const struct {
        int x, y;
    } origins[] = {{1000, 500}, {-24, -12}};
    for (const auto &o : origins) {
        SCOPED_TRACE(testing::Message() << o.x << "," << o.y);
        gl_renderer_invalidate_present();
        Shot s = shoot([&] { gl_renderer_present_vram(o.x, o.y, 320, 240, 0, 0); });
        ASSERT_EQ(s.w, 640);
        // 24 columns and 12 rows before the edges, about 2 x 2 window pixels
        // each (the present maps texel centres to the fit's edges)
        EXPECT_EQ(s.at(0, 0), 0xF80000u);
        EXPECT_EQ(s.at(44, 20), 0xF80000u);
        EXPECT_EQ(s.at(52, 0), 0x0000F8u);
        EXPECT_EQ(s.at(639, 20), 0x0000F8u);
        EXPECT_EQ(s.at(0, 28), 0x00F800u);
        EXPECT_EQ(s.at(44, 479), 0x00F800u);
        EXPECT_EQ(s.at(52, 28), 0u); // the rest of VRAM is black
    }
}

TEST_F(GlPresentTest, ShortCpuImagesKeepTheirLineHeight)
{
    bool ok;
    start(1, &ok);
    if (!ok || !window(960, 720))
        return;
    for (int lines : {176, 192}) {
        std::vector<uint32_t> img((size_t)320 * lines, 0xFF00FF00u);
        Shot s = shoot([&] { gl_renderer_present(img.data(), 320, lines, 0, 0, 0); });
        ASSERT_EQ(s.h, 720);
        if (lines == 176) {
            // 176 x 720 / 240 = 528 lines, 96 above and below.
            EXPECT_EQ(s.at(480, 95), 0u);
            EXPECT_EQ(s.at(480, 96), 0x00FF00u);
            EXPECT_EQ(s.at(480, 623), 0x00FF00u);
            EXPECT_EQ(s.at(480, 624), 0u);
        } else {
            EXPECT_EQ(s.at(480, 0), 0x00FF00u);
            EXPECT_EQ(s.at(480, 719), 0x00FF00u);
        }
    }
    // Only the active columns are shown, squeezed into their share.
    std::vector<uint32_t> img((size_t)320 * 240, 0xFFFF0000u);
    for (int y = 0; y < 240; y++)
        for (int x = 160; x < 320; x++)
            img[(size_t)y * 320 + x] = 0xFF0000FFu;
    Shot s = shoot([&] { gl_renderer_present(img.data(), 320, 240, 0, 0, 160); });
    ASSERT_EQ(s.w, 960);
    EXPECT_EQ(s.at(10, 360), 0xFF0000u);
    EXPECT_EQ(s.at(470, 360), 0xFF0000u);
    EXPECT_EQ(s.at(490, 360), 0u);
}

TEST_F(GlPresentTest, UnchangedFrameIsSkippedUnlessSomethingNeedsTheWindow)
{
    bool ok;
    start(1, &ok);
    if (!ok || !window(640, 480))
        return;
    draw_card();
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    ASSERT_EQ(gl_renderer_forced_presents(), 0);
    uint64_t swaps = gl_renderer_present_swaps(), skips = gl_renderer_present_skips();
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    EXPECT_EQ(gl_renderer_present_swaps(), swaps);
    EXPECT_EQ(gl_renderer_present_skips(), skips + 1);

    // A different rectangle, or drawing under the same one, presents.
    gl_renderer_present_vram(0, 0, 320, 224, 0, 0);
    EXPECT_EQ(gl_renderer_present_swaps(), swaps + 1);
    gl_renderer_present_vram(0, 0, 320, 224, 0, 0);
    EXPECT_EQ(gl_renderer_present_swaps(), swaps + 1);
    gr_draw_flat_rect(300, 200, 4, 4, RED);
    EXPECT_EQ(gl_renderer_present_rect_dirty(0, 0, 320, 224), 1);
    gl_renderer_present_vram(0, 0, 320, 224, 0, 0);
    EXPECT_EQ(gl_renderer_present_swaps(), swaps + 2);
    EXPECT_EQ(gl_renderer_present_rect_dirty(0, 0, 320, 224), 0);
    // Drawing elsewhere in VRAM leaves the display unchanged.
    gr_draw_flat_rect(600, 400, 4, 4, RED);
    gl_renderer_present_vram(0, 0, 320, 224, 0, 0);
    EXPECT_EQ(gl_renderer_present_swaps(), swaps + 2);

    // An OSD message needs the window refreshed.
    host_osd_push("hello", 2000);
    gl_renderer_present_vram(0, 0, 320, 224, 0, 0);
    EXPECT_EQ(gl_renderer_present_swaps(), swaps + 3);
    host_osd_reset();

    // After invalidation eight presents happen, the ninth is skipped again.
    gl_renderer_invalidate_present();
    swaps = gl_renderer_present_swaps();
    skips = gl_renderer_present_skips();
    for (int i = 0; i < 9; i++)
        gl_renderer_present_vram(0, 0, 320, 224, 0, 0);
    EXPECT_EQ(gl_renderer_present_swaps(), swaps + 8);
    EXPECT_EQ(gl_renderer_present_skips(), skips + 1);
    EXPECT_EQ(gl_renderer_forced_presents(), 0);
}

TEST_F(GlPresentTest, HoldPresentShowsTheLastFrameWithoutItsOsd)
{
    bool ok;
    start(1, &ok);
    if (!ok || !window(640, 480))
        return;
    gl_renderer_invalidate_present();
    EXPECT_EQ(gl_renderer_present_hold_last(), 0); // nothing held
    draw_card();
    host_osd_push("paused", 5000);
    Shot live = shoot([] { gl_renderer_present_vram(0, 0, 320, 240, 0, 0); });
    Shot held = shoot([] { EXPECT_EQ(gl_renderer_present_hold_last(), 1); });
    ASSERT_EQ(live.w, 640);
    ASSERT_EQ(held.w, 640);
    // The message sits at (8, 8) in the live frame and is gone in the held
    // one... until the held frame's own swap draws it again: compare the
    // held picture away from the message, and upright.
    EXPECT_EQ(held.at(10, 470), 0xF80000u);
    EXPECT_EQ(held.at(630, 10), 0x00F800u);
    EXPECT_EQ(held.at(630, 470), 0x0000F8u);
    EXPECT_EQ(live.at(630, 10), 0x00F800u);
    // With the message gone, the held frame shows the card where it stood:
    // the window was captured before the on-screen images were drawn.
    ASSERT_NE(live.at(9, 9), 0xF80000u) << "the message covers (9, 9)";
    host_osd_reset();
    held = shoot([] { EXPECT_EQ(gl_renderer_present_hold_last(), 1); });
    ASSERT_EQ(held.w, 640);
    EXPECT_EQ(held.at(9, 9), 0xF80000u);

    // After invalidation nothing is held.
    gl_renderer_invalidate_present();
    EXPECT_EQ(gl_renderer_present_hold_last(), 0);
}

// Where each on-screen image lands: scaled by wh / 480 with a margin of 8
// per step, the volume bar at the right edge and centred, the rewind strip
// slid up from the bottom and squeezed into what shows of it.
TEST(GlOsdPlace, ImagesLandWhereTheWindowHeightPutsThem)
{
    struct Case {
        const char *what;
        int kind, w, h, ww, wh;
        float slide;
        int visible;
        GlOsdRect r;
    };
    const Case cases[] = {
        {"message", GL_OSD_MESSAGE, 200, 20, 640, 480, 0, 1, {8, 8, 200, 20}},
        {"message at 1080 lines", GL_OSD_MESSAGE, 200, 20, 1920, 1080, 0, 1, {16, 16, 400, 40}},
        {"message at 5000 lines", GL_OSD_MESSAGE, 20, 2, 9000, 5000, 0, 1, {64, 64, 160, 16}},
        {"message past the right edge", GL_OSD_MESSAGE, 200, 20, 100, 100, 0, 1, {8, 8, 92, 20}},
        {"volume bar", GL_OSD_VOLUME, 32, 240, 1920, 1080, 0, 1, {1840, 300, 64, 480}},
        {"volume bar in a small window", GL_OSD_VOLUME, 32, 240, 40, 200, 0, 1, {8, 8, 32, 192}},
        {"rewind strip half in", GL_OSD_REWIND, 640, 60, 640, 480, 0.5f, 1, {0, 450, 640, 30}},
        {"rewind strip at 1080 lines", GL_OSD_REWIND, 640, 60, 1920, 1080, 1.0f, 1, {0, 945, 1920, 135}},
        {"short rewind strip", GL_OSD_REWIND, 64, 50, 64, 60, 1.0f, 1, {0, 10, 64, 50}},
        {"rewind strip hidden", GL_OSD_REWIND, 640, 60, 640, 480, 0.0f, 0, {}},
        {"savestate menu", GL_OSD_MENU, 320, 240, 1280, 720, 0, 1, {0, 0, 1280, 720}},
        {"empty image", GL_OSD_MESSAGE, 0, 20, 640, 480, 0, 0, {}},
        {"no window", GL_OSD_MENU, 320, 240, 0, 0, 0, 0, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        GlOsdRect r = {-1, -1, -1, -1};
        ASSERT_EQ(gl_osd_place(c.kind, c.w, c.h, c.ww, c.wh, c.slide, &r), c.visible);
        if (!c.visible)
            continue;
        EXPECT_EQ((std::vector<int>{r.x, r.y, r.w, r.h}),
                  (std::vector<int>{c.r.x, c.r.y, c.r.w, c.r.h}));
    }
}

// The volume bar drawn on a present, opaque, at its place.
TEST_F(GlPresentTest, VolumeBarIsCompositedAtItsPlace)
{
    bool ok;
    start(1, &ok);
    if (!ok || !window(640, 480))
        return;
    host_osd_show_volume(60, 10000);
    const uint32_t *pixels = nullptr;
    int w = 0, h = 0;
    ASSERT_TRUE(host_osd_volume_image(&pixels, &w, &h));
    const std::vector<uint32_t> bar(pixels, pixels + (size_t)w * h);
    GlOsdRect r;
    ASSERT_EQ(gl_osd_place(GL_OSD_VOLUME, w, h, 640, 480, 0.0f, &r), 1);
    Shot s = shoot([] { gl_renderer_present_blank(); });
    ASSERT_EQ(s.w, 640);
    int mismatches = 0;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            mismatches += s.at(r.x + x, r.y + y) != (bar[(size_t)y * w + x] & 0xFFFFFFu);
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(s.at(r.x - 1, r.y + h / 2), 0u);
    EXPECT_EQ(s.at(r.x + w / 2, r.y - 1), 0u);
    EXPECT_EQ(s.at(r.x + w / 2, r.y + h), 0u);
}

TEST_F(GlPresentTest, RefusedScreenshotStillPresents)
{
    bool ok;
    start(1, &ok);
    if (!ok || !window(320, 240))
        return;
    // The screenshots folder cannot be made: a file stands in its place.
    FILE *f = fopen((dir_ + "/screenshots").c_str(), "w");
    ASSERT_NE(f, nullptr);
    fclose(f);
    const uint64_t swaps = gl_renderer_present_swaps();
    const unsigned seq = present_shot_seq();
    if (present_shot_request("shot.png") == 1) {
        gl_renderer_present_blank();
        EXPECT_NE(present_shot_seq(), seq);
        EXPECT_EQ(present_shot_ok(), 0);
    }
    EXPECT_EQ(gl_renderer_present_swaps(), swaps + 1);
}

TEST_F(GlPresentTest, SettingsAndBezel)
{
    float strength = -1.0f;
    gl_renderer_set_scanlines(1, 1.7f);
    EXPECT_EQ(gl_renderer_get_scanlines(&strength), 1);
    EXPECT_EQ(strength, 1.0f);
    gl_renderer_set_scanlines(5, -0.3f);
    EXPECT_EQ(gl_renderer_get_scanlines(nullptr), 1);
    gl_renderer_get_scanlines(&strength);
    EXPECT_EQ(strength, 0.0f);
    gl_renderer_set_wide_fast(0);
    EXPECT_EQ(gl_renderer_get_wide_fast(), 0);
    gl_renderer_set_wide_fast(7);
    EXPECT_EQ(gl_renderer_get_wide_fast(), 1);

    const uint8_t rgba[4 * 4] = {255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255};
    EXPECT_EQ(gl_renderer_set_bezel(rgba, 2, 2), 0); // no context yet
    EXPECT_EQ(gl_renderer_has_bezel(), 0);

    bool ok;
    start(1, &ok);
    if (!ok || !window(1280, 720))
        return;
    ASSERT_EQ(gl_renderer_set_bezel(rgba, 2, 2), 1);
    EXPECT_EQ(gl_renderer_has_bezel(), 1);
    draw_card();
    // The bezel fills the bars; the picture lies over it.
    Shot s = shoot([] { gl_renderer_present_vram(0, 0, 320, 240, 0, 0); });
    EXPECT_EQ(s.at(20, 360), 0xFF0000u);
    EXPECT_EQ(s.at(1260, 360), 0xFF0000u);
    EXPECT_EQ(s.at(1100, 10), 0x00F800u);
    // 0 and 9 is no aspect: 4:3 again, bars where the bezel was.
    gl_renderer_set_display_aspect(0, 9);
    EXPECT_EQ(gl_renderer_set_bezel(nullptr, 0, 0), 1);
    EXPECT_EQ(gl_renderer_has_bezel(), 0);
    gl_renderer_invalidate_present();
    s = shoot([] { gl_renderer_present_vram(0, 0, 320, 240, 0, 0); });
    ASSERT_EQ(s.w, 1280);
    EXPECT_EQ(s.at(20, 360), 0u);
    EXPECT_EQ(s.at(161, 360), 0xF80000u);
}

// The movie filter applies to linear CPU presents only; a mode outside 0..3
// leaves the one in force. A black | white image two columns wide shows grey
// at the seam when filtered, black or white when not.
TEST_F(GlPresentTest, MovieFilterTakesOnlyItsFourModes)
{
    bool ok;
    start(1, &ok);
    if (!ok || !window(640, 480))
        return;
    std::vector<uint32_t> img((size_t)2 * 240);
    for (int y = 0; y < 240; y++) {
        img[(size_t)y * 2] = 0xFF000000u;
        img[(size_t)y * 2 + 1] = 0xFFFFFFFFu;
    }
    auto seam = [&](int linear) {
        Shot s = shoot([&] { gl_renderer_present(img.data(), 2, 240, linear, 0, 0); });
        return s.w == 640 ? s.at(320, 240) & 0xFF : 0xFFFFFFFFu;
    };
    struct Case {
        int first, second, linear;
        bool blended;
    };
    const Case cases[] = {{1, 4, 1, true}, {0, 4, 1, false}, {1, -1, 1, true}, {1, 1, 0, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << " then " << c.second << ", linear "
                                        << c.linear);
        gl_renderer_set_fmv_filter(c.first);
        gl_renderer_set_fmv_filter(c.second);
        const uint32_t v = seam(c.linear);
        if (c.blended) {
            EXPECT_GT(v, 0x20u);
            EXPECT_LT(v, 0xE0u);
        } else {
            EXPECT_TRUE(v == 0u || v == 0xFFu) << v;
        }
    }
}

TEST_F(GlPresentTest, ContextTeardownForgetsThePresentersObjects)
{
    bool ok;
    start(1, &ok);
    if (!ok || !window(640, 480))
        return;
    const uint8_t rgba[4] = {255, 0, 0, 255};
    ASSERT_EQ(gl_renderer_set_bezel(rgba, 1, 1), 1);
    draw_card();
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    ASSERT_EQ(gl_renderer_has_bezel(), 1);
    // The teardown's reset runs while this context still stands, as the next
    // context may come back at the same address: its names are gone then.
    present_state_reset();
    EXPECT_EQ(gl_renderer_has_bezel(), 0);
    EXPECT_EQ(gl_renderer_present_hold_last(), 0);
    // Fresh objects are made on demand and work.
    ASSERT_EQ(gl_renderer_set_bezel(rgba, 1, 1), 1);
    Shot s = shoot([] { gl_renderer_present_vram(0, 0, 320, 240, 0, 0); });
    ASSERT_EQ(s.w, 640);
    EXPECT_EQ(s.at(10, 470), 0xF80000u);
    EXPECT_EQ(s.at(630, 10), 0x00F800u);
    EXPECT_EQ(gl_renderer_present_hold_last(), 1);

    // Through a whole shutdown and a new pipeline nothing carries over.
    gl_renderer_shutdown();
    start(1, &ok);
    if (!ok)
        return;
    EXPECT_EQ(gl_renderer_has_bezel(), 0);
    EXPECT_EQ(gl_renderer_present_hold_last(), 0);
}

namespace {

GlPresentRecord last_record()
{
    GlPresentRecord r;
    memset(&r, 0xEE, sizeof r);
    EXPECT_EQ(gl_renderer_pres_get(gl_renderer_pres_total() - 1, &r), 1);
    return r;
}

void expect_record(const GlPresentRecord &r, int path, std::vector<int> src, std::vector<int> vp)
{
    EXPECT_EQ(r.path, path);
    EXPECT_EQ((std::vector<int>{r.src_x, r.src_y, r.src_w, r.src_h}), src) << "path " << path;
    EXPECT_EQ((std::vector<int>{r.vp_x, r.vp_y, r.vp_w, r.vp_h}), vp) << "path " << path;
}

} // namespace

TEST_F(GlPresentTest, PresentsAppendRecordsAndCountForTheProbe)
{
    const uint64_t saved_frames = s_frame_count;
    bool ok;
    start(1, &ok);
    if (!ok || !window(1280, 720)) {
        s_frame_count = saved_frames;
        return;
    }
    s_frame_count = 0x100000007ull;
    draw_card();
    gl_renderer_invalidate_present();
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0); // marks were counted by the drawing
    gl_renderer_present_probe_reset();
    uint64_t records = gl_renderer_pres_total();
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    ASSERT_EQ(gl_renderer_pres_total(), records + 1);
    GlPresentRecord r = last_record();
    EXPECT_EQ(r.frame, 7u);
    expect_record(r, GL_PRES_VRAM, {0, 0, 320, 240}, {160, 0, 960, 720});
    // Without the probe no pixel is read.
    EXPECT_EQ(r.centre_r | r.centre_g | r.centre_b | r.internal_sampled | r.gl_error, 0);
    GlCohEvent e{};
    ASSERT_EQ(gl_renderer_coh_get(gl_renderer_coh_total() - 1, &e), 1);
    EXPECT_EQ(e.kind, COH_PRESENT);
    EXPECT_EQ((std::vector<int>{e.x0, e.y0, e.x1, e.y1}), (std::vector<int>{0, 0, 319, 239}));

    // Counters since the reset: the forced present swapped; then one skip
    // (no record), a draw marking tiles and a present of it.
    int forced = -1;
    gl_renderer_present_probe_take(nullptr, nullptr, nullptr, &forced);
    EXPECT_EQ(forced, 6); // eight after invalidation, two presents made
    gl_renderer_invalidate_present();
    for (int i = 0; i < 8; i++)
        gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    gl_renderer_present_probe_reset();
    records = gl_renderer_pres_total();
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    EXPECT_EQ(gl_renderer_pres_total(), records);
    const uint64_t events = gl_renderer_coh_total();
    gr_draw_flat_rect(10, 10, 4, 4, RED);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    uint64_t marking = 0;
    for (uint64_t i = events; i < gl_renderer_coh_total(); i++) {
        ASSERT_EQ(gl_renderer_coh_get(i, &e), 1);
        marking += e.kind == COH_PRIM || e.kind == COH_UPLOAD || e.kind == COH_FILL || e.kind == COH_COPY_DST;
    }
    uint64_t skips = 9, swaps = 9, marks = 9;
    gl_renderer_present_probe_take(&skips, &swaps, &marks, &forced);
    EXPECT_EQ(skips, 1u);
    EXPECT_EQ(swaps, 1u);
    EXPECT_GE(marking, 1u);
    EXPECT_EQ(marks, marking);
    EXPECT_EQ(forced, 0);
    gl_renderer_present_probe_take(&skips, &swaps, &marks, nullptr);
    EXPECT_EQ(skips + swaps + marks, 0u);
    // Taking leaves the forced-present counter alone.
    gl_renderer_invalidate_present();
    gl_renderer_present_probe_take(nullptr, nullptr, nullptr, &forced);
    gl_renderer_present_probe_take(nullptr, nullptr, nullptr, &forced);
    EXPECT_EQ(forced, 8);

    // CPU, blank and hold presents.
    std::vector<uint32_t> img((size_t)320 * 176, 0xFF00FF00u);
    gl_renderer_present(img.data(), 320, 176, 0, 0, 0);
    expect_record(last_record(), GL_PRES_CPU, {0, 0, 320, 176}, {160, 96, 960, 528});
    gl_renderer_present_blank();
    expect_record(last_record(), GL_PRES_BLANK, {0, 0, 0, 0}, {0, 0, 1280, 720});
    records = gl_renderer_pres_total();
    EXPECT_EQ(gl_renderer_present_hold_last(), 1);
    EXPECT_EQ(gl_renderer_pres_total(), records);
    s_frame_count = saved_frames;
}

TEST_F(GlPresentTest, VramPresentsPublishTheFrameSnapshotAlsoWhenSkipped)
{
    bool ok;
    start(1, &ok);
    if (!ok || !window(640, 480))
        return;
    draw_card();
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    // Counted by the native-wide pass during the next frame.
    s_bdg_applied = 3;
    s_bdg_prims = 9;
    gl_diag_note_wide_target(1, 512, 428, 54);
    const uint64_t skips = gl_renderer_present_skips();
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    ASSERT_EQ(gl_renderer_present_skips(), skips + 1);
    EXPECT_EQ(g_bdg_applied, 3u);
    EXPECT_EQ(g_bdg_prims, 9u);
    EXPECT_EQ(s_bdg_applied + s_bdg_prims, 0u);
    EXPECT_EQ(g_bdg_cur, 1);
    EXPECT_EQ(g_bdg_base, 512);
    EXPECT_EQ(g_bdg_w, 428);
    EXPECT_EQ(g_bdg_off, 54);
    gl_diag_note_wide_target(0, 0, 0, 0);
    s_bdg_prims = 2;
    gl_renderer_present_vram(0, 0, 320, 200, 0, 0);
    EXPECT_EQ(g_bdg_applied, 0u);
    EXPECT_EQ(g_bdg_prims, 2u);
    EXPECT_EQ(g_bdg_cur, 0);
    EXPECT_EQ(g_bdg_w, 0);
}

// PSX_GL_PRESENT_PROBE is read once per process, at the first record, so the
// probe runs in a fresh child of this test binary.
TEST_F(GlPresentTest, ProbeReadsTheWindowAndInternalCentres)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("PSX_GL_PRESENT_PROBE", "1", 1);
            std::string wrong;
            bool ok = false;
            start(2, &ok);
            if (ok && window(1280, 720)) {
                gr_draw_flat_rect(0, 0, 320, 240, 0x7C1F);
                gr_draw_flat_rect(150, 110, 20, 20, 0x03E0); // the source centre is green
                gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
                GlPresentRecord r;
                memset(&r, 0, sizeof r);
                gl_renderer_pres_get(gl_renderer_pres_total() - 1, &r);
                char text[160];
                snprintf(text, sizeof text, "centre %02x%02x%02x internal %02x%02x%02x sampled %d error %d",
                         r.centre_r, r.centre_g, r.centre_b, r.internal_r, r.internal_g, r.internal_b,
                         r.internal_sampled, r.gl_error);
                if (std::string(text) != "centre 00f800 internal 00f800 sampled 1 error 0")
                    wrong = text;
                gl_renderer_present_blank();
                memset(&r, 0, sizeof r);
                gl_renderer_pres_get(gl_renderer_pres_total() - 1, &r);
                if (r.internal_sampled || r.centre_g)
                    wrong += " blank present sampled the internal target";
            } else {
                wrong = "no pipeline";
            }
            std::fputs(wrong.c_str(), stderr);
            std::error_code ec;
            std::filesystem::remove_all(dir_, ec);
            std::_Exit(wrong.empty() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

} // namespace korvane_gl
