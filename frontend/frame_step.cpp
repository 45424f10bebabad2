/* frame_step.cpp: the host frame step, the one place where the running guest
** hands the main thread to the host once per guest frame.
** Owns: the registered callback, the body's step order, the frame count,
** the FPS readout's switch, input sampling into the controller port, the load
** acceleration state with its load-transition records, and movie skip.
** Leaves to others: the audio gate (frame_step_audio.cpp), the FPS readout,
** event handling, pacing and presenting on a window (frame_step_window*.cpp), the
** diagnostics rings (diag_rings.cpp, runtime_perf.cpp).
**
** Body order (numbers are the step numbers used in the comments below):
**    1 resume flag, frame count      11 load acceleration, transition record
**    2 performance diagnostics       12 movie skip
**    3 FPS readout                   13 audio gate and pump
**    4 stack profile                 14 fast forward, load thinning  [window]
**    5 autocapture, provider poll    15 offline pacing               [window]
**    6 events, pad hotkeys [window]  16 mod frame hooks              [window]
**    7 modal menus         [window]  17 adaptive aspect              [window]
**    8 input sampling                18 present                      [window]
**    9 rumble              [window]  19 end of step
**   10 latency ring, CD boost
** A headless run skips every [window] step: both pads released, nothing
** presented, no pacing, and the result says skipped.
*/
#include "frontend/frame_step.h"
#include "frontend/frame_step_internal.h"

#include "core/bios_hle.h"
#include "core/memory.h"
#include "core/scheduler.h"
#include "debug/hooks.h"
#include "debug/latency_ring.h"
#include "devices/cdrom.h"
#include "devices/cdrom_section.h"
#include "devices/mdec.h"
#include "devices/sio.h"
#include "dispatch/bios_registry_hooks.h"
#include "dispatch/fntrace.h"
#include "dispatch/overlay_backend.h"
#include "dispatch/overlay_services.h"
#include "frontend/audio_pump.h"
#include "frontend/diag_rings.h"
#include "frontend/frame_pacing.h"
#include "frontend/frame_step_window.h"
#include "frontend/input_devices.h"
#include "frontend/presentation_setters.h"
#include "frontend/frontend_settings.h"
#include "frontend/host_time.h"
#include "frontend/host_video.h"
#include "frontend/input_sampling.h"
#include "frontend/modal_menus.h"
#include "frontend/netplay_front.h"
#include "frontend/post_load_probe.h"
#include "frontend/runtime_perf.h"
#include "frontend/sw_present.h"
#include "gpu/gpu.h"
#include "state/hooks.h"
#include "state/netplay_barrier.h"
#include "state/netplay_frame.h"
#include "state/netplay_report_hooks.h"
#include "state/selfcheck.h"

#include <cstdio>
#include <cstdlib>

int s_fps_telemetry_enabled = -1; /* -1 until PSX_FPS_TELEMETRY is read */
int g_turbo_load_wall_multiplier;

