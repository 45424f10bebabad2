// 60 FPS smoothing of repeated pictures and the interpolation schedule.
#include "frontend/frame_interpolation.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

class Smooth60 : public testing::Test {
protected:
    void SetUp() override
    {
        g_smooth_60fps = 1;
        smooth_60_reset();
        smooth_60_forget_announcement();
        testing::internal::CaptureStdout();
    }
    void TearDown() override
    {
        testing::internal::GetCapturedStdout();
        smooth_60_reset();
        smooth_60_forget_announcement();
        g_smooth_60fps = 0;
    }

    // What the player sees when `pic` is presented.
    static std::vector<uint32_t> show(std::vector<uint32_t> pic, unsigned w, unsigned h)
    {
        smooth_60_present(pic.data(), w, h, true);
        return pic;
    }
};

uint32_t avg(uint32_t a, uint32_t b)
{
    return 0xFF000000u | (((a >> 1) & 0x7F7F7F) + ((b >> 1) & 0x7F7F7F));
}

TEST_F(Smooth60, ThirtyFpsSequenceShowsHalfwayPictures)
{
    const uint32_t A = 0xFF102030, B = 0xFF405060, C = 0xFF7080A0;
    std::vector<uint32_t> a(16, A), b(16, B), c(16, C);
    a[3] = 0xFF0000FF; // not a flat colour: the blend is per pixel
    b[3] = 0xFFFF0000;
    std::vector<std::vector<uint32_t>> shown;
    for (const auto *pic : {&a, &a, &b, &b, &c})
        shown.push_back(show(*pic, 4, 4));
    EXPECT_EQ(shown[0], a);
    EXPECT_EQ(shown[1], a);
    EXPECT_EQ(shown[2][0], avg(B, A));
    EXPECT_EQ(shown[2][3], avg(0xFFFF0000, 0xFF0000FF));
    EXPECT_EQ(shown[3], b);
    EXPECT_EQ(shown[4][0], avg(C, B));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "korvane: 60 FPS smoothing active (guest timing preserved)\n");
    testing::internal::CaptureStdout();
}

TEST_F(Smooth60, SixtyFpsGameIsNeverBlended)
{
    std::vector<uint32_t> a(16, 0xFF101010), b(16, 0xFF202020), c(16, 0xFF303030);
    EXPECT_EQ(show(a, 4, 4), a);
    EXPECT_EQ(show(b, 4, 4), b);
    EXPECT_EQ(show(c, 4, 4), c);
}

TEST_F(Smooth60, ACutIsShownAsItIs)
{
    std::vector<uint32_t> a(64, 0xFF000000), b(64, 0xFFFFFFFF); // every sample differs by 765
    show(a, 8, 8);
    show(a, 8, 8);
    EXPECT_EQ(show(b, 8, 8), b);
}

TEST_F(Smooth60, SamplingStrideStartsAt8192Pixels)
{
    // Every even pixel turns from black to white, odd pixels stay. Sampling
    // every pixel (8,191 pixels) sees half the picture change: blended.
    // Sampling every second pixel (8,192) sees only changed samples: a cut.
    struct Case { unsigned n; bool blended; };
    for (Case c : {Case{8191u, true}, Case{8192u, false}}) {
        SCOPED_TRACE(c.n);
        smooth_60_reset();
        std::vector<uint32_t> a(c.n, 0xFF000000), b = a;
        for (unsigned i = 0; i < c.n; i += 2)
            b[i] = 0xFFFFFFFF;
        show(a, c.n, 1);
        show(a, c.n, 1);
        std::vector<uint32_t> shown = show(b, c.n, 1);
        EXPECT_EQ(shown[0], c.blended ? avg(0xFFFFFFFF, 0xFF000000) : 0xFFFFFFFFu);
    }
}

TEST_F(Smooth60, IneligiblePresentForgetsThePreviousPicture)
{
    std::vector<uint32_t> a(16, 0xFF102030), b(16, 0xFF405060);
    show(a, 4, 4);
    show(a, 4, 4);
    std::vector<uint32_t> tmp = a;
    smooth_60_present(tmp.data(), 4, 4, false);
    EXPECT_EQ(show(b, 4, 4), b) << "no previous picture after an ineligible present";
}

