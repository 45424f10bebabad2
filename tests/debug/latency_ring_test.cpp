// latency_ring_test.cpp: the present-latency ring's statistics and frame
// list over a clock the test drives, the latency command and the (empty)
// starvation ring's command.
#include "debug/latency_ring.h"
#include "debug/starvation_ring.h"
#include "debug_commands_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Drives the present-latency ring with a clock set by hand, so its statistics and frame times can
// be compared as exact text. The fixture resets the ring, hands it test_clock and sets s_now;
// play_frames then moves s_now between the calls that stamp a frame's input, paced, swap begin and
// swap end times. The summary, the frame list and the latency command read those stamps back in
// microseconds. s_now must be set before each stamp, as a stamp takes whatever value it holds.
uint64_t s_now; // ticks of the test's clock: two per microsecond

uint64_t test_clock()
{
    return s_now;
}

class LatencyRing : public DebugCommands {
protected:
    void SetUp() override
    {
        DebugCommands::SetUp();
        latency_ring_reset();
        // At 2,000,000 ticks a second, 1,000 ticks are 500 microseconds; expected times are half
        // the tick counts.
        latency_ring_set_clock(test_clock, 2000000);
        s_now = 1000000;
    }
    void TearDown() override
    {
        latency_ring_reset();
        // Takes the test's clock away from the ring again, so nothing after this test is timed by
        // s_now.
        latency_ring_set_clock(nullptr, 0);
        DebugCommands::TearDown();
    }

    static std::string summary(int window)
    {
        char buf[2048];
        const int n = latency_ring_summary_json(buf, sizeof buf, window);
        // The string is built from the returned length, so that length must match the text
        // written.
        return std::string(buf, (size_t)n);
    }
    static std::string frames(int count)
    {
        char buf[16384];
        const int n = latency_ring_dump_json(buf, sizeof buf, count);
        return std::string(buf, (size_t)n);
    }
    // The statistics object named `name` in a summary.
    static std::string stat(const std::string &text, const std::string &name)
    {
        const size_t at = text.find("\"" + name + "\":{");
        // A missing name gives a marker text, so the comparison fails with a readable value
        // instead of working on an invalid position.
        if (at == std::string::npos)
            return "<none>";
        const size_t open = text.find('{', at);
        // The statistics objects hold no nested braces, so the first closing brace ends the
        // object.
        return text.substr(open, text.find('}', open) - open + 1);
    }

    // 21 frames, one every 1,000 ticks; input to swap begin takes the ticks
    // of k_to_swap, the swap 6 ticks; even frames are paced 10 ticks after
    // their input; frame 10 re-stamps its input 300 ticks late.
    static void play_frames()
    {
        // Holds each even number from 2 to 40 once, plus 100, out of order, so the percentiles
        // come out right only if the samples are sorted. Even frames have 22 or more, so their
        // swap always begins after the paced mark at 10 ticks.
        static const uint64_t k_to_swap[21] = {40, 2,  38, 4,  36, 6,  34, 8,  32, 10, 30,
                                               12, 28, 14, 26, 16, 24, 18, 22, 20, 100};
        for (int i = 0; i < 21; i++) {
            const uint64_t start = 1000000 + 1000u * (uint64_t)i;
            s_now = start;
            latency_ring_frame_begin();
            // Moving the input of frame 10 by 300 ticks makes the period before it 1,300 and the
            // one after it 700, while the others stay at 1,000.
            if (i == 10) {
                s_now = start + 300;
                latency_ring_restamp_input();
            }
            // Taken after the restamp, so the paced and swap times of frame 10 count from its late
            // input.
            const uint64_t input = s_now;
            if (i % 2 == 0) {
                s_now = input + 10;
                latency_ring_mark(1);
            }
            s_now = input + k_to_swap[i];
            latency_ring_mark(2);
            s_now += 6;
            latency_ring_mark(3);
        }
    }
};

const char k_zero_stats[] = "{\"mean_us\":0.0,\"min_us\":0.0,\"max_us\":0.0,\"p50_us\":0.0,\"p95_us\":0.0,\"n\":0}";

