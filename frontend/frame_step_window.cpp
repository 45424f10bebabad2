/* frame_step_window.cpp: the windowed steps of the host frame step.
** Owns: the key table and pad hotkey edges, fast forward (held, latched,
** thinning), load-acceleration and movie-skip thinning, offline pacing with
** low-latency re-sampling, the adaptive aspect, the FPS readout (the one
** readout, headless runs included: without a window it only prints), frame
** classification with the present ring, the presenter table and the blank
** display.
** Leaves to others: the step's order and its headless work (frame_step.cpp),
** the software picture (sw_present.cpp), the modal menu loops (modal_menus.cpp).
**
** Fast forward thins presents: speed < 5 shows one step in 2, faster and
** "max" one in 4, load acceleration one in 30, a skipped movie one in 30. */
#include "frontend/frame_step_window.h"

#include "core/fatal_halt.h"
#include "debug/hooks.h"
#include "debug/latency_ring.h"
#include "devices/cdrom.h"
#include "devices/mdec_activity.h"
#include "dispatch/fntrace.h"
#include "enhance/gte_ws_hooks.h"
#include "enhance/ws_present.h"
#include "frontend/cli_options.h"
#include "frontend/diag_rings.h"
#include "frontend/frame_interpolation.h"
#include "frontend/frame_pacing.h"
#include "frontend/frame_step.h"
#include "frontend/frontend_settings.h"
#include "frontend/host_keymap.h"
#include "frontend/host_osd.h"
#include "frontend/host_time.h"
#include "frontend/host_video.h"
#include "frontend/input_devices.h"
#include "frontend/input_sampling.h"
#include "frontend/modal_menus.h"
#include "frontend/netplay_front.h"
#include "frontend/presentation_setters.h"
#include "frontend/runtime_perf.h"
#include "frontend/shutdown.h"
#include "frontend/sw_present.h"
#include "frontend/widescreen_projection.h"
#include "gpu/gpu.h"
#include "gpu/render_backend.h"
#include "renderers/gl_renderer.h"
#include "renderers/vk_renderer.h"
#include "state/hooks.h"
#include "state/netplay_barrier.h"
#include "state/rewind_menu.h"

#include <SDL3/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>

// Carries the windowed part of the host frame step: it turns host events and pad hotkeys into
// actions, decides how long a step waits and whether it is shown, and then presents the guest
// display. The body in frame_step.cpp calls in a fixed order: readout, events and hotkeys, pacing,
// aspect, present. A non-zero answer from pacing ends the step before the aspect and present
// calls. The calls share s_step, which carries hotkey edges, thinning counters and the blank and
// 24-bit display history from one step to the next, so skipping or reordering a call changes what
// later steps decide.
int g_manual_turbo_latched = 0;
uint64_t g_turbo_loads_frames = 0;

// Two fields start away from zero: ff_speed at -2, so the environment is read on first use, and
// d24_saw_gap at 1, so the first movie counts as a new one. frame_step_window_reset must restore
// both after its memset.
static struct {
    int turbo_skip;
    int turbo_was_down;
    int ff_speed;             /* -2 not read, -1 max, else 2..16 */
    int turbo_present_skip;   /* modulo 30 */
    int fmv_present_skip;     /* modulo 30 */
    uint64_t fps_last_counter;
    uint64_t fps_last_frame;
    int fps_measuring;
    char fps_base_title[200]; /* leaves the readout room in the 256-byte title */
    int disabled_frame_presented;
    int force_present_after_load;
    int d24_prev_mdec;
    int d24_saw_gap;
    int pad_menu_prev, pad_rewind_prev, pad_ff_toggle_prev;
} s_step = {0, 0, -2, 0, 0, 0, 0, 0, {}, 0, 0, 0, 1, 0, 0, 0};

