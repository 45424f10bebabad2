// OpenGL frame interpolation: the rate checks and their lines, who owns the
// cadence, the two-slot history and what drops it, the first interval after
// a drop, the number of blended presents per source frame, the hand-off of
// the wide present, and the cadence line on a clock of the test's own.
#include "gl_present_fixture.h"

#include "renderers/gl_diag.h"
#include "renderers/gl_internal.h"
#include "renderers/gl_renderer.h"

#include <cmath>
#include <string>
#include <vector>

namespace korvane_gl {

namespace {

class GlInterpTest : public GlPresentTest {
  protected:
    void TearDown() override
    {
        gl_renderer_interpolation_reset();
        gl_interp_set_clock(nullptr);
        unsetenv("PSX_GL_INTERP_DIAG");
        gr_wide_configure(0, 0);
        GlPresentTest::TearDown();
    }
    static int history()
    {
        int depth = -1;
        gl_renderer_interpolation_diag(nullptr, nullptr, &depth, nullptr, nullptr, nullptr);
        return depth;
    }
    // Switches on at 120 presents/s for a 59.94 source; the configuration line
    // is not this test's business.
    static void switch_on(int blend = 0)
    {
        testing::internal::CaptureStdout();
        gl_renderer_set_interpolation(1, blend, 60.0, 120, 59.94);
        testing::internal::GetCapturedStdout();
    }
};

struct RateCase {
    int enabled, presents;
    double host, source;
    int on;
    double target;
};

// Fills VRAM's display area with one colour and presents it.
void present_colour(uint16_t colour)
{
    gr_draw_flat_rect(0, 0, 320, 240, colour);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
}

// A pacing counter at 1 MHz that moves one tick per look and a sleep that
// only moves it on: the present loop runs at once and its times are exact.
uint64_t g_fake_ticks;
uint64_t fake_counter()
{
    return g_fake_ticks++;
}
uint64_t fake_frequency()
{
    return 1000000;
}
void fake_sleep(uint32_t ms)
{
    g_fake_ticks += (uint64_t)ms * 1000;
}
const GlInterpClock kFakeClock = {fake_counter, fake_frequency, fake_sleep};

int count_of(const std::string &text, const std::string &what)
{
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        n++;
    return n;
}

} // namespace

TEST_F(GlInterpTest, RateChecksDecideOnAndTarget)
{
    const RateCase cases[] = {
        {1, 120, 60.0, 59.94, 1, 120.0},  {1, 30, 60.0, 59.94, 1, 59.94},
        {1, 0, 144.0, 59.94, 1, 144.0},   {1, 120, 60.0, 0.5, 0, 0.0},
        {1, 120, 60.0, 1200.0, 0, 0.0},   {1, 1001, 60.0, 59.94, 0, 0.0},
        {0, 120, 60.0, 59.94, 0, 0.0},    {1, 0, 0.0, 59.94, 1, 59.94},
        {1, 120, 60.0, NAN, 0, 0.0},      {1, 60, 60.0, 1.0, 1, 60.0},
    };
    for (const RateCase &c : cases) {
        SCOPED_TRACE(std::to_string(c.presents) + " for " + std::to_string(c.source));
        testing::internal::CaptureStdout();
        gl_renderer_set_interpolation(c.enabled, 0, c.host, c.presents, c.source);
        testing::internal::GetCapturedStdout();
        int enabled = -1;
        double target = -1.0;
        gl_renderer_interpolation_diag(&enabled, nullptr, nullptr, nullptr, &target, nullptr);
        EXPECT_EQ(enabled, c.on);
        EXPECT_DOUBLE_EQ(target, c.target);
    }
    testing::internal::CaptureStdout();
    const int len = gl_renderer_set_interpolation(1, 1, 60.0, 120, 59.94);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "korvane: GL temporal frame blending enabled: 120.0 presents/s from 59.940 guest "
                   "frames/s on the render thread (change-adaptive blend; no motion vectors)\n");
    EXPECT_EQ(len, (int)out.size());
    testing::internal::CaptureStdout();
    gl_renderer_set_interpolation(1, 2, 75.0, 120, 0.5);
    out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "korvane: GL temporal frame blending disabled (host 75.0 Hz)\n");
    // Without a context the renderer never owns the cadence.
    switch_on();
    EXPECT_EQ(gl_renderer_interpolation_owns_cadence(), 0);
}

