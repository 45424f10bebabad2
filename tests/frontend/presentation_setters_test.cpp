/* Tests of the mod-facing presentation setters: each one's acceptance rule,
** what it changes, and its one line (accepted: standard output, rejected:
** standard error, nothing changed). */
#include "frontend/presentation_setters.h"

#include "frontend/frame_interpolation.h"
#include "frontend/frame_pacing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Calls the presentation setters as a mod would and checks the return value, the exact text
// printed and the global settings left behind. The fixture resets those settings before and after
// a test, since the whole binary shares them. Tests pass a lambda to run(), which captures both
// output streams around the call. The table-driven ones first plant known values, so a rejected
// call that changed something would show.
class PresentationSettersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        frontend_settings_reset();
        frame_pacing_reset();
        presentation_setters_reset();
        g_smooth_60fps = 0;
    }
    void TearDown() override { SetUp(); }

    struct Lines {
        int result;
        std::string out, err;
    };
    // Fetching the text also ends the capture, so both streams must be fetched before the next
    // run(). The call comes first, and brace initialisation then evaluates left to right.
    template <class F> static Lines run(F f)
    {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        int r = f();
        Lines l{r, testing::internal::GetCapturedStdout(), testing::internal::GetCapturedStderr()};
        return l;
    }
};

// Hooks are plain functions without a context argument, so they report through this global: 1 for
// hook_a, 2 for hook_b.
std::vector<int> g_frame_hook_calls;
void hook_a() { g_frame_hook_calls.push_back(1); }
void hook_b() { g_frame_hook_calls.push_back(2); }
uint32_t analog_policy(const PsxControllerPolicyQuery *) { return 1; }

} // namespace

// The limits are inclusive and apply to the ratio: 4:3 (1.33) and 32:9 (3.56) pass, 5:4 (1.25) and
// 33:9 (3.67) fail, and a zero on either side is refused.
TEST_F(PresentationSettersTest, FixedAspectAcceptsFrom4By3To32By9)
{
    struct Case {
        unsigned num, den;
        bool ok;
    } cases[] = {
        {16, 9, true}, {21, 9, true}, {32, 9, true}, {4, 3, true},
        {5, 4, false}, {33, 9, false}, {100, 9, false}, {16, 0, false}, {0, 9, false},
    };
    for (const Case &k : cases) {
        // Planted anew for each case. Adaptive view starts on, so an accepted ratio is seen to
        // turn it off and a refused one to leave it.
        g_video_aspect_num = 4;
        g_video_aspect_den = 3;
        g_ws_adaptive_view = 1;
        Lines l = run([&] { return psx_mod_set_fixed_display_aspect(k.num, k.den); });
        std::string ratio = std::to_string(k.num) + ":" + std::to_string(k.den);
        if (k.ok) {
            EXPECT_EQ(l.result, 1) << ratio;
            EXPECT_EQ(l.out, "korvane: mod selected fixed display aspect " + ratio + "\n");
            EXPECT_EQ(l.err, "");
            EXPECT_EQ(g_video_aspect_num, (int)k.num);
            EXPECT_EQ(g_video_aspect_den, (int)k.den);
            EXPECT_EQ(g_ws_adaptive_view, 0);
        } else {
            EXPECT_EQ(l.result, 0) << ratio;
            EXPECT_EQ(l.out, "");
            EXPECT_EQ(l.err, "korvane: mod rejected invalid display aspect " + ratio + "\n");
            EXPECT_EQ(g_video_aspect_num, 4);
            EXPECT_EQ(g_video_aspect_den, 3);
            EXPECT_EQ(g_ws_adaptive_view, 1);
        }
    }
}

TEST_F(PresentationSettersTest, AdaptiveAspectNamesTheCurrentAspectAndTurnsAdaptiveOn)
{
    ASSERT_EQ(run([] { return psx_mod_set_fixed_display_aspect(16, 9); }).result, 1);
    // The arguments set the widest ratio allowed, not the current one: the 16:9 chosen before
    // stays as the initial aspect in the message.
    Lines l = run([] { return psx_mod_set_adaptive_display_aspect(21, 9); });
    EXPECT_EQ(l.result, 1);
    EXPECT_EQ(l.out, "korvane: mod selected adaptive display aspect (initial 16:9, range 4:3 through 21:9)\n");
    EXPECT_EQ(g_ws_adaptive_view, 1);
    EXPECT_EQ(g_ws_adaptive_max_num, 21);
    EXPECT_EQ(g_ws_adaptive_max_den, 9);

    l = run([] { return psx_mod_set_adaptive_display_aspect(5, 4); });
    EXPECT_EQ(l.result, 0);
    EXPECT_EQ(l.err, "korvane: mod rejected invalid adaptive display aspect 5:4\n");
    EXPECT_EQ(g_ws_adaptive_max_num, 21);
}