// Setting the switch to -1 makes the next fps_readout_on read the environment again. Emptying the
// base title makes the next measurement capture the window title afresh.
void fps_readout_reset(void)
{
    s_fps_telemetry_enabled = -1;
    s_step.fps_last_counter = 0;
    s_step.fps_last_frame = 0;
    s_step.fps_measuring = 0;
    s_step.fps_base_title[0] = '\0';
}

// Drops only the running measurement. The next tick takes a new baseline, so time spent before it
// is not averaged into the rate; the saved title is kept.
void fps_readout_restart(void)
{
    s_step.fps_measuring = 0;
}

void frame_step_window_reset(void)
{
    // The memset must come first, since the non-zero start values below would otherwise be wiped.
    std::memset(&s_step, 0, sizeof s_step);
    fps_readout_reset();
    s_step.ff_speed = -2;
    s_step.d24_saw_gap = 1;
    g_manual_turbo_latched = 0;
    g_turbo_loads_frames = 0;
    // At 1 the load branch of frame_step_window_pace adds no wait of its own, because it tests for
    // values above 1.
    g_turbo_load_wall_multiplier = 1;
}

// present_blank shows only the first step of a blank run. Clearing one flag and setting the other
// lets the next blank step through even in the middle of such a run; a picture clears the request
// again.
void frame_step_window_force_present(void)
{
    s_step.disabled_frame_presented = 0;
    s_step.force_present_after_load = 1;
}

// Seeds the history used by note_depth24_cutover. With previous_movie set, decoding that is still
// going on is not taken for a new start. In both cases a quiet spell or a display that is not
// 24-bit has to come first before activity within the 30 window can count as one.
void frame_step_window_restart_cutover(int previous_movie)
{
    s_step.d24_saw_gap = 0;
    s_step.d24_prev_mdec = previous_movie ? 1 : 0;
}

/* ---- FPS readout (headless runs too) ---------------------------------------- */

static bool fps_readout_on(void)
{
    // Negative means undecided, so the environment is consulted once and the answer cached;
    // toggle_fps_readout then overwrites the same variable.
    if (s_fps_telemetry_enabled < 0)
        s_fps_telemetry_enabled = env_switch_on("PSX_FPS_TELEMETRY") ? 1 : 0;
    return s_fps_telemetry_enabled == 1;
}

void fps_readout_tick(void)
{
    if (!fps_readout_on() || psx_netplay_in_load_barrier())
        return;
    const uint64_t now = psx_host_counter();
    SDL_Window *window = host_video_window();
    // The first tick only records a baseline, as a rate needs two readings.
    if (!s_step.fps_measuring) {
        s_step.fps_measuring = 1;
        s_step.fps_last_counter = now;
        s_step.fps_last_frame = s_frame_count;
        // The title is captured only while the saved copy is empty. Otherwise a restarted
        // measurement could pick up a title that already carries the readout and append a second
        // one.
        if (window && !s_step.fps_base_title[0]) {
            const char *title = SDL_GetWindowTitle(window);
            std::snprintf(s_step.fps_base_title, sizeof s_step.fps_base_title, "%s", title ? title : "");
        }
        return;
    }
    const uint64_t frequency = psx_host_counter_frequency();
    // Reports at most once per second of host counter time. The span is usually a little longer,
    // which is why the rate divides by the measured seconds and not by 1.
    if (now - s_step.fps_last_counter < frequency)
        return;
    const double seconds = (double)(now - s_step.fps_last_counter) / (double)frequency;
    const double game_fps = (double)(s_frame_count - s_step.fps_last_frame) / seconds;
    // For example, 120 frames in 1.0 s give 120 fps and 120 / 59.94 = 2.00x.
    const double multiplier = game_fps / 59.94; /* the NTSC rate, also on PAL discs */
    double display_fps = 0.0;
    // A separate display rate exists only while interpolation runs on OpenGL: the configured rate
    // if it is at least 1, otherwise the host refresh rate. Left at 0, it drops the Display part
    // from the texts below.
    if (g_frame_interpolation && g_gl_active)
        display_fps = g_frame_interpolation_fps >= 1 ? g_frame_interpolation_fps : g_host_refresh_hz;
    if (!g_headless) {
        if (window) {
            char title[256];
            if (display_fps > 0.0)
                std::snprintf(title, sizeof title, "%s  [Game %.0f fps %.2fx | Display %.0f fps]",
                              s_step.fps_base_title, game_fps, multiplier, display_fps);
            else
                std::snprintf(title, sizeof title, "%s  [Game %.0f fps %.2fx]", s_step.fps_base_title, game_fps,
                              multiplier);
            SDL_SetWindowTitle(window, title);
        }
        char status[96];
        if (display_fps > 0.0)
            std::snprintf(status, sizeof status, "Game %.0f FPS  %.2fx | Display %.0f FPS", game_fps, multiplier,
                          display_fps);
        else
            std::snprintf(status, sizeof status, "Game %.0f FPS  %.2fx", game_fps, multiplier);
        host_osd_set_status(status);
    }
    std::fprintf(stderr, "[FPS] game: %.1f fps (%.2fx) | frames: %llu\n", game_fps, multiplier,
                 (unsigned long long)s_frame_count);
    std::fflush(stderr);
    // The next span starts at this reading, so successive reports cover adjoining stretches
    // without gaps.
    s_step.fps_last_counter = now;
    s_step.fps_last_frame = s_frame_count;
}

