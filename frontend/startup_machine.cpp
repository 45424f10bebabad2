/* startup_machine.cpp: from the loaded BIOS to the guest run: renderer and
** GPU switches, the devices in their order, sound and disc, memory cards,
** headless set-up, the vblank callback, the netplay start, the CPU context
** and the boot plan. */
#include "frontend/startup_machine.h"

#include "config/game_options.h"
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
#include "devices/audio_trace.h"
#include "devices/cdrom.h"
#include "devices/disc_identity.h"
#include "devices/mdec.h"
#include "devices/memcard.h"
#include "devices/sio.h"
#include "devices/spu.h"
#include "devices/spu_shadow.h"
#include "dispatch/bios_registry_hooks.h"
#include "dispatch/fntrace.h"
#include "dispatch/precise_slice.h"
#include "gpu/gte_extras.h"
#include "gpu/pgxp.h"
#include "frontend/cli_options.h"
#include "frontend/disc_resolve.h"
#include "frontend/frame_interpolation.h"
#include "frontend/frame_pacing.h"
#include "frontend/frame_step.h"
#include "frontend/frontend_settings.h"
#include "frontend/host_video.h"
#include "frontend/shutdown.h"
#include "gpu/gpu.h"
#include "gpu/render_backend.h"
#include "mods/mod_runtime.h"
#include "state/netplay_lobby.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void flush_cards_at_exit(void)
{
    memcard_flush_all();
}

const char *const kRendererNames[] = {"software", "opengl", "vulkan"};

void choose_renderer(const LaunchState &state)
{
    const bool netplay = state.netplay.enabled != 0;
    if (netplay) {
        if (g_video_renderer == 1) {
            g_gl_fbo_present = 1;
            gr_set_backend(1);
            std::printf("korvane: netplay — dual-raster (SW@1x CPU-auth + OpenGL present quality; no FBO readback)\n");
            std::printf("korvane: renderer backend requested: opengl (netplay dual-raster)\n");
        } else {
            if (g_video_renderer == 2) {
                std::printf("korvane: netplay — Vulkan present not yet CPU-auth; using software window (was vulkan)\n");
                g_video_renderer = 0;
            }
            gr_set_backend(0);
            std::printf("korvane: renderer backend requested: software (netplay sim)\n");
        }
    } else {
        const int id = g_video_renderer == 2 ? 2 : g_video_renderer == 1 ? 1 : 0;
        gr_set_backend(id);
        std::printf("korvane: renderer backend requested: %s\n", kRendererNames[id]);
    }
    gpu_init();
    g_video_scale = std::clamp(g_video_scale, 1, 4);
    if (netplay) {
        gr_set_scale(1);
        if (g_video_scale > 1)
            std::printf("korvane: netplay sim supersampling clamped to 1x (settings %dx kept for offline)\n",
                        g_video_scale);
    } else {
        gr_set_scale(g_video_scale);
        g_video_scale = gr_scale();
    }
    gr_set_texture_filter(g_video_texfilter);

    env_switch_present("PSX_GEOMETRY_CORRECTION", g_video_geometry_correction);
    env_switch_present("PSX_PERSPECTIVE_TEXTURING", g_video_perspective_texturing);
    env_switch_present("PSX_PGXP_CPU_MODE", g_video_pgxp_cpu_mode);
    gpu_texture_correction_set(g_video_perspective_texturing);
    pgxp_set_cpu_mode(g_video_pgxp_cpu_mode);
    pgxp_set_tolerance(g_video_pgxp_tolerance);
    gte_geometry_correction_set(g_video_geometry_correction);
    int scanlines = g_video_scanlines ? 1 : 0;
    if (env_switch_present("PSX_SCANLINES", scanlines))
        g_video_scanlines = scanlines != 0;
    if (const char *strength = std::getenv("PSX_SCANLINE_STRENGTH")) {
        const double value = std::strtod(strength, nullptr);
        if (value >= 0.0 && value <= 1.0)
            g_video_scanline_strength = static_cast<float>(value);
    }
    if (g_video_geometry_correction)
        std::printf("korvane: geometry correction on, perspective texturing %s%s\n",
                    g_video_perspective_texturing ? "on" : "off",
                    g_video_scale == 1 ? " (needs [video] supersampling >= 2 to be visible)" : "");
    else if (g_video_perspective_texturing)
        std::printf("korvane: geometry correction off, perspective texturing on\n");
    if (g_video_aspect_num != 4 || g_video_aspect_den != 3)
        std::printf("korvane: widescreen %d:%d (%s%s%s; engages at game entry)\n", g_video_aspect_num,
                    g_video_aspect_den, g_ws_native_wide ? "native-wide, present 1:1" : "GTE X-squash + stretched present",
                    g_ws_anchor_addr ? " + sprite tags" : "", g_ws_hud_sprt ? " + HUD squash" : "");
    gpu_set_screen_kind(g_video_screen);
    if (g_video_scale >= 2 || g_video_texfilter == 1)
        std::printf("korvane: supersampling %dx (antialiasing %s, texture filter %s)\n", g_video_scale,
                    g_video_aa ? "on" : "off", g_video_texfilter == 1 ? "bilinear" : "nearest");
    static const char *const kScreens[] = {"raw", "crt", "composite", "trinitron"};
    if (g_video_screen >= 1 && g_video_screen <= 3)
        std::printf("korvane: screen-colour model %s\n", kScreens[g_video_screen]);
}

