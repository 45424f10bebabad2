/* startup_config.cpp: where the values of game.toml and settings.toml go.
** game.toml is pushed in one fixed order (later pushes read earlier ones);
** settings.toml overrides only what the player's file set. */
#include "frontend/startup_state.h"

#include "core/cycles.h"
#include "core/scheduler.h"
#include "core/vsync_query.h"
#include "devices/sio.h"
#include "dispatch/dirty_ram.h"
#include "enhance/text_xlate.h"
#include "enhance/ws_bg_stream.h"
#include "enhance/ws_setup.h"
#include "frontend/bios_resolve.h"
#include "frontend/cli_options.h"
#include "frontend/disc_resolve.h"
#include "frontend/frame_interpolation.h"
#include "frontend/frame_pacing.h"
#include "frontend/frontend_settings.h"
#include "frontend/runtime_paths.h"
#include "gpu/gte_extras.h"
#include "renderers/gl_renderer.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace fs = std::filesystem;

namespace {

// The key by which discs are matched: the file name without folder and last extension, in upper
// case. "discs/Game.cue" and "/mnt/GAME.bin" both give "GAME". The cast to unsigned char is needed
// because toupper is undefined for negative char values.
std::string upper_stem(const fs::path &path)
{
    std::string stem = path.stem().string();
    for (char &c : stem)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return stem;
}

// Brings a configured count into the two players handled here: 0 becomes 1, and 4 becomes 2.
int clamp_players(int players)
{
    return std::clamp(players, 1, 2);
}

/* Replaces the overlay floor when the value names an address above the
** first 64 KiB of physical memory. */
void take_region_floor(uint32_t value)
{
    // The mask tests address bits 16 to 28, so the segment bits at the top do not count.
    // 0x80012345 passes and is stored as 0x00012345; 0x8000F000 and 0 are ignored and the floor
    // stays as it was.
    if (value & 0x1FFF0000u)
        g_overlay_region_floor = value & 0x1FFFFFFFu;
}

// Hands out what identifies the game and its discs. The two maps are keyed by upper_stem, so a
// lookup needs the same conversion, and of two discs with the same stem the later one wins.
void push_game_identity(LaunchState &s)
{
    const KorvaneV4::GameConfig &g = s.game;
    g_offline_pad_count = clamp_players(g.players);
    g_lnch_expected_crc = g.disc_crc;
    g_lnch_has_crc = g.has_disc_crc;

    g_netplay_disc_expect.require_cue = g.netplay_require_cue;
    g_netplay_disc_expect.required_tracks = g.netplay_required_tracks;
    g_netplay_disc_expect.has_required_leadout = g.netplay_has_required_leadout;
    g_netplay_disc_expect.required_leadout_lba = g.netplay_required_leadout_lba;
    g_netplay_disc_expect.required_disc_fp = g.netplay_required_disc_fp;
    // An unknown word is not refused: whatever is not "vertical_split" gives 0, and in the same
    // way an unknown aspect below falls back to 0.
    g_netplay_local_viewport = g.netplay_local_viewport == "vertical_split" ? 1 : 0;
    const std::string &aspect = g.netplay_local_viewport_aspect;
    g_netplay_local_viewport_aspect = aspect == "16:9" ? 1 : aspect == "21:9" ? 2 : aspect == "adaptive" ? 3 : 0;

    // Emptied first, so a second call does not keep entries of the previous configuration.
    g_disc_serials.clear();
    g_disc_netplay_fps.clear();
    for (size_t i = 0; i < g.discs.size(); ++i) {
        // The serial list runs parallel to the discs but may be shorter. A missing or empty serial
        // makes no entry, and the fingerprint list below follows the same rule.
        if (i < g.disc_serials.size() && !g.disc_serials[i].empty())
            g_disc_serials[upper_stem(g.discs[i])] = g.disc_serials[i];
        if (i < g.netplay_required_disc_fps.size() && !g.netplay_required_disc_fps[i].empty())
            g_disc_netplay_fps[upper_stem(g.discs[i])] = g.netplay_required_disc_fps[i];
    }
    // The first disc is only the starting choice; apply_user_settings may replace it with the
    // player's path or selected disc.
    if (!g.discs.empty())
        s.disc_path = g.discs.front().string();
}

// Keys with a has_ flag replace a launch value only when game.toml named them. The language and
// the idle skip setting have no such check and are taken as the configuration holds them.
void push_runtime(LaunchState &s)
{
    const KorvaneV4::RuntimeConfig &r = s.game.runtime;
    if (r.has_memcard_dir)
        s.memcard_dir = r.memcard_dir.string();
    if (r.has_window_title)
        s.window_title = r.window_title;
    // The folder is a temporary path, so this pointer is good only until the call returns.
    text_xlate_init(s.game.config_path.parent_path().c_str(), r.language.c_str());
    s.language = r.language;
    if (r.has_disc_speed)
        s.disc_speed = r.disc_speed;
    if (r.has_instant_max_per_frame) {
        s.has_instant_budget = true;
        s.instant_budget = r.instant_max_per_frame;
    }

    // The old keys are still recognised, but only for this message; neither value is stored. With
    // both present the message names them as "turbo_loads / offer_turbo_loads".
    if (r.has_turbo_loads || r.has_offer_turbo_loads) {
        const bool both = r.has_turbo_loads && r.has_offer_turbo_loads;
        std::printf("korvane: game.toml [runtime] %s%s%s is DEPRECATED and ignored; load acceleration is off unless "
                    "the player enables the \"Fast Loading (host pacing)\" mod. Remove the key from game.toml.\n",
                    r.has_turbo_loads ? "turbo_loads" : "", both ? " / " : "",
                    r.has_offer_turbo_loads ? "offer_turbo_loads" : "");
    }
    // Only ever turns the sink on: a false value leaves both flags as they were.
    if (r.turbo_audio_sink) {
        g_turbo_audio_sink_enabled = 1;
        s.turbo_audio_sink_configured = 1;
        std::printf("korvane: turbo_audio_sink enabled (opt-in)\n");
    }

    // The environment wins over game.toml as soon as the variable exists, and only its first
    // character counts: "1" turns idle skip on, while "0", "yes" or an empty value turn it off.
    const char *idle_env = std::getenv("PSX_IDLE_SKIP");
    const bool idle_on = idle_env ? idle_env[0] == '1' : r.idle_skip;
    g_idle_skip_enabled = idle_on ? 1 : 0;
    std::printf("korvane: idle_skip %s%s\n", idle_on ? "enabled" : "disabled",
                idle_env ? " (environment override)" : "");
}

/* Every configured horizon call site, in order, main list first. */
void push_vsync_query_sites(const KorvaneV4::GameConfig &g)
{
    for (const uint32_t site : g.vsync_query_event_horizon_sites)
        psx_vsync_query_hle_add_event_horizon_site(site);
    for (const uint32_t site : g.vsync_query_event_horizon_extra_sites)
        psx_vsync_query_hle_add_extra_event_horizon_site(site);
}

// Copies the video defaults into the globals the frontend reads. Nearly all are overwritten
// without a check, so this has to come before the player's settings are applied.
void push_video(const KorvaneV4::RuntimeConfig &r)
{
    g_video_scale = r.supersampling;
    // Only a positive width is taken and marked as explicit; otherwise the width already in place
    // stays.
    if (r.window_width > 0) {
        g_video_win_w = r.window_width;
        g_video_win_w_explicit = true;
    }
    g_video_aa = r.antialiasing;
    g_video_pgxp_tolerance = static_cast<float>(r.pgxp_tolerance);
    g_video_texfilter = r.texture_filtering;
    g_video_scanline_strength = static_cast<float>(r.scanline_strength);
    g_video_fmv_filter = r.fmv_filter;
    g_video_geometry_correction = r.geometry_correction ? 1 : 0;
    g_video_perspective_texturing = r.perspective_texturing ? 1 : 0;
    g_video_pgxp_cpu_mode = r.pgxp_cpu_mode ? 1 : 0;
    g_video_renderer = r.renderer;
    g_video_screen = r.crt_filter;
    g_video_scanlines = r.scanlines;
    g_video_aspect_num = r.aspect_ratio_w;
    g_video_aspect_den = r.aspect_ratio_h;
    g_low_latency_input = r.low_latency_input ? 1 : 0;
    g_video_vsync = r.vsync;
    g_frame_interpolation = r.frame_interpolation ? 1 : 0;
    g_frame_interpolation_fps = r.frame_interpolation_fps;
    g_fmv_skip_total_table = r.fmv_skip_total_table;
    g_fmv_skip_movie_id = r.fmv_skip_movie_id;
    // Zero means not configured here and keeps the current end total.
    if (r.fmv_skip_end_total != 0)
        g_fmv_skip_end_total = static_cast<int>(r.fmv_skip_end_total);
    g_fmv_skip_no_xa = r.fmv_skip_no_xa ? 1 : 0;
    g_fmv_skip_no_xa_hold = static_cast<int>(r.fmv_skip_no_xa_hold);
}

void push_controller(LaunchState &s)
{
    const KorvaneV4::RuntimeConfig &r = s.game.runtime;
    // One flag covers both pads, so the two modes are always taken together, while the devices
    // below are set one by one.
    if (r.has_pad_modes) {
        s.player_mode[0] = r.p1_mode;
        s.player_mode[1] = r.p2_mode;
    }
    if (r.has_p1_device)
        s.player_device[0] = r.p1_device;
    if (r.has_p2_device)
        s.player_device[1] = r.p2_device;
    // One value seeds the global dead zone and both players. settings.toml can later change each
    // of the three separately.
    if (r.has_deadzone) {
        s.global_deadzone = static_cast<int>(r.deadzone);
        s.player_deadzone[0] = s.player_deadzone[1] = static_cast<int>(r.deadzone);
    }
    if (r.has_anti_deadzone)
        controller_anti_deadzone = static_cast<int>(r.anti_deadzone);
    // The configuration counts ports from 1 and the setter from 0, so 2 becomes 1. Every other
    // value selects port 0.
    if (r.has_multitap_port)
        sio_set_multitap_port(r.multitap_port == 2 ? 1 : 0);
    // With the key, the SIO setting and the launch state are kept in step. Without it only the
    // launch state gets its default of true, and the SIO setter is not called.
    if (r.has_multitap_analog) {
        sio_set_multitap_analog(r.multitap_analog ? 1 : 0);
        s.multitap_analog = r.multitap_analog;
    } else {
        s.multitap_analog = true;
    }
    sio_set_legacy_cfg(r.legacy_pad_config ? 1 : 0);
}

// Works out where the overlay region begins. The floor has three sources, each able to replace the
// one before: the end of the game's text, the game.toml key, then the environment variable.
void push_overlay_region(const KorvaneV4::GameConfig &g)
{
    // Masking drops the segment bits and leaves physical addresses. A load address of 0x80010000
    // with a text size of 0x90000 gives a text end of 0x000A0000.
    const uint32_t load_phys = g.load_address & 0x1FFFFFFFu;
    const uint32_t text_end = (g.load_address + g.text_size) & 0x1FFFFFFFu;
    // A configuration without load address and size gives an end of 0, which must not replace the
    // default floor.
    if (text_end > 0x10000u)
        g_overlay_region_floor = text_end;
    // Compared with the floor before the two overrides below, so these do not influence the lower
    // bound. The test is strict: a program loaded at exactly 0x10000 leaves g_text_image_lo
    // unchanged.
    if (load_phys > 0x10000u && load_phys < g_overlay_region_floor)
        g_text_image_lo = load_phys;
    if (g.runtime.has_overlay_region_floor)
        take_region_floor(g.runtime.overlay_region_floor);
    const char *env = std::getenv("PSX_OVERLAY_REGION_FLOOR");
    // Base 0 accepts hexadecimal with 0x, octal with a leading 0, and decimal. Text that is no
    // number parses as 0, which take_region_floor ignores.
    if (env && *env)
        take_region_floor(static_cast<uint32_t>(std::strtoul(env, nullptr, 0)));
    std::printf("korvane: overlay_region_floor = 0x%05X (game text end), text_image_lo = 0x%05X\n",
                g_overlay_region_floor, g_text_image_lo);
}

int count_of(size_t n)
{
    return static_cast<int>(n);
}

/* The [widescreen] tables in the order the setters build on one another:
** presentation switches, gate, bounds and guards, then the site tables. The
** anchor, HUD squash and native-wide choice wait for the projection refresh
** that engages widescreen. */
void push_widescreen(const KorvaneV4::GameConfig &g)
{
    g_ws_anchor_addr = g.ws_sprite_anchor_addr;
    g_ws_hud_sprt = g.ws_hud_sprt_squash;
    g_ws_native_wide = g.ws_native_wide ? 1 : 0;
    gpu_ws_set_auto_ui_squash(g.ws_auto_ui_squash);
    gpu_ws_set_full_2d(g.ws_full_2d);
    // Filled by position, so the values have to stay in the order in which WsBg2dConfig declares
    // its fields.
    const WsBg2dConfig bg2d = {g.bg2d_layer_base, g.bg2d_ring_base, g.bg2d_map_size_addr,
                               g.bg2d_layer_stride_addr, g.bg2d_ring_cols, g.bg2d_layer_count,
                               g.bg2d_layer_struct_stride, g.bg2d_packet_cap};
    gpu_ws_bg2d_configure(&bg2d);
    gpu_ws_set_gte_game_mode(g.ws_gte_game_mode);
    gpu_ws_set_precise_nclip(g.ws_precise_nclip);
    gpu_ws_set_gameplay_state_gate(g.ws_gameplay_state_addr, g.ws_gameplay_state_values.data(),
                                   count_of(g.ws_gameplay_state_values.size()));
    gpu_ws_set_nw_hud_corners(g.ws_nw_hud_corners);
    gpu_ws_set_nw_left_hud_packet_range(g.ws_nw_left_hud_packet_lo, g.ws_nw_left_hud_packet_hi);
    gpu_ws_set_nw_backdrop(g.ws_nw_backdrop);
    gpu_ws_set_nw_flat_backdrop(g.ws_nw_flat_backdrop);
    gpu_ws_set_nw_phase_backdrop(g.ws_nw_phase_backdrop);
    gpu_ws_set_nw_textured_edges(g.ws_nw_textured_edges, g.ws_nw_textured_edge_scale);
    gl_renderer_set_wide_fast(g.ws_nw_full_mirror ? 0 : 1); /* nw_full_mirror turns the fast path off */
    // The setters take parallel arrays: entry i of each belongs to the same site. These two
    // vectors are refilled for several tables, so the pointers passed to a setter are good only
    // until the next refill.
    std::vector<uint32_t> pcs, expected;
    for (const auto &b : g.ws_signed_x_bounds) {
        pcs.push_back(b.address);
        expected.push_back(b.expected);
    }
    gpu_ws_set_signed_x_bound_sites(pcs.data(), expected.data(), count_of(pcs.size()));
    gpu_ws_set_clear_reveal(g.ws_clear_reveal);
    gpu_ws_set_cull_guard_pixels(g.cull_guard_pixels);
    gpu_ws_set_activation_guard_pixels(g.cull_activation_guard_pixels);

    gpu_ws_set_explicit_cull_sites(g.cull_bias_sites.data(), count_of(g.cull_bias_sites.size()),
                                   g.cull_slti_sites.data(), count_of(g.cull_slti_sites.size()),
                                   g.cull_range_sites.data(), count_of(g.cull_range_sites.size()));
    gpu_ws_set_slti_lower_cull_sites(g.cull_slti_lower_sites.data(), count_of(g.cull_slti_lower_sites.size()));
    gpu_ws_set_negsub_cull_sites(g.cull_negsub_sites.data(), count_of(g.cull_negsub_sites.size()));
    gpu_ws_set_vxrange_cull_sites(g.cull_vxrange_sites.data(), count_of(g.cull_vxrange_sites.size()));
    gpu_ws_set_depth_cull_sites(g.cull_depth_sites.data(), count_of(g.cull_depth_sites.size()));
    gpu_ws_set_plane_nx_sites(g.cull_plane_nx_sites.data(), count_of(g.cull_plane_nx_sites.size()));
    gpu_ws_set_xclip_load_sites(g.cull_xclip_load_sites.data(), count_of(g.cull_xclip_load_sites.size()));
    std::vector<int32_t> results;
    // Cleared before each reuse. Otherwise the sites of the previous table would be passed again,
    // and here the results would no longer line up with their addresses.
    pcs.clear();
    expected.clear();
    for (const auto &k : g.cull_keep) {
        pcs.push_back(k.address);
        expected.push_back(k.expected);
        results.push_back(k.result);
    }
    gpu_ws_set_cull_keep_sites(pcs.data(), expected.data(), results.data(), count_of(pcs.size()));
    // Called when at least one of the lists has entries, and then with both. With neither
    // configured the call is skipped and the current values stay, unlike the site tables above,
    // which are passed even when empty.
    if (!g.cull_screen_w_imms.empty() || !g.cull_screen_h_imms.empty())
        gpu_ws_set_cull_imms(g.cull_screen_w_imms.data(), count_of(g.cull_screen_w_imms.size()),
                             g.cull_screen_h_imms.data(), count_of(g.cull_screen_h_imms.size()));
    gpu_ws_set_auto_hooks(g.cull_auto_screen_x, g.cull_auto_backdrop);
    if (!g.backdrop_x_sites.empty())
        psx_ws_set_backdrop_sites(g.backdrop_x_sites.data(), count_of(g.backdrop_x_sites.size()));

    pcs.clear();
    expected.clear();
    for (const auto &a : g.cull_angle) {
        pcs.push_back(a.address);
        expected.push_back(a.expected);
    }
    gpu_ws_set_angle_sites(pcs.data(), expected.data(), count_of(pcs.size()));
    pcs.clear();
    expected.clear();
    // One column for each property of a cone site. Every pass of the loop must push to all eight
    // vectors, because the count given to the setter comes from the addresses alone; a column left
    // short would be read past its end.
    std::vector<int32_t> cosines, objects, xs, zs, ys, guards;
    for (const auto &c : g.aspect_cone_sites) {
        pcs.push_back(c.address);
        expected.push_back(c.expected);
        cosines.push_back(c.cosine_threshold);
        objects.push_back(c.object_reg);
        xs.push_back(c.x_reg);
        zs.push_back(c.z_reg);
        ys.push_back(c.y_reg);
        guards.push_back(c.queue_guard ? 1 : 0);
    }
    // The site columns share one count. The three queue arrays at the end are passed without any,
    // so their length is not visible to the setter.
    gpu_ws_set_aspect_cone(pcs.data(), expected.data(), cosines.data(), objects.data(), xs.data(), zs.data(),
                           ys.data(), guards.data(), count_of(pcs.size()), g.aspect_cone_forward_addr,
                           g.aspect_cone_object_type_offset, g.aspect_cone_hysteresis_pixels,
                           g.aspect_cone_queue_reserve, g.aspect_cone_queue_count_addrs.data(),
                           g.aspect_cone_queue_capacities.data(), g.aspect_cone_queue_type_masks.data());
}

}  // namespace

