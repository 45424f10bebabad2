/* Start-up's machine steps that read launch choices: the player records
** filled from the device texts, the parity trace's watch list and the
** renderer choice. */
#include "frontend/startup_machine.h"

#include "frontend/host_bringup.h"
#include "gpu/gpu.h"
#include "gpu/render_backend.h"
#include "renderers/gl_renderer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct PlayerCase {
    const char *device;
    int32_t kind;
    const char *guid;
};

TEST(StartupPlayers, DeviceTextGivesTheSourceKindAndGamepadName)
{
    const PlayerCase cases[] = {
        {"", 0, ""},                    // empty: no source
        {"  \t", 0, ""},                // blank: no source
        {"None", 0, ""},                // keywords ignore case
        {" Keyboard\n", 1, ""},
        {"AUTO", 2, ""},                // any gamepad, no name
        {"gamepad", 2, ""},
        {"controller", 2, ""},
        {"  03000000DE280000ff11 ", 2, "03000000DE280000ff11"}, // trimmed, case kept
    };
    for (const PlayerCase &c : cases) {
        SCOPED_TRACE(std::string("\"") + c.device + "\"");
        PlayerInput player{};
        std::snprintf(player.guid, sizeof player.guid, "stale");
        fill_player_record(player, c.device, 2, 1234);
        EXPECT_EQ(player.kind, c.kind);
        EXPECT_STREQ(player.guid, c.guid);
        EXPECT_EQ(player.mode, 2u);
        EXPECT_EQ(player.deadzone, 1234);
    }
    PlayerInput player{};
    fill_player_record(player, std::string(50, 'G'), 1, 3277); // a name is cut to 39
    EXPECT_EQ(std::string(player.guid), std::string(39, 'G'));
}

TEST(StartupTraces, WatchListTakesAnyBaseSkipsEmptyItemsAndKeepsSix)
{
    uint32_t watch[6] = {};
    ASSERT_EQ(parse_watch_list(",0x10,, 020 ,7,", watch), 3);
    EXPECT_EQ(watch[0], 0x10u);
    EXPECT_EQ(watch[1], 020u); // octal, as C reads it
    EXPECT_EQ(watch[2], 7u);
    uint32_t full[6] = {};
    EXPECT_EQ(parse_watch_list("1,2,3,4,5,6,7,8", full), 6);
    EXPECT_EQ(full[5], 6u);
}

class RendererChoice : public testing::Test {
protected:
    void TearDown() override
    {
        gr_set_backend(GR_BACKEND_SOFTWARE);
        gr_set_scale(1);
        gpu_init();
        gl_renderer_set_cpu_auth_dual(0);
        s_netplay_gl_present = s_netplay_sim_native_scale = 0;
        frontend_settings_reset();
    }
};

// Outside netplay the choice clears the netplay present modes, and only
// those: whether OpenGL presents from its own framebuffer stays as the
// configuration left it, or every OpenGL frame would go through the CPU copy
// at 1x whatever the supersampling.
TEST_F(RendererChoice, WithoutNetplayKeepsTheOpenGlPresentSwitch)
{
    struct Case {
        int renderer, fbo_present, backend;
        const char *line;
    };
    const Case cases[] = {
        {1, 1, GR_BACKEND_OPENGL, "korvane: renderer backend requested: opengl\n"},
        {1, 0, GR_BACKEND_OPENGL, "korvane: renderer backend requested: opengl\n"}, // PSX_GL_FORCE_CPU_PRESENT
        {2, 1, GR_BACKEND_VULKAN, "korvane: renderer backend requested: vulkan\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        SCOPED_TRACE(c.fbo_present);
        frontend_settings_reset();
        g_video_renderer = c.renderer;
        g_gl_fbo_present = c.fbo_present;
        s_netplay_gl_present = s_netplay_sim_native_scale = 1;
        gl_renderer_set_cpu_auth_dual(1);
        LaunchState state;
        testing::internal::CaptureStdout();
        choose_renderer(state);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find(c.line), std::string::npos) << out;
        EXPECT_EQ(gr_backend(), c.backend);
        EXPECT_EQ(g_gl_fbo_present, c.fbo_present);
        EXPECT_EQ(s_netplay_gl_present, 0);
        EXPECT_EQ(s_netplay_sim_native_scale, 0);
        EXPECT_EQ(gl_renderer_cpu_auth_dual(), 0);
    }
}

}  // namespace