TEST_F(LatencyRing, BeforeTheFirstFrameEveryStatisticIsEmpty)
{
    const std::string z = k_zero_stats;
    EXPECT_EQ(summary(0), "{\"backend\":\"?\",\"present_mode\":1,\"frames\":0,\"frame_period\":" + z +
                              ",\"input_to_swap\":" + z + ",\"swap_block\":" + z + ",\"input_to_paced\":" + z + "}");
    EXPECT_EQ(frames(0), "[]");
    // Without a frame both calls must leave the ring empty rather than create or stamp a record.
    latency_ring_mark(2); // nothing to stamp yet
    latency_ring_restamp_input();
    EXPECT_EQ(frames(0), "[]");
}

TEST_F(LatencyRing, StatisticsAreMeanExtremesAndTheSamplesAtHalfAndNineteenTwentieths)
{
    play_frames();
    // The 21 samples add up to 420 + 100 = 520 ticks, a mean of 24.76 ticks or 12.38 microseconds,
    // printed as 12.4.
    const std::string s = summary(0);
    EXPECT_NE(s.find("\"frames\":21,"), std::string::npos) << s;
    // Sorted: 2, 4, ... 40, 100 ticks; p50 is sample 10 (22), p95 sample 19 (40).
    EXPECT_EQ(stat(s, "input_to_swap"),
              "{\"mean_us\":12.4,\"min_us\":1.0,\"max_us\":50.0,\"p50_us\":11.0,\"p95_us\":20.0,\"n\":21}");
    EXPECT_EQ(stat(s, "swap_block"),
              "{\"mean_us\":3.0,\"min_us\":3.0,\"max_us\":3.0,\"p50_us\":3.0,\"p95_us\":3.0,\"n\":21}");
    // Only the eleven paced frames count.
    EXPECT_EQ(stat(s, "input_to_paced"),
              "{\"mean_us\":5.0,\"min_us\":5.0,\"max_us\":5.0,\"p50_us\":5.0,\"p95_us\":5.0,\"n\":11}");
    // Twenty periods (the first frame has none): 700, 1,000 x 18, 1,300.
    EXPECT_EQ(stat(s, "frame_period"),
              "{\"mean_us\":500.0,\"min_us\":350.0,\"max_us\":650.0,\"p50_us\":500.0,\"p95_us\":650.0,\"n\":20}");
}

TEST_F(LatencyRing, MarksZeroAndFourChangeNothing)
{
    play_frames();
    const std::string before = frames(0) + summary(0);
    // The clock is moved on first, so a mark that wrongly stamped something would change the text.
    s_now += 123456;
    latency_ring_mark(0);
    latency_ring_mark(4);
    latency_ring_mark(-1);
    EXPECT_EQ(frames(0) + summary(0), before);
}

TEST_F(LatencyRing, TheLatencyCommandSummarisesAWindowAndListsRawFrames)
{
    play_frames();
    latency_ring_set_backend("opengl");
    latency_ring_set_present_mode(0);
    const std::string ten = run(R"({"cmd":"latency","window":10,"id":4})");
    const std::string head =
        "{\"id\":4,\"ok\":true,\"summary\":{\"backend\":\"opengl\",\"present_mode\":0,\"frames\":21,";
    EXPECT_EQ(ten.rfind(head, 0), 0u) << ten;
    EXPECT_NE(stat(ten, "input_to_swap").find("\"n\":10}"), std::string::npos) << ten;
    // The window covers frames 11 to 20 and still yields ten periods, because frame 10 is held by
    // the ring even though it lies outside the window.
    EXPECT_NE(stat(ten, "frame_period").find("\"n\":10}"), std::string::npos) << ten;
    // The bracket is needed in the search text, since the summary already has a "frames" key
    // holding the count.
    EXPECT_EQ(ten.find("\"frames\":["), std::string::npos) << "no list without raw";

    // Frame 20 starts 2,000 ticks after frame 18, at 1000.0; its swap begins 100 ticks later, at
    // 1050.0, and ends after 6 more, at 1053.0.
    const std::string raw = run(R"({"cmd":"latency","raw":1,"count":3,"id":5})");
    // Frames 18 to 20, microseconds from frame 18's input; 19 was not paced.
    EXPECT_NE(raw.find(",\"frames\":[{\"f\":18,\"input\":0.0,\"paced\":5.0,\"swap_begin\":11.0,\"swap_end\":14.0},"
                       "{\"f\":19,\"input\":500.0,\"paced\":-1.0,\"swap_begin\":510.0,\"swap_end\":513.0},"
                       "{\"f\":20,\"input\":1000.0,\"paced\":1005.0,\"swap_begin\":1050.0,\"swap_end\":1053.0}]}\n"),
              std::string::npos)
        << raw;
}

