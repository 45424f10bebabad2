/* frame_pacing.cpp: who owns the present cadence, the display probe and the
** wall-clock pacer.
**
** The pacer always runs at g_frame_period_ms. Driver vsync is added only when
** (1) the player asked for it, (2) the driver is trusted, (3) nothing else
** owns the cadence (interpolation, netplay) and (4) the display refresh lies
** within 2% of the guest rate; then the period becomes the display's own, so
** the pacer is a cap just above the vsync rate instead of fighting it.
*/
#include "frontend/frame_pacing.h"
#include "core/env_switch.h"
#include "frontend/frame_pacing_internal.h"
#include "frontend/host_time.h"
#include "frontend/host_video.h"
#include "debug/latency_ring.h"
#include "renderers/gl_renderer.h"
#include "renderers/vk_renderer.h"
#include "state/hooks.h"

#include <SDL3/SDL.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// Keeps frames at a steady rate by choosing a period from the display probe and waiting on the
// performance counter. A probe stores the display's rate, picks the guest's or the panel's period
// and then pushes the matching swap interval to the active presenters. That interval is worked out
// from the shared globals at the moment of the push, so a changed setting reaches the presenters
// only with the next apply_present_cadence. Repeated slow software presents switch vsync off as
// well.
#define GUEST_NTSC_PERIOD_MS (1000.0 / 59.94)
#define SLOW_PRESENT_MS 250
// At 59.94 Hz, twelve periods are about 200 ms.
#define LATE_PERIODS_BEFORE_REANCHOR 12

int g_video_vsync = 1;
double g_guest_frame_period_ms = GUEST_NTSC_PERIOD_MS;
double g_frame_period_ms = GUEST_NTSC_PERIOD_MS;
double g_host_refresh_hz = 0.0;
// -2 differs from both a real display and -1 (no display), so the first probe always counts as a
// display change.
int g_host_refresh_display_idx = -2;
uint64_t g_host_refresh_last_probe_ms = 0;
int g_present_vsync_disabled = 0;
int g_present_slow_count = 0;
int g_netplay_vsync_forced_off = 0;
int g_frame_interpolation = 0;
uint64_t s_frame_pacer = 0;

// -1 means undecided; afterwards it holds the 0 or 1 that was found.
static int s_vsync_unreliable_cached = -1;

// Only the variables change here; the presenters keep their interval until apply_present_cadence
// runs. Clearing the cached driver verdict lets the environment be examined again.
void frame_pacing_reset(void)
{
    g_video_vsync = 1;
    g_guest_frame_period_ms = GUEST_NTSC_PERIOD_MS;
    g_frame_period_ms = GUEST_NTSC_PERIOD_MS;
    g_host_refresh_hz = 0.0;
    g_host_refresh_display_idx = -2;
    g_host_refresh_last_probe_ms = 0;
    g_present_vsync_disabled = 0;
    g_present_slow_count = 0;
    g_netplay_vsync_forced_off = 0;
    g_frame_interpolation = 0;
    s_frame_pacer = 0;
    s_vsync_unreliable_cached = -1;
}

/* ---- driver trust and ownership -------------------------------------- */

static int env_set(const char *name)
{
    // A variable that is set but empty counts as set.
    return getenv(name) != nullptr;
}

int host_driver_vsync_unreliable(void)
{
    if (s_vsync_unreliable_cached >= 0)
        return s_vsync_unreliable_cached;
    int unreliable = 0;
    // The override comes first, so it wins even inside WSL. The kernel text is read only when the
    // WSL variables are absent, and where /proc/version cannot be opened the driver counts as
    // reliable.
    if (env_switch_on("PSX_TRUST_DRIVER_VSYNC")) {
        unreliable = 0;
    } else if (env_set("WSL_INTEROP") || env_set("WSL_DISTRO_NAME")) {
        unreliable = 1;
    } else {
        FILE *f = fopen("/proc/version", "rb");
        if (f) {
            char buf[512];
            // One byte is held back for the terminator that strstr needs.
            size_t n = fread(buf, 1, sizeof(buf) - 1, f);
            buf[n] = 0;
            fclose(f);
            if (strstr(buf, "Microsoft") || strstr(buf, "microsoft") || strstr(buf, "WSL") ||
                strstr(buf, "wsl"))
                unreliable = 1;
        }
    }
    s_vsync_unreliable_cached = unreliable;
    return unreliable;
}