TEST(FrameInterpolationSchedule, SixtyHertzSourceAtOneTwentyPresents)
{
    FrameInterpolationSchedule s;
    frame_interpolation_schedule_reset(&s);
    const uint64_t f = 1200000; // S = 20000 ticks, P = 10000 ticks
    ASSERT_EQ(frame_interpolation_schedule_begin(&s, 100000, f, 60.0, 120.0), 1);
    uint64_t t = 0;
    float b = 0;
    ASSERT_EQ(frame_interpolation_schedule_next(&s, 110000, &t, &b), 1);
    EXPECT_EQ(t, 110000u);
    EXPECT_FLOAT_EQ(b, 0.5f);
    ASSERT_EQ(frame_interpolation_schedule_next(&s, 120000, &t, &b), 1);
    EXPECT_EQ(t, 120000u);
    EXPECT_FLOAT_EQ(b, 1.0f);
    EXPECT_EQ(frame_interpolation_schedule_next(&s, 120000, &t, &b), 0);
    EXPECT_EQ(frame_interpolation_schedule_end(&s), 120000u);

    // The next frame on time continues the chain.
    ASSERT_EQ(frame_interpolation_schedule_begin(&s, 121000, f, 60.0, 120.0), 1);
    EXPECT_EQ(frame_interpolation_schedule_end(&s), 140000u);
}

TEST(FrameInterpolationSchedule, RefusesImpossibleRatesAndRestartsLateChains)
{
    FrameInterpolationSchedule s;
    frame_interpolation_schedule_reset(&s);
    const uint64_t f = 1200000;
    EXPECT_EQ(frame_interpolation_schedule_begin(&s, 1000, f, 120.0, 60.0), 0); // source above present
    EXPECT_EQ(frame_interpolation_schedule_end(&s), 0u);
    EXPECT_EQ(frame_interpolation_schedule_begin(&s, 1000, 0, 60.0, 60.0), 0);
    EXPECT_EQ(frame_interpolation_schedule_begin(&s, 1000, f, 0.5, 60.0), 0);
    EXPECT_EQ(frame_interpolation_schedule_begin(nullptr, 1000, f, 60.0, 60.0), 0);
    ASSERT_EQ(frame_interpolation_schedule_begin(&s, 1000, f, 60.0, 60.0), 1); // equal rates: valid
    uint64_t t = 0;
    float b = 0;
    ASSERT_EQ(frame_interpolation_schedule_next(&s, 21000, &t, &b), 1);
    EXPECT_FLOAT_EQ(b, 1.0f);

    // More than four source periods after the chain end: restart at now.
    const uint64_t late = 21000 + 4 * 20000 + 1;
    ASSERT_EQ(frame_interpolation_schedule_begin(&s, late, f, 60.0, 60.0), 1);
    EXPECT_EQ(frame_interpolation_schedule_end(&s), late + 20000);
}

TEST(FrameInterpolationSchedule, FarPastTheIntervalGivesItsEndAndFullBlend)
{
    FrameInterpolationSchedule s;
    frame_interpolation_schedule_reset(&s);
    ASSERT_EQ(frame_interpolation_schedule_begin(&s, 50000, 1200000, 30.0, 120.0), 1); // S = 40000
    uint64_t t = 0;
    float b = 0;
    ASSERT_EQ(frame_interpolation_schedule_next(&s, 500000, &t, &b), 1);
    EXPECT_EQ(t, 90000u);
    EXPECT_FLOAT_EQ(b, 1.0f);
}

TEST(FrameInterpolationSchedule, AFrameArrivingAfterItsIntervalStillPresentsOnceAtFullBlend)
{
    FrameInterpolationSchedule s;
    frame_interpolation_schedule_reset(&s);
    const uint64_t f = 1200000; // S = 20000, P = 10000
    ASSERT_EQ(frame_interpolation_schedule_begin(&s, 1000, f, 60.0, 120.0), 1);
    uint64_t t = 0;
    float b = 0;
    while (frame_interpolation_schedule_next(&s, 1000, &t, &b)) {
    }
    // Two and a half periods after the chain end (21000): the chain goes on,
    // its interval 21000..41000 is already over, and the frame is shown once.
    ASSERT_EQ(frame_interpolation_schedule_begin(&s, 71000, f, 60.0, 120.0), 1);
    ASSERT_EQ(frame_interpolation_schedule_next(&s, 71000, &t, &b), 1);
    EXPECT_EQ(t, 41000u);
    EXPECT_FLOAT_EQ(b, 1.0f);
    EXPECT_EQ(frame_interpolation_schedule_next(&s, 71000, &t, &b), 0);
    EXPECT_EQ(frame_interpolation_schedule_end(&s), 41000u);
}

} // namespace
