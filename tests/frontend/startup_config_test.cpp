/* Where game.toml and settings.toml values go at start-up. */
#include "frontend/startup_state.h"

#include "core/cycles.h"
#include "core/scheduler.h"
#include "devices/sio.h"
#include "dispatch/dirty_ram.h"
#include "dispatch/guest_interface.h"
#include "enhance/gpu_ws_hooks.h"
#include "enhance/text_xlate.h"
#include "enhance/ws_backdrop_stretch_hooks.h"
#include "enhance/ws_cone.h"
#include "enhance/ws_interp_sites.h"
#include "enhance/ws_native_hooks.h"
#include "enhance/ws_present.h"
#include "enhance/ws_setup.h"
#include "frontend/bios_resolve.h"
#include "frontend/disc_resolve.h"
#include "frontend/frame_interpolation.h"
#include "frontend/frame_pacing.h"
#include "frontend/frontend_settings.h"
#include "renderers/gl_renderer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

namespace {

// Start-up writes its results into globals of many modules, so the fixture puts them back after
// each test. The helpers apply one configuration and return what was printed.
class StartupConfigTest : public testing::Test {
protected:
    void TearDown() override
    {
        frontend_settings_reset();
        gpu_ws_reset();
        gl_renderer_set_wide_fast(1);
        // Neither 0 nor 1, the two values that applying a game leaves in it here.
        g_idle_skip_enabled = -1;
        g_overlay_region_floor = 0x98000u;
        g_text_image_lo = 0x10000u;
        disc_launch_reset();
        bios_launch_set_openbios_allowed(false); // as the program starts
        psx_hle_scheduler_set_default(1);
        sio_init();
        text_xlate_reset();
        // Only the names listed here are restored. A test that changes another variable through
        // set_env must add it, or the change outlives the test.
        for (const char *name : {"PSX_IDLE_SKIP", "PSX_OVERLAY_REGION_FLOOR", "PSX_GL_FORCE_CPU_PRESENT"})
            restore(name);
    }

