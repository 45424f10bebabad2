/* netplay_front.cpp: netplay hooks of the host frontend.
** Owns: the pad sample records, the held picture's throttle and the
** netplay-only viewport aspect (the forced software GPU: netplay_front_gpu.cpp).
** Leaves to others: the session itself (state/), the aspect setters
** (presentation_setters.cpp), the split viewport (the widescreen module).
*/
#include "frontend/netplay_front.h"

#include "enhance/gpu_ws_netplay.h"
#include "frontend/frontend_settings.h"
#include "frontend/presentation_setters.h"
#include "state/hooks.h"
#include "state/netplay_barrier.h"
#include "state/netplay_pad.h"
#include "state/netplay_report_hooks.h"
#include "state/netplay_session.h"

#include "config/keybinds.h"
#include "core/env_switch.h"
#include "core/fatal_halt.h"
#include "core/freeze_dump.h"
#include "core/scheduler.h"
#include "debug/hooks.h"
#include "frontend/frame_pacing.h"
#include "frontend/input_devices.h"
#include "frontend/shutdown.h"
#include "state/input_diag_hooks.h"
#include "devices/sio.h"
#include "frontend/host_video.h"
#include "frontend/input_map.h"
#include "frontend/input_sampling.h"
#include "frontend/host_osd.h"
#include "frontend/sw_present.h"
#include "renderers/gl_renderer.h"

#include <SDL3/SDL.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Present timing for the performance line: -1 not read yet, 0 off, 1 on. */
static int s_np_timing_enabled = -1;
// Zero stands for no admission yet, so the first barrier after a reset adds neither guest ticks
// nor a timing frame.
static uint64_t s_np_last_admit_end;  /* performance counter at the last admission; 0 before */
static uint64_t s_np_guest_ticks;     /* counter ticks spent outside the barrier */
static uint64_t s_np_admit_ticks;     /* ... and inside it */
static uint64_t s_np_timing_frames;   /* barriers entered after a previous admission */
// Once the array is full, further gaps are dropped, while the time of the last present still moves
// on.
enum { PRESENT_GAPS_MAX = 128 };
static uint32_t s_present_gaps_ms[PRESENT_GAPS_MAX];
static int s_present_gaps_n;
static uint64_t s_present_last_ms;    /* SDL tick of the last present; 0 = none */

PsxNetPad netplay_pad_blank(void)
{
    // Button bits are active low, so 0xFFFF means nothing is held, and 128 is the centre of a
    // stick axis. The last two fields are analog and present.
    PsxNetPad p = {0xFFFF, 128, 128, 128, 128, 0, 0};
    return p;
}

PsxNetPad netplay_pad_fallback(void)
{
    PsxNetPad p = {0xFFFF, 128, 128, 128, 128, 1, 1};
    return p;
}

static bool netplay_timing_enabled(void);

static uint64_t s_hold_last_ms; /* SDL tick of the last held present; 0 = none */

int netplay_hold_interval_ms(double frame_period_ms)
{
    // Adding 0.5 before the cast rounds to the nearest millisecond: 16.7 becomes 17.2 and then 17.
    // The range test comes before the cast because converting an out-of-range double to int is
    // undefined. NaN, negative sums and sums from 1000 up become 0 and so end at the lower bound
    // of 8.
    double v = frame_period_ms + 0.5;
    int ms = v > 0.0 && v < 1000.0 ? (int)v : 0;
    return ms < 8 ? 8 : (ms > 33 ? 33 : ms);
}

/* The software path's last picture again, from the rectangles its present
** kept; 0 when there is no renderer, texture or kept picture. */
static int hold_present_software(void)
{
    SDL_Renderer *renderer = host_video_sdl_renderer();
    if (!renderer || !sdl_texture || !s_sw_hold_valid)
        return 0;
    // SDL leaves the back buffer undefined after a present, so the frame is rebuilt in full: clear
    // to black, the kept picture, then the OSD on top.
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    sw_present_draw_held(renderer);
    host_osd_draw_sdl(renderer);
    SDL_RenderPresent(renderer);
    return 1;
}

