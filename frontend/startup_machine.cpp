/* startup_machine.cpp: from the loaded BIOS to the guest run: renderer and
** GPU switches, the devices in their order, sound and disc, memory cards,
** headless set-up, the vblank callback, the netplay start, the CPU context,
** the boot plan, host hotkeys, savestates and rewind, the context bindings
** and the diagnostic traces, then the guest run. */
#include "frontend/startup_machine.h"

#include "config/game_options.h"
#include "core/bios_hle.h"
#include "core/cycles.h"
#include "core/dma.h"
#include "core/fatal_halt.h"
#include "core/freeze_dump.h"
#include "core/icache.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "core/scheduler.h"
#include "core/timers.h"
#include "debug/hooks.h"
#include "debug/host_diag.h"
#include "devices/audio_trace.h"
#include "devices/cdrom.h"
#include "devices/disc_identity.h"
#include "devices/mdec.h"
#include "devices/memcard.h"
#include "devices/sio.h"
#include "devices/spu.h"
#include "devices/spu_shadow.h"
#include "dispatch/bios_registry.h"
#include "dispatch/bios_registry_hooks.h"
#include "dispatch/dispatch_loop.h"
#include "dispatch/fntrace.h"
#include "dispatch/precise_slice.h"
#include "frontend/audio_pump.h"
#include "frontend/cli_options.h"
#include "frontend/disc_resolve.h"
#include "frontend/frame_interpolation.h"
#include "frontend/frame_pacing.h"
#include "frontend/frame_step.h"
#include "frontend/frontend_settings.h"
#include "frontend/host_bringup.h"
#include "frontend/host_keymap.h"
#include "frontend/host_video.h"
#include "frontend/input_sampling.h"
#include "frontend/netplay_front.h"
#include "frontend/widescreen_projection.h"
#include "frontend/shutdown.h"
#include "gpu/gpu.h"
#include "gpu/gpu_diag.h"
#include "gpu/gte_extras.h"
#include "gpu/pgxp.h"
#include "gpu/precision_hooks.h"
#include "gpu/render_backend.h"
#include "mods/mod_runtime.h"
#include "renderers/gl_renderer.h"
#include "renderers/vk_renderer.h"
#include "state/netplay_frame.h"
#include "state/netplay_lobby.h"
#include "state/hooks.h"
#include "state/savestate_setup.h"
#include "state/selfcheck.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Registered with atexit by bind_memory_cards. The atexit interface wants a plain function with no
// arguments, so the flush gets its own wrapper.
void flush_cards_at_exit(void)
{
    memcard_flush_all();
}

// Indexed by the backend id that choose_renderer hands to gr_set_backend, so the order must stay 0
// software, 1 opengl, 2 vulkan.
const char *const kRendererNames[] = {"software", "opengl", "vulkan"};

} // namespace