static void toggle_fps_readout(void)
{
    // Asking through fps_readout_on settles an undecided switch first, so the toggle inverts the
    // real state and not the -1.
    const bool on = !fps_readout_on();
    s_fps_telemetry_enabled = on ? 1 : 0;
    s_step.fps_measuring = 0;
    if (!on) {
        if (s_step.fps_base_title[0] && host_video_window())
            SDL_SetWindowTitle(host_video_window(), s_step.fps_base_title);
        host_osd_set_status(nullptr);
    }
    host_osd_push(on ? "FPS readout on" : "FPS readout off", 1500);
    // Must follow the title restore above, which needs the saved text. Once empty, the title is
    // read again when the readout next starts.
    s_step.fps_base_title[0] = '\0';
}

/* ---- events and hotkeys ----------------------------------------------------- */

int manual_fast_forward_multiplier(void)
{
    // Parsed once and cached. Unset, empty or unusable text gives 4, while max, MAX and 0 give -1
    // for uncapped.
    if (s_step.ff_speed == -2) {
        const char *value = std::getenv("PSX_FAST_FORWARD_SPEED");
        int speed = 4;
        if (value && value[0]) {
            if (!std::strcmp(value, "max") || !std::strcmp(value, "MAX") || !std::strcmp(value, "0")) {
                speed = -1;
            } else {
                char *end = nullptr;
                const long parsed = std::strtol(value, &end, 10);
                // The whole string has to be a number from 2 to 16: "8" gives 8, but "8x" leaves
                // text at end and "1" is below the range, so both keep 4.
                if (end && *end == '\0' && parsed >= 2 && parsed <= 16)
                    speed = (int)parsed;
            }
        }
        s_step.ff_speed = speed;
    }
    return s_step.ff_speed;
}

// Shared by the keyboard and pad toggles. It shows its own message, which is why
// frame_step_window_pace stays silent for a latched fast forward.
void fast_forward_toggle_flip(void)
{
    g_manual_turbo_latched = !g_manual_turbo_latched;
    char text[40];
    if (!g_manual_turbo_latched) {
        std::snprintf(text, sizeof text, "Fast forward: off");
    } else {
        const int speed = manual_fast_forward_multiplier();
        if (speed > 0)
            std::snprintf(text, sizeof text, "Fast forward: %dx (locked)", speed);
        else
            std::snprintf(text, sizeof text, "Fast forward: max (locked)");
    }
    host_osd_push(text, 900);
}

static void close_window_and_exit(void)
{
    psx_crash_trace_set_exit_origin("sdl_window_close");
    shutdown_runtime();
    // Flushed after the shutdown so that output written by it is included.
    std::fflush(stdout);
    std::fflush(stderr);
    std::exit(0);
}

