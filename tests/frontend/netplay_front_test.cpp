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
// Arguments of each wrapped call, in call order. SetUp empties it, so the aspect test can demand
// exactly one entry per case.
std::vector<std::pair<int, int>> g_viewport_calls;
}

extern "C" {
// The linker's wrap option sends outside calls of gpu_ws_set_netplay_local_viewport to the __wrap_
// function and binds __real_ to the original. Both need C linkage, or their mangled names would
// not match what the linker looks for.
void __real_gpu_ws_set_netplay_local_viewport(int on, int local_slot);
void __wrap_gpu_ws_set_netplay_local_viewport(int on, int local_slot)
{
    g_viewport_calls.emplace_back(on, local_slot);
    // Passing the call on keeps the real switch in effect, so watching it does not change what the
    // frontend does.
    __real_gpu_ws_set_netplay_local_viewport(on, local_slot);
}
}

namespace {

class NetplayFrontTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        frontend_settings_reset();
        netplay_front_reset();
        g_viewport_calls.clear();
    }
    // Resetting afterwards too keeps a test's aspect and viewport settings from reaching other
    // tests in the same process.
    void TearDown() override { SetUp(); }
};

} // namespace

TEST_F(NetplayFrontTest, BarrierWithoutSessionReturnsBeforeSdl)
{
    // The window tests of this binary keep SDL's video up for the process.
    // Then a quit waiting in the queue shows the barrier never pumped or
    // flushed it; otherwise SDL must still be down afterwards.
    const SDL_InitFlags before = SDL_WasInit(SDL_INIT_EVENTS);
    if (before) {
        // Older quits go first: if the barrier took a single event off the queue, a leftover one
        // would still satisfy the check at the end.
        SDL_FlushEvent(SDL_EVENT_QUIT);
        SDL_Event quit{};
        quit.type = SDL_EVENT_QUIT;
        ASSERT_TRUE(SDL_PushEvent(&quit)) << SDL_GetError();
    }
    netplay_barrier_admit(-1);
    netplay_barrier_admit(0x1234);
    EXPECT_EQ(SDL_WasInit(SDL_INIT_EVENTS), before);
    if (before) {
        EXPECT_TRUE(SDL_HasEvent(SDL_EVENT_QUIT)) << "the barrier flushed the event queue";
        // The pushed quit must not outlive this test, or a later test that reads events would find
        // it.
        SDL_FlushEvent(SDL_EVENT_QUIT);
    }
}

TEST_F(NetplayFrontTest, HeldPresentIntervalFollowsTheFramePeriodWithin8To33Ms)
{
    // The period is rounded to the nearest millisecond and then kept within 8 to 33. So 16.67
    // gives 17 and 8.5 gives 9, while 7.4 rounds to 7 and is raised to 8, and 40 is lowered to 33.
    // Zero and negative periods also end at 8.
    struct Case {
        double period;
        int want;
    } cases[] = {
        {1000.0 / 60.0, 17}, {20.0, 20}, {19.4, 19}, {7.4, 8}, {7.6, 8}, {8.5, 9},
        {32.6, 33}, {40.0, 33}, {0.0, 8}, {-5.0, 8},
    };
    for (const Case &c : cases)
        EXPECT_EQ(netplay_hold_interval_ms(c.period), c.want) << c.period;
}

TEST_F(NetplayFrontTest, PadRecordsStartBlankAndFallBackToAnalogValid)
{
    PsxNetPad b = netplay_pad_blank();
    PsxNetPad f = netplay_pad_fallback();
    // Button bits are active low, so 0xFFFF means that nothing is pressed.
    EXPECT_EQ(b.buttons, 0xFFFF);
    EXPECT_EQ(b.analog, 0);
    EXPECT_EQ(b.present, 0);
    EXPECT_EQ(f.buttons, 0xFFFF);
    for (uint8_t stick : {f.left_x, f.left_y, f.right_x, f.right_y, b.left_x, b.right_y})
        EXPECT_EQ(stick, 128);
    // These two flags separate the records: blank reads as no pad at all, fallback as an untouched
    // analog pad with its sticks centred at 128.
    EXPECT_EQ(f.analog, 1);
    EXPECT_EQ(f.present, 1);
}