// Works in a fixed order: backend request, gpu_init, scale, then the picture options. Environment
// switches are read before the values they override are passed on, and g_video_scale may be
// rewritten on the way, so the messages further down depend on the steps above them.
void choose_renderer(const LaunchState &state)
{
    const bool netplay = state.netplay.enabled != 0;
    // Only the netplay present modes are cleared: whether OpenGL presents
    // from its framebuffer is the configuration's (PSX_GL_FORCE_CPU_PRESENT).
    s_netplay_gl_present = 0;
    // These flags are globals, so they are cleared for every start; only the OpenGL netplay branch
    // below sets s_netplay_gl_present and the dual mode again.
    s_netplay_sim_native_scale = 0;
    gl_renderer_set_cpu_auth_dual(0);
    // Netplay keeps OpenGL if it was chosen, with the software rasteriser as the authority. Every
    // other choice ends up on the software backend.
    if (netplay) {
        if (g_video_renderer == 1) {
            s_netplay_gl_present = 1;
            g_gl_fbo_present = 1;
            gl_renderer_set_cpu_auth_dual(1);
            gr_set_backend(1);
            std::printf("korvane: netplay — dual-raster (SW@1x CPU-auth + OpenGL present quality; no FBO readback)\n");
            std::printf("korvane: renderer backend requested: opengl (netplay dual-raster)\n");
        } else {
            if (g_video_renderer == 2) {
                std::printf("korvane: netplay — Vulkan present not yet CPU-auth; using software window (was vulkan)\n");
                // Written back to the global so that later readers of g_video_renderer see the
                // software window that is really used, not the configured Vulkan.
                g_video_renderer = 0;
            }
            gr_set_backend(0);
            std::printf("korvane: renderer backend requested: software (netplay sim)\n");
        }
    } else {
        // Any value other than 1 or 2 becomes 0, which also keeps the index into kRendererNames
        // within its three entries.
        const int id = g_video_renderer == 2 ? 2 : g_video_renderer == 1 ? 1 : 0;
        gr_set_backend(id);
        std::printf("korvane: renderer backend requested: %s\n", kRendererNames[id]);
    }
    gpu_init();
    // Holds the setting to 1..4 before any backend sees it: 0 becomes 1 and 8 becomes 4.
    g_video_scale = std::clamp(g_video_scale, 1, 4);
    if (netplay && s_netplay_gl_present && gl_renderer_cpu_auth_dual()) {
        gr_set_scale(g_video_scale);
        if (g_video_scale > 1)
            std::printf("korvane: netplay GL present supersampling %dx (SW authority stays 1x)\n", g_video_scale);
        // The scale the backend reports replaces the requested one, so the tests on g_video_scale
        // below work with the value in force.
        g_video_scale = gr_scale();
    } else if (netplay) {
        // The simulation is drawn at 1x here, while g_video_scale is deliberately not changed: a
        // setting of 3 is still 3 after a netplay start.
        gr_set_scale(1);
        if (g_video_scale > 1)
            std::printf("korvane: netplay sim supersampling clamped to 1x (settings %dx kept for offline)\n",
                        g_video_scale);
    } else {
        gr_set_scale(g_video_scale);
        g_video_scale = gr_scale();
    }
    gr_set_texture_filter(g_video_texfilter);

    // Each switch may replace the configured value in place. All three must therefore come before
    // the setters below, which pass the final values to the GTE, the GPU and PGXP.
    env_switch_present("PSX_GEOMETRY_CORRECTION", g_video_geometry_correction);
    env_switch_present("PSX_PERSPECTIVE_TEXTURING", g_video_perspective_texturing);
    env_switch_present("PSX_PGXP_CPU_MODE", g_video_pgxp_cpu_mode);
    gte_geometry_correction_set(g_video_geometry_correction);
    gpu_texture_correction_set(g_video_perspective_texturing);
    pgxp_set_cpu_mode(g_video_pgxp_cpu_mode);
    pgxp_set_tolerance(g_video_pgxp_tolerance);
    // The switch works on an int, so the setting goes through a local and is written back only
    // when PSX_SCANLINES is present.
    int scanlines = g_video_scanlines ? 1 : 0;
    if (env_switch_present("PSX_SCANLINES", scanlines))
        g_video_scanlines = scanlines != 0;
    if (const char *strength = std::getenv("PSX_SCANLINE_STRENGTH")) {
        char *end = nullptr;
        const double value = std::strtod(strength, &end);
        // The whole text has to be one number from 0 to 1. "0.5" is taken; "0.5x", "1.5", an empty
        // string and "nan" leave the configured strength as it was.
        if (end != strength && *end == '\0' && value >= 0.0 && value <= 1.0)
            g_video_scanline_strength = static_cast<float>(value);
    }
    gl_renderer_set_scanlines(g_video_scanlines ? 1 : 0, g_video_scanline_strength);
    if (g_video_geometry_correction)
        std::printf("korvane: geometry correction on, perspective texturing %s%s\n",
                    g_video_perspective_texturing ? "on" : "off",
                    g_video_scale == 1 ? " (needs [video] supersampling >= 2 to be visible)" : "");
    else if (g_video_perspective_texturing)
        std::printf("korvane: geometry correction off, perspective texturing on\n");
    gl_renderer_set_display_aspect(g_video_aspect_num, g_video_aspect_den);
    vk_renderer_set_display_aspect(g_video_aspect_num, g_video_aspect_den);
    // The two terms are compared, not the ratio, so 8:6 would count as widescreen although it
    // equals 4:3. The engaged flag starts at 0 because the BIOS runs first and widescreen only
    // begins at game entry.
    if (g_video_aspect_num != 4 || g_video_aspect_den != 3) {
        g_ws_engaged = 0;
        std::printf("korvane: widescreen %d:%d (%s%s%s; engages at game entry)\n", g_video_aspect_num,
                    g_video_aspect_den, g_ws_native_wide ? "native-wide, present 1:1" : "GTE X-squash + stretched present",
                    g_ws_anchor_addr ? " + sprite tags" : "", g_ws_hud_sprt ? " + HUD squash" : "");
    }
    gpu_set_screen_kind(g_video_screen);
    if (g_video_scale >= 2 || g_video_texfilter == 1)
        std::printf("korvane: supersampling %dx (antialiasing %s, texture filter %s)\n", g_video_scale,
                    g_video_aa ? "on" : "off", g_video_texfilter == 1 ? "bilinear" : "nearest");
    static const char *const kScreens[] = {"raw", "crt", "composite", "trinitron"};
    // The range test protects the index into kScreens; kind 0, raw, passes without a message.
    if (g_video_screen >= 1 && g_video_screen <= 3)
        std::printf("korvane: screen-colour model %s\n", kScreens[g_video_screen]);
}

