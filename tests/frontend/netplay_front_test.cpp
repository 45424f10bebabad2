/* Tests of the netplay frontend hooks with netplay inactive, as it always is
** here: the barrier's guard, the pad records and the viewport aspect. The
** widescreen switch is watched through a link-time wrapper. */
#include "frontend/netplay_front.h"

#include "frontend/frontend_settings.h"
#include "frontend/presentation_setters.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {
std::vector<std::pair<int, int>> g_viewport_calls;
}

extern "C" {
void __real_gpu_ws_set_netplay_local_viewport(int on, int local_slot);
void __wrap_gpu_ws_set_netplay_local_viewport(int on, int local_slot)
{
    g_viewport_calls.emplace_back(on, local_slot);
    __real_gpu_ws_set_netplay_local_viewport(on, local_slot);
}
}

namespace {

class NetplayFrontTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        frontend_settings_reset();
        g_viewport_calls.clear();
    }
    void TearDown() override { SetUp(); }
};

} // namespace

TEST_F(NetplayFrontTest, BarrierWithoutSessionReturnsBeforeSdl)
{
    ASSERT_EQ(SDL_WasInit(SDL_INIT_EVENTS), 0u) << "another test left SDL running";
    netplay_barrier_admit(-1);
    netplay_barrier_admit(0x1234);
    EXPECT_EQ(SDL_WasInit(SDL_INIT_EVENTS), 0u);
}

TEST_F(NetplayFrontTest, PadRecordsStartBlankAndFallBackToAnalogValid)
{
    PsxNetPad b = netplay_pad_blank();
    PsxNetPad f = netplay_pad_fallback();
    EXPECT_EQ(b.buttons, 0xFFFF);
    EXPECT_EQ(b.analog, 0);
    EXPECT_EQ(b.valid, 0);
    EXPECT_EQ(f.buttons, 0xFFFF);
    for (uint8_t stick : {f.left_x, f.left_y, f.right_x, f.right_y, b.left_x, b.right_y})
        EXPECT_EQ(stick, 128);
    EXPECT_EQ(f.analog, 1);
    EXPECT_EQ(f.valid, 1);
}

TEST_F(NetplayFrontTest, LocalViewportAspectOnlyWithNetplayAndTheMode)
{
    struct Case {
        int netplay_on, viewport, aspect;
        std::pair<int, int> call;
        int num, den, adaptive, max_num;
    } cases[] = {
        {0, 1, 2, {0, 0}, 4, 3, 0, 4},     /* netplay off: viewport off, aspect untouched */
        {1, 0, 2, {0, 0}, 4, 3, 0, 4},     /* not in local viewport mode */
        {1, 1, 0, {0, 0}, 4, 3, 0, 4},     /* no aspect asked */
        {1, 1, 1, {1, -1}, 16, 9, 0, 4},
        {1, 1, 2, {1, -1}, 21, 9, 0, 4},
        {1, 1, 3, {1, -1}, 16, 9, 1, 21},
    };
    for (const Case &k : cases) {
        SetUp();
        g_netplay_local_viewport = k.viewport;
        g_netplay_local_viewport_aspect = k.aspect;
        testing::internal::CaptureStdout();
        apply_netplay_local_viewport_aspect(k.netplay_on);
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(g_viewport_calls.size(), 1u);
        EXPECT_EQ(g_viewport_calls[0], k.call) << k.netplay_on << k.viewport << k.aspect;
        EXPECT_EQ(g_video_aspect_num, k.num);
        EXPECT_EQ(g_video_aspect_den, k.den);
        EXPECT_EQ(g_ws_adaptive_view, k.adaptive);
        EXPECT_EQ(g_ws_adaptive_max_num, k.max_num);
    }
}
