// The windowed frame steps in a real window under a virtual X server:
// fast forward and its present thinning, the key table with auto-repeat,
// the FPS readout, the blank display, the 24-bit cut-over and the software
// present's placement as the X server shows it.
#include "osd_capture.h"
#include "osd_readback.h"
#include "sdl_key_event.h"
#include "x_window_probe.h"

#include "../common/x_display.h"

#include "debug/hooks.h"
#include "frontend/diag_rings.h"
#include "frontend/frame_pacing.h"
#include "frontend/frame_step_window.h"
#include "frontend/frontend_settings.h"
#include "frontend/host_keymap.h"
#include "frontend/host_osd.h"
#include "frontend/host_time.h"
#include "frontend/host_video.h"
#include "frontend/modal_menus.h"
#include "frontend/runtime_perf.h"
#include "frontend/savestate_front.h"
#include "frontend/sw_present.h"
#include "frontend/widescreen_projection.h"
#include "gpu/gpu.h"
#include "gpu/render_backend.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

extern "C" {
void __real_host_osd_push(const char *text, int duration_ms);
bool __real_mdec_recently_active(uint32_t n);
}

std::vector<std::string> g_osd_messages;
std::vector<int> g_osd_durations;
int g_mdec_frames = -1;
bool g_osd_expect_drawable = true;

/* Widescreen answers for the native-wide tests; -1 = the module's own. */
namespace {
int g_wide_extra = -1;
}

extern "C" {
int __real_gpu_ws_present_native_43(void);
int __real_ws_native_wide_active(void);
int __real_ws_nw_extra(void);
}

extern "C" int __wrap_gpu_ws_present_native_43(void)
{
    return g_wide_extra < 0 ? __real_gpu_ws_present_native_43() : 0;
}

extern "C" int __wrap_ws_native_wide_active(void)
{
    return g_wide_extra < 0 ? __real_ws_native_wide_active() : 1;
}

extern "C" int __wrap_ws_nw_extra(void)
{
    return g_wide_extra < 0 ? __real_ws_nw_extra() : g_wide_extra;
}

extern "C" void __wrap_host_osd_push(const char *text, int duration_ms)
{
    g_osd_messages.emplace_back(text ? text : "");
    g_osd_durations.push_back(duration_ms);
    if (g_osd_expect_drawable && text && text[0]) {
        // Shown long enough to be read back whatever the host's pace, then
        // pushed as asked. The OSD keeps the first HOST_OSD_TEXT_MAX characters.
        __real_host_osd_push(text, 60000);
        const char *end = text;
        size_t left = std::strlen(text);
        for (int n = 0; n < HOST_OSD_TEXT_MAX && *end; n++)
            SDL_StepUTF8(&end, &left);
        const std::string kept(text, end);
        const std::string why = osd_image_misdraws(kept);
        if (!why.empty())
            ADD_FAILURE() << "the OSD does not draw \"" << kept << "\": " << why;
    }
    __real_host_osd_push(text, duration_ms);
}

extern "C" bool __wrap_mdec_recently_active(uint32_t n)
{
    if (g_mdec_frames < 0)
        return __real_mdec_recently_active(n);
    return (int)n >= g_mdec_frames;
}

namespace {

bool is_white(uint32_t rgb)
{
    return ((rgb >> 16) & 0xFF) >= 0xF0 && ((rgb >> 8) & 0xFF) >= 0xF0 && (rgb & 0xFF) >= 0xF0;
}

/* GP1 set-up of a displayed 15-bit (or 24-bit) area at VRAM (0, 0). */
void set_display(int rows, bool depth24)
{
    gpu_reset_state(1);
    gpu_write_gp1(0x05000000u);
    gpu_write_gp1(0x06000000u | 0x260u | (0x260u + 320u * 8u) << 12);
    gpu_write_gp1(0x07000000u | 24u | (24u + (uint32_t)rows) << 10);
    gpu_write_gp1(0x08000001u | (depth24 ? 0x10u : 0u));
    gpu_write_gp1(0x03000000u);
}

void fill_vram(int x0, int y0, int w, int h, uint16_t value)
{
    uint16_t *v = gpu_get_vram();
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x)
            v[y * 1024 + x] = value;
}