// Rates of 59 and 1001 are refused, while 0 means uncapped and gives a period of 0. 60 keeps vsync
// on; 120 and 0 turn it off. A refused rate is printed as unsigned, so -5 reads 2^32 - 5 =
// 4294967291.
TEST_F(PresentationSettersTest, NativeVblankRateSetsPacingAndVsync)
{
    struct Case {
        int rate;
        bool ok;
        double period_ms;
        int vsync;
        const char *line;
    } cases[] = {
        {59, false, 99.0, 1, "korvane: mod rejected invalid native VBlank rate 59 FPS\n"},
        {1001, false, 99.0, 1, "korvane: mod rejected invalid native VBlank rate 1001 FPS\n"},
        {-5, false, 99.0, 1, "korvane: mod rejected invalid native VBlank rate 4294967291 FPS\n"},
        {60, true, 1000.0 / 60, 1,
         "korvane: mod selected native guest VBlank pacing at 60 FPS (16.6667 ms/frame)\n"},
        {120, true, 1000.0 / 120, 0,
         "korvane: mod selected native guest VBlank pacing at 120 FPS (8.3333 ms/frame)\n"},
        {0, true, 0.0, 0, "korvane: mod selected uncapped native guest VBlank pacing\n"},
    };
    for (const Case &k : cases) {
        g_video_vsync = 1;
        // 99 ms belongs to none of the accepted cases, so finding it afterwards proves that a
        // refused call left both periods alone.
        g_frame_period_ms = g_guest_frame_period_ms = 99.0;
        Lines l = run([&] { return psx_mod_set_native_vblank_rate(k.rate); });
        EXPECT_EQ(l.result, k.ok ? 1 : 0) << k.rate;
        EXPECT_EQ(k.ok ? l.out : l.err, k.line);
        EXPECT_EQ(k.ok ? l.err : l.out, "");
        EXPECT_DOUBLE_EQ(g_frame_period_ms, k.period_ms) << k.rate;
        EXPECT_DOUBLE_EQ(g_guest_frame_period_ms, k.period_ms) << k.rate;
        EXPECT_EQ(g_video_vsync, k.vsync) << k.rate;
    }
}

// A nonzero divisor wins and the budget is ignored, as {4, 99} shows, leaving the instant rate at
// -1 (unset). With divisor 0 the budget decides: 256 passes, 0 and 257 fail. The divisor may reach
// 1024.
TEST_F(PresentationSettersTest, DiscSpeedTakesADivisorOrAnInstantBudget)
{
    struct Case {
        unsigned divisor, budget;
        bool ok;
        int want_divisor, want_instant;
    } cases[] = {
        {0, 0, false, -1, -1},     {1025, 1, false, -1, -1}, {0, 257, false, -1, -1},
        {0, 256, true, 0, 256},    {4, 99, true, 4, -1},      {1024, 0, true, 1024, -1},
    };
    for (const Case &k : cases) {
        frontend_settings_reset();
        Lines l = run([&] { return psx_mod_set_disc_speed(k.divisor, k.budget); });
        EXPECT_EQ(l.result, k.ok ? 1 : 0) << k.divisor << "," << k.budget;
        EXPECT_EQ(l.out, "");
        std::string want_err = k.ok ? "" : "korvane: mod rejected disc speed (divisor " + std::to_string(k.divisor) +
                                               ", instant budget " + std::to_string(k.budget) + ")\n";
        EXPECT_EQ(l.err, want_err);
        EXPECT_EQ(g_mod_disc_speed_divisor, k.want_divisor);
        EXPECT_EQ(g_mod_disc_instant_rate, k.want_instant);
    }
}