TEST_F(GlInterpTest, HistoryFillsAndEveryChangeStartsItAgain)
{
    bool ok;
    start(1, &ok);
    if (!ok || !window(640, 480))
        return;
    switch_on();
    EXPECT_EQ(gl_renderer_interpolation_owns_cadence(), 1);
    gl_renderer_set_interpolation_suspended(1);
    EXPECT_EQ(gl_renderer_interpolation_owns_cadence(), 0);
    gl_renderer_set_interpolation_suspended(0);
    ASSERT_EQ(gl_renderer_interpolation_owns_cadence(), 1);

    present_colour(RED);
    EXPECT_EQ(history(), 1);
    present_colour(RED);
    EXPECT_EQ(history(), 2);
    present_colour(GREEN);
    EXPECT_EQ(history(), 2);
    // Each suspension change drops it; the next frame starts from one capture.
    gl_renderer_set_interpolation_suspended(1);
    EXPECT_EQ(history(), 0);
    present_colour(RED); // suspended: a plain present, no capture
    EXPECT_EQ(history(), 0);
    gl_renderer_set_interpolation_suspended(0);
    present_colour(RED);
    EXPECT_EQ(history(), 1);
    // A display height change re-makes the captures.
    present_colour(RED);
    EXPECT_EQ(history(), 2);
    gr_draw_flat_rect(0, 0, 320, 480, BLUE);
    gl_renderer_present_vram(0, 0, 320, 480, 0, 0);
    EXPECT_EQ(history(), 1);
    // As does another shape of the same area: 640 x 240 after 320 x 480.
    gr_draw_flat_rect(0, 0, 640, 240, GREEN);
    gl_renderer_present_vram(0, 0, 640, 240, 0, 0);
    EXPECT_EQ(history(), 1);
    expect_no_gl_error("the capture of a new shape");
    // CPU and blank presents, invalidation and a rate change drop it.
    std::vector<uint32_t> img((size_t)320 * 240, 0xFF000000u);
    present_colour(RED);
    gl_renderer_present(img.data(), 320, 240, 0, 0, 0);
    EXPECT_EQ(history(), 0);
    present_colour(RED);
    gl_renderer_present_blank();
    EXPECT_EQ(history(), 0);
    present_colour(RED);
    gl_renderer_invalidate_present();
    EXPECT_EQ(history(), 0);
    present_colour(RED);
    testing::internal::CaptureStdout();
    gl_renderer_set_interpolation(1, 0, 60.0, 144, 59.94);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(history(), 0);
    // Unchanged settings keep it.
    present_colour(RED);
    testing::internal::CaptureStdout();
    gl_renderer_set_interpolation(1, 1, 60.0, 144, 59.94);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(history(), 1);
}

TEST_F(GlInterpTest, FirstIntervalAfterADropShowsOnlyTheNewFrame)
{
    bool ok;
    start(2, &ok);
    if (!ok || !window(640, 480))
        return;
    switch_on();
    // Two blue frames fill both slots; then the history is dropped.
    present_colour(BLUE);
    present_colour(BLUE);
    ASSERT_EQ(history(), 2);
    gl_renderer_invalidate_present();
    // The first blended present of the next interval (blend near 0, so the
    // older slot dominates) must show red only: both slots are the one capture.
    Shot s = shoot([] { present_colour(RED); });
    ASSERT_EQ(s.w, 640);
    for (int y : {10, 240, 470})
        for (int x : {10, 320, 630})
            EXPECT_EQ(s.at(x, y), 0xF80000u) << x << "," << y;
    // The next frame blends red towards green, never blue. (The screenshot
    // write above can make it arrive after its interval, when it is shown
    // once at full blend; on time its first present is still mostly red.)
    s = shoot([] { present_colour(GREEN); });
    ASSERT_EQ(s.w, 640);
    const uint32_t c = s.at(320, 240);
    EXPECT_EQ(c & 0xFFu, 0u) << std::hex << c;
    EXPECT_GT((c >> 16) + ((c >> 8) & 0xFFu), 0xF0u) << std::hex << c;
}