TEST_F(NetplayFrontTest, LocalViewportAspectOnlyWithNetplayAndTheMode)
{
    // Aspect 1 gives 16:9 and 2 gives 21:9. Aspect 3 starts at 16:9 but turns the adaptive view on
    // and raises its largest numerator from 4 to 21. The first three rows each lack one condition
    // and must keep 4:3.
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
        // Each case needs the defaults back, since an aspect set by the case before would hide a
        // missing change, and an old call would break the count of one.
        SetUp();
        g_netplay_local_viewport = k.viewport;
        g_netplay_local_viewport_aspect = k.aspect;
        testing::internal::CaptureStdout();
        apply_netplay_local_viewport_aspect(k.netplay_on);
        testing::internal::GetCapturedStdout();
        // The switch is called once even when the viewport stays off, then with 0, 0, so an
        // earlier viewport is turned off explicitly.
        ASSERT_EQ(g_viewport_calls.size(), 1u);
        EXPECT_EQ(g_viewport_calls[0], k.call) << k.netplay_on << k.viewport << k.aspect;
        EXPECT_EQ(g_video_aspect_num, k.num);
        EXPECT_EQ(g_video_aspect_den, k.den);
        EXPECT_EQ(g_ws_adaptive_view, k.adaptive);
        EXPECT_EQ(g_ws_adaptive_max_num, k.max_num);
    }
}

/* ---- Local pad capture, through virtual gamepads ---- */

#include "frontend/host_video.h"
#include "virtual_pad_fixture.h"