namespace {

// Strips white space at both ends. For "  pad " the first kept index is 2 and the last is 4, so
// substr takes 4 - 2 + 1 = 3 characters. Text that is all white space is caught first and gives an
// empty string.
std::string trimmed(const std::string &text)
{
    const size_t first = text.find_first_not_of(" \t\r\n\v\f");
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(" \t\r\n\v\f") - first + 1);
}

/* Source kind of a player's device text: 0 none, 1 keyboard, 2 gamepad. */
int player_source_kind(const std::string &device)
{
    std::string text = trimmed(device);
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // a plain char can hold for bytes outside ASCII.
    for (char &c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (text.empty() || text == "none")
        return PLAYER_KIND_NONE;
    // Everything that is not empty, "none" or "keyboard" counts as a gamepad, including a specific
    // device name; fill_player_record then sorts out whether that name must be kept.
    return text == "keyboard" ? PLAYER_KIND_KEYBOARD : PLAYER_KIND_GAMEPAD;
}

// Initialises the devices, then turns the launch choices for two players into records and the
// records into pad state. sio_init comes before any pad call, and the records must be filled
// before effective_player_mode_for_sio reads them.
void start_devices(const LaunchState &state)
{
    dma_init();
    mdec_init();
    timers_init();
    interrupts_init();
    sio_init();
    psx_event_step_conservative_env_init();
    for (int p = 0; p < 2; ++p)
        fill_player_record(g_players[p], state.player_device[p], state.player_mode[p], state.player_deadzone[p]);
    if (state.netplay.enabled) {
        sio_netplay_canonicalize_session_pads();
        // A netplay session leaves here with the canonical pads, so the connection, analog and
        // config state derived from this host's own devices is not applied. The player records
        // above are still filled.
        return;
    }
    for (int pad = 0; pad < 2; ++pad) {
        const uint32_t mode = effective_player_mode_for_sio(g_players[pad], pad);
        // Port 0 is also connected without a chosen device when developer input is enabled; port 1
        // has no such exception.
        sio_set_pad_connected(pad, g_players[pad].kind != PLAYER_KIND_NONE || (pad == 0 && dev_any_input_enabled()));
        sio_set_pad_analog(pad, mode == PLAYER_MODE_ANALOG, 128, 128, 128, 128);
        // Every mode except digital can enter config mode, but only the analog mode starts out
        // analog. A mode that is neither starts digital and can still be switched by the guest.
        sio_set_pad_config_capable(pad, mode != PLAYER_MODE_DIGITAL);
    }
}

// Returns false only when a disc was named but could not be mounted. An empty disc path is a valid
// start: the drive is initialised with a null path and the disc-specific steps are skipped.
bool start_sound_and_disc(const LaunchState &state, const std::string &disc)
{
    spu_shadow_set_enabled(g_audio_spu_hq ? 1 : 0);
    if (g_audio_spu_hq)
        std::printf("korvane: SPU float-shadow enabled (verified-enhancement)\n");
    spu_init();
    cdrom_init(disc.empty() ? nullptr : disc.c_str());
    if (!disc.empty() && !cdrom_has_disc()) {
        print_disc_not_mounted(disc);
        return false;
    }
    for (const auto &route : state.game.runtime.warm_cd_routes) {
        cdrom_register_warm_route(route.arm_lba, route.lbas.data(), static_cast<int32_t>(route.lbas.size()),
                                  route.instant_max_per_frame);
        std::printf("korvane: warm CD route armed at LBA %d (%zu entries, %d sectors/frame)\n", route.arm_lba,
                    route.lbas.size(), route.instant_max_per_frame);
    }
    if (!disc.empty()) {
        // No netplay expectation is passed here (the last argument is null); start_netplay
        // identifies the disc again with one. This pass supplies the region and serial.
        const KorvaneV4::DiscIdentity id =
            KorvaneV4::identify_disc(disc, g_lnch_expected_serial, g_lnch_expected_crc, g_lnch_has_crc, false, nullptr);
        cdrom_set_disc_region(id.region.c_str());
        // PAL runs at 50 fields a second, and 1000 / 50 gives 20 ms. Host and guest periods are
        // changed together so that pacing and guest timing agree; other regions keep the periods
        // already set.
        if (id.region == "PAL") {
            g_frame_period_ms = 20.0;
            g_guest_frame_period_ms = 20.0;
        }
        if (!id.region.empty())
            std::printf("korvane: disc region %s (serial %s)\n", id.region.c_str(), id.serial.c_str());
    }
    if (state.has_game)
        arm_text_image_guard(state.game.exe_path.c_str(), state.game.load_address, disc.c_str());
    mod_runtime_enable_disc_patches();
    // 1 is the normal speed and 0 stands for instant. Unrecognised text, like an empty setting,
    // stays at 1.
    int divisor = 1;
    if (state.disc_speed == "instant")
        divisor = 0;
    else if (state.disc_speed == "4x")
        divisor = 4;
    else if (state.disc_speed == "2x")
        divisor = 2;
    cdrom_set_game_speed(divisor);
    // A budget of zero or less is ignored and leaves the drive's own rate. This comes before the
    // message below, which reads the rate back.
    if (state.has_instant_budget && state.instant_budget > 0)
        cdrom_set_instant_rate(static_cast<int32_t>(state.instant_budget));
    if (divisor != 1)
        std::printf("korvane: disc speed divisor=%d (applied post-BIOS, instant budget %d/frame)\n", divisor,
                    cdrom_get_instant_rate());
    return true;
}

// An empty card path is passed as null, while the enabled flag travels separately, so a slot can
// be enabled without a path. The option record only borrows the strings held by the launch state.
void bind_memory_cards(const LaunchState &state)
{
    const MemcardSlotOptions options = {state.card1.empty() ? nullptr : state.card1.c_str(),
                                        state.card1_enabled ? 1 : 0,
                                        state.card2.empty() ? nullptr : state.card2.c_str(),
                                        state.card2_enabled ? 1 : 0};
    memcard_init_slots(state.memcard_dir.c_str(), &options);
    // atexit handlers run in reverse order of registration, so the game options are saved first
    // and the cards are flushed after them. Registering here, after the slots are set up and
    // before the window opens, means a later failed start still runs both on a normal exit.
    std::atexit(flush_cards_at_exit);
    std::atexit(game_options_save_now);
    freeze_heartbeat_start("psx-runtime");
    // Without a known entry point there is no game range to give, so the function trace keeps its
    // default.
    if (state.game.entry_pc)
        fntrace_set_game_range(state.game.entry_pc, 0);
}

/* Every refusal of a netplay request; this system has no transport, so the
** start itself fails too. */
bool start_netplay(LaunchState &state, const std::string &disc)
{
    // A reference, because input_player and slots are filled in below and psx_netplay_start must
    // see those values.
    PsxNetplayConfig &net = state.netplay;
    if (disc.empty()) {
        std::fprintf(stderr,
                     "korvane: netplay refused — no verified disc TOC fingerprint (mount the supported .cue dump)\n");
        return false;
    }
    const std::string serial = expected_serial_for_disc(disc, std::string());
    const KorvaneV4::NetplayDiscExpect expect = netplay_expect_for_disc(disc);
    const KorvaneV4::DiscIdentity id = KorvaneV4::identify_disc(disc, serial, 0, false, false, &expect);
    g_session_disc_fp = id.toc_fingerprint;
    // Both conditions are needed: the policy has to accept the disc and a fingerprint has to
    // exist. The fingerprint is stored and given to the lobby before this verdict is acted on, so
    // a refused disc has updated them too.
    g_session_netplay_disc_ok = id.netplay_ok && !id.toc_fingerprint.empty();
    psx_lobby_set_disc_fp(g_session_disc_fp.c_str());
    if (!g_session_netplay_disc_ok) {
        std::fprintf(stderr, "korvane: netplay refused — disc mount not valid for online (%s)\n",
                     id.netplay_message.empty() ? "TOC fingerprint missing or policy failed"
                                                : id.netplay_message.c_str());
        return false;
    }
    if (net.bind[0] == '\0') {
        std::fprintf(stderr, "korvane: netplay refused — empty bind (bind='%s' peer='%s' session=%u)\n", net.bind,
                     net.peer, net.session_id);
        return false;
    }
    // A value above 1 means no local player was settled, so the first one with a device is used.
    // With player 0 set to "none" and player 1 to "keyboard" the result is 1; with no device at
    // all it is 0. The test relies on PLAYER_KIND_NONE being zero.
    if (net.input_player > 1)
        net.input_player = player_source_kind(state.player_device[0]) ? 0
                           : player_source_kind(state.player_device[1]) ? 1
                                                                         : 0;
    net.slots = 2;
    const int rc = psx_netplay_start(&net);
    if (rc != 0) {
        std::fprintf(stderr,
                     "korvane: netplay start failed (%d) — built without telvar-net, or bind/peer invalid (slot=%d "
                     "bind=%s peer=%s)\n",
                     rc, net.slot, net.bind, net.peer);
        return false;
    }
    return true;
}

/* The kernel-call tier and boot skip from the choices and what the active
** image offers, with the two warnings and the plan line. */
void plan_bios_boot(const LaunchState &state)
{
    const PsxBiosImage &image = psx_bios_image;
    const char *name = image.image_id ? image.image_id : "?";
    /* The plan applies PSX_BIOS_HLE and PSX_BIOS_HLE_KEEP_INTRO itself. */
    PsxBiosHleRequests requests;
    requests.call_hle = state.bios_hle ? 1 : 0;
    requests.boot_skip = state.fast_boot ? 1 : 0;
    requests.keep_intro = state.bios_hle_keep_intro ? 1 : 0;
    // The next three fields reduce an address to whether it is known; zero means absent. An image
    // whose shell_entry_phys is 0 therefore reports no shell, and the plan can warn and keep the
    // real intro.
    requests.entry_known = state.game.entry_pc != 0;
    requests.has_anchor = image.deliver_event_ret != 0;
    requests.has_shell = image.shell_entry_phys != 0;
    const PsxBiosHlePlan plan = psx_bios_hle_plan(&requests);
    if (plan.warn_no_anchor)
        std::printf("korvane: bios_hle kernel-call tier unavailable on %s (no DeliverEvent anchor); kernel calls stay "
                    "LLE\n",
                    name);
    if (plan.warn_no_shell)
        std::printf("korvane: BIOS boot-skip unavailable on %s (no shell entry anchor); playing the real intro\n",
                    name);
    // Applies the plan, not the raw requests. The line printed afterwards queries the configured
    // state, so it shows what will really happen even when a request was turned down.
    psx_bios_hle_configure(plan.call_hle, plan.boot_skip);
    std::printf("korvane: bios_backend=%s  bios_boot=%s  image=%s\n", psx_bios_hle_backend_name(),
                psx_bios_hle_boot_skip_enabled() ? "HLE (shell skipped)" : "LLE (real intro)", name);
}

/* Savestates and rewind for a game, then PSX_LOAD_SLOT. */
void configure_savestates(const LaunchState &state)
{
    const uint32_t bios_checksum = memory_get_bios_checksum();
    const PsxBiosBackend *bundled = psx_bios_bundled();
    // The selected disc separates states only for games with several discs; a single-disc game
    // always uses scope 0.
    savestate_set_disc_scope(state.game.discs.size() > 1 ? state.selected_disc : 0);
    savestate_configure(state.memcard_dir.c_str(), bios_checksum, state.game.entry_pc,
                        psx_bios_image.bundled ? "openbios" : "scph1001",
                        bundled && bundled->image ? bundled->image->image_wordsum : 0);
    // Switch, depth and interval are set before psx_rewind_configure, which then ties rewind to
    // this BIOS checksum and game entry.
    psx_rewind_set_enabled(g_rewind_enabled);
    psx_rewind_set_depth(g_rewind_depth);
    psx_rewind_set_interval(g_rewind_interval);
    psx_rewind_configure(bios_checksum, state.game.entry_pc);

    const char *slot_text = std::getenv("PSX_LOAD_SLOT");
    if (!slot_text || !slot_text[0])
        return;
    char *end = nullptr;
    const long slot = std::strtol(slot_text, &end, 10);
    // The slot must be a complete decimal number within range. "3x", "abc", "-1" and
    // SAVESTATE_SLOT_COUNT itself are dropped without a message. The check also makes the later
    // narrowing from long to int lossless.
    if (*end != '\0' || slot < 0 || slot >= SAVESTATE_SLOT_COUNT)
        return;
    // The load is only requested here, since the guest has not started. During netplay it is
    // refused, because one side loading a state alone would break the lockstep.
    if (psx_netplay_active())
        std::printf("korvane: PSX_LOAD_SLOT=%d ignored (use the save-state menu after netplay starts)\n",
                    static_cast<int>(slot));
    else if (savestate_request_load(static_cast<int>(slot)))
        std::printf("korvane: PSX_LOAD_SLOT=%d staged\n", static_cast<int>(slot));
}

}  // namespace