void netplay_hold_last_present_tick(void)
{
    const uint64_t interval = (uint64_t)netplay_hold_interval_ms(g_frame_period_ms);
    // This comes before the throttle test, so interpolation is suspended even by a call that
    // presents nothing.
    if (g_gl_active)
        gl_renderer_set_interpolation_suspended(1);
    // With a frame period of 16.7 ms the interval is 17: after a held present at tick 1000, a call
    // at 1010 returns here and one at 1017 presents.
    const uint64_t now = SDL_GetTicks();
    /* A stored 1 may stand for a present at tick 0, so "later than now"
    ** counts as just now. */
    if (s_hold_last_ms && (now < s_hold_last_ms || now - s_hold_last_ms < interval))
        return;
    int presented;
    if (g_gl_active)
        presented = gl_renderer_present_hold_last();
    else if (g_vk_active)
        presented = 0; /* Vulkan keeps showing its last swap */
    else
        presented = hold_present_software();
    // A present that did not happen leaves the throttle's time stamp alone, so the next call tries
    // again at once. On Vulkan a call that gets past the throttle ends here.
    if (!presented)
        return;
    // Only a picture that really went out counts as a present for the gap statistics and restarts
    // the throttle. Tick 0 is stored as 1 because 0 means none.
    netplay_note_present();
    s_hold_last_ms = now ? now : 1;
}

/* Lobby sessions end back in the lobby; otherwise the process ends. */
static void netplay_end_session(const char *reason)
{
    // The session is shut down before the branch, so both ways out leave it closed. Without a
    // lobby this function does not return, so code after a call to it runs only on the lobby path.
    psx_netplay_shutdown();
    if (!g_netplay_from_lobby) {
        shutdown_runtime();
        exit(0);
    }
    printf("korvane: netplay ended (%s) — returning to lobby\n", reason);
    fflush(stdout);
    psx_request_return_to_lobby();
}

void netplay_soft_exit(const char *reason)
{
    // The origin is recorded first because netplay_end_session may leave through exit.
    psx_crash_trace_set_exit_origin(reason);
    if (g_netplay_vsync_forced_off) {
        // The cadence setter picks the user's mode again once nothing forces it off.
        g_netplay_vsync_forced_off = 0;
        apply_present_cadence();
    }
    netplay_end_session(reason);
}

// The last %s is empty or ", linking", so a line can end in "lead=2 (4000ms, linking)". The time
// counts from the first running pass once the session runs, and from barrier entry before that.
static const char *const kAdmitWaiting = "korvane: netplay admit waiting sim=%u stall=%s lead=%d (%llums%s)\n";

/* A stall limit ran out: say so, end the session. True when the barrier must
** leave (a lobby return is pending). */
static bool stall_timeout(const char *format, const char *reason)
{
    // The wait details are fetched before netplay_soft_exit, which shuts the session down. The
    // format passed in must take %u, %s and %d in that order, for sim, stall and lead; an empty
    // stall text prints as "?".
    char stall[32];
    int sim = 0, lead = 0;
    psx_netplay_admit_wait_info(stall, sizeof stall, &sim, &lead);
    fprintf(stderr, format, (unsigned)sim, stall[0] ? stall : "?", lead);
    netplay_soft_exit(reason);
    return psx_return_to_lobby_requested() != 0;
}

/* Drains the window's events during the barrier. True when the barrier must return. */
static bool barrier_drain_events(void)
{
    SDL_Event ev;
    // SDL_PollEvent takes events off the queue, so those not handled below are dropped and no
    // later event loop sees them.
    while (SDL_PollEvent(&ev)) {
        switch (ev.type) {
        case SDL_EVENT_QUIT:
        case SDL_EVENT_WINDOW_CLOSE_REQUESTED:
            // A close request follows the steps of netplay_soft_exit, with the forced vsync
            // override lifted before the session ends. Unlike Escape it makes the barrier return
            // without testing for a lobby request.
            psx_crash_trace_set_exit_origin("sdl_window_close");
            if (g_netplay_vsync_forced_off) {
                g_netplay_vsync_forced_off = 0;
                apply_present_cadence();
            }
            netplay_end_session("sdl_window_close");
            return true;
        case SDL_EVENT_KEY_DOWN:
            if (ev.key.scancode == SDL_SCANCODE_ESCAPE) {
                netplay_soft_exit("netplay_barrier_escape");
                if (psx_return_to_lobby_requested())
                    return true;
            }
            break;
        case SDL_EVENT_GAMEPAD_ADDED:
        case SDL_EVENT_GAMEPAD_REMOVED:
            // A pad plugged in or removed during the wait must be picked up here, since the
            // barrier's later captures read the player devices.
            refresh_player_devices();
            break;
        default:
            break;
        }
    }
    if (!psx_start_bisect_no_gc_update_in_admit())
        SDL_UpdateGamepads();
    return false;
}