// Finds the game configuration. A path with a root directory is returned as given, whether or not
// it exists; another path is searched for, and if that fails it still comes back unchanged.
// Without the option "game.toml" is searched for, and an empty result means there is none.
std::string locate_game_config(const CliOptions &cli, const char *argv0)
{
    if (cli.has_game) {
        const fs::path given(cli.game_path);
        if (given.has_root_directory())
            return cli.game_path;
        const fs::path found = resolve_existing_runtime_path(cli.game_path.c_str(), argv0);
        return found.empty() ? cli.game_path : found.string();
    }
    const fs::path found = resolve_existing_runtime_path("game.toml", argv0);
    return found.empty() ? std::string() : found.string();
}

// Expects s.game to be loaded already, and must run before apply_user_settings: fast boot, BIOS
// and video values are assigned here without a check and would overwrite the player's choices.
void apply_game_config(LaunchState &s)
{
    const KorvaneV4::GameConfig &g = s.game;
    const KorvaneV4::RuntimeConfig &r = g.runtime;
    push_game_identity(s);
    push_runtime(s);
    push_vsync_query_sites(g);
    push_video(r);
    push_widescreen(g);
    gte_ws_configure_dome_sites(g.dome_call_sites.data(), static_cast<int>(g.dome_call_sites.size()));
    s.offer_vulkan = r.offer_vulkan;
    g_audio_spu_hq = r.spu_hq;
    g_auto_skip_fmv = r.auto_skip_fmv ? 1 : 0;
    push_controller(s);
    // Can only switch the FBO present off. Without the switch the current value is kept.
    if (env_switch_on("PSX_GL_FORCE_CPU_PRESENT"))
        g_gl_fbo_present = 0;
    s.fast_boot = r.fast_boot;
    s.bios_hle = r.bios_hle;
    s.bios_hle_keep_intro = r.bios_hle_keep_intro;
    bios_launch_set_openbios_allowed(r.openbios);
    psx_hle_scheduler_set_default(r.hle_scheduler ? 1 : 0);
    push_overlay_region(g);
    s.overlay_cache = r.overlay_cache;
}