// On the pacing clock (a fake one here, so the count does not depend on how
// the host keeps pace) each source frame gets two blended presents.
TEST_F(GlInterpTest, TwoBlendedPresentsPerSourceFrameAt120)
{
    bool ok;
    start(1, &ok);
    if (!ok || !window(320, 240))
        return;
    setenv("PSX_GL_INTERP_DIAG", "1", 1);
    switch_on();
    g_fake_ticks = 1000000000;
    gl_interp_set_clock(&kFakeClock);
    // About two seconds of guest frames; each present returns at the end of
    // its source interval.
    const int frames = 120;
    const uint64_t first = gl_renderer_pres_total();
    uint64_t swaps0 = 0, swaps1 = 0;
    gl_renderer_interpolation_diag(nullptr, nullptr, nullptr, nullptr, nullptr, &swaps0);
    const uint64_t t0 = g_fake_ticks;
    testing::internal::CaptureStdout();
    for (int i = 0; i < frames; i++)
        present_colour(i & 1 ? RED : BLUE);
    const std::string out = testing::internal::GetCapturedStdout();
    const uint64_t ms = (g_fake_ticks - t0) / 1000;
    gl_renderer_interpolation_diag(nullptr, nullptr, nullptr, nullptr, nullptr, &swaps1);
    uint64_t interp = 0, other = 0;
    for (uint64_t i = first; i < gl_renderer_pres_total(); i++) {
        GlPresentRecord r;
        ASSERT_EQ(gl_renderer_pres_get(i, &r), 1);
        (r.path == GL_PRES_INTERP ? interp : other)++;
        if (r.path == GL_PRES_INTERP) {
            EXPECT_EQ(r.src_w, 320);
            EXPECT_EQ(r.src_h, 240);
        }
    }
    EXPECT_EQ(other, 0u);
    EXPECT_EQ(swaps1 - swaps0, interp);
    // The guest's own time: 120 frames at 59.94 take two seconds.
    EXPECT_GE(ms, 1900u);
    EXPECT_LE(ms, 2100u);
    // Two per frame; the first interval only sets the point.
    EXPECT_LE(interp, (uint64_t)(2 * frames));
    EXPECT_GE(interp, (uint64_t)(2 * frames - 2));
    // Under two seconds of running the five-second cadence line is not due.
    EXPECT_EQ(out.find("cadence"), std::string::npos) << out;
}