namespace {

constexpr uint32_t kLoadRunMax = 1048575;
constexpr int kMovieXaHold = 4;
constexpr uint32_t kPadReleased = 0xFFFF;
constexpr int32_t kPadStartHeld = 0xFFF7;

/* Step-local state with its start values (frame_step_reset restores them). */
struct FrameStepState {
    uint32_t load_run;              /* consecutive loading steps, saturating */
    int release_run;                /* accelerated steps left after a load */
    int prev_read, prev_loading, prev_turbo; /* -1: the first step always records */
    uint32_t fmv_last_mdec;         /* decode count seen by the previous step */
    int fmv_hold;                   /* steps a movie skip keeps being forced */
};

const FrameStepState kStart = {0, 0, -1, -1, -1, 0, 0};
FrameStepState s_step = kStart;

bool resimulating(void)
{
    return psx_netplay_is_resimulating() || psx_selfcheck_resim_active();
}

/* ---- 5: overlay autocapture and the code provider ---------------------- */

void overlay_services_tick(void)
{
    const bool timed = runtime_perf_enabled() != 0;
    uint64_t t0 = timed ? psx_host_counter() : 0;
    overlay_autocapture_tick();
    if (timed) {
        const uint64_t t1 = psx_host_counter();
        runtime_perf_add(PERF_AUTOCAPTURE, t1 - t0);
        t0 = t1;
    }
    const CodeProvider *provider = code_provider_active();
    if (provider && provider->poll_main)
        provider->poll_main();
    if (timed)
        runtime_perf_add(PERF_PROVIDER_POLL, psx_host_counter() - t0);
}

/* ---- 8: input sampling -------------------------------------------------- */

/* Answers whether netplay was active (the result's proceed flag). */
bool sample_input(void)
{
    if (psx_netplay_active()) {
        psx_netplay_finish_frame();
        return true;
    }
    if (g_offline_pad_count > 2 && fntrace_is_game_started()) {
        if (!sio_get_multitap())
            sio_set_multitap(1);
        for (int pad = 0; pad < 2; ++pad) {
            if (sio_pad_on_multitap(pad) && !sio_get_multitap_analog()) {
                sio_set_pad_config_capable(pad, 0);
                sio_set_pad_analog(pad, 0, 128, 128, 128, 128);
            }
        }
    }
    if (!psx_selfcheck_replay_input()) {
        int32_t word = 0;
        if (psx_selfcheck_mash_override(&word)) {
            apply_input_override_to_sio(word);
        } else if (g_headless) {
            sio_set_pad_state_slot(0, kPadReleased);
            sio_set_pad_state_slot(1, kPadReleased);
        } else {
            sample_pad_into_sio();
        }
    }
    psx_selfcheck_finish_frame(g_offline_pad_count > 2 && !sio_get_multitap());
    return false;
}

/* ---- 11: load acceleration ---------------------------------------------- */

void load_transition_note(int loading, int turbo)
{
    const int read = cdrom_data_read_active() ? 1 : 0;
    if (read == s_step.prev_read && loading == s_step.prev_loading && turbo == s_step.prev_turbo)
        return;
    s_step.prev_read = read;
    s_step.prev_loading = loading;
    s_step.prev_turbo = turbo;
    load_transition_record(s_step.load_run > 65535u ? 65535u : s_step.load_run, read, loading, turbo);
}

/* Answers the turbo flag: boot or load acceleration on this step. */
bool update_load_acceleration(void)
{
    bool loading = false;
    bool accelerated = false;
    if (g_turbo_loads_enabled && !psx_netplay_active() && !psx_selfcheck_resim_active()) {
        loading = fntrace_is_game_started() && (cdrom_load_in_progress() || cdrom_savestate_cd_wait_active());
        accelerated = load_acceleration_step(loading);
    } else {
        s_step.load_run = 0;
        s_step.release_run = 0;
    }
    const bool turbo = psx_bios_hle_boot_turbo_active() || accelerated;
    load_transition_note(loading ? 1 : 0, turbo ? 1 : 0);
    return turbo;
}

/* ---- 12: movie skip ----------------------------------------------------- */

/* Answers whether this step skips a movie. */
bool update_movie_skip(void)
{
    if (!g_auto_skip_fmv || psx_netplay_active() || psx_selfcheck_resim_active())
        return false;
    return movie_skip_step(mdec_get_decode_count(), cdrom_xa_stream_active() != 0);
}

}  // namespace

/* Loading means a guest load is in progress this step. */
bool load_acceleration_step(bool loading)
{
    if (!loading) {
        s_step.load_run = 0;
        if (s_step.release_run <= 0)
            return false;
        --s_step.release_run; /* the countdown's steps stay accelerated */
        return true;
    }
    if (s_step.load_run < kLoadRunMax)
        ++s_step.load_run;
    /* The first three steps of a load stay at normal speed unless the
    ** release countdown of an earlier load still runs. */
    if (s_step.load_run <= 3 && s_step.release_run <= 0)
        return false;
    s_step.release_run = g_turbo_load_release_frames;
    return true;
}

bool movie_skip_step(uint32_t decoded, bool xa)
{
    bool acting = false;
    if (decoded != s_step.fmv_last_mdec) {
        if (xa) {
            s_step.fmv_hold = kMovieXaHold;
            acting = true;
        } else if (g_fmv_skip_no_xa) {
            s_step.fmv_hold = g_fmv_skip_no_xa_hold;
            acting = s_step.fmv_hold > 0;
        } else if (s_step.fmv_hold > 0) {
            --s_step.fmv_hold;
        }
    } else if (s_step.fmv_hold > 0) {
        --s_step.fmv_hold;
        acting = s_step.fmv_hold > 0 && (xa || g_fmv_skip_no_xa);
    }
    s_step.fmv_last_mdec = decoded;
    if (!acting)
        return false;
    /* With a total table the game is told the movie ended; otherwise Start
    ** on pad 1 skips it. */
    if (g_fmv_skip_total_table) {
        const uint32_t movie = psx_read_byte(g_fmv_skip_movie_id) & 0xFFu;
        psx_write_half(g_fmv_skip_total_table + 2u * movie, static_cast<uint32_t>(g_fmv_skip_end_total) & 0xFFFFu);
    } else {
        sio_set_pad_state_slot(0, kPadStartHeld);
    }
    return true;
}