TEST_F(LatencyRing, OnlyFramesTheRingStillHoldsAreConsidered)
{
    // The ring holds 4096 records, so five frames too many overwrite 0 to 4. The frame count still
    // says 4101, while the statistics cover 5 to 4100.
    for (uint32_t i = 0; i < LATENCY_RING_RECORDS + 5; i++) {
        s_now += 100;
        latency_ring_frame_begin();
    }
    const std::string s = summary(100000);
    EXPECT_NE(s.find("\"frames\":4101,"), std::string::npos) << s;
    // The oldest held frame's predecessor was overwritten: no period for it.
    EXPECT_EQ(stat(s, "frame_period"),
              "{\"mean_us\":50.0,\"min_us\":50.0,\"max_us\":50.0,\"p50_us\":50.0,\"p95_us\":50.0,\"n\":4095}");
    // Only frame_begin was called, so the three other times have no stamp and print as -1.0.
    EXPECT_EQ(frames(2), "[{\"f\":4099,\"input\":0.0,\"paced\":-1.0,\"swap_begin\":-1.0,\"swap_end\":-1.0},"
                         "{\"f\":4100,\"input\":50.0,\"paced\":-1.0,\"swap_begin\":-1.0,\"swap_end\":-1.0}]");
}

TEST_F(LatencyRing, TheBackendNameKeepsFifteenCharactersAndIgnoresNull)
{
    latency_ring_set_backend("a-very-long-renderer-name");
    latency_ring_set_backend(nullptr);
    // 29 characters are the 12 before the name, the 15 kept and the closing quote with its comma.
    EXPECT_EQ(summary(0).substr(0, 29), "{\"backend\":\"a-very-long-ren\",");
}

TEST_F(LatencyRing, TheFrameListStopsWhenLessThan128BytesAreLeft)
{
    play_frames();
    // Frame 0 alone takes 65 characters, so 21 entries cannot fit in 400 bytes. The list has to
    // stop early and still close its bracket.
    char buf[400];
    const int n = latency_ring_dump_json(buf, sizeof buf, 21);
    const std::string text(buf, (size_t)n);
    EXPECT_EQ(text.back(), ']');
    size_t listed = 0;
    for (size_t at = 0; (at = text.find("{\"f\":", at)) != std::string::npos; at++)
        listed++;
    // The bounds are loose on purpose of the check: some entries must be listed but not all,
    // without fixing the exact length of an entry.
    EXPECT_GE(listed, 2u);
    EXPECT_LT(listed, 21u);
    EXPECT_EQ(text.rfind("[{\"f\":0,", 0), 0u) << "oldest first";
}

TEST_F(LatencyRing, StarvRingIsEmptyInThisSystem)
{
    // Recording an entry and running the watchdog calls leave the total at 0, and the command
    // accepts its count and kind keys all the same.
    starvation_ring_record(7, 1, 2, 3, 4, 1);
    starvation_watchdog_heartbeat();
    starvation_watchdog_check();
    EXPECT_EQ(starvation_ring_total(), 0u);
    EXPECT_EQ(run(R"({"cmd":"starv_ring","count":5000,"kind":3,"id":8})"),
              "{\"id\":8,\"ok\":true,\"total\":0,\"returned\":0,\"entries\":[]}\n");
}

} // namespace