static bool s_desync_reported; /* one message per desync episode */

// Each pass pumps the session, checks for a lost peer, a failed load and the time limits, stages a
// local pad sample if one is wanted, and then polls for admission. If that is refused it lets
// rollback work run, drains window events, may show the held picture again and waits for the
// network before the next pass.
void netplay_barrier_admit(int32_t word)
{
    /* Without an active session there is nothing to wait for; this check
    ** comes before any SDL call so a headless run never touches SDL here. */
    if (!psx_netplay_active())
        return;
    // Pumping first moves pending events into the queue, so the flush also drops a quit that was
    // already waiting. Only a quit that arrives during the barrier reaches barrier_drain_events;
    // window close requests are not flushed.
    SDL_PumpEvents();
    SDL_FlushEvent(SDL_EVENT_QUIT);
    const uint64_t start = SDL_GetTicks();
    const bool timing = netplay_timing_enabled();
    const uint64_t entered = timing ? SDL_GetPerformanceCounter() : 0;
    // The time since the last admission belongs to the guest. With an admission at 1000, entry at
    // 1600 and the next admission at 1700, 600 ticks go to the guest and 100 to the barrier. The
    // last test keeps the unsigned subtraction from wrapping.
    if (timing && s_np_last_admit_end && s_np_last_admit_end < entered) {
        s_np_guest_ticks += entered - s_np_last_admit_end;
        ++s_np_timing_frames;
    }

    // Whatever leaves the loop must undo this pause: the breaks reach the call after the loop, and
    // the early return makes its own.
    freeze_heartbeat_set_paused(1);
    uint64_t run_start = 0, last_wait_note = 0;
    for (bool first = true;; first = false) {
        const uint64_t now = SDL_GetTicks();
        // This is read before the pump, so a session that starts running inside the pump is
        // treated as running from the next pass on.
        const bool running = psx_netplay_is_running() != 0;
        psx_netplay_pump();
        if (first)
            psx_netplay_touch_peer_liveness();

        if (psx_netplay_peer_disconnected()) {
            netplay_soft_exit("netplay_peer_disconnect");
            if (psx_return_to_lobby_requested())
                break;
        } else if (psx_netplay_consume_load_apply_failed()) {
            netplay_soft_exit("netplay_load_failed");
            if (psx_return_to_lobby_requested())
                break;
        }
        // The limit for a running session counts from the first pass that saw it running, not from
        // barrier entry. A wait that begins at 5000 and is first seen running at 65000 runs out at
        // 85000.
        if (running && !run_start)
            run_start = now;

        // Three limits apply. A state load and a session still linking each get 90 seconds from
        // barrier entry; a running session that is not loading gets 20 seconds from run_start.
        // Loading is tested first, so the 20 second limit cannot end a load in progress.
        const bool loading = psx_netplay_in_load_barrier() != 0;
        if (loading && now - start >= 90000) {
            if (stall_timeout("korvane: netplay state barrier timeout sim=%u stall=%s lead=%d — returning to lobby\n",
                              "netplay_load_stall"))
                break;
        } else if (!loading && !running && now - start >= 90000) {
            if (stall_timeout("korvane: netplay link stall timeout sim=%u stall=%s lead=%d — returning to lobby\n",
                              "netplay_link_stall"))
                break;
        } else if (!loading && running && now - run_start >= 20000) {
            if (stall_timeout("korvane: netplay admit stall timeout sim=%u stall=%s lead=%d — returning to lobby\n",
                              "netplay_admit_stall"))
                break;
        } else if (!last_wait_note || now - last_wait_note >= 2000) {
            last_wait_note = now;
            char stall[32];
            int sim = 0, lead = 0;
            psx_netplay_admit_wait_info(stall, sizeof stall, &sim, &lead);
            fprintf(stderr, kAdmitWaiting, (unsigned)sim, stall[0] ? stall : "?", lead,
                    (unsigned long long)(now - (running ? run_start : start)), running ? "" : ", linking");
        }

        psx_lobby_pump();

        uint32_t tick = 0, local = 0, remote = 0;
        if (psx_netplay_input_desync(&tick, &local, &remote)) {
            // The flag outlives the barrier call and is cleared only by an admission or a reset,
            // so a desync that spans many passes prints one message.
            if (!s_desync_reported) {
                s_desync_reported = true;
                printf("korvane: netplay INPUT desync tick=%u local=%08x remote=%08x — stalled\n", tick, local,
                       remote);
                fflush(stdout);
            }
            // No sample is staged during a desync, but the pass still goes on to poll for
            // admission, and the time limits above still apply.
            SDL_Delay(16);
        } else {
            // During a tip hold a sample is staged even when the session has not asked for one,
            // unless the bisect switch turns that off.
            const bool tip_held = psx_netplay_rb_tip_holding() != 0;
            if (psx_netplay_needs_local_sample() || (tip_held && !psx_start_bisect_no_tiphold_capture())) {
                PsxNetPad pad = capture_local_human_pad(word);
                // Start is bit 0x0008 of the active-low word, so a word of 0xFFF7 means that Start
                // alone is held.
                if (psx_start_bisect_enabled())
                    psx_start_bisect_log("cap", tick, netplay_sdl_start_held(0), (pad.buttons & 0x0008) == 0,
                                         (pad.buttons & 0x0008) == 0, 0, pad.analog, pad.present, 0);
                psx_netplay_stage_local(&pad);
            } else if (psx_start_bisect_spin_log() && host_video_window()) {
                psx_start_bisect_log("spin", tick, netplay_sdl_start_held(0), 0, 0, 0, 0, 0, 0);
            }
        }

        // Polling comes after staging, so the sample taken in this pass is already with the
        // session when it decides.
        if (psx_netplay_poll_admit()) {
            s_desync_reported = false;
            // Clearing the stamp lets the next hold present on its first tick instead of waiting
            // out the throttle of this one.
            s_hold_last_ms = 0;
            if (timing) {
                const uint64_t end = SDL_GetPerformanceCounter();
                // Only barriers that end in an admission add to this total; those that end in an
                // exit leave both time stamps unchanged.
                s_np_admit_ticks += end - entered;
                s_np_last_admit_end = end;
            }
            break;
        }

        // Rollback work may run between polls; the heartbeat must see it.
        freeze_heartbeat_set_paused(0);
        psx_netplay_rb_flush_resume();
        freeze_heartbeat_set_paused(1);

        // Without a window no events are drained, so Escape and close requests can end the wait
        // only in a windowed run.
        if (host_video_window() && barrier_drain_events()) {
            freeze_heartbeat_set_paused(0);
            return;
        }
        if (psx_return_to_lobby_requested())
            break;
        // The call is made on each waiting pass that meets the condition; the throttle inside it
        // decides whether a picture is really presented.
        if (psx_netplay_rb_tip_holding() || psx_netplay_rb_media_kf_busy() ||
            (psx_netplay_rb_fmv_media_active() && psx_netplay_rb_active() && !psx_netplay_is_resimulating()))
            netplay_hold_last_present_tick();
        psx_netplay_wait_recv(1);
        starvation_watchdog_check();
    }
    freeze_heartbeat_set_paused(0);
}