namespace {

class NetplayCapture : public VirtualPadTest {
protected:
    void TearDown() override
    {
        // Headless mode blocks capture, so leaving it set would make later capture tests read only
        // the fallback sample.
        g_headless = 0;
        netplay_front_reset();
        VirtualPadTest::TearDown();
    }
    // A keyboard with no key down, so that a pressed button in a sample can only come from a pad
    // or the override word.
    static constexpr bool kNoKeys[SDL_SCANCODE_COUNT] = {};
    static void open_devices()
    {
        testing::internal::CaptureStdout();
        refresh_player_devices();
        testing::internal::GetCapturedStdout();
    }
};

TEST_F(NetplayCapture, PlayerWithoutDeviceIsCapturedFromTheOtherPlayersDevice)
{
    VirtualPad &pad = attach();
    use_gamepad(1);
    open_devices();
    ASSERT_EQ(g_players[0].kind, PLAYER_KIND_NONE);
    ASSERT_NE(g_players[1].gamepad, nullptr);
    // In analog mode the stick reaches the sample as an axis value instead of as direction
    // buttons.
    g_players[1].mode = PLAYER_MODE_ANALOG;
    press(pad, SDL_GAMEPAD_BUTTON_SOUTH);
    axis(pad, SDL_GAMEPAD_AXIS_RIGHTX, 32767);

    PsxNetPad got = capture_local_human_pad_with(-1, kNoKeys);
    // South clears bit 0x4000, which leaves 0xBFFF. The full right deflection of 32767 becomes
    // 255, and the untouched left stick stays at 128.
    EXPECT_EQ(got.buttons, 0xFFFF & ~0x4000);
    EXPECT_EQ(got.right_x, 255);
    EXPECT_EQ(got.left_x, 128);
    EXPECT_EQ(got.analog, 1);
    EXPECT_EQ(got.present, 1);
}

TEST_F(NetplayCapture, LocalPlayerKeepsOwnDeviceWithoutMergingTheOther)
{
    VirtualPad &a = attach("Pad A", 1);
    VirtualPad &b = attach("Pad B", 2);
    use_gamepad(0);
    use_gamepad(1);
    open_devices();
    ASSERT_EQ(g_players[0].joystick_id, a.id);
    ASSERT_EQ(g_players[1].joystick_id, b.id);
    g_players[0].mode = PLAYER_MODE_DIGITAL;
    press(a, SDL_GAMEPAD_BUTTON_SOUTH);
    press(b, SDL_GAMEPAD_BUTTON_EAST);
    axis(a, SDL_GAMEPAD_AXIS_LEFTX, 32767);  /* digital: the stick presses right */

    PsxNetPad got = capture_local_human_pad_with(-1, kNoKeys);
    // Pad A's south and its stick pushed right clear 0x4000 and 0x0020, giving 0xBFDF. East on pad
    // B must leave no trace, because player 1 has a device of their own.
    EXPECT_EQ(got.buttons, 0xFFFF & ~0x4000 & ~0x0020);
    EXPECT_EQ(got.left_x, 128);
    EXPECT_EQ(got.analog, 0);
    EXPECT_EQ(got.present, 1);
}

TEST_F(NetplayCapture, FallbackSampleWithoutAnyDeviceOrHeadless)
{
    struct Case {
        int kind1;  /* player 2's kind; no gamepad is ever opened */
        int headless;
    } cases[] = {
        {PLAYER_KIND_NONE, 0},
        {PLAYER_KIND_GAMEPAD, 0},   /* wants a gamepad, has none */
        {PLAYER_KIND_KEYBOARD, 1},  /* headless never captures */
    };
    bool keys[SDL_SCANCODE_COUNT] = {};
    for (bool &k : keys)
        k = true;  /* every key down: a capture would press something */
    for (const Case &c : cases) {
        g_players[0].kind = PLAYER_KIND_NONE;
        g_players[1].kind = c.kind1;
        g_headless = c.headless;
        PsxNetPad got = capture_local_human_pad_with(-1, keys);
        EXPECT_EQ(got.buttons, 0xFFFF) << c.kind1;
        for (uint8_t stick : {got.left_x, got.left_y, got.right_x, got.right_y})
            EXPECT_EQ(stick, 128) << c.kind1;
        EXPECT_EQ(got.analog, 1) << c.kind1;
        EXPECT_EQ(got.present, 1) << c.kind1;
    }
}

TEST_F(NetplayCapture, ExclusiveCaptureRefusesNobodyAndLeavesThePadBlank)
{
    attach();
    use_gamepad(1);
    open_devices();
    ASSERT_EQ(g_players[0].kind, PLAYER_KIND_NONE);
    // Starting from the fallback record, whose analog and present are 1, shows that the refused
    // call itself cleared them.
    PsxNetPad pad = netplay_pad_fallback();
    EXPECT_FALSE(capture_pad_slot_exclusive_with(0, &pad, 0, kNoKeys));
    EXPECT_EQ(pad.analog, 0);
    EXPECT_EQ(pad.present, 0);
    // The same player succeeds on the next line with a real record, so the missing output pointer
    // alone causes this refusal.
    EXPECT_FALSE(capture_pad_slot_exclusive_with(1, nullptr, 1, kNoKeys));
    EXPECT_TRUE(capture_pad_slot_exclusive_with(1, &pad, 1, kNoKeys));
    EXPECT_EQ(pad.present, 1);
}

TEST_F(NetplayCapture, OverrideWordMirrorsTheDpadOnTheLeftStickWhenAnalog)
{
    struct Case {
        int kind, mode, headless;
        PsxNetPad want;
    } cases[] = {
        {PLAYER_KIND_GAMEPAD, PLAYER_MODE_ANALOG, 0, {0xFFFF & ~0x0020 & ~0x0010, 255, 0, 128, 128, 1, 1}},
        {PLAYER_KIND_KEYBOARD, PLAYER_MODE_ANALOG, 0, {0xFFFF & ~0x0020 & ~0x0010, 128, 128, 128, 128, 0, 1}},
        {PLAYER_KIND_GAMEPAD, PLAYER_MODE_ANALOG, 1, {0xFFFF, 128, 128, 128, 128, 1, 1}},
    };
    for (const Case &c : cases) {
        g_players[0].kind = c.kind;
        g_players[0].mode = (uint32_t)c.mode;
        g_headless = c.headless;
        // The word has right (0x0020) and up (0x0010) held, which an analog gamepad mirrors as
        // left stick 255, 0. A keyboard keeps its sticks centred and reports digital even in
        // analog mode, and headless ignores the word and yields the fallback.
        PsxNetPad got = capture_local_human_pad_with(0xFFFF & ~0x0020 & ~0x0010, kNoKeys);
        EXPECT_EQ(got.buttons, c.want.buttons) << c.kind << c.headless;
        EXPECT_EQ(got.left_x, c.want.left_x) << c.kind << c.headless;
        EXPECT_EQ(got.left_y, c.want.left_y) << c.kind << c.headless;
        EXPECT_EQ(got.right_x, 128);
        EXPECT_EQ(got.analog, c.want.analog) << c.kind << c.headless;
        EXPECT_EQ(got.present, 1);
    }
}

} // namespace