/* PSX_PARITY_TRACE and PSX_DEVTRACE, just before the guest starts. */
void arm_diagnostic_traces(void)
{
    static const uint32_t kDefaultWatch[PARITY_TRACE_WATCH_MAX] = {0x801FEB78u, 0x8006D9ACu, 0x800CD3F8u,
                                                                   0x800CD3FCu, 0x800CD404u, 0x800200F4u};
    const bool parity = env_switch_on("PSX_PARITY_TRACE");
    if (parity) {
        const uint32_t tcb = env_number_or("PSX_PARITY_TCB", 0xA000E35Cu);
        const uint32_t trigger = env_number_or("PSX_PARITY_TRIGGER", 0x800CD3F8u);
        uint32_t watch[PARITY_TRACE_WATCH_MAX];
        std::memcpy(watch, kDefaultWatch, sizeof watch);
        // The defaults stand unless PSX_PARITY_WATCH is non-empty. A list replaces entries from
        // index 0 and sets the count, so defaults left behind it are not used; a list of nothing
        // but commas gives a count of 0.
        int count = PARITY_TRACE_WATCH_MAX;
        const char *list = std::getenv("PSX_PARITY_WATCH");
        if (list && list[0])
            count = parse_watch_list(list, watch);
        parity_trace_config(tcb, trigger, 136, 0, watch, count);
        parity_trace_arm(1);
        std::printf("korvane: parity trace ARMED tcb=0x%08X trigger=0x%08X (%d watch)\n", tcb, trigger, count);
        std::fflush(stdout);
    }
    // A parity trace always brings the device trace with it; PSX_DEVTRACE arms the device trace
    // alone.
    if (parity || env_switch_on("PSX_DEVTRACE")) {
        device_trace_arm(1);
        gpu_diag_rings_enable(1); /* the GP0 ring and census: off in an ordinary run */
        std::printf("korvane: device-event trace ARMED\n");
    }
}