// The wide present hands its whole surface, margins included, to the blend:
// the blended presents and the held frame show the margins, the presents
// are counted against the forced ones and remembered for the skip test.
TEST_F(GlInterpTest, WidePresentHandsItsWholeSurfaceToTheBlend)
{
    bool ok;
    start(2, &ok);
    if (!ok || !window(1280, 720))
        return;
    gl_renderer_set_display_aspect(16, 9);
    gr_wide_configure(428, 54);
    ASSERT_NE(gr_wide_set_target(0), nullptr);
    gr_set_semi_transparency(0, 0);
    gr_draw_flat_rect(-54, 0, 54, 240, RED);    // left margin only
    gr_draw_flat_rect(1, 0, 318, 240, GREEN);   // centre
    gr_draw_flat_rect(320, 0, 54, 240, BLUE);   // right margin
    switch_on();
    ASSERT_EQ(gl_renderer_forced_presents(), 0);
    const uint64_t first = gl_renderer_pres_total();
    const uint64_t swaps = gl_renderer_present_swaps();
    // The first blend after the history was empty shows the one capture.
    Shot s = shoot([] { EXPECT_EQ(gl_renderer_present_wide_fbo(0, 0, 240, 0), 1); });
    ASSERT_EQ(s.w, 1280);
    EXPECT_EQ(s.at(10, 360), 0xF80000u);
    EXPECT_EQ(s.at(150, 10), 0xF80000u);
    EXPECT_EQ(s.at(640, 360), 0x00F800u);
    EXPECT_EQ(s.at(1275, 700), 0x0000F8u);
    EXPECT_EQ(history(), 1);
    ASSERT_GT(gl_renderer_pres_total(), first);
    for (uint64_t i = first; i < gl_renderer_pres_total(); i++) {
        GlPresentRecord r;
        ASSERT_EQ(gl_renderer_pres_get(i, &r), 1);
        EXPECT_EQ(r.path, GL_PRES_INTERP);
        EXPECT_EQ(r.src_w, 428 * 2);
        EXPECT_EQ(r.src_h, 240 * 2);
    }
    EXPECT_EQ(gl_renderer_present_swaps(), swaps) << "blended presents are counted apart";

    // The held frame for pauses is the surface too, at the display aspect.
    s = shoot([] { EXPECT_EQ(gl_renderer_present_hold_last(), 1); });
    ASSERT_EQ(s.w, 1280);
    EXPECT_EQ(s.at(10, 360), 0xF80000u);
    EXPECT_EQ(s.at(640, 360), 0x00F800u);
    EXPECT_EQ(s.at(1275, 360), 0x0000F8u);

    // Remembered as a wide present of those bands: once suspended, the same
    // unchanged frame is skipped.
    gl_renderer_set_interpolation_suspended(1);
    const uint64_t skips = gl_renderer_present_skips();
    EXPECT_EQ(gl_renderer_present_wide_fbo(0, 0, 240, 0), 1);
    EXPECT_EQ(gl_renderer_present_skips(), skips + 1);

    // A handed-off present uses up one forced present.
    gl_renderer_set_interpolation_suspended(0);
    gl_renderer_invalidate_present();
    EXPECT_EQ(gl_renderer_present_wide_fbo(0, 0, 240, 0), 1);
    EXPECT_EQ(gl_renderer_forced_presents(), 7);
    EXPECT_EQ(history(), 1);
    EXPECT_EQ(gl_renderer_present_wide_fbo(0, 0, 240, 0), 1);
    EXPECT_EQ(history(), 2);
    // A VRAM present after wide ones starts the history again.
    present_colour(RED);
    EXPECT_EQ(history(), 1);
    expect_no_gl_error("the wide hand-off");
}

// One cadence line about every five seconds of the pacing clock while the
// report is on, none with PSX_GL_INTERP_DIAG=0. Two blended presents per
// source frame at 120 presents/s; the first interval only sets the point.
TEST_F(GlInterpTest, CadenceLineEveryFiveSecondsOnlyWhenAskedFor)
{
    for (const char *diag : {"1", "0"}) {
        SCOPED_TRACE(std::string("PSX_GL_INTERP_DIAG=") + diag);
        bool ok;
        start(1, &ok);
        if (!ok || !window(64, 48))
            return;
        setenv("PSX_GL_INTERP_DIAG", diag, 1);
        switch_on();
        g_fake_ticks = 1000000000;
        gl_interp_set_clock(&kFakeClock);
        testing::internal::CaptureStdout();
        present_colour(RED);       // the first interval sets the point
        g_fake_ticks += 4900000;   // 4.9 s on: not yet
        present_colour(GREEN);
        const std::string early = testing::internal::GetCapturedStdout();
        testing::internal::CaptureStdout();
        g_fake_ticks += 1000000;   // 5.93 s after the point, 2 captures and 4 presents
        present_colour(BLUE);
        g_fake_ticks += 3000000;   // 3.02 s after the new point: not yet
        present_colour(RED);
        g_fake_ticks += 2000000;   // 5.03 s
        present_colour(GREEN);
        const std::string late = testing::internal::GetCapturedStdout();
        EXPECT_EQ(early, "");
        if (diag[0] == '1') {
            EXPECT_EQ(count_of(late, "cadence"), 2) << late;
            EXPECT_EQ(late.substr(0, late.find('\n') + 1),
                      "korvane: GL temporal-blend cadence: 0.34 captures/s, 0.67 presents/s "
                      "(single context)\n");
        } else {
            EXPECT_EQ(late, "");
        }
        gl_renderer_interpolation_reset();
        gl_interp_set_clock(nullptr);
        GlRendererTest::TearDown();
    }
}

} // namespace korvane_gl
