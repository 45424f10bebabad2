// Performance-diagnostics switches: interval parsing and clamping, the
// benchmark window's rules, and the window line itself.
#include "frontend/runtime_perf.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string>

namespace {

// Drives the performance diagnostics through environment variables and checks the text they print.
// The variables and the module's own state outlast a single test, so both are cleared before and
// after each one. The switches are read at the first frame step, which is why tests set the
// variables first and then call first_step(). A test that tries several values resets the module
// between them, so that the next first step reads the new ones.
class RuntimePerf : public testing::Test {
protected:
    void SetUp() override
    {
        unsetenv("PSX_RUNTIME_PERF_DIAG");
        unsetenv("PSX_RUNTIME_PERF_DIAG_MS");
        unsetenv("PSX_BENCH_WINDOW");
        unsetenv("PSX_BENCH_FRAMES");
        runtime_perf_reset();
    }
    // The same clearing afterwards keeps a test's variables from reaching later tests in this
    // process.
    void TearDown() override { SetUp(); }

    // Reads the switches as the first frame step does; returns both streams.
    static std::string first_step()
    {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        runtime_perf_frame_begin(1, SDL_GetPerformanceCounter());
        // Standard output comes before the '|' and standard error after it, so a result of just
        // "|" means that both were silent.
        std::string out = testing::internal::GetCapturedStdout();
        return out + "|" + testing::internal::GetCapturedStderr();
    }
};

TEST_F(RuntimePerf, IntervalIsADecimalNumberClampedToItsRange)
{
    struct Case { const char *value; uint32_t interval; bool warned; };
    // Out of range and invalid are treated differently: 100 is raised to 250 and 99999999999
    // lowered to 600000 without a warning, while "5s" is refused whole and gives the default 5000,
    // not 5.
    const Case cases[] = {
        {"100", 250, false},        // below the floor
        {"1000", 1000, false},
        {"99999999999", 600000, false},
        {"5s", 5000, true},         // a unit suffix is not a number
        {"", 5000, true},
        {"-5", 5000, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        runtime_perf_reset();
        setenv("PSX_RUNTIME_PERF_DIAG", "1", 1);
        setenv("PSX_RUNTIME_PERF_DIAG_MS", c.value, 1);
        std::string out = first_step();
        EXPECT_EQ(runtime_perf_interval_ms(), c.interval);
        EXPECT_EQ(out.find("ignoring invalid PSX_RUNTIME_PERF_DIAG_MS='" + std::string(c.value) + "'") !=
                      std::string::npos,
                  c.warned);
        // A refused interval does not turn diagnostics off; the line reports the value really in
        // use.
        EXPECT_NE(out.find("korvane: runtime perf diagnostics enabled: interval=" +
                           std::to_string(c.interval) + " ms\n"),
                  std::string::npos);
    }
}

TEST_F(RuntimePerf, BenchWindowNeedsAStartOfOneAndALaterEnd)
{
    // These cover a zero start, an end equal to or before the start, a missing half, and text that
    // is not a number, including trailing characters as in "5:10x".
    const char *refused[] = {"0:10", "10:10", "10:5", "10", "a:b", "5:", ":5", "5:10x"};
    for (const char *w : refused) {
        SCOPED_TRACE(w);
        runtime_perf_reset();
        setenv("PSX_RUNTIME_PERF_DIAG", "1", 1);
        setenv("PSX_BENCH_WINDOW", w, 1);
        std::string out = first_step();
        EXPECT_NE(out.find("korvane: ignoring invalid PSX_BENCH_WINDOW='" + std::string(w) +
                           "' (expected start:end, start >= 1, end > start)\n"),
                  std::string::npos);
        // A refused window is dropped on its own: the enabled line still prints, without its bench
        // part.
        EXPECT_EQ(out.find(", bench="), std::string::npos);
    }
    runtime_perf_reset();
    setenv("PSX_BENCH_WINDOW", "2:4", 1);
    // The switch needs no particular word: "yes" turns diagnostics on just as "1" does.
    setenv("PSX_RUNTIME_PERF_DIAG", "yes", 1);
    EXPECT_NE(first_step().find("interval=5000 ms, bench=2:4\n"), std::string::npos);
}

// The run's end frame is read with the other switches, diagnostics on or
// off; the run ends at that frame step only.
TEST_F(RuntimePerf, BenchFramesEndsTheRunAtItsFrameOnly)
{
    struct Case { const char *value; uint64_t end; bool warned; };
    // An end of 0 marks a refused value, for which no frame may end the run.
    const Case cases[] = {
        {"1", 1, false},
        {"250", 250, false},
        {"0", 0, true},
        {"", 0, true},
        {"-3", 0, true},
        {"30f", 0, true},
    };
    for (const Case &c : cases) {
        for (const char *diag : {"0", "1"}) {
            SCOPED_TRACE(std::string(c.value) + " diag " + diag);
            runtime_perf_reset();
            setenv("PSX_RUNTIME_PERF_DIAG", diag, 1);
            setenv("PSX_BENCH_FRAMES", c.value, 1);
            const std::string out = first_step();
            EXPECT_EQ(out.find("korvane: ignoring invalid PSX_BENCH_FRAMES='" + std::string(c.value) +
                               "' (expected a number of frames >= 1)\n") != std::string::npos,
                      c.warned);
            // 249 and 251 sit on either side of 250, so a test for "at or after the end" would
            // fail here.
            for (uint64_t frame : {1u, 2u, 249u, 250u, 251u})
                EXPECT_EQ(runtime_perf_run_ends(frame), c.end != 0 && frame == c.end) << frame;
        }
    }
}

TEST_F(RuntimePerf, OffUnlessSetToSomethingOtherThanZero)
{
    setenv("PSX_RUNTIME_PERF_DIAG", "0", 1);
    // Switched off, the first step prints nothing to either stream.
    EXPECT_EQ(first_step(), "|");
    EXPECT_EQ(runtime_perf_enabled(), 0);
}

TEST_F(RuntimePerf, BenchWindowPrintsOnceAtItsEndFrame)
{
    setenv("PSX_RUNTIME_PERF_DIAG", "1", 1);
    setenv("PSX_BENCH_WINDOW", "2:4", 1);
    // Runs before the capture starts, so the enabled line stays out of the text searched below.
    first_step(); // frame 1
    testing::internal::CaptureStdout();
    uint64_t t = SDL_GetPerformanceCounter();
    // The loop goes two frames past the window's end, to show that the line is not printed again.
    for (uint64_t frame = 2; frame <= 6; frame++) {
        runtime_perf_frame_begin(frame, t + frame * 1000);
        runtime_perf_add(PERF_PACER, 10);
        runtime_perf_frame_end(t + frame * 1000 + 100);
    }
    std::string out = testing::internal::GetCapturedStdout();
    // The end frame is exclusive: 2:4 counts frames 2 and 3, hence frames=2.
    size_t at = out.find("[BENCH] window=2:4 frames=2 ");
    ASSERT_NE(at, std::string::npos) << out;
    EXPECT_EQ(out.find("[BENCH]", at + 1), std::string::npos);
}

TEST_F(RuntimePerf, CadenceLineComesFromTheSecondSample)
{
    setenv("PSX_RUNTIME_PERF_DIAG", "1", 1);
    // 250 ms is the shortest interval the clamp allows, which keeps the real wait below short.
    setenv("PSX_RUNTIME_PERF_DIAG_MS", "250", 1);
    first_step();
    testing::internal::CaptureStdout();
    runtime_perf_diag_tick(); // first sample: stored only
    runtime_perf_diag_tick(); // interval not over
    std::string quiet = testing::internal::GetCapturedStdout();
    EXPECT_EQ(quiet, "");
    // Waits a little longer than the interval, so the next tick is due.
    SDL_Delay(260);
    testing::internal::CaptureStdout();
    runtime_perf_diag_tick();
    std::string out = testing::internal::GetCapturedStdout();
    // rfind from position 0 can match only at the very start, so this is a prefix check.
    EXPECT_EQ(out.rfind("korvane: runtime cadence: guest=", 0), 0u) << out;
}

TEST(SdlBuild, IsSdl32)
{
    // Asks the library loaded at run time, not the headers. Version 3.2.4, for example, is the
    // number 3002004, which splits into major 3 and minor 2.
    int v = SDL_GetVersion();
    EXPECT_EQ(SDL_VERSIONNUM_MAJOR(v), 3);
    EXPECT_EQ(SDL_VERSIONNUM_MINOR(v), 2);
}

} // namespace