TEST_F(PresentationSettersTest, ScanlineStrengthOutOfRangeKeepsThePreviousOne)
{
    psx_video_set_scanlines(1, 0.25f);
    float s = -1;
    EXPECT_EQ(psx_video_get_scanlines(&s), 1);
    EXPECT_FLOAT_EQ(s, 0.25f);
    // The two arguments are handled apart: the bad strength is dropped, but the switch still goes
    // off.
    psx_video_set_scanlines(0, 1.5f);
    EXPECT_EQ(psx_video_get_scanlines(&s), 0);
    EXPECT_FLOAT_EQ(s, 0.25f);
    // The switch is stored as 0 or 1, so 7 reads back as 1, and the strength pointer may be null.
    psx_video_set_scanlines(7, -0.1f);
    EXPECT_EQ(psx_video_get_scanlines(nullptr), 1);
    EXPECT_FLOAT_EQ(g_video_scanline_strength, 0.25f);
    psx_video_set_scanlines(1, 1.0f);
    EXPECT_FLOAT_EQ(g_video_scanline_strength, 1.0f);
}

TEST_F(PresentationSettersTest, InterpolationBlendAndMovieSkipLines)
{
    // Starting values that accepting a rate must overwrite: interpolation moves the renderer to 1
    // and turns vsync off.
    g_video_renderer = 0;
    g_video_vsync = 1;
    Lines l = run([] { return psx_mod_set_frame_interpolation(120); });
    EXPECT_EQ(l.out, "korvane: mod selected presentation-only temporal blending at 120 presents/s; guest timing "
                     "remains stock (no motion vectors)\n");
    EXPECT_EQ(g_frame_interpolation_fps, 120);
    EXPECT_EQ(g_frame_interpolation, 1);
    EXPECT_EQ(g_video_renderer, 1);
    EXPECT_EQ(g_video_vsync, 0);
    // 0 is a valid rate that follows the display refresh; 59 below is refused and leaves this 0 in
    // place.
    l = run([] { return psx_mod_set_frame_interpolation(0); });
    EXPECT_EQ(l.out, "korvane: mod selected display-refresh presentation-only temporal blending; guest timing "
                     "remains stock (no motion vectors)\n");
    EXPECT_EQ(g_frame_interpolation_fps, 0);
    l = run([] { return psx_mod_set_frame_interpolation(59); });
    EXPECT_EQ(l.result, 0);
    EXPECT_EQ(l.err, "korvane: mod rejected invalid interpolated frame rate 59 FPS\n");
    EXPECT_EQ(g_frame_interpolation_fps, 0);

    l = run([] { return psx_mod_set_frame_interpolation_blend(1); });
    EXPECT_EQ(l.out, "korvane: frame-interpolation blend = motion-adaptive clarity\n");
    EXPECT_EQ(g_frame_interpolation_blend, 1);
    l = run([] { return psx_mod_set_frame_interpolation_blend(2); });
    EXPECT_EQ(l.err, "korvane: mod rejected invalid frame-interpolation blend 2\n");
    EXPECT_EQ(g_frame_interpolation_blend, 1);

    l = run([] { return psx_mod_set_auto_skip_fmv(1); });
    EXPECT_EQ(l.out, "korvane: mod enabled automatic FMV skipping\n");
    l = run([] { return psx_mod_set_auto_skip_fmv(3); });
    EXPECT_EQ(l.err, "korvane: mod rejected invalid auto-skip-FMV value 3\n");
    // The refused 3 leaves skipping on. After the reset the table is 0 and the hold count 4, and
    // an unset path comes back as the text (null), not as a null pointer. Null output pointers are
    // accepted too.
    int skip = -1, hold = -1;
    uint32_t table = 1, movie = 1;
    const char *path = nullptr;
    debug_get_fmv_config(&skip, &table, &movie, &hold, &path);
    EXPECT_EQ(skip, 1);
    EXPECT_EQ(table, 0u);
    EXPECT_EQ(hold, 4);
    EXPECT_STREQ(path, "(null)");
    debug_get_fmv_config(nullptr, nullptr, nullptr, nullptr, nullptr);
}

