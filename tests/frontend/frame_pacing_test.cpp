// Present cadence: when driver vsync owns the cadence, the display probe, and
// the wall-clock pacer's late-frame rules.
#include "frontend/frame_pacing.h"
#include "frontend/frame_pacing_internal.h"
#include "frontend/host_video.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>

namespace {

// Fixes what the pacing code promises by driving its internal steps directly and reading the
// globals they leave. A probe result goes in through cadence_probe_apply, which sets the frame
// period; ownership and the swap interval are then worked out from that period and the other
// switches. The pacer tests pass in their own deadline and the arithmetic tests their own tick
// rates, so few depend on real time. This state is global and the driver trust is decided once, so
// the fixture resets it on both sides of each test. Stdout is captured because the probe prints
// its decisions.
class FramePacing : public testing::Test {
protected:
    void SetUp() override
    {
        setenv("PSX_TRUST_DRIVER_VSYNC", "1", 1);
        frame_pacing_reset();
        testing::internal::CaptureStdout();
    }
    void TearDown() override
    {
        testing::internal::GetCapturedStdout();
        unsetenv("PSX_TRUST_DRIVER_VSYNC");
        frame_pacing_reset();
    }
};

// The last two fields are expectations: who owns the cadence, and the pacing period after the
// probe.
struct CadenceCase {
    const char *what;
    double guest_period_ms;
    double panel_hz;
    bool owned;
    double period_ms;
};

TEST_F(FramePacing, VsyncOwnsTheCadenceOnlyWithinTwoPercentOfTheGuestRate)
{
    // 60 Hz is about 0.1 percent from 59.94, so the pacing period moves from 16.6834 to the
    // panel's 16.6667 ms. 50 Hz is some 17 percent off an NTSC guest, so that period must stay as
    // it was. A rate of 0 means unknown and never matches.
    const CadenceCase cases[] = {
        {"60 Hz panel, NTSC guest", 1000.0 / 59.94, 60.0, true, 1000.0 / 60.0},
        {"144 Hz panel", 1000.0 / 59.94, 144.0, false, 1000.0 / 59.94},
        {"50 Hz panel, PAL guest", 20.0, 50.0, true, 20.0},
        {"50 Hz panel, NTSC guest", 1000.0 / 59.94, 50.0, false, 1000.0 / 59.94},
        {"unknown rate", 1000.0 / 59.94, 0.0, false, 1000.0 / 59.94},
    };
    for (const CadenceCase &c : cases) {
        SCOPED_TRACE(c.what);
        frame_pacing_reset();
        // The guest period is the reference for the comparison; g_frame_period_ms is the value the
        // probe may replace. Both start equal, so a rejected panel shows as an unchanged period.
        g_guest_frame_period_ms = c.guest_period_ms;
        g_frame_period_ms = c.guest_period_ms;
        cadence_probe_apply(1, c.panel_hz, 1);
        EXPECT_EQ(psx_present_vsync_owns_cadence(), c.owned ? 1 : 0);
        EXPECT_NEAR(g_frame_period_ms, c.period_ms, 1e-4);
        EXPECT_EQ(present_effective_swap_interval(), c.owned ? 1u : 0u);
    }
}

TEST_F(FramePacing, NothingElseMayOwnTheCadence)
{
    // Starts from an owned cadence, then changes one switch at a time and puts it back, so each 0
    // has a single cause.
    cadence_probe_apply(1, 60.0, 1);
    ASSERT_EQ(psx_present_vsync_owns_cadence(), 1);
    g_frame_interpolation = 1;
    EXPECT_EQ(psx_present_vsync_owns_cadence(), 0);
    EXPECT_EQ(present_effective_swap_interval(), 0u);
    g_frame_interpolation = 0;
    g_netplay_vsync_forced_off = 1;
    EXPECT_EQ(present_effective_swap_interval(), 0u);
    g_netplay_vsync_forced_off = 0;
    g_frame_period_ms = 0.0; // uncapped: never owned
    EXPECT_EQ(psx_present_vsync_owns_cadence(), 0);
    g_frame_period_ms = 1000.0 / 60.0;
    g_video_vsync = 0;
    EXPECT_EQ(psx_present_vsync_owns_cadence(), 0);
}

TEST_F(FramePacing, ProbeMessagesAndSmallRateChanges)
{
    cadence_probe_apply(3, 60.0, 1);
    // The 0.04 Hz difference is why four calls give only three messages below.
    cadence_probe_apply(3, 60.04, 0); // same display, within 0.05 Hz: nothing
    cadence_probe_apply(3, 144.0, 0);
    cadence_probe_apply(-1, 0.0, 0);
    std::string out = testing::internal::GetCapturedStdout();
    // TearDown ends a capture, so another must be running once this one has been read.
    testing::internal::CaptureStdout();
    EXPECT_EQ(out, "korvane: sync-to-host-refresh: pacing to 60.0 Hz panel (16.6667 ms/frame)\n"
                   "korvane: host panel 144.0 Hz does not match guest cadence; keeping 59.94 Hz pacing\n"
                   "korvane: host refresh unknown; keeping 59.94 Hz pacing\n");
    // An unknown rate also wipes the remembered rate and display, so the 144 Hz reading does not
    // linger.
    EXPECT_EQ(g_host_refresh_hz, 0.0);
    EXPECT_EQ(g_host_refresh_display_idx, -1);
}

TEST_F(FramePacing, ProbeRunsAtMostOncePerSecondOnTheSameDisplay)
{
    ASSERT_TRUE(cadence_probe_due(5000, 2, 0));
    cadence_probe_apply(2, 60.0, 1);
    // 999 ms after the probe at 5000, one short of the full second.
    EXPECT_FALSE(cadence_probe_due(5999, 2, 0));
    EXPECT_TRUE(cadence_probe_due(5999, 4, 0)); // another display: at once
    // Makes display 2 the remembered one again, so the next call differs from the throttled one
    // only in its last argument.
    g_host_refresh_display_idx = 2;
    EXPECT_TRUE(cadence_probe_due(5999, 2, 1)); // start-up skips the throttle
    EXPECT_TRUE(cadence_probe_due(7000, 2, 0));
}

TEST_F(FramePacing, DriverTrustFollowsTheOverrideAndWsl)
{
    frame_pacing_reset();
    unsetenv("PSX_TRUST_DRIVER_VSYNC");
    setenv("WSL_DISTRO_NAME", "Debian", 1);
    EXPECT_EQ(host_driver_vsync_unreliable(), 1);
    unsetenv("WSL_DISTRO_NAME");
    EXPECT_EQ(host_driver_vsync_unreliable(), 1) << "decided once";
    frame_pacing_reset();
    setenv("WSL_INTEROP", "/run/x", 1);
    // The override is asked before the WSL variables, so it wins although WSL_INTEROP is set.
    setenv("PSX_TRUST_DRIVER_VSYNC", "yes", 1);
    EXPECT_EQ(host_driver_vsync_unreliable(), 0);
    unsetenv("WSL_INTEROP");
    frame_pacing_reset();
    setenv("PSX_TRUST_DRIVER_VSYNC", "0", 1); // "0..." is off: falls through to detection
    setenv("WSL_INTEROP", "/run/x", 1);
    EXPECT_EQ(host_driver_vsync_unreliable(), 1);
    unsetenv("WSL_INTEROP");
}

TEST_F(FramePacing, LateFramesKeepTheScheduleUpToTwelvePeriods)
{
    const double period_ms = 16.683;
    uint64_t f = SDL_GetPerformanceFrequency();
    // Truncated to whole ticks just as the pacer does it; the exact comparison of deadlines below
    // relies on that.
    uint64_t period = (uint64_t)(period_ms / 1000.0 * (double)f);

    // Eleven periods late is still within the limit: the deadline moves on by one period only and
    // stays in the past, so the following frames can catch up without waiting.
    uint64_t deadline = SDL_GetPerformanceCounter() - 11 * period;
    uint64_t start = deadline;
    uint64_t before = SDL_GetPerformanceCounter();
    frame_pacer_wait(&deadline, period_ms);
    uint64_t spent = SDL_GetPerformanceCounter() - before;
    EXPECT_EQ(deadline, start + period) << "advanced by one period";
    EXPECT_LT(spent, period) << "returned without waiting";

    // Past twelve periods the lost time is dropped instead of being made up in a long burst of
    // unpaced frames.
    deadline = SDL_GetPerformanceCounter() - 13 * period;
    before = SDL_GetPerformanceCounter();
    frame_pacer_wait(&deadline, period_ms);
    uint64_t after = SDL_GetPerformanceCounter();
    // The pacer reads the clock somewhere between before and after, so the new deadline can only
    // be bounded, not matched exactly.
    EXPECT_GE(deadline, before + period) << "re-anchored at now + period";
    EXPECT_LE(deadline, after + period);

    // A deadline of 0 means no schedule yet and is anchored at now plus one period.
    uint64_t unset = 0;
    before = SDL_GetPerformanceCounter();
    frame_pacer_wait(&unset, period_ms);
    EXPECT_GE(unset, before + period);
}

TEST_F(FramePacing, EarlyFrameWaitsForItsDeadline)
{
    const double period_ms = 5.0;
    uint64_t deadline = 0;
    frame_pacer_wait(&deadline, period_ms); // anchor
    uint64_t due = deadline;
    frame_pacer_wait(&deadline, period_ms);
    EXPECT_GE(SDL_GetPerformanceCounter(), due);
    uint64_t f = SDL_GetPerformanceFrequency();
    // The next deadline counts from the previous one, not from the moment of waking, so
    // oversleeping does not add up to drift.
    EXPECT_EQ(deadline, due + (uint64_t)(period_ms / 1000.0 * (double)f));
}

TEST_F(FramePacing, SleepLengthKeepsOneMillisecondOfSpin)
{
    const uint64_t f = 1000000; // microsecond ticks
    EXPECT_EQ(frame_pacing_sleep_ms(0, 10000, f, 16683), 9u);   // 10 ms left
    // 50000 ticks are cut to 16683, which is 16 whole milliseconds, less the one kept for
    // spinning.
    EXPECT_EQ(frame_pacing_sleep_ms(0, 50000, f, 16683), 15u);  // capped at one period
    EXPECT_EQ(frame_pacing_sleep_ms(0, 1999, f, 16683), 0u);    // 1 ms left: spin
    EXPECT_EQ(frame_pacing_sleep_ms(0, 2000, f, 16683), 1u);
    // The ticks are unsigned, so 400 - 500 would wrap to a huge wait if lateness were not checked
    // first.
    EXPECT_EQ(frame_pacing_sleep_ms(500, 400, f, 16683), 0u);   // already late
    EXPECT_EQ(frame_pacing_sleep_ms(0, 10000, 0, 16683), 0u);   // no counter
}

TEST_F(FramePacing, ThirdSlowSoftwarePresentGivesUpVsync)
{
    ASSERT_TRUE(SDL_Init(0));
    SDL_Surface *surface = SDL_CreateSurface(64, 64, SDL_PIXELFORMAT_ARGB8888);
    ASSERT_NE(surface, nullptr);
    SDL_Renderer *r = SDL_CreateSoftwareRenderer(surface);
    ASSERT_NE(r, nullptr);
    // At 1000 ticks a second, the tick arguments read as milliseconds.
    const uint64_t f = 1000;
    present_note_sdl_present_ticks(r, 250, f); // exactly 250 ms is not slow
    present_note_sdl_present_ticks(r, 300, f);
    // A fast present in between does not clear the count: 300, 400 and 251 add up to the three
    // strikes.
    present_note_sdl_present_ticks(r, 10, f);
    present_note_sdl_present_ticks(r, 400, f);
    EXPECT_EQ(g_present_slow_count, 2);
    EXPECT_EQ(g_present_vsync_disabled, 0);
    present_note_sdl_present_ticks(r, 251, f);
    EXPECT_EQ(g_present_slow_count, 3);
    EXPECT_EQ(g_present_vsync_disabled, 1);
    // A matching panel cannot win the cadence back once vsync has been given up.
    cadence_probe_apply(1, 60.0, 1);
    EXPECT_EQ(psx_present_vsync_owns_cadence(), 0);
    SDL_DestroyRenderer(r);
    SDL_DestroySurface(surface);
    SDL_Quit();
}

} // namespace