void apply_netplay_local_viewport_aspect(int netplay_on)
{
    // The viewport is switched on only for a netplay run with the local viewport set to 1 and a
    // nonzero aspect. Otherwise it is switched off explicitly, which also clears an earlier
    // setting, and the display aspect is left alone.
    int aspect = g_netplay_local_viewport_aspect;
    if (!netplay_on || g_netplay_local_viewport != 1 || aspect == 0) {
        gpu_ws_set_netplay_local_viewport(0, 0);
        return;
    }
    gpu_ws_set_netplay_local_viewport(1, psx_netplay_local_slot());
    switch (aspect) {
    case 1: psx_mod_set_fixed_display_aspect(16, 9); break;
    case 2: psx_mod_set_fixed_display_aspect(21, 9); break;
    case 3:
        psx_mod_set_fixed_display_aspect(16, 9);
        psx_mod_set_adaptive_display_aspect(21, 9);
        break;
    // Values outside 1 to 3 keep the viewport that was just switched on and leave the display
    // aspect as it was.
    default: break;
    }
}

/* ---- Local pad capture ---- */

static bool player_has_device(const PlayerInput &p)
{
    // A player set to gamepad without an open one counts as having no device; a keyboard player
    // always has one.
    return p.kind == PLAYER_KIND_KEYBOARD || (p.kind == PLAYER_KIND_GAMEPAD && p.gamepad);
}