bool present_vsync_owns_cadence(void)
{
    if (g_video_vsync == 0 || g_present_vsync_disabled)
        return false;
    if (host_driver_vsync_unreliable())
        return false;
    // The negated comparison rejects NaN as well as zero and negative periods.
    if (!(g_frame_period_ms > 0.0))
        return false;
    if (g_frame_interpolation || g_netplay_vsync_forced_off || psx_netplay_active())
        return false;
    if (!(g_host_refresh_hz > 0.0) || !(g_guest_frame_period_ms > 0.0))
        return false;
    double guest_hz = 1000.0 / g_guest_frame_period_ms;
    // For a 59.94 Hz guest the tolerance is about 1.2 Hz: a 60 Hz panel qualifies, a 75 Hz one
    // does not.
    return fabs(g_host_refresh_hz - guest_hz) <= 0.02 * guest_hz;
}

int psx_present_vsync_owns_cadence(void)
{
    return present_vsync_owns_cadence() ? 1 : 0;
}

unsigned present_effective_swap_interval(void)
{
    if (g_netplay_vsync_forced_off || psx_netplay_active() || g_frame_interpolation)
        return 0;
    if (!(g_frame_period_ms > 0.0) || !present_vsync_owns_cadence())
        return 0;
    // The setting itself is the interval, so a value of 2 is passed on as 2.
    return (unsigned)g_video_vsync;
}

void apply_present_cadence(void)
{
    unsigned interval = present_effective_swap_interval();
    if (g_gl_active)
        gl_renderer_set_swap_interval((int)interval);
    if (g_vk_active)
        vk_renderer_set_present_mode((int)interval);
    // SDL's renderer is given just on or off, while the GL and Vulkan paths receive the number.
    if (SDL_Renderer *r = host_video_sdl_renderer())
        SDL_SetRenderVSync(r, interval != 0 ? 1 : 0);
    latency_ring_set_present_mode((int)interval);
}

/* ---- display probe ---------------------------------------------------- */

static double guest_rate_hz(void)
{
    return g_guest_frame_period_ms > 0.0 ? 1000.0 / g_guest_frame_period_ms : 0.0;
}

// Callers store the guest period and a refresh of 0 first, because the interval applied here is
// computed from those globals.
static void keep_guest_pacing(void)
{
    printf("korvane: host refresh unknown; keeping %.2f Hz pacing\n", guest_rate_hz());
    fflush(stdout);
    apply_present_cadence();
}

bool cadence_probe_due(uint64_t now_ms, int display, int skip_throttle)
{
    // With the last probe at 5000 ms, the same display is refused at 5999 and accepted at 6000. A
    // different display gets through at once.
    if (!skip_throttle && display == g_host_refresh_display_idx &&
        now_ms - g_host_refresh_last_probe_ms <= 999)
        return false;
    g_host_refresh_last_probe_ms = now_ms ? now_ms : 1;
    return true;
}

void cadence_probe_apply(int display, double rate_hz, int force)
{
    bool display_changed = display != g_host_refresh_display_idx;
    if (display < 0) {
        // Having no display is old news only if the stored rate is already about zero; a leftover
        // rate must still be cleared, or vsync could go on owning the cadence.
        if (!display_changed && !force && !(fabs(0.0 - g_host_refresh_hz) > 0.05))
            return;
        g_host_refresh_display_idx = display;
        g_host_refresh_hz = 0.0;
        g_frame_period_ms = g_guest_frame_period_ms;
        keep_guest_pacing();
        return;
    }
    // Turns NaN and negative rates into 0, the value for unknown.
    if (!(rate_hz > 0.0))
        rate_hz = 0.0;
    // Small jitter in the reported rate is ignored: 59.94 to 59.95 changes nothing, 59.94 to 60.00
    // is taken as new.
    if (!display_changed && !force && fabs(rate_hz - g_host_refresh_hz) <= 0.05)
        return;
    g_host_refresh_display_idx = display;
    g_host_refresh_hz = rate_hz;
    // Going back to the guest period first means that moving from a matching panel to any other
    // one also drops the old panel's period.
    g_frame_period_ms = g_guest_frame_period_ms;
    if (rate_hz <= 0.0) {
        keep_guest_pacing();
        return;
    }
    if (!(g_guest_frame_period_ms > 0.0)) {
        printf("korvane: host panel %.1f Hz does not match guest cadence; keeping %.2f Hz pacing\n",
               rate_hz, 0.0);
    } else {
        double guest_hz = guest_rate_hz();
        if (fabs(rate_hz - guest_hz) <= 0.02 * guest_hz) {
            // On a 60 Hz panel a 59.94 Hz guest is paced at 16.6667 ms instead of 16.6834. This
            // depends on the rates alone; whether driver vsync joins in is decided separately when
            // the cadence is applied.
            g_frame_period_ms = 1000.0 / rate_hz;
            printf("korvane: sync-to-host-refresh: pacing to %.1f Hz panel (%.4f ms/frame)\n",
                   rate_hz, 1000.0 / rate_hz);
        } else {
            printf("korvane: host panel %.1f Hz does not match guest cadence; keeping %.2f Hz pacing\n",
                   rate_hz, guest_hz);
        }
    }
    fflush(stdout);
    apply_present_cadence();
}