TEST_F(PresentationSettersTest, BezelLoadAccelerationAndControllerKnobs)
{
    g_video_renderer = 2;
    char buf[32];
    std::strcpy(buf, "art/bezel.png");
    Lines l = run([&] { return psx_mod_set_bezel_artwork(buf); });
    EXPECT_EQ(l.out, "korvane: mod selected bezel artwork art/bezel.png\n");
    std::strcpy(buf, "changed");
    EXPECT_STREQ(g_bezel_path, "art/bezel.png"); /* a copy, not the caller's buffer */
    EXPECT_EQ(g_video_renderer, 1);
    l = run([] { return psx_mod_set_bezel_artwork(""); });
    EXPECT_EQ(l.err, "korvane: mod rejected empty bezel artwork path\n");
    // Null is refused like the empty string, and neither clears the path already set.
    EXPECT_EQ(run([] { return psx_mod_set_bezel_artwork(nullptr); }).result, 0);
    EXPECT_STREQ(g_bezel_path, "art/bezel.png");

    // Unlike the aspect and rate setters, an accepted call prints nothing here. 60 release frames
    // pass and 61 fail, and a refused pair leaves the earlier multiplier of 8.
    l = run([] { return psx_mod_set_load_acceleration(8, 60); });
    EXPECT_EQ(l.result, 1);
    EXPECT_EQ(l.out + l.err, "");
    EXPECT_EQ(g_mod_load_wall_multiplier, 8);
    EXPECT_EQ(g_mod_load_release_frames, 60);
    l = run([] { return psx_mod_set_load_acceleration(1025, 6); });
    EXPECT_EQ(l.err, "korvane: mod rejected load acceleration (multiplier 1025, release frames 6)\n");
    EXPECT_EQ(run([] { return psx_mod_set_load_acceleration(0, 61); }).result, 0);
    EXPECT_EQ(g_mod_load_wall_multiplier, 8);

    // Players count from 0, so 1 is the second slot and 2 is out of range; -1 in the untouched
    // slot means no override.
    EXPECT_EQ(run([] { return psx_mod_set_controller_mode_override(1, 2); }).result, 1);
    EXPECT_EQ(g_mod_controller_mode_override[1], 2);
    EXPECT_EQ(g_mod_controller_mode_override[0], -1);
    l = run([] { return psx_mod_set_controller_mode_override(2, 1); });
    EXPECT_EQ(l.err, "korvane: mod rejected controller-mode override (player 2, mode 1)\n");

    // The last argument is a flag stored as 0 or 1, hence 5 becomes 1. A null callback or an
    // initial mode of 3 is refused, and slot 1 keeps its null callback.
    EXPECT_EQ(run([] { return psx_mod_set_controller_presentation_policy(0, analog_policy, 2, 5); }).result, 1);
    EXPECT_EQ(g_mod_controller_policy[0].callback, &analog_policy);
    EXPECT_EQ(g_mod_controller_policy[0].initial_mode, 2u);
    EXPECT_EQ(g_mod_controller_policy[0].config_capable, 1u);
    l = run([] { return psx_mod_set_controller_presentation_policy(1, nullptr, 1, 0); });
    EXPECT_EQ(l.err, "korvane: mod rejected controller-presentation policy (player 1, initial mode 1)\n");
    EXPECT_EQ(run([] { return psx_mod_set_controller_presentation_policy(1, analog_policy, 3, 0); }).result, 0);
    EXPECT_EQ(g_mod_controller_policy[1].callback, nullptr);
}

TEST_F(PresentationSettersTest, FrameHooksSmoothingAndNativeWide)
{
    g_frame_hook_calls.clear();
    mod_register_frame_hook(hook_b);
    // A null hook has no effect; the others run in registration order, so 2 comes before 1.
    mod_register_frame_hook(nullptr);
    mod_register_frame_hook(hook_a);
    mod_run_frame_hooks();
    EXPECT_EQ(g_frame_hook_calls, (std::vector<int>{2, 1}));

    EXPECT_EQ(psx_smooth_60fps_set(5), 1);
    EXPECT_EQ(g_smooth_60fps, 1);
    EXPECT_EQ(psx_smooth_60fps_set(0), 0);

    // A stale mode, planted to show that setting native wide works out the projection again.
    g_ws_projection_mode = 3;
    psx_ws_set_native_wide(0);
    EXPECT_EQ(psx_ws_get_native_wide(), 0);
    EXPECT_EQ(g_ws_projection_mode, 0); // recomputed: plain 4:3
    psx_ws_set_native_wide(9);
    EXPECT_EQ(psx_ws_get_native_wide(), 1);
}