// The pad is blanked before the other checks, so a caller that gets false still holds a neutral
// sample, unless pad itself was null. The buttons are read twice, once for the controller policy
// and once for the presentation it settles on.
bool capture_pad_slot_exclusive_with(int player, PsxNetPad *pad, int slot, const bool *keys)
{
    if (!pad)
        return false;
    *pad = netplay_pad_blank();
    if (player < 0 || player > 1)
        return false;
    const PlayerInput &p = g_players[player];
    if (p.kind == PLAYER_KIND_NONE)
        return false;
    // Only this player's own device and keyboard binds: a netplay peer must
    // never see another local pad's input.
    const PadSources src = {true, true, false};
    // g_players and the policy table are indexed from 0, while the key binds and the policy
    // resolver take player numbers from 1.
    const int number = player + 1;
    const bool has_policy = g_mod_controller_policy[player].callback != nullptr;
    const PsxButtonTable &map = controller_map_for(p);

    uint32_t mode;
    uint8_t sticks[4] = {128, 128, 128, 128};
    // A keyboard, or a slot on a multitap whose analog setting is off, starts from mode 2 whatever
    // the player has configured. Only a resolved mode of 1 makes the sample analog, and a policy
    // can still change the outcome.
    if ((sio_pad_on_multitap(slot) && !sio_get_multitap_analog()) || p.kind == PLAYER_KIND_KEYBOARD) {
        mode = 2;
        if (p.kind == PLAYER_KIND_KEYBOARD && has_policy)
            psx_keybinds_sticks(keys, number, sticks);
    } else {
        mode = p.mode;
        // The sticks are read only where they can matter: in mode 1, or when a policy callback may
        // look at them. Otherwise they stay centred.
        if (p.kind == PLAYER_KIND_GAMEPAD && p.gamepad && (mode == 1 || has_policy))
            pad_sticks_for(p, slot, sticks);
    }
    // This first word is only input for the policy. The gamepad is read as if analog because the
    // real presentation is not known yet.
    int word = 0xFFFF;
    if (p.kind == PLAYER_KIND_KEYBOARD)
        word = psx_keybinds_pad_word(keys, number);
    else if (p.kind == PLAYER_KIND_GAMEPAD)
        word = controller_pad_buttons(map, p.gamepad, true, p.deadzone);
    const bool analog = controller_policy_resolve_mode(player, (uint32_t)number, mode, src, p, word, sticks) == 1;

    // The presentation is now settled, so the buttons are read again with the resolved analog
    // flag, replacing the word the policy was given.
    if (p.kind == PLAYER_KIND_KEYBOARD)
        word = psx_keybinds_pad_word(keys, number);
    else if (p.kind == PLAYER_KIND_GAMEPAD)
        word = controller_pad_buttons(map, p.gamepad, analog, p.deadzone);
    else
        word = 0xFFFF;
    pad->buttons = (uint16_t)(word & 0xFFFF);
    // A digital sample keeps the blank's centred sticks, so stick values read for the policy do
    // not get into it.
    if (analog) {
        pad->left_x = sticks[0];
        pad->left_y = sticks[1];
        pad->right_x = sticks[2];
        pad->right_y = sticks[3];
    }
    pad->analog = analog ? 1 : 0;
    pad->present = 1;
    return true;
}