// Bindings are tried in the order of the chain and the first match wins, so a key bound to two
// actions triggers only the earlier one.
static void handle_key(const SDL_KeyboardEvent &key)
{
    const int32_t code = (int32_t)key.key;
    const int32_t scan = (int32_t)key.scancode;
    const uint32_t mod = key.mod;
    const bool ctrl_c = code == SDLK_C && (mod & SDL_KMOD_CTRL) != 0;
    // Of the auto-repeats, only volume steps and Ctrl+C get past this block; toggles would
    // otherwise flip back and forth while a key is held.
    if (key.repeat) {
        if (ctrl_c) {
            // Falls through to the reinsert below.
        } else if (host_keymap_match_event(HOST_ACTION_VOLUME_UP, code, scan, mod)) {
            host_volume_adjust(5);
            return;
        } else if (host_keymap_match_event(HOST_ACTION_VOLUME_DOWN, code, scan, mod)) {
            host_volume_adjust(-5);
            return;
        } else {
            return;
        }
    }
    // The repeat test is still needed here, because a repeated Ctrl+C comes through the block
    // above and could also match this binding.
    if (!key.repeat && host_keymap_match_event(HOST_ACTION_REWIND, code, scan, mod)) {
        psx_rewind_toggle();
    } else if (!key.repeat && host_keymap_match_event(HOST_ACTION_SAVE_STATE_MENU, code, scan, mod)) {
        if (!psx_rewind_is_open())
            savestate_menu_open(code);
    } else if (ctrl_c) {
        std::printf("[DEBUG] Forzando reinserción de CD...\n");
        std::fflush(stdout);
        debug_force_cd_reinsert();
        host_osd_push("CD reinsert", 1500);
    } else if (host_keymap_match_event(HOST_ACTION_TURBO_TOGGLE, code, scan, mod)) {
        fast_forward_toggle_flip();
    } else if (host_keymap_match_event(HOST_ACTION_DISPLAY_PERF, code, scan, mod)) {
        toggle_fps_readout();
    } else if (host_keymap_match_event(HOST_ACTION_SCANLINES, code, scan, mod)) {
        g_video_scanlines = !g_video_scanlines;
        gl_renderer_set_scanlines(g_video_scanlines ? 1 : 0, g_video_scanline_strength);
        host_osd_push(g_video_scanlines ? "Scanlines on" : "Scanlines off", 1200);
    } else if (host_keymap_match_event(HOST_ACTION_VOLUME_UP, code, scan, mod)) {
        host_volume_adjust(5);
    } else if (host_keymap_match_event(HOST_ACTION_VOLUME_DOWN, code, scan, mod)) {
        host_volume_adjust(-5);
    } else if (host_keymap_match_event(HOST_ACTION_FULLSCREEN, code, scan, mod)) {
        SDL_Window *window = host_video_window();
        if (!window)
            return;
        // The flag is read before the switch, so the message names the mode being entered: a
        // fullscreen window reports "Windowed".
        const bool fullscreen = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0;
        SDL_SetWindowFullscreen(window, !fullscreen);
        host_osd_push(fullscreen ? "Windowed" : "Fullscreen", 1500);
    }
}

// Answers 1 when the event has been dealt with and 0 when the caller must handle it itself, as
// frame_step_window_events does with key presses.
int frame_step_window_common_event(const union SDL_Event *event)
{
    switch (event->type) {
    case SDL_EVENT_QUIT:
    case SDL_EVENT_WINDOW_CLOSE_REQUESTED:
        // Ends in std::exit, so control does not come back to the return below.
        close_window_and_exit();
        return 1;
    case SDL_EVENT_GAMEPAD_ADDED:
        refresh_player_devices();
        return 1;
    case SDL_EVENT_GAMEPAD_REMOVED:
        input_devices_on_gamepad_removed(event->gdevice.which);
        return 1;
    default:
        return 0;
    }
}