// Returns the path to launch and its number in the disc list, counted from 1. A disc from the
// command line keeps its path in every case, but a stored selection still sets the number. An
// empty list gives the current path and number 1.
DiscChoice choose_launch_disc(const std::vector<fs::path> &discs, const std::string &current, bool has_selected,
                              int selected, bool cli_disc_given)
{
    DiscChoice choice{current, 1};
    const int count = static_cast<int>(discs.size());
    if (count == 0)
        return choice;
    if (has_selected) {
        // A stored number may be out of range for this list, so it is clamped before use as an
        // index: with two discs, 9 becomes 2 and 0 becomes 1.
        choice.index = std::clamp(selected, 1, count);
        const fs::path &entry = discs[static_cast<size_t>(choice.index - 1)];
        // The path changes only if the selection names another disc. If the current path has the
        // same stem, it is kept, so a copy of that disc in another folder or format stays in use.
        // With A.cue current and disc 2 being B.cue, the result is B.cue.
        if (count >= 2 && !cli_disc_given && upper_stem(current) != upper_stem(entry))
            choice.path = entry.string();
        return choice;
    }
    // Without a stored selection the path stays and only the number is looked up: the first entry
    // with the same stem gives it, and no match leaves 1.
    if (count >= 2 && !cli_disc_given) {
        const std::string stem = upper_stem(current);
        for (int i = 0; i < count; ++i)
            if (upper_stem(discs[static_cast<size_t>(i)]) == stem) {
                choice.index = i + 1;
                break;
            }
    }
    return choice;
}