SDL_Event key_event(SDL_Keycode key, SDL_Scancode scan, SDL_Keymod mod, bool repeat)
{
    return sdl_key_event(SDL_EVENT_KEY_DOWN, key, scan, mod, repeat);
}

bool seen(const std::string &message)
{
    for (const auto &m : g_osd_messages)
        if (m == message)
            return true;
    return false;
}

class FrameStepWindow : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(korvane_test_x_display().empty()) << "no X server could be started";
        // The software SDL renderer: its pictures reach the X server exactly.
        SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
        ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_VIDEO)) << SDL_GetError();
        host_keymap_load(nullptr);
        window_ = SDL_CreateWindow("korvane frame step", 1280, 960, 0);
        ASSERT_NE(window_, nullptr) << SDL_GetError();
        host_video_set_window(window_, nullptr);
        g_video_scale = 2;
        g_video_aa = false;
        g_frame_period_ms = 0.0; // no pacing waits in these tests
        ASSERT_EQ(ensure_sw_sdl_present(), 0);
        g_osd_messages.clear();
        g_osd_durations.clear();
        unsetenv("PSX_FAST_FORWARD_SPEED");
        unsetenv("PSX_FPS_TELEMETRY");
    }
    void TearDown() override
    {
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
        }
        sw_present_shutdown();
        sw_present_reset();
        host_video_set_window(nullptr, nullptr);
        if (window_)
            SDL_DestroyWindow(window_);
        // SDL's video stays up for the process: quitting it unloads the X
        // libraries it opened, whose few kept blocks the leak check could
        // then no longer tell apart from ours.
        SDL_ResetHint(SDL_HINT_RENDER_DRIVER);
        frame_step_window_reset();
        modal_menus_reset();
        widescreen_projection_reset();
        frontend_settings_reset();
        frame_pacing_reset();
        host_osd_reset();
        diag_rings_reset();
        gr_set_scale(1);
        gpu_reset_state(1);
        g_mdec_frames = -1;
        g_wide_extra = -1;
        unsetenv("PSX_FAST_FORWARD_SPEED");
        unsetenv("PSX_FPS_TELEMETRY");
    }
    /* Pace and present as the frame step does; returns presents seen in the ring. */
    uint64_t run_steps(int steps)
    {
        const uint64_t before = present_ring_total();
        for (int i = 0; i < steps; ++i) {
            frame_step_window_events();
            if (!frame_step_window_pace(0, 0))
                frame_step_window_present();
        }
        return present_ring_total() - before;
    }
    bool grab(XWindowImage &image)
    {
        const auto id = (unsigned long)SDL_GetNumberProperty(SDL_GetWindowProperties(window_),
                                                             SDL_PROP_WINDOW_X11_WINDOW_NUMBER, 0);
        XWindowProbe probe;
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        do {
            if (probe.grab(id, image) && image.width == 1280 && image.height == 960)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        } while (std::chrono::steady_clock::now() < give_up);
        return false;
    }
    SDL_Window *window_ = nullptr;
};

TEST_F(FrameStepWindow, PillarboxedShortFrameIsCentredVertically)
{
    set_display(224, false);
    gr_set_scale(2);
    // Drawn through GP0 so the rasteriser's 2x picture has it too.
    gpu_write_gp0(0x02FFFFFFu);
    gpu_write_gp0(0x00000000u);
    gpu_write_gp0(224u << 16 | 320u);
    XWindowImage image;
    bool placed = false;
    // Until the X server shows the present (it may lag a frame behind).
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!placed && std::chrono::steady_clock::now() < give_up) {
        ASSERT_EQ(frame_step_window_present(), 1);
        ASSERT_TRUE(grab(image));
        placed = is_white(image.at(640, 480));
    }
    ASSERT_TRUE(placed) << std::hex << image.at(640, 480) << " " << image.width << "x" << image.height;
    // 224 rows at scale 2 in a 1280 x 960 logical area: 896 rows from y 32.
    for (int x : {2, 640, 1277}) {
        EXPECT_EQ(image.at(x, 30), 0u) << x;
        EXPECT_TRUE(is_white(image.at(x, 34))) << x;
        EXPECT_TRUE(is_white(image.at(x, 925))) << x;
        EXPECT_EQ(image.at(x, 929), 0u) << x;
    }
    PresentRingRecord record;
    ASSERT_TRUE(present_ring_get(present_ring_total() - 1, &record));
    EXPECT_EQ(record.kind, PRESENT_WIDE_OR_PLAIN); // a 4:3 aspect: widescreen off, nothing to hold back
    EXPECT_EQ(record.rows, 224);
}