void frame_step_window_events(void)
{
    SDL_Event event;
    // Drains the whole queue each step, so several key presses within one guest frame all take
    // effect in order.
    while (SDL_PollEvent(&event)) {
        if (frame_step_window_common_event(&event))
            continue;
        if (event.type == SDL_EVENT_KEY_DOWN)
            handle_key(event.key);
    }
}

// Each binding acts on the step where it goes from up to down. The previous state is stored even
// when the action is held back, so a button still down when rewind closes does not fire late.
void frame_step_window_pad_hotkeys(void)
{
    const int menu = hotkey_pad_binding_down(g_hotkey_pad_save_state_menu) ? 1 : 0;
    if (menu && !s_step.pad_menu_prev && !psx_rewind_is_open())
        savestate_menu_open(0);
    s_step.pad_menu_prev = menu;
    const int rewind = hotkey_pad_binding_down(g_hotkey_pad_rewind) ? 1 : 0;
    if (rewind && !s_step.pad_rewind_prev && !psx_rewind_is_open())
        psx_rewind_toggle();
    s_step.pad_rewind_prev = rewind;
    const int ff = hotkey_pad_binding_down(g_hotkey_pad_fast_forward_toggle) ? 1 : 0;
    if (ff && !s_step.pad_ff_toggle_prev)
        fast_forward_toggle_flip();
    s_step.pad_ff_toggle_prev = ff;
    // Runs on every windowed step, whether or not a hotkey was pressed, and after the hotkeys so
    // that a toggle made above is already in force.
    psx_rewind_note_frame();
    psx_rewind_present_tick(SDL_GetTicks());
}

/* ---- fast forward and pacing ------------------------------------------------ */

static bool turbo_keys_down(void)
{
    // A window without input focus ignores the turbo key, so typing in another program does not
    // speed up the guest. The latch and the pad binding are tested separately and have no such
    // condition.
    SDL_Window *window = host_video_window();
    if (window && !(SDL_GetWindowFlags(window) & SDL_WINDOW_INPUT_FOCUS))
        return false;
    return host_keymap_down(HOST_ACTION_TURBO, SDL_GetKeyboardState(nullptr), SDL_GetModState());
}

void frame_step_pacer_wait(double period_ms)
{
    // The counter is read only while performance recording is on; the wait itself is the same
    // either way.
    const bool timed = runtime_perf_enabled() != 0;
    const uint64_t t0 = timed ? psx_host_counter() : 0;
    frame_pacer_wait(&s_frame_pacer, period_ms);
    if (timed)
        runtime_perf_add(PERF_PACER, psx_host_counter() - t0);
}