/* Source kind of a player's device text: 0 none, 1 keyboard, 2 gamepad. */
int player_source_kind(const std::string &device)
{
    std::string text = device;
    text.erase(0, text.find_first_not_of(" \t\r\n"));
    text.erase(text.find_last_not_of(" \t\r\n") + 1);
    for (char &c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (text.empty() || text == "none")
        return 0;
    return text == "keyboard" ? 1 : 2;
}

void start_devices(const LaunchState &state)
{
    dma_init();
    mdec_init();
    timers_init();
    interrupts_init();
    sio_init();
    psx_event_step_conservative_env_init();
    for (int pad = 0; pad < 2; ++pad) {
        const int kind = player_source_kind(state.player_device[pad]);
        const int mode = state.player_mode[pad];
        sio_set_pad_connected(pad, kind != 0);
        sio_set_pad_analog(pad, mode == 1, 128, 128, 128, 128);
        sio_set_pad_config_capable(pad, mode != 2);
    }
}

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
        const KorvaneV4::DiscIdentity id =
            KorvaneV4::identify_disc(disc, g_lnch_expected_serial, g_lnch_expected_crc, g_lnch_has_crc, false, nullptr);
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
    int divisor = 1;
    if (state.disc_speed == "instant")
        divisor = 0;
    else if (state.disc_speed == "4x")
        divisor = 4;
    else if (state.disc_speed == "2x")
        divisor = 2;
    cdrom_set_game_speed(divisor);
    if (state.has_instant_budget && state.instant_budget > 0)
        cdrom_set_instant_rate(static_cast<int32_t>(state.instant_budget));
    if (divisor != 1)
        std::printf("korvane: disc speed divisor=%d (applied post-BIOS, instant budget %d/frame)\n", divisor,
                    cdrom_get_instant_rate());
    return true;
}

void bind_memory_cards(const LaunchState &state)
{
    const MemcardSlotOptions options = {state.card1.empty() ? nullptr : state.card1.c_str(),
                                        state.card1_enabled ? 1 : 0,
                                        state.card2.empty() ? nullptr : state.card2.c_str(),
                                        state.card2_enabled ? 1 : 0};
    memcard_init_slots(state.memcard_dir.c_str(), &options);
    std::atexit(flush_cards_at_exit);
    std::atexit(game_options_save_now);
    freeze_heartbeat_start("psx-runtime");
    if (state.game.entry_pc)
        fntrace_set_game_range(state.game.entry_pc, 0);
}

/* Every refusal of a netplay request; this system has no transport, so the
** start itself fails too. */
bool start_netplay(LaunchState &state, const std::string &disc)
{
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

}  // namespace

void reset_for_boot(void)
{
    psx_cycles_reset_for_boot();
    gpu_vblank_clear_deferred_present();
    smooth_60_reset();
    s_frame_count = 0;
}

int run_machine(LaunchState &state, const std::filesystem::path &bios, const std::string &disc, const char *argv0)
{
    (void)argv0;
    choose_renderer(state);
    start_devices(state);
    if (!start_sound_and_disc(state, disc))
        return 1;
    bind_memory_cards(state);
    if (!g_headless) {
        // The window, input, audio stream and renderer context come with the
        // windowed host; until then only headless runs go on.
        std::fprintf(stderr, "korvane: windowed host not available in this build; use --headless\n");
        return 1;
    }
    audio_trace_init();
    std::printf("korvane: headless frontend enabled\n");
    gpu_set_vblank_callback(sdl_vblank_present);
    if (state.netplay.enabled && !start_netplay(state, disc))
        return 1;

    static CPUState cpu;
    std::memset(&cpu, 0, sizeof cpu);
    cpu.pending_load_reg = static_cast<uint8_t>(PSX_NO_REG);
    memory_install_accessors(&cpu);
    psx_icache_reset();
    psx_precise_slice_init_from_env();

    int kernel_hle = state.bios_hle ? 1 : 0;
    env_switch_present("PSX_BIOS_HLE", kernel_hle);
    psx_bios_hle_configure(kernel_hle, state.fast_boot ? 1 : 0);
    std::printf("korvane: bios_backend=%s  bios_boot=%s  image=%s\n", "LLE",
                state.fast_boot ? "HLE (shell skipped)" : "LLE (real intro)", bios.filename().c_str());

    cpu.pc = 0xBFC00000u;
    cpu.cop0[PSX_COP0_SR] = 0x00400000u;
    memory_set_sr_ptr(&cpu.cop0[PSX_COP0_SR]);
    psx_irq_set_cause_ptr(&cpu.cop0[PSX_COP0_CAUSE]);
    std::printf("korvane runtime: executing from PC=0x%08X\n", cpu.pc);
    std::printf("korvane: thread scheduler = %s (PSX_HLE_SCHEDULER)\n",
                psx_hle_scheduler_enabled() ? "HLE (deterministic TCB)" : "LLE (host fibers)");
    std::fflush(stdout);
    psx_scheduler_run(&cpu);
    finish_guest_run(cpu);
    return 0;
}