namespace {

/* ---- 19: end of step ---------------------------------------------------- */

FrameStepResult finish_step(FrameStepResult result, bool accelerated, bool presented)
{
    if (runtime_perf_enabled())
        runtime_perf_frame_end(psx_host_counter());
    post_load_probe_on_vblank(accelerated ? 1 : 0, presented ? 1 : 0);
    return result;
}

}  // namespace

extern "C" FrameStepResult sdl_vblank_present_body(void)
{
    FrameStepResult result = {0, 0, -1};

    /* 1 */
    psx_scheduler_top_level_resume_clear();
    ++s_frame_count;
    /* 2 */
    runtime_perf_frame_begin(s_frame_count, psx_host_counter());
    runtime_perf_diag_tick();
    if (runtime_perf_run_ends(s_frame_count)) {
        /* The guest run ends as when the scheduler returns: the exit trace,
        ** the shutdown and exit status 0. */
        std::printf("korvane: PSX_BENCH_FRAMES: %llu frames run; ending the run\n",
                    (unsigned long long)s_frame_count);
        std::fflush(stdout);
        psx_request_return_to_lobby();
    }
    /* 3: with a window the readout also sets the title and the OSD status */
    fps_readout_tick();
    /* 4 */
    stack_profile_note_frame(static_cast<uint32_t>(s_frame_count));
    /* 5 */
    overlay_services_tick();
    /* 6 [window]: SDL events, pad hotkeys, rewind frame note and tick */
    if (!g_headless) {
        frame_step_window_events();
        frame_step_window_pad_hotkeys();
    }
    /* 7 [window]: the savestate menu and rewind loops, the guest paused */
    if (!g_headless)
        frame_step_modal_menus();
    /* 8 */
    const bool netplay = sample_input();
    result.proceed = netplay ? 1 : 0;
    /* 9 [window]: rumble */
    if (!g_headless)
        update_controller_rumble();
    /* 10 */
    latency_ring_frame_begin();
    if (!resimulating())
        cdrom_savestate_boost_vblank();
    /* 11 */
    const bool turbo = update_load_acceleration();
    /* 12 */
    const bool movie_skipping = update_movie_skip();
    /* 13 */
    if (!resimulating())
        sdl_audio_update(movie_skipping, turbo);

    if (g_headless) {
        result.skipped = 1;
        return finish_step(result, turbo, false);
    }
    /* 14 [window]: display cadence, fast forward, load and movie thinning */
    /* 15 [window]: offline pacing, low-latency input re-sampling */
    if (frame_step_window_pace(turbo ? 1 : 0, movie_skipping ? 1 : 0))
        return finish_step(result, turbo, false);
    /* 16 [window]: mod frame hooks */
    mod_run_frame_hooks();
    /* 17 [window]: adaptive display aspect */
    frame_step_window_adaptive_aspect();
    /* 18 [window]: present */
    const bool presented = frame_step_window_present() != 0;
    return finish_step(result, turbo, presented);
}

extern "C" void sdl_vblank_present(void)
{
    const FrameStepResult r = sdl_vblank_present_body();
    psx_selfcheck_flush_load();
    if (!r.proceed)
        return;
    if (!psx_return_to_lobby_requested()) {
        netplay_barrier_admit(r.admit_slot);
        psx_netplay_rb_flush_resume();
    }
    if (r.skipped || psx_return_to_lobby_requested() || psx_netplay_is_resimulating() ||
        psx_netplay_rb_tip_holding())
        return;
    /* Catch-up frames run unpaced; 24-bit displays never catch up. */
    if (!gpu_display_is_depth24() && psx_netplay_catchup_budget() > 0) {
        psx_netplay_catchup_consume_frame();
        return;
    }
    /* [window] interpolation may own the cadence instead (OpenGL) */
    if (g_frame_period_ms > 0.0)
        frame_step_pacer_wait(g_frame_period_ms);
    latency_ring_mark(1);
}

extern "C" void frame_step_reset(void)
{
    s_step = kStart;
    fps_readout_reset();
    frame_step_audio_reset();
}