// Answers 1 when this step must not be presented and 0 when the caller goes on to present. Fast
// forward, load acceleration and movie skip are tested in that order, and each can end the step
// early, leaving out the later ones and the input re-sampling.
int frame_step_window_pace(int turbo, int fmv_skipping)
{
    if (host_video_window())
        refresh_host_display_cadence(0, 0);
    // Set once a faster pace has been applied or the wait waived, so that the ordinary full-period
    // wait further down is not added on top.
    bool paced = false;
    const bool held = turbo_keys_down() || g_manual_turbo_latched || hotkey_pad_binding_down(g_hotkey_pad_fast_forward);
    if (held) {
        const int speed = manual_fast_forward_multiplier();
        // The message appears only on the step where a hold begins.
        const bool edge = !s_step.turbo_was_down && !g_manual_turbo_latched;
        int divisor = 4;
        if (speed > 0) {
            if (edge) {
                char text[40];
                std::snprintf(text, sizeof text, "Fast forward: %dx", speed);
                host_osd_push(text, 900);
            }
            // At 4x a period of 16.68 ms becomes a wait of about 4.17 ms. Max speed has no wait at
            // all.
            if (g_frame_period_ms > 0.0)
                frame_step_pacer_wait(g_frame_period_ms / speed);
            latency_ring_mark(1);
            // Speeds 2 to 4 show every second step, and 5 to 16 every fourth; max keeps the 4 set
            // above.
            divisor = speed < 5 ? 2 : 4;
        } else if (edge) {
            host_osd_push("Fast forward: max", 900);
        }
        s_step.turbo_was_down = 1;
        // Counts before testing: with divisor 4 the counter runs 1, 2, 3, 0, and only the step
        // that reaches 0 is shown.
        s_step.turbo_skip = (s_step.turbo_skip + 1) % divisor;
        if (s_step.turbo_skip != 0)
            return 1;
        paced = true;
    } else {
        // Starting from 0 again makes each new hold begin with skipped steps at the same phase.
        s_step.turbo_skip = 0;
        s_step.turbo_was_down = 0;
    }
    if (turbo) {
        // Counts only accelerated steps that get this far; those dropped by fast forward thinning
        // above are not included.
        g_turbo_loads_frames++;
        if (g_turbo_load_wall_multiplier > 1 && g_frame_period_ms > 0.0) {
            frame_step_pacer_wait(g_frame_period_ms / g_turbo_load_wall_multiplier);
            latency_ring_mark(1);
            paced = true;
        }
        // This counter is not cleared between loads, so a short load continues the count of the
        // previous one and may show its first picture sooner than the thirtieth step.
        s_step.turbo_present_skip = (s_step.turbo_present_skip + 1) % 30;
        if (s_step.turbo_present_skip != 0)
            return 1;
    }
    // Skipped movie steps return before the ordinary wait below, so 29 of 30 run without it and
    // the movie passes quickly.
    if (fmv_skipping) {
        s_step.fmv_present_skip = (s_step.fmv_present_skip + 1) % 30;
        if (s_step.fmv_present_skip != 0)
            return 1;
    }
    // Netplay's 24-bit movie thinning needs a transport; none exists here.
    if (!psx_netplay_active()) {
        if (!paced) {
            // When the OpenGL renderer owns the cadence, a wait here would compete with it. The
            // latency mark below is made in either case.
            const bool interpolation_paces = g_frame_interpolation && g_gl_active && gl_renderer_interpolation_owns_cadence();
            if (!interpolation_paces && g_frame_period_ms > 0.0)
                frame_step_pacer_wait(g_frame_period_ms);
            latency_ring_mark(1);
        }
        // The pads were already sampled in step 8, before the wait. Sampling again afterwards
        // hands the guest input that is newer by up to the length of the wait, and the latency
        // record is restamped to match. Pumping only gathers events; they stay queued for the next
        // step's poll.
        if (g_low_latency_input) {
            SDL_UpdateGamepads();
            SDL_PumpEvents();
            sample_pad_into_sio();
            latency_ring_restamp_input();
        }
    }
    return 0;
}

void frame_step_window_adaptive_aspect(void)
{
    SDL_Window *window = host_video_window();
    if (!g_ws_adaptive_view || !window)
        return;
    int w = 0, h = 0;
    if (!SDL_GetWindowSize(window, &w, &h) || w <= 0 || h <= 0)
        return;
    int num = 4, den = 3;
    // Windows no wider than 4:3 stay at 4:3, with one pixel of tolerance: 641x480 compares 1920
    // with 1920 and stays, 642x480 compares 1920 with 1923 and goes wide. The 64-bit products
    // avoid overflow.
    if ((int64_t)h * 4 < (int64_t)(w - 1) * 3) {
        num = g_ws_adaptive_max_num;
        den = g_ws_adaptive_max_den;
        // Below the configured maximum the window's own ratio is used, reduced by its greatest
        // common divisor; at or above it the maximum stands. With a maximum of 21:9, 1920x1080
        // compares 17280 with 22680, and dividing by 120 gives 16:9.
        if ((int64_t)den * w < (int64_t)h * num) {
            const int g = std::gcd(w, h);
            num = w / g;
            den = h / g;
        }
    }
    // Stops here on most steps, so the renderers and the projection are updated only when the
    // ratio really changes.
    if (num == g_video_aspect_num && den == g_video_aspect_den)
        return;
    g_video_aspect_num = num;
    g_video_aspect_den = den;
    gl_renderer_set_display_aspect(num, den);
    vk_renderer_set_display_aspect(num, den);
    if (SDL_Renderer *renderer = host_video_sdl_renderer()) {
        // Integer arithmetic, so the width rounds down: 16:9 at scale 1 gives 16 * 480 / 9 = 853.
        g_logical_w = num * g_video_scale * 480 / den;
        SDL_SetRenderLogicalPresentation(renderer, g_logical_w, g_video_scale * 480,
                                         SDL_LOGICAL_PRESENTATION_LETTERBOX);
    }
    refresh_widescreen_projection();
}