void refresh_host_display_cadence(int force, int skip_throttle)
{
    uint64_t now = SDL_GetTicks();
    SDL_Window *window = host_video_window();
    /* SDL answers 0 for "no display"; without a window there is none either. */
    int display = -1;
    if (window) {
        SDL_DisplayID id = SDL_GetDisplayForWindow(window);
        display = id ? (int)id : -1;
    }
    // The throttle yields to skip_throttle, not to force; force matters afterwards, making an
    // unchanged result be applied again.
    if (!cadence_probe_due(now, display, skip_throttle))
        return;
    // Stays 0 if SDL reports no mode or no rate, which leads to guest pacing.
    double rate = 0.0;
    if (display >= 0) {
        SDL_DisplayID id = display ? (SDL_DisplayID)display : SDL_GetPrimaryDisplay();
        const SDL_DisplayMode *mode = SDL_GetCurrentDisplayMode(id);
        if (mode && mode->refresh_rate > 0.0f)
            rate = mode->refresh_rate;
    }
    cadence_probe_apply(display, rate, force);
}

/* ---- wall-clock pacer ------------------------------------------------- */

unsigned frame_pacing_sleep_ms(uint64_t now, uint64_t deadline, uint64_t frequency, uint64_t period)
{
    if (now >= deadline || frequency == 0)
        return 0;
    uint64_t left = deadline - now;
    if (left > period)
        left = period;
    uint64_t ms = left * 1000 / frequency;
    // Sleeps a millisecond short of the truncated remainder, since a sleep may overrun. At
    // 10,000,000 ticks per second, 50,000 ticks left give 5 ms and a sleep of 4; 19,999 left give
    // 1 ms and no sleep.
    return ms >= 2 ? (unsigned)(ms - 1) : 0;
}

void frame_pacer_wait(uint64_t *deadline, double period_ms)
{
    if (!deadline)
        return;
    uint64_t f = SDL_GetPerformanceFrequency();
    uint64_t period = (uint64_t)(period_ms / 1000.0 * (double)f);
    uint64_t now = SDL_GetPerformanceCounter();
    uint64_t d = *deadline;
    // An unset or hopelessly late deadline restarts from now without waiting, so a long stall is
    // not followed by a burst of unpaced frames.
    if (d == 0 || now >= d + LATE_PERIODS_BEFORE_REANCHOR * period) {
        *deadline = now + period;
        return;
    }
    if (now >= d) {
        /* Late but within reach: keep the schedule so the next frames catch up. */
        *deadline = d + period;
        return;
    }
    // The clock is read again after each sleep, and the loop stops with under 2 ms left because
    // the system's sleep is too coarse for the rest.
    while (f != 0) {
        uint64_t c = SDL_GetPerformanceCounter();
        if (c >= d)
            break;
        uint64_t left = d - c;
        if (left > period)
            left = period;
        uint64_t remaining_ms = left * 1000 / f;
        if (remaining_ms <= 1)
            break;
        psx_host_sleep_ms((uint32_t)(remaining_ms - 1));
    }
    // Spins through the final stretch for precision. The next deadline is then built from the old
    // one, not from the clock, so a small overrun does not add up over frames.
    while (SDL_GetPerformanceCounter() < *deadline) {
    }
    *deadline = *deadline + period;
}

/* ---- software present slowness ---------------------------------------- */

void present_note_sdl_present_ticks(SDL_Renderer *renderer, uint64_t elapsed_ticks, uint64_t frequency)
{
    if (g_present_vsync_disabled || frequency == 0)
        return;
    // Multiplying both sides avoids a rounding division. Exactly 250 ms is not slow yet.
    if (elapsed_ticks * 1000 <= (uint64_t)SLOW_PRESENT_MS * frequency)
        return;
    // Fast presents do not reset the count, so the three slow ones need not be consecutive.
    g_present_slow_count++;
    // The flag is set only once SDL accepts the change; if it refuses, the next slow present tries
    // again. From then on present_vsync_owns_cadence returns false, so later cadence updates keep
    // the interval at 0.
    if (g_present_slow_count > 2 && renderer && SDL_SetRenderVSync(renderer, 0))
        g_present_vsync_disabled = 1;
}