namespace {

/* Netplay's tick-0 admission before the guest runs. A session never starts
** in this system (start-up refuses first), so this is not reached. */
void wait_for_lockstep(void)
{
    std::printf("korvane: netplay waiting for peer START + tick-0 admit…\n");
    std::fflush(stdout);
    netplay_barrier_admit(-1);
    // The flag has to be set before apply_present_cadence is called, so that the cadence is worked
    // out with vsync already forced off.
    g_netplay_vsync_forced_off = 1;
    apply_present_cadence();
    g_idle_skip_enabled = 0;
    std::printf("korvane: netplay — idle_skip forced off\n");
    g_auto_skip_fmv = 0;
    std::printf("korvane: netplay lockstep armed (sim_tick=%u, vsync off)\n", 0u);
}

}  // namespace

// Keeps two forms of the device text: a lower-case one for comparing and the original spelling for
// the guid. " Auto " gives a gamepad with an empty guid, meaning no particular device, while "My
// Pad" keeps "My Pad".
void fill_player_record(PlayerInput &player, const std::string &device, int mode, int deadzone)
{
    player.kind = player_source_kind(device);
    // Cleared first, so refilling a record for a keyboard or a generic pad does not keep the
    // previous device's name.
    player.guid[0] = '\0';
    std::string lower = trimmed(device);
    for (char &c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (player.kind == PLAYER_KIND_GAMEPAD && lower != "auto" && lower != "gamepad" && lower != "controller") {
        // Cut to one byte less than the buffer, so the copy of size() + 1 bytes below always fits
        // together with its terminator.
        const std::string name = trimmed(device).substr(0, sizeof player.guid - 1);
        std::memcpy(player.guid, name.c_str(), name.size() + 1);
    }
    player.mode = static_cast<uint32_t>(mode);
    player.deadzone = deadzone;
}

/* Comma-separated numbers in any C base, empty items skipped, at most six. */
int parse_watch_list(const char *list, uint32_t out[PARITY_TRACE_WATCH_MAX])
{
    int count = 0;
    const char *p = list;
    while (*p && count < PARITY_TRACE_WATCH_MAX) {
        const char *comma = std::strchr(p, ',');
        // Takes the text up to the next comma, or to the end for the last item. "0x10, ,16" yields
        // 16 and 16 with a count of 2, since the blank item is skipped. A leading zero means
        // octal, so "010" is 8, and an item that is not a number is stored as 0 and counted.
        const std::string item = trimmed(std::string(p, comma ? static_cast<size_t>(comma - p) : std::strlen(p)));
        if (!item.empty())
            out[count++] = static_cast<uint32_t>(std::strtoul(item.c_str(), nullptr, 0));
        if (!comma)
            break;
        // After a trailing comma this points at the terminator, which ends the loop without adding
        // an item.
        p = comma + 1;
    }
    return count;
}

// Clears the counters and per-run records that live in globals, so that a new boot does not start
// from the previous run's values. It does not set up devices, memory cards or the CPU context;
// those belong to run_machine.
void reset_for_boot(void)
{
    psx_cycles_reset_for_boot();
    starvation_ring_reset();
    /* The window title's FPS text and timers, the present flags and the 24-bit
    ** cut-over record belong to the windowed frame step. */
    frame_step_reset();
    sdl_audio_fadein_left = 0;
    gpu_vblank_clear_deferred_present();
    smooth_60_reset();
    psx_netplay_cold_reset();
    s_frame_count = 0;
    g_debug_current_func_addr = 0;
    g_debug_last_store_pc = 0;
    g_psx_dispatch_depth = 0;
}

// Returns 1 when the disc, the host window or netplay cannot be started, and 0 once the guest run
// has ended. The order matters: the renderer choice comes before the window is opened, and the CPU
// context is complete and bound before the scheduler takes over.
int run_machine(LaunchState &state, const std::filesystem::path &bios, const std::string &disc, const char *argv0)
{
    choose_renderer(state);
    start_devices(state);
    if (!start_sound_and_disc(state, disc))
        return 1;
    bind_memory_cards(state);
    if (!g_headless) {
        const HostBringupConfig host = {argv0, state.window_title.c_str(), state.global_deadzone,
                                        {state.player_deadzone[0], state.player_deadzone[1]}};
        if (host_bringup(&host) != 0)
            return 1;
    } else {
        /* The window's bring-up does the same for a windowed run. */
        audio_trace_init();
        // The mid-frame pump is installed and then called once at once, so audio is serviced
        // before the guest executes anything.
        psx_set_midframe_audio_pump(sdl_audio_pump_midframe);
        sdl_audio_pump_midframe();
        std::printf("korvane: headless frontend enabled\n");
    }
    // Installed for headless and windowed runs alike, after either branch has finished its audio
    // or window set-up.
    gpu_set_vblank_callback(sdl_vblank_present);
    if (state.netplay.enabled && !start_netplay(state, disc))
        return 1;

    /* The one context record; static because the scheduler's long jumps
    ** and the exit handlers outlive this frame's locals. */
    static CPUState cpu;
    // A static keeps its contents between calls, so it is cleared explicitly. The pending-load
    // marker, the accessors, PC and SR must all be set after this, or the clear would wipe them.
    std::memset(&cpu, 0, sizeof cpu);
    cpu.pending_load_reg = static_cast<uint8_t>(PSX_NO_REG);
    memory_install_accessors(&cpu);
    psx_icache_reset();
    psx_precise_slice_init_from_env();

    plan_bios_boot(state);
    // 0xBFC00000 is the MIPS reset vector in the BIOS ROM. The status value below sets only bit
    // 22, BEV, which sends exceptions to the ROM vectors until the BIOS has installed its handlers
    // in RAM.
    cpu.pc = 0xBFC00000u;
    cpu.cop0[PSX_COP0_SR] = 0x00400000u;
    host_keymap_load_for_exe(argv0);
    // Savestates and rewind are keyed by the game's entry point, so a BIOS-only run skips both,
    // and PSX_LOAD_SLOT with them.
    if (state.game.entry_pc)
        configure_savestates(state);

    const uint32_t bios_checksum = memory_get_bios_checksum();
    psx_netplay_bind_guest_saves();
    // From here on other modules hold pointers into cpu. The record must stay at this address for
    // the whole run; copying it or swapping it for another would leave them reading stale
    // registers.
    memory_set_sr_ptr(&cpu.cop0[PSX_COP0_SR]);
    psx_irq_set_cause_ptr(&cpu.cop0[PSX_COP0_CAUSE]);
    debug_server_set_cpu(&cpu);
    psx_netplay_bind_cpu(&cpu);
    psx_selfcheck_init(&cpu, bios_checksum, state.game.entry_pc);
    std::printf("korvane runtime: executing from PC=0x%08X\n", cpu.pc);
    std::printf("korvane: thread scheduler = %s (PSX_HLE_SCHEDULER)\n",
                psx_hle_scheduler_enabled() ? "HLE (deterministic TCB)" : "LLE (host fibers)");
    std::fflush(stdout);
    arm_diagnostic_traces();
    // Comes last before the scheduler, so that the wait for the peer happens with the context
    // bound and the traces armed.
    if (psx_netplay_active())
        wait_for_lockstep();
    // Runs the guest and comes back only when it stops; the final register state is then still in
    // cpu for finish_guest_run.
    psx_scheduler_run(&cpu);
    finish_guest_run(cpu);
    return 0;
}