/* ---- present ---------------------------------------------------------------- */

static void note_depth24_cutover(const GpuDisplayInfo &info)
{
    // Leaving 24-bit mode cancels a pending blank and counts as a gap, so the next movie is
    // recognised as new.
    if (!info.depth24) {
        s_step.d24_prev_mdec = 0;
        s_d24_cutover_blank = 0;
        s_step.d24_saw_gap = 1;
        return;
    }
    const int m3 = mdec_recently_active(3);
    bool start;
    // While the wider window of 30 still sees decoding, a start needs a gap noted earlier. A movie
    // that stalls past the window of 3 but not past 30 therefore resumes without a second cutover.
    if (mdec_recently_active(30)) {
        start = m3 && s_step.d24_saw_gap;
    } else {
        s_step.d24_saw_gap = 1;
        start = m3 != 0;
    }
    // Acts only on the change from inactive to active. On entering 24-bit mode with decoding under
    // way the gap is 1 and the previous state 0, so the blank count becomes 2 and the gap is used
    // up; the next step finds the previous state at 1 and does nothing.
    if (start && !s_step.d24_prev_mdec) {
        s_d24_cutover_blank = 2;
        s_step.d24_saw_gap = 0;
    }
    s_step.d24_prev_mdec = m3;
}

// Answers 1 only when a black picture was really sent. The interpolation call and the ring entry
// come before the early return, so they happen on every blank step, including those that send
// nothing.
static int present_blank(const GpuDisplayInfo &info)
{
    smooth_60_present(nullptr, 0, 0, false);
    present_ring_commit(PRESENT_BLANK, info.width, info.height, info.width);
    // A long run of blank steps presents black once; later steps return here unless
    // frame_step_window_force_present asked for another.
    if (s_step.disabled_frame_presented && !s_step.force_present_after_load)
        return 0;
    s_step.disabled_frame_presented = 1;
    s_step.force_present_after_load = 0;
    if (g_gl_active) {
        gl_renderer_present_blank();
    } else if (g_vk_active) {
        vk_renderer_present_blank();
    } else {
        if (ensure_sw_sdl_present() != 0)
            return 0;
        SDL_Renderer *renderer = host_video_sdl_renderer();
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
        host_osd_draw_sdl(renderer);
        latency_ring_mark(2);
        SDL_RenderPresent(renderer);
        latency_ring_mark(3);
    }
    return 1;
}