// Lays the player's file over the values of apply_game_config. Each has_ flag tells a key that was
// written from one that is absent, so a false or zero the player set still counts.
void apply_user_settings(LaunchState &s, const KorvaneV4::UserSettings &u)
{
    if (u.has_renderer) {
        s.settings_named_renderer = true;
        // Relies on offer_vulkan having been set by apply_game_config. The request falls back to
        // OpenGL, yet the settings still count as having named a renderer.
        if (u.renderer == 2 && !s.offer_vulkan) {
            g_video_renderer = 1;
            std::printf("korvane: settings requested Vulkan, but this game does not offer Vulkan in the launcher; "
                        "using OpenGL.\n");
        } else {
            g_video_renderer = u.renderer;
        }
    }
    if (u.has_skip_launcher)
        s.skip_launcher_setting = u.skip_launcher;
    if (u.has_player_name && !u.player_name.empty())
        s.player_name = u.player_name;
    if (u.has_lobby_url && !u.lobby_url.empty())
        s.lobby_url = u.lobby_url;
    if (u.has_supersampling)
        g_video_scale = u.supersampling;
    // A width of 0 is stored as well, but only a positive one marks the width as explicit.
    if (u.has_window_width) {
        g_video_win_w = u.window_width;
        if (u.window_width > 0)
            g_video_win_w_explicit = true;
    }
    if (u.has_antialiasing)
        g_video_aa = u.antialiasing;
    if (u.has_texture_filtering)
        g_video_texfilter = u.texture_filtering;
    if (u.has_fmv_filter)
        g_video_fmv_filter = u.fmv_filter;
    if (u.has_geometry_correction)
        g_video_geometry_correction = u.geometry_correction ? 1 : 0;
    if (u.has_perspective_texturing)
        g_video_perspective_texturing = u.perspective_texturing ? 1 : 0;
    if (u.has_crt_filter)
        g_video_screen = u.crt_filter;
    if (u.has_scanlines)
        g_video_scanlines = u.scanlines;
    if (u.has_scanline_strength)
        g_video_scanline_strength = static_cast<float>(u.scanline_strength);
    if (u.has_auto_skip_fmv)
        g_auto_skip_fmv = u.auto_skip_fmv ? 1 : 0;
    // Reported only when the key is true; in neither case does it change a value.
    if (u.has_turbo_loads && u.turbo_loads)
        std::printf("korvane: settings.toml [video] turbo_loads = true is DEPRECATED and ignored; enable the "
                    "\"Fast Loading (host pacing)\" mod instead. The stale key is dropped on the next settings "
                    "save.\n");
    if (u.has_fast_boot)
        s.fast_boot = u.fast_boot;
    if (u.has_bios_hle)
        s.bios_hle = u.bios_hle;
    if (u.has_fullscreen)
        g_fullscreen = u.fullscreen;
    if (u.has_aspect_ratio) {
        g_video_aspect_num = u.aspect_width;
        g_video_aspect_den = u.aspect_height;
    }
    if (u.has_frequency)
        g_audio_freq = u.frequency;
    if (u.has_spu_hq)
        g_audio_spu_hq = u.spu_hq;
    if (u.has_rewind)
        g_rewind_enabled = u.rewind ? 1 : 0;
    if (u.has_rewind_depth)
        g_rewind_depth = u.rewind_depth;
    if (u.has_rewind_interval)
        g_rewind_interval = u.rewind_interval;
    if (u.has_rewind_pad)
        g_hotkey_pad_rewind = validate_pad_hotkey(u.rewind_pad, 1272);
    if (u.has_save_state_menu_pad)
        g_hotkey_pad_save_state_menu = validate_pad_hotkey(u.save_state_menu_pad, 2040);
    if (u.has_fast_forward_pad)
        g_hotkey_pad_fast_forward = validate_pad_hotkey(u.fast_forward_pad, 1528);
    if (u.has_fast_forward_toggle_pad)
        g_hotkey_pad_fast_forward_toggle = validate_pad_hotkey(u.fast_forward_toggle_pad, 0);
    // The command line comes first, so the player's path is used only if no BIOS was given there.
    // Setting bios_given makes this path count as given, and from here on the flag no longer tells
    // the two sources apart.
    if (u.has_bios_path && !s.cli.bios_given && !u.bios_path.empty()) {
        s.cli.bios_path = u.bios_path.string();
        s.cli.bios_given = true;
    }
    // Must precede the choice below, which compares the stem of this path with the disc list. A
    // disc from the command line keeps the stored path out.
    if (u.has_disc_path && !s.cli.has_disc)
        s.disc_path = normalize_disc_path_for_launch(u.disc_path).string();
    // The stored selection can still replace the path just set, if it names a disc with another
    // stem.
    const DiscChoice disc =
        choose_launch_disc(s.game.discs, s.disc_path, u.has_disc_selected, u.disc_selected, s.cli.has_disc);
    s.disc_path = disc.path;
    s.selected_disc = disc.index;
    if (u.has_memcard_dir)
        s.memcard_dir = u.memcard_dir.string();
    if (u.has_memcard_card1)
        s.card1 = u.memcard_card1.string();
    if (u.has_memcard_card2)
        s.card2 = u.memcard_card2.string();
    if (u.has_memcard_enable1)
        s.card1_enabled = u.memcard_enable1;
    if (u.has_memcard_enable2)
        s.card2_enabled = u.memcard_enable2;
    if (u.has_multitap)
        s.multitap = u.multitap;
    // Both copies are written together, so the SIO side and the launch state agree.
    if (u.has_multitap_analog) {
        sio_set_multitap_analog(u.multitap_analog ? 1 : 0);
        s.multitap_analog = u.multitap_analog;
    }
    if (u.has_language)
        s.language = u.language;
    for (int p = 0; p < 2; ++p) {
        if (u.has_player_device[p])
            s.player_device[p] = u.player_device[p];
        if (u.has_player_mode[p])
            s.player_mode[p] = u.player_mode[p];
        if (u.has_player_deadzone[p])
            s.player_deadzone[p] = u.player_deadzone[p];
    }
    // Changes the global value only. The players' dead zones keep what the loop above or game.toml
    // gave them.
    if (u.has_deadzone)
        s.global_deadzone = u.deadzone;
    if (u.has_low_latency_input)
        g_low_latency_input = u.low_latency_input ? 1 : 0;
    if (u.has_vsync)
        g_video_vsync = u.vsync;
    if (u.has_frame_interpolation)
        g_frame_interpolation = u.frame_interpolation ? 1 : 0;
    if (u.has_frame_interpolation_fps)
        g_frame_interpolation_fps = u.frame_interpolation_fps;

    // The number of pads comes from the game again, as no setting changes it. The digital flag is
    // cleared too, so a repeated call does not keep it from an earlier pass.
    g_offline_pad_count = clamp_players(s.game.players);
    g_force_digital_pads = 0;
    // Comes after the player's modes were read, so that a game that locks the mode has the last
    // word.
    if (s.has_game && s.game.runtime.lock_mode) {
        s.player_mode[0] = s.game.runtime.p1_mode;
        s.player_mode[1] = s.game.runtime.p2_mode;
        // Digital pads are forced only when both locked modes are 2, and multitap analog is then
        // turned off even if the player enabled it. With modes 2 and 1 the flag stays 0.
        if (s.player_mode[0] == 2 && s.player_mode[1] == 2) {
            g_force_digital_pads = 1;
            sio_set_multitap_analog(0);
            s.multitap_analog = false;
        }
    }
}