// A self-check reload repeats a stretch of play: outside a movie the next
// present is left to the frame's own rules; in a movie (a 24-bit display or
// the decoder busy) it is forced like after a state load.
TEST_F(FrameStepWindow, ASelfcheckReloadForcesAPresentOnlyInAMovie)
{
    struct Case {
        bool depth24;
        int mdec_frames;
        int presented;
    };
    const Case cases[] = {{false, -1, 0}, {true, -1, 1}, {false, 8, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.depth24 ? "24-bit" : c.mdec_frames >= 0 ? "decoder" : "still");
        frame_step_window_reset();
        set_display(240, c.depth24);
        gpu_write_gp1(0x03000001u); // display off: one black present, then none
        g_mdec_frames = -1;
        EXPECT_EQ(frame_step_window_present(), 1);
        EXPECT_EQ(frame_step_window_present(), 0);
        g_mdec_frames = c.mdec_frames;
        psx_frontend_on_rb_snap_loaded();
        EXPECT_EQ(frame_step_window_present(), c.presented);
        EXPECT_EQ(frame_step_window_present(), 0);
    }
}

TEST_F(FrameStepWindow, DisabledDisplayPresentsBlackOnceUntilAStateLoad)
{
    set_display(240, false);
    fill_vram(0, 0, 320, 240, 0x7FFF);
    gpu_write_gp1(0x03000001u);
    EXPECT_EQ(frame_step_window_present(), 1);
    EXPECT_EQ(frame_step_window_present(), 0);
    EXPECT_EQ(frame_step_window_present(), 0);
    frame_step_window_force_present();
    EXPECT_EQ(frame_step_window_present(), 1);
    EXPECT_EQ(frame_step_window_present(), 0);
    // Every step still leaves a blank record.
    PresentRingRecord record;
    ASSERT_EQ(present_ring_total(), 5u);
    ASSERT_TRUE(present_ring_get(4, &record));
    EXPECT_EQ(record.kind, PRESENT_BLANK);
    XWindowImage image;
    ASSERT_TRUE(grab(image));
    EXPECT_EQ(image.at(640, 480), 0u);
    // Turning the display back on presents again, and the next off is blank once more.
    gpu_write_gp1(0x03000000u);
    EXPECT_EQ(frame_step_window_present(), 1);
    gpu_write_gp1(0x03000001u);
    EXPECT_EQ(frame_step_window_present(), 1);
}

TEST_F(FrameStepWindow, MovieStartBlanksTheFirstTwo24BitPictures)
{
    set_display(240, true);
    fill_vram(0, 0, 480, 240, 0x5A5A);
    g_mdec_frames = 1000; // no decoding yet
    auto centre = [this]() {
        EXPECT_EQ(frame_step_window_present(), 1);
        return sdl_pixel_buf[120 * 320 + 100];
    };
    EXPECT_NE(centre(), SW_PRESENT_BLACK);
    g_mdec_frames = 0; // a movie starts: decoding within every window
    EXPECT_EQ(centre(), SW_PRESENT_BLACK);
    EXPECT_EQ(centre(), SW_PRESENT_BLACK);
    EXPECT_NE(centre(), SW_PRESENT_BLACK);
}