// Chooses the presenting path from the active renderer, the colour depth and the wide flag. Paths
// that do not end in sw_present_frame call netplay_note_present themselves, so a new direct path
// has to do the same.
static int present_picture(SwFrame &frame)
{
    const GpuDisplayInfo &info = frame.info;
    const int linear = g_video_aa ? 1 : 0;
    const int flag43 = frame.pillarbox || frame.is_43;
    if (g_gl_active) {
        // Only plain 4:3-width pictures that are not 24-bit go straight from the renderer here;
        // wide ones have their own call below.
        if (g_gl_fbo_present && !info.depth24 && !frame.wide) {
            gl_renderer_present_vram(info.vram_x, info.vram_y, frame.columns, info.height, linear, flag43);
            netplay_note_present();
            return 1;
        }
        if (g_gl_fbo_present && frame.wide) {
            if (gl_renderer_present_wide_fbo(info.vram_x, info.vram_y, info.height, linear)) {
                netplay_note_present();
                return 1;
            }
            // Reached when the wide present declines. The sync has to come before
            // sw_present_frame, as on the other OpenGL fallback below.
            gl_renderer_sync_cpu();
            return sw_present_frame(&frame);
        }
        // 24-bit pictures go to the software path without this sync.
        if (!info.depth24)
            gl_renderer_sync_cpu();
        return sw_present_frame(&frame);
    }
    if (g_vk_active) {
        if (info.depth24) {
            if (sw_present_alloc_staging(sw_present_scale()) != 0)
                return 0;
            // A copy is clipped because info refers to the caller's frame, which must keep its
            // real size. Rows and columns are both limited to the SW_PRESENT_MAX values before
            // staging.
            GpuDisplayInfo clipped = info;
            clipped.out_height = frame.rows < SW_PRESENT_MAX_ROWS ? frame.rows : SW_PRESENT_MAX_ROWS;
            const int columns = frame.columns < SW_PRESENT_MAX_COLUMNS ? frame.columns : SW_PRESENT_MAX_COLUMNS;
            depth24_stage_scanout(&clipped, sdl_pixel_buf, (unsigned)columns);
            vk_renderer_present_cpu(sdl_pixel_buf, columns, clipped.out_height, 0, frame.is_43);
        } else if (!frame.wide || !vk_renderer_present_wide(info.vram_x, info.vram_y, info.height, linear)) {
            // Serves ordinary pictures and also wide ones that vk_renderer_present_wide declined.
            vk_renderer_present_vram(info.vram_x, info.vram_y, frame.columns, info.height, linear, flag43);
        }
        netplay_note_present();
        return 1;
    }
    return sw_present_frame(&frame);
}

int frame_step_window_present(void)
{
    // A held step answers 0 before anything else happens: no projection refresh, no cutover
    // tracking and no ring entry.
    if (gpu_depth24_present_hold_tick())
        return 0;
    if (g_ws_engaged)
        refresh_widescreen_projection();
    else if (fntrace_is_game_started())
        widescreen_engage();
    SwFrame frame;
    std::memset(&frame, 0, sizeof frame);
    gpu_get_display_info(&frame.info);
    const GpuDisplayInfo &info = frame.info;
    // Runs before the blank test so that disabled displays also feed the movie history, and before
    // presenting so that a cutover found now is already set for this picture.
    note_depth24_cutover(info);
    if (info.disabled || info.width <= 0 || info.height <= 0)
        return present_blank(info);
    // A real picture ends the blank run, so the next blank step is presented again.
    s_step.disabled_frame_presented = 0;
    s_step.force_present_after_load = 0;
    // 24-bit displays use out_height when it is non-zero and fall back to the plain height; other
    // modes ignore it.
    frame.rows = info.depth24 ? (info.out_height ? info.out_height : info.height) : info.height;
    frame.is_43 = info.depth24 || !g_ws_engaged || gpu_ws_present_native_43();
    if (g_gl_active)
        gl_renderer_set_interpolation_suspended(frame.is_43 ? 1 : mdec_recently_active(2));
    frame.wide = !frame.is_43 && !info.depth24 && ws_native_wide_active() && gr_wide_supported();
    // A wide picture has more columns than the guest display: a width of 320 with 106 extra gives
    // 426. info.width itself stays unchanged.
    frame.columns = frame.wide ? info.width + ws_nw_extra() : info.width;
    frame.pillarbox = g_ws_engaged && g_ws_native_wide;
    const int kind = frame.is_43 ? PRESENT_43 : frame.wide ? PRESENT_NATIVE_WIDE : PRESENT_WIDE_OR_PLAIN;
    // Recorded before presenting, so the ring holds what was chosen even if the presenter then
    // answers 0.
    present_ring_commit(kind, info.width, frame.rows, frame.columns);
    return present_picture(frame);
}