bool capture_pad_slot_exclusive(int player, PsxNetPad *pad, int slot)
{
    // SDL owns this array and updates it when events are pumped, so the capture sees the keys as
    // of the last pump.
    return capture_pad_slot_exclusive_with(player, pad, slot, SDL_GetKeyboardState(nullptr));
}

PsxNetPad capture_local_human_pad_with(int32_t word, const bool *keys)
{
    // Headless is tested before the override and before keys is used, so keys may be null in such
    // a run and an override word has no effect there.
    if (g_headless)
        return netplay_pad_fallback();
    if (word >= 0) {
        // Self-check override: player 1's presentation decides analog.
        const bool analog = input_override_wants_analog(word);
        uint8_t s[4];
        input_override_sticks(word, analog, s);
        // Only the left stick comes from the override; the right one stays centred. This path
        // returns before normalisation and the device trace.
        PsxNetPad pad = {(uint16_t)(word & 0xFFFF), s[0], s[1], 128, 128, (uint8_t)(analog ? 1 : 0), 1};
        return pad;
    }
    int player = psx_netplay_input_player();
    if (player != 0 && player != 1)
        player = 0;
    // The slot only selects whose multitap state applies. A negative one is replaced by the player
    // index.
    int slot = psx_netplay_local_slot();
    if (slot < 0)
        slot = player;
    // A local player without a device plays on the other player's device.
    int captured = player_has_device(g_players[player]) ? player : 1 - player;
    PsxNetPad pad;
    // If the other player has no device either, or the capture fails, the neutral fallback is
    // staged, so the session still gets a sample.
    if (!player_has_device(g_players[captured]) || !capture_pad_slot_exclusive_with(captured, &pad, slot, keys))
        pad = netplay_pad_fallback();
    pad.present = 1;
    psx_netplay_normalize_pad(&pad);
    psx_netplay_pad_trace_dev(captured);
    return pad;
}

PsxNetPad capture_local_human_pad(int32_t word)
{
    // A headless run does not ask SDL for the keyboard; the null array goes unread because the
    // callee returns first.
    return capture_local_human_pad_with(word, g_headless ? nullptr : SDL_GetKeyboardState(nullptr));
}

/* ---- Present timing ---- */

static bool netplay_timing_enabled(void)
{
    // The environment is read on the first call and the answer kept, so a later change takes
    // effect only after netplay_front_reset.
    if (s_np_timing_enabled < 0) {
        s_np_timing_enabled = env_switch_on("PSX_NETPLAY_TIMING") ? 1 : 0;
    }
    return s_np_timing_enabled == 1;
}

void netplay_note_present(void)
{
    if (!psx_netplay_active() || !netplay_timing_enabled())
        return;
    uint64_t now = SDL_GetTicks();
    // A gap needs an earlier present, so presents at 1000, 1017 and 1050 store 17 and 33. A clock
    // that seems to run backwards stores nothing, as the unsigned difference would wrap.
    if (s_present_last_ms && s_present_last_ms <= now && s_present_gaps_n < PRESENT_GAPS_MAX)
        s_present_gaps_ms[s_present_gaps_n++] = (uint32_t)(now - s_present_last_ms);
    s_present_last_ms = now ? now : 1;
}

void netplay_front_reset(void)
{
    s_desync_reported = false;
    s_hold_last_ms = 0;
    // Setting this back to unread lets a test change PSX_NETPLAY_TIMING between runs.
    s_np_timing_enabled = -1;
    s_np_last_admit_end = s_np_guest_ticks = s_np_admit_ticks = s_np_timing_frames = 0;
    memset(s_present_gaps_ms, 0, sizeof s_present_gaps_ms);
    s_present_gaps_n = 0;
    s_present_last_ms = 0;
}