TEST_F(FrameStepWindow, NativeWideFrameTooWideForStagingIsShownNormally)
{
    set_display(240, false);
    fill_vram(0, 0, 320, 240, 0x001F);
    // A wide frame of 320 + 5000 columns cannot fit the staging buffer: the
    // wide render is not asked for it and the frame is shown at display width.
    g_wide_extra = 5000;
    ASSERT_EQ(frame_step_window_present(), 1);
    PresentRingRecord record;
    ASSERT_TRUE(present_ring_get(present_ring_total() - 1, &record));
    EXPECT_EQ(record.wide_fallback, 1);
    EXPECT_EQ(record.kind, PRESENT_WIDE_OR_PLAIN);
    EXPECT_EQ(record.present_width, 320);
    EXPECT_EQ(sdl_pixel_buf[0] & 0xFFFFFFu, 0xF80000u); // the display's own red
}

struct SpeedCase {
    const char *value;
    int speed; // -1 max
    uint64_t presents_in_8;
};

TEST_F(FrameStepWindow, FastForwardSpeedAndThinning)
{
    const SpeedCase cases[] = {{"0", -1, 2},  {"max", -1, 2}, {"MAX", -1, 2}, {"1", 4, 4},
                               {"17", 4, 4}, {"abc", 4, 4},  {nullptr, 4, 4}, {"5", 5, 2},
                               {"2", 2, 4},  {"16", 16, 2}};
    set_display(240, false);
    for (const SpeedCase &c : cases) {
        frame_step_window_reset();
        if (c.value)
            setenv("PSX_FAST_FORWARD_SPEED", c.value, 1);
        else
            unsetenv("PSX_FAST_FORWARD_SPEED");
        EXPECT_EQ(manual_fast_forward_multiplier(), c.speed) << (c.value ? c.value : "unset");
        g_manual_turbo_latched = 1;
        g_frame_period_ms = 16.0;
        s_frame_pacer = 0;
        EXPECT_EQ(run_steps(8), c.presents_in_8) << (c.value ? c.value : "unset");
        // Max speed never waits on the pacer; numeric speeds pace.
        if (c.speed < 0)
            EXPECT_EQ(s_frame_pacer, 0u) << c.value;
        else
            EXPECT_NE(s_frame_pacer, 0u) << c.value;
        g_frame_period_ms = 0.0;
    }
    // Not held: every step presents.
    frame_step_window_reset();
    EXPECT_EQ(run_steps(4), 4u);
}

TEST_F(FrameStepWindow, PushedF9LatchesFastForward)
{
    set_display(240, false);
    SDL_Event e = key_event(SDLK_F9, SDL_SCANCODE_F9, SDL_KMOD_NONE, false);
    ASSERT_TRUE(SDL_PushEvent(&e));
    EXPECT_EQ(run_steps(4), 2u); // speed 4: every second step
    EXPECT_EQ(g_manual_turbo_latched, 1);
    EXPECT_TRUE(seen("Fast forward: 4x (locked)"));
    EXPECT_FALSE(seen("Fast forward: 4x")); // a latch is not a press edge
    ASSERT_TRUE(SDL_PushEvent(&e));
    run_steps(1);
    EXPECT_EQ(g_manual_turbo_latched, 0);
    EXPECT_TRUE(seen("Fast forward: off"));
}