// Puts options that belong to mods back to neutral, whichever file set them. It has to follow both
// apply functions, which could set them again. Each message appears only if a value was not
// neutral yet, so a second call in a row prints nothing.
void reset_mod_owned_values(void)
{
    if (g_auto_skip_fmv) {
        std::printf("korvane: Skip FMVs is mod-owned on PSX; ignoring the legacy Settings value\n");
        g_auto_skip_fmv = 0;
    }
    if (g_turbo_loads_enabled) {
        std::printf("korvane: Turbo loads is mod-owned on PSX; ignoring the legacy value\n");
        g_turbo_loads_enabled = 0;
    }
    // Either value is enough: a frame rate left over while interpolation is off is cleared as
    // well.
    if (g_frame_interpolation || g_frame_interpolation_fps) {
        std::printf("korvane: Frame interpolation is mod-owned for this title; ignoring the legacy Settings value\n");
        g_frame_interpolation = 0;
        g_frame_interpolation_fps = 0;
    }
    // Compares the two numbers, not the ratio, so 8:6 is replaced by 4:3 just as 16:9 is.
    if (g_video_aspect_num != 4 || g_video_aspect_den != 3) {
        std::printf("korvane: widescreen is mod-owned on PSX; clamping display aspect %d:%d -> 4:3\n",
                    g_video_aspect_num, g_video_aspect_den);
        g_video_aspect_num = 4;
        g_video_aspect_den = 3;
    }
}

// A relative folder is taken from the program's folder, not the working folder: with the program
// in /opt/game, "../cards" becomes /opt/cards. The path is tidied as text only, so it need not
// exist and links are not followed.
std::string cli_memcard_dir(const std::string &value, const char *argv0)
{
    fs::path dir(value);
    if (dir.is_relative())
        dir = exe_dir_from_argv(argv0) / dir;
    return dir.lexically_normal().string();
}