    void set_env(const char *name, const char *value)
    {
        // Only the first change saves the old value; saving again would store the test's own
        // setting as if it had been there before. The text is copied because a later setenv may
        // invalidate the pointer from getenv.
        if (!saved_.count(name)) {
            const char *old = std::getenv(name);
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }

    /* Applies a game and returns what it printed on standard output. */
    static std::string apply_game(LaunchState &state)
    {
        // Set here so that callers need only fill in the game's fields.
        state.has_game = true;
        testing::internal::CaptureStdout();
        apply_game_config(state);
        return testing::internal::GetCapturedStdout();
    }

    // Unlike apply_game this leaves has_game alone, so a test of settings on top of a game sets it
    // by hand.
    static std::string apply_settings(LaunchState &state, const KorvaneV4::UserSettings &settings)
    {
        testing::internal::CaptureStdout();
        apply_user_settings(state, settings);
        return testing::internal::GetCapturedStdout();
    }

private:
    void restore(const char *name)
    {
        auto it = saved_.find(name);
        // A name that the test never changed has no entry and is left alone.
        if (it == saved_.end())
            return;
        if (it->second)
            setenv(name, it->second->c_str(), 1);
        else
            unsetenv(name);
        saved_.erase(it);
    }
    // An empty optional means that the variable was not set, which differs from being set to an
    // empty string; restoring has to keep the two apart.
    std::map<std::string, std::optional<std::string>> saved_;
};

// Renderer 2 is Vulkan and 1 is OpenGL. The request is honoured only if the launch state offers
// Vulkan; otherwise it falls back to 1 and prints the line.
TEST_F(StartupConfigTest, VulkanFromSettingsNeedsTheGameToOfferIt)
{
    const std::string line =
        "korvane: settings requested Vulkan, but this game does not offer Vulkan in the launcher; using OpenGL.\n";
    KorvaneV4::UserSettings settings;
    settings.has_renderer = true;
    settings.renderer = 2;

    LaunchState plain;
    EXPECT_EQ(apply_settings(plain, settings), line);
    EXPECT_EQ(g_video_renderer, 1);

    // Moved away from the fallback value, so that the 2 below must come from this call.
    g_video_renderer = 0;
    LaunchState offering;
    offering.offer_vulkan = true;
    EXPECT_EQ(apply_settings(offering, settings), "");
    EXPECT_EQ(g_video_renderer, 2);

    // The state that offers no Vulkan is used again: renderer 0 needs no offer, so it is taken
    // without a message.
    settings.renderer = 0;
    EXPECT_EQ(apply_settings(plain, settings), "");
    EXPECT_EQ(g_video_renderer, 0);
}

// Each field is checked through the function that later asks for it, so a table that is read but
// never handed over fails here. The sites carry an address together with an expected instruction
// word, and the lookups pass both.
TEST_F(StartupConfigTest, WidescreenTablesReachTheirSetters)
{
    LaunchState state;
    KorvaneV4::GameConfig &g = state.game;
    g.ws_sprite_anchor_addr = 0x800A0000u;
    g.ws_hud_sprt_squash = true;
    g.ws_native_wide = false;
    g.ws_full_2d = true;
    g.cull_guard_pixels = 7;
    g.cull_bias_sites = {0x80012340u};
    g.cull_screen_w_imms = {256};
    g.cull_screen_h_imms = {};
    g.cull_auto_screen_x = true;
    g.cull_keep = {{0x80012350u, 0x2A000000u, 1}};
    g.cull_angle = {{0x80012360u, 0x24080200u}};
    g.aspect_cone_sites.resize(1);
    g.aspect_cone_sites[0].address = 0x80012370u;
    g.aspect_cone_sites[0].expected = 0x2A000000u;
    g.aspect_cone_sites[0].cosine_threshold = 724;
    apply_game(state);
    EXPECT_EQ(g_ws_anchor_addr, 0x800A0000u);
    EXPECT_TRUE(g_ws_hud_sprt);
    EXPECT_EQ(g_ws_native_wide, 0);
    // Asked without the segment bits although the table holds 0x80012340: the two forms of the
    // address have to match.
    EXPECT_EQ(psx_ws_is_cull_bias_site(0x00012340u), 1);
    EXPECT_EQ(psx_ws_is_cull_w_imm(256), 1);
    // A width that is not in the list has to be refused, or the check above would pass for any
    // number.
    EXPECT_EQ(psx_ws_is_cull_w_imm(320), 0);
    EXPECT_EQ(psx_ws_auto_cull_on(), 1);
    EXPECT_EQ(psx_ws_cull_keep_site(0x80012350u, 0x2A000000u, 0, nullptr), 1);
    EXPECT_EQ(psx_ws_angle_site(0x80012360u, 0x24080200u, nullptr), 1);
    GpuWsAspectConeSiteDebug cone;
    EXPECT_EQ(gpu_ws_get_aspect_cone_site_debug(0x80012370u, &cone), 1);
    gpu_ws_configure(16, 9, 0, 0, 1); // as the projection refresh does once engaged
    // The 53 agrees with a 320-pixel 4:3 picture widened to 16:9: about 426 pixels, so (426 - 320)
    // / 2 = 53 on each side. The seven guard pixels are added on top.
    EXPECT_EQ(psx_ws_x_margin(), 53 + 7) << "full_2d and the guard pixels";
}

TEST_F(StartupConfigTest, NativeWideAndBackgroundSettingsReachTheirSetters)
{
    LaunchState state;
    KorvaneV4::GameConfig &g = state.game;
    g.ws_full_2d = true;
    g.ws_nw_hud_corners = true;
    g.ws_nw_flat_backdrop = true;
    g.ws_nw_textured_edges = true;
    g.ws_nw_textured_edge_scale = 150;
    g.ws_nw_full_mirror = true;
    g.bg2d_packet_cap = 1500;
    apply_game(state);
    EXPECT_EQ(gpu_ws_nw_flat_backdrop_enabled(), 1);
    EXPECT_EQ(g_ws_tex_edge_pct, 150);
    // The full mirror and the fast wide path exclude each other, so asking for the first switches
    // the second off.
    EXPECT_EQ(gl_renderer_get_wide_fast(), 0) << "the full mirror";
    gpu_ws_configure(16, 9, 0, 0, 2); // as the projection refresh does once engaged
    // Fatal because with an offset of zero the HUD check below would compare 0 with 0 and prove
    // nothing.
    ASSERT_GT(ws_nw_offset(), 0);
    // An element at x 8, 40 wide, belongs to the left corner, so it moves left by the whole
    // offset.
    EXPECT_EQ(ws_nw_hud_shift(8, 40), -ws_nw_offset()) << "HUD corners";
    // 1200 is past the 1000 passed in but below the configured 1500, so the answer can only be 1
    // if the game's cap is in use.
    EXPECT_EQ(psx_ws_bg2d_undercap(1200, 1000), 1) << "the packet cap while widened";

    // A second game without the option must switch the fast path back on; the setting may not
    // carry over from the first.
    LaunchState plain;
    apply_game(plain);
    EXPECT_EQ(gl_renderer_get_wide_fast(), 1);
}

// A refused code falls back to the default of its own action: 1000 becomes 1272 for rewind and 27
// becomes 2040 for the state menu. 1001 is accepted as it stands, and the toggle's default is 0.
TEST_F(StartupConfigTest, HotkeyCodesAreValidatedWithTheirOwnDefaults)
{
    KorvaneV4::UserSettings settings;
    settings.has_rewind_pad = settings.has_save_state_menu_pad = true;
    settings.has_fast_forward_pad = settings.has_fast_forward_toggle_pad = true;
    settings.rewind_pad = 1000;
    settings.save_state_menu_pad = 27;
    settings.fast_forward_pad = 1001;
    settings.fast_forward_toggle_pad = -4;
    // Set to 55 so that the 0 expected below shows a write and not an untouched value.
    g_hotkey_pad_fast_forward_toggle = 55;
    LaunchState state;
    apply_settings(state, settings);
    EXPECT_EQ(g_hotkey_pad_rewind, 1272);
    EXPECT_EQ(g_hotkey_pad_save_state_menu, 2040);
    EXPECT_EQ(g_hotkey_pad_fast_forward, 1001);
    EXPECT_EQ(g_hotkey_pad_fast_forward_toggle, 0);
}

// The environment wins over game.toml, which wins over the end of the game's text. Values are
// masked with 0x1FFF0000: 0x800C0000 gives 0xC0000, while 0x8000 gives nothing and the next source
// is used.
TEST_F(StartupConfigTest, OverlayFloorFromTextEndConfigAndEnvironment)
{
    struct Case {
        const char *env;
        bool has_config;
        uint32_t config;
        uint32_t floor;
    } cases[] = {
        {nullptr, false, 0, 0x70000},           // load 0x80010000 + 0x60000 of text
        {"0x8000", false, 0, 0x70000},          // no bit in 0x1FFF0000: ignored
        {"0x80100000", false, 0, 0x100000},     // segment bits dropped
        {nullptr, true, 0x800C0000, 0xC0000},   // game.toml value
        {"0x80100000", true, 0x800C0000, 0x100000},
        {"0x8000", true, 0x800C0000, 0xC0000},
    };
    for (const Case &c : cases) {
        // Put back for each case, so that a floor left by the case before cannot pass for this
        // one's result.
        g_overlay_region_floor = 0x98000u;
        g_text_image_lo = 0x10000u;
        set_env("PSX_OVERLAY_REGION_FLOOR", c.env);
        LaunchState state;
        state.game.load_address = 0x80010000u;
        state.game.text_size = 0x60000u;
        state.game.runtime.has_overlay_region_floor = c.has_config;
        state.game.runtime.overlay_region_floor = c.config;
        const std::string out = apply_game(state);
        EXPECT_EQ(g_overlay_region_floor, c.floor) << (c.env ? c.env : "-") << " " << c.has_config;
        char line[128];
        // The format asks for at least five hex digits, so 0x70000 fills it exactly and 0x100000
        // takes six. The wording is the same whichever source supplied the floor.
        std::snprintf(line, sizeof line,
                      "korvane: overlay_region_floor = 0x%05X (game text end), text_image_lo = 0x10000\n", c.floor);
        EXPECT_NE(out.find(line), std::string::npos) << out;
    }
    // A load address above 0x10000 and below the floor becomes the text start.
    set_env("PSX_OVERLAY_REGION_FLOOR", nullptr);
    // The last case left the floor at 0xC0000. The text now ends at 0x80020000 + 0x10000, so the
    // new floor is 0x30000 and the start, 0x20000, lies below it.
    LaunchState high;
    high.game.load_address = 0x80020000u;
    high.game.text_size = 0x10000u;
    apply_game(high);
    EXPECT_EQ(g_overlay_region_floor, 0x30000u);
    EXPECT_EQ(g_text_image_lo, 0x20000u);
}

// Only an unset variable leaves the choice to the configuration. Once set, its first character
// decides: "1x" switches on, while "yes" and even an empty string switch off. The printed line
// says when the environment decided.
TEST_F(StartupConfigTest, IdleSkipFromConfigOrEnvironment)
{
    struct Case {
        const char *env;
        bool config;
        int enabled;
        const char *line;
    } cases[] = {
        {nullptr, true, 1, "korvane: idle_skip enabled\n"},
        {nullptr, false, 0, "korvane: idle_skip disabled\n"},
        {"yes", true, 0, "korvane: idle_skip disabled (environment override)\n"},
        {"", true, 0, "korvane: idle_skip disabled (environment override)\n"},
        {"1x", false, 1, "korvane: idle_skip enabled (environment override)\n"},
    };
    for (const Case &c : cases) {
        set_env("PSX_IDLE_SKIP", c.env);
        LaunchState state;
        state.game.runtime.idle_skip = c.config;
        const std::string out = apply_game(state);
        EXPECT_EQ(g_idle_skip_enabled, c.enabled) << (c.env ? c.env : "-");
        EXPECT_NE(out.find(c.line), std::string::npos) << out;
    }
}

TEST_F(StartupConfigTest, ForcedCpuPresentAndDeprecatedKeys)
{
    set_env("PSX_GL_FORCE_CPU_PRESENT", "0");
    LaunchState state;
    state.game.runtime.has_turbo_loads = true;
    state.game.runtime.turbo_audio_sink = true;
    std::string out = apply_game(state);
    // The switch has the opposite sense to the variable: "0" leaves OpenGL presenting from its
    // framebuffer, and "1" below turns that off.
    EXPECT_EQ(g_gl_fbo_present, 1);
    EXPECT_EQ(g_turbo_audio_sink_enabled, 1);
    EXPECT_NE(out.find("korvane: game.toml [runtime] turbo_loads is DEPRECATED and ignored; load acceleration"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("korvane: turbo_audio_sink enabled (opt-in)\n"), std::string::npos);

    set_env("PSX_GL_FORCE_CPU_PRESENT", "1");
    LaunchState both;
    // With both old keys present the message has to name both; the first run had only turbo_loads
    // and names that one alone.
    both.game.runtime.has_turbo_loads = both.game.runtime.has_offer_turbo_loads = true;
    out = apply_game(both);
    EXPECT_EQ(g_gl_fbo_present, 0);
    EXPECT_NE(out.find("[runtime] turbo_loads / offer_turbo_loads is DEPRECATED"), std::string::npos) << out;
}

// Discs count from one, and stems are compared without regard to case, folder or extension. With
// --disc the path stays as given, yet the index still follows the selection. A selection of 9 is
// limited to the two discs, and an unknown stem counts as disc 1.
TEST_F(StartupConfigTest, MultiDiscChoice)
{
    // These are names only; the test creates none of the files, so the choice has to work from the
    // text of the paths.
    const std::vector<std::filesystem::path> discs = {"games/Saga (Disc 1).cue", "games/Saga (Disc 2).cue"};
    struct Case {
        const char *what;
        std::string current;
        bool has_selected;
        int selected;
        bool cli;
        std::string path;
        int index;
    } cases[] = {
        {"selected 2 mounts disc 2", "games/Saga (Disc 1).cue", true, 2, false, "games/Saga (Disc 2).cue", 2},
        {"path with disc 2's stem stays", "elsewhere/saga (disc 2).CUE", true, 2, false,
         "elsewhere/saga (disc 2).CUE", 2},
        {"selected is clamped", "games/Saga (Disc 1).cue", true, 9, false, "games/Saga (Disc 2).cue", 2},
        {"--disc keeps its path", "mine.cue", true, 2, true, "mine.cue", 2},
        {"no selection: position of the stem", "x/SAGA (DISC 2).bin", false, 0, false, "x/SAGA (DISC 2).bin", 2},
        {"no selection, unknown stem", "other.cue", false, 0, false, "other.cue", 1},
    };
    for (const Case &c : cases) {
        const DiscChoice choice = choose_launch_disc(discs, c.current, c.has_selected, c.selected, c.cli);
        EXPECT_EQ(choice.path, c.path) << c.what;
        EXPECT_EQ(choice.index, c.index) << c.what;
    }
    // With no disc list there is nothing to select from, so the index is 1 even though 3 was asked
    // for.
    EXPECT_EQ(choose_launch_disc({}, "a.cue", true, 3, false).index, 1);
}

TEST_F(StartupConfigTest, LockedModesOverrideSettingsAndForceDigitalPads)
{
    LaunchState state;
    // Set directly because only the settings step runs here, not apply_game.
    state.has_game = true;
    state.game.players = 4;
    state.game.runtime.lock_mode = true;
    state.game.runtime.p1_mode = 2;
    state.game.runtime.p2_mode = 2;
    KorvaneV4::UserSettings settings;
    // The player's own choice is mode 1, so the 2 found afterwards shows that the game's locked
    // mode was used.
    settings.has_player_mode[0] = true;
    settings.player_mode[0] = 1;
    apply_settings(state, settings);
    EXPECT_EQ(state.player_mode[0], 2);
    EXPECT_EQ(g_force_digital_pads, 1);
    EXPECT_FALSE(state.multitap_analog);
    // The game declares four players, but the locked modes leave two pads.
    EXPECT_EQ(g_offline_pad_count, 2);
}

TEST_F(StartupConfigTest, ModOwnedValuesAreResetWithTheirLines)
{
    // All the values start away from their reset state, so each of the three lines is due. The
    // aspect line quotes 16:9, which means that the old ratio must be printed before it is
    // overwritten.
    g_auto_skip_fmv = 1;
    g_frame_interpolation_fps = 120;
    g_video_aspect_num = 16;
    g_video_aspect_den = 9;
    testing::internal::CaptureStdout();
    reset_mod_owned_values();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "korvane: Skip FMVs is mod-owned on PSX; ignoring the legacy Settings value\n"
                   "korvane: Frame interpolation is mod-owned for this title; ignoring the legacy Settings value\n"
                   "korvane: widescreen is mod-owned on PSX; clamping display aspect 16:9 -> 4:3\n");
    EXPECT_EQ(g_auto_skip_fmv, 0);
    EXPECT_EQ(g_frame_interpolation_fps, 0);
    EXPECT_EQ(g_video_aspect_num, 4);
    EXPECT_EQ(g_video_aspect_den, 3);
}

}  // namespace