TEST_F(FrameStepWindow, AutoRepeatOnlyChangesTheVolume)
{
    set_display(240, false);
    host_volume_set(50);
    const bool scanlines = g_video_scanlines;
    const SDL_Event repeats[] = {
        key_event(SDLK_KP_PLUS, SDL_SCANCODE_KP_PLUS, SDL_KMOD_NONE, true),
        key_event(SDLK_RETURN, SDL_SCANCODE_RETURN, SDL_KMOD_LALT, true),   // Fullscreen
        key_event(SDLK_F6, SDL_SCANCODE_F6, SDL_KMOD_NONE, true),           // Scanlines
        key_event(SDLK_F7, SDL_SCANCODE_F7, SDL_KMOD_NONE, true),           // SaveStateMenu
        key_event(SDLK_F, SDL_SCANCODE_F, SDL_KMOD_NONE, true),             // DisplayPerf
        key_event(SDLK_F9, SDL_SCANCODE_F9, SDL_KMOD_NONE, true),           // TurboToggle
        key_event(SDLK_KP_PLUS, SDL_SCANCODE_KP_PLUS, SDL_KMOD_NONE, true),
        key_event(SDLK_KP_MINUS, SDL_SCANCODE_KP_MINUS, SDL_KMOD_NONE, true),
        key_event(SDLK_KP_PLUS, SDL_SCANCODE_KP_PLUS, SDL_KMOD_NONE, true),
    };
    for (SDL_Event e : repeats)
        ASSERT_TRUE(SDL_PushEvent(&e));
    frame_step_window_events();
    EXPECT_EQ(host_volume_get(), 60);
    EXPECT_EQ(g_video_scanlines, scanlines);
    EXPECT_EQ(savestate_menu_is_open(), 0);
    EXPECT_EQ(g_manual_turbo_latched, 0);
    EXPECT_EQ(SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN, 0u);
    EXPECT_TRUE(g_osd_messages.empty());

    // The same keys without repeat act.
    SDL_Event e = key_event(SDLK_F6, SDL_SCANCODE_F6, SDL_KMOD_NONE, false);
    ASSERT_TRUE(SDL_PushEvent(&e));
    e = key_event(SDLK_F7, SDL_SCANCODE_F7, SDL_KMOD_NONE, false);
    ASSERT_TRUE(SDL_PushEvent(&e));
    frame_step_window_events();
    EXPECT_NE(g_video_scanlines, scanlines);
    EXPECT_TRUE(seen(scanlines ? "Scanlines off" : "Scanlines on"));
    EXPECT_EQ(savestate_menu_is_open(), 1);
}

// With runtime performance diagnostics on, the offline pacer's waits go into
// the pacer total that the cadence line reports.
TEST_F(FrameStepWindow, OfflinePacingWaitsCountInThePacerTotal)
{
    setenv("PSX_RUNTIME_PERF_DIAG", "1", 1);
    runtime_perf_reset();
    runtime_perf_frame_begin(1, psx_host_counter());
    unsetenv("PSX_RUNTIME_PERF_DIAG");
    ASSERT_EQ(runtime_perf_enabled(), 1);
    g_frame_period_ms = 20.0;
    EXPECT_EQ(frame_step_window_pace(0, 0), 0); // anchors the schedule
    EXPECT_EQ(frame_step_window_pace(0, 0), 0); // waits for the next period
    const RuntimePerfSnapshot snap = runtime_perf_snapshot(psx_host_counter());
    g_frame_period_ms = 0.0;
    runtime_perf_reset();
    EXPECT_GT(snap.pacer_ticks, 0u);
}

TEST_F(FrameStepWindow, FKeyTurnsOnTheFpsReadout)
{
    set_display(240, false);
    SDL_SetWindowTitle(window_, "Tarnwick");
    SDL_Event e = key_event(SDLK_F, SDL_SCANCODE_F, SDL_KMOD_NONE, false);
    ASSERT_TRUE(SDL_PushEvent(&e));
    frame_step_window_events();
    EXPECT_TRUE(seen("FPS readout on"));
    testing::internal::CaptureStderr();
    fps_readout_tick(); // starts the measurement
    for (int i = 0; i < 30; ++i)
        ++s_frame_count;
    std::this_thread::sleep_for(std::chrono::milliseconds(1050));
    fps_readout_tick();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("[FPS] game: ", 0), 0u) << err;
    EXPECT_NE(err.find(" fps ("), std::string::npos) << err;
    EXPECT_NE(err.find("x) | frames: " + std::to_string(s_frame_count) + "\n"), std::string::npos) << err;
    const std::string title = SDL_GetWindowTitle(window_);
    EXPECT_EQ(title.rfind("Tarnwick  [Game ", 0), 0u) << title;
    EXPECT_EQ(title.back(), ']') << title;
    EXPECT_NE(title.find(" fps "), std::string::npos) << title;
    EXPECT_EQ(title.substr(title.size() - 2), "x]") << title;

    // Off again: the title comes back.
    ASSERT_TRUE(SDL_PushEvent(&e));
    frame_step_window_events();
    EXPECT_TRUE(seen("FPS readout off"));
    EXPECT_STREQ(SDL_GetWindowTitle(window_), "Tarnwick");
}

}  // namespace
