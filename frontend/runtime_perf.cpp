/* runtime_perf.cpp: host time accounting, the "[BENCH] window=" line, the
** periodic "korvane: runtime cadence:" line, and the frame at which a
** benchmark run ends (PSX_BENCH_FRAMES, read whether or not diagnostics are on).
**
** Time between frame steps is the guest running; time inside pacer waits,
** the overlay autocapture tick and the code provider's poll is added by the
** frame step around those calls. Nothing here runs unless the switch is on.
*/
#include "frontend/runtime_perf.h"
#include "devices/audio_trace.h"
#include "dispatch/dirty_ram_dispatch.h"
#include "dispatch/interpreter.h"
#include "dispatch/overlay_stats.h"
#include "frontend/psx_sdl_audio.h"
#include "renderers/gl_renderer.h"

#include <SDL3/SDL.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// Adds up host time by category and reports the difference between two snapshots. The first
// runtime_perf_frame_begin reads the environment switches; each later one charges the time since
// the last runtime_perf_frame_end to guest work, and runtime_perf_add books the other timers. The
// totals keep growing between reports, so the benchmark line and the cadence line can each
// subtract their own earlier RuntimePerfSnapshot without disturbing the other. All state sits in
// one struct whose zeroed form means that nothing has been read yet.
#define PERF_INTERVAL_DEFAULT_MS 5000u
#define PERF_INTERVAL_MIN_MS 250u
#define PERF_INTERVAL_MAX_MS 600000u

static struct {
    int initialised, enabled;
    uint32_t interval_ms;
    uint64_t frequency;
    // Performance-counter value at the end of the last frame step; 0 until one has ended.
    uint64_t last_step_end;
    // Running totals in performance-counter ticks, cleared only by runtime_perf_reset.
    uint64_t guest_work, pacer, autocapture, provider_poll;
    // bench_on means a valid window was given, bench_started that its first snapshot is taken, and
    // bench_done that the line is printed and must not come again.
    int bench_on, bench_started, bench_done;
    uint64_t bench_start_frame, bench_end_frame;
    uint64_t run_end_frame; /* 0: the run ends as it would */
    RuntimePerfSnapshot bench_start;
    uint64_t frame;
    /* cadence line */
    int have_sample;
    // In SDL_GetTicks milliseconds, unlike the counter inside the snapshot, which is in
    // performance-counter ticks.
    uint64_t sample_ms;
    RuntimePerfSnapshot sample;
    // From here on, the values at the last cadence sample of counters that RuntimePerfSnapshot
    // doesn't hold.
    uint64_t sample_spu_frames;
    uint64_t sample_underruns, sample_overflows;
    // In the order gl_renderer_runtime_diag fills them: the cadence line prints the first two as
    // upload calls and rectangles, the third as pixels and the last three as tick times.
    uint64_t sample_gl[6];
    uint64_t sample_load_total_us;
} g_runtime_perf;

// Clears initialised too, so the next runtime_perf_frame_begin reads the environment again.
void runtime_perf_reset(void)
{
    memset(&g_runtime_perf, 0, sizeof(g_runtime_perf));
}

/* Whole value is a decimal number (no sign, no suffix). */
static bool parse_decimal(const char *s, size_t n, uint64_t *out)
{
    // Catches an empty half of a window such as "5:", which would otherwise parse as 0.
    if (n == 0)
        return false;
    uint64_t v = 0;
    for (size_t i = 0; i < n; i++) {
        if (s[i] < '0' || s[i] > '9')
            return false;
        // Below this limit v * 10 + 9 still fits in 64 bits. The saturated value lies one above
        // the limit, so further digits leave it there, while a later non-digit still makes the
        // whole text invalid.
        if (v > (UINT64_MAX - 9) / 10)
            v = UINT64_MAX / 10; /* saturate: clamped by the caller */
        else
            v = v * 10 + (uint64_t)(s[i] - '0');
    }
    *out = v;
    return true;
}

// Runs once, from the first runtime_perf_frame_begin. Every variable is parsed even when
// diagnostics are off, so a bad value is reported either way.
static void read_switches(void)
{
    g_runtime_perf.initialised = 1;
    g_runtime_perf.interval_ms = PERF_INTERVAL_DEFAULT_MS;
    uint64_t f = SDL_GetPerformanceFrequency();
    // ticks_ms divides by the frequency, so it must not be zero.
    g_runtime_perf.frequency = f ? f : 1;
    const char *on = getenv("PSX_RUNTIME_PERF_DIAG");
    // Only an unset or empty variable or exactly "0" means off; "00" and "no" switch diagnostics
    // on.
    g_runtime_perf.enabled = on && on[0] && strcmp(on, "0") != 0;

    if (const char *ms = getenv("PSX_RUNTIME_PERF_DIAG_MS")) {
        uint64_t v = 0;
        if (parse_decimal(ms, strlen(ms), &v)) {
            // Out-of-range numbers are clamped, not refused: 100 becomes 250 and 700000 becomes
            // 600000. The upper clamp also makes the cast to 32 bits lossless.
            if (v < PERF_INTERVAL_MIN_MS)
                v = PERF_INTERVAL_MIN_MS;
            if (v > PERF_INTERVAL_MAX_MS)
                v = PERF_INTERVAL_MAX_MS;
            g_runtime_perf.interval_ms = (uint32_t)v;
        } else {
            fprintf(stderr, "korvane: ignoring invalid PSX_RUNTIME_PERF_DIAG_MS='%s'\n", ms);
        }
    }
    if (const char *w = getenv("PSX_BENCH_WINDOW")) {
        const char *colon = strchr(w, ':');
        uint64_t start = 0, end = 0;
        // "100:400" gives start 100 and end 400. "400:100" fails the order test, and "1:2:3" fails
        // because the second half then holds a colon.
        if (colon && parse_decimal(w, (size_t)(colon - w), &start) &&
            parse_decimal(colon + 1, strlen(colon + 1), &end) && start >= 1 && end > start) {
            g_runtime_perf.bench_on = 1;
            g_runtime_perf.bench_start_frame = start;
            g_runtime_perf.bench_end_frame = end;
        } else {
            fprintf(stderr,
                    "korvane: ignoring invalid PSX_BENCH_WINDOW='%s' (expected start:end, start >= 1, end > start)\n",
                    w);
        }
    }
    if (const char *n = getenv("PSX_BENCH_FRAMES")) {
        uint64_t frames = 0;
        // Zero is refused because run_end_frame uses 0 for a run without a set end.
        if (parse_decimal(n, strlen(n), &frames) && frames >= 1)
            g_runtime_perf.run_end_frame = frames;
        else
            fprintf(stderr, "korvane: ignoring invalid PSX_BENCH_FRAMES='%s' (expected a number of frames >= 1)\n", n);
    }
    // Only the announcement is skipped here; run_end_frame is already stored and works without
    // diagnostics. A benchmark window is stored too, but runtime_perf_frame_begin ignores it while
    // they are off.
    if (!g_runtime_perf.enabled)
        return;
    printf("korvane: runtime perf diagnostics enabled: interval=%u ms", g_runtime_perf.interval_ms);
    if (g_runtime_perf.bench_on)
        printf(", bench=%llu:%llu", (unsigned long long)g_runtime_perf.bench_start_frame,
               (unsigned long long)g_runtime_perf.bench_end_frame);
    printf("\n");
    fflush(stdout);
}

int runtime_perf_run_ends(uint64_t frame)
{
    // An exact match, not "at or after": the caller has to ask for every frame, since a skipped
    // number would miss the end. Until the switches are read the answer is 0.
    return g_runtime_perf.run_end_frame != 0 && frame == g_runtime_perf.run_end_frame;
}

int runtime_perf_enabled(void)
{
    // Reads 0 until the first runtime_perf_frame_begin, whatever the environment says.
    return g_runtime_perf.enabled;
}

uint32_t runtime_perf_interval_ms(void)
{
    return g_runtime_perf.interval_ms;
}

// The caller passes the time so that the counter matches the moment up to which it has charged
// guest work. The values are totals; a rate or a delta needs a second snapshot.
RuntimePerfSnapshot runtime_perf_snapshot(uint64_t now)
{
    RuntimePerfSnapshot s;
    memset(&s, 0, sizeof(s));
    s.counter = now;
    s.frame = g_runtime_perf.frame;
    s.guest_work_ticks = g_runtime_perf.guest_work;
    s.pacer_ticks = g_runtime_perf.pacer;
    s.autocapture_ticks = g_runtime_perf.autocapture;
    s.provider_poll_ticks = g_runtime_perf.provider_poll;
    s.dirty_insns = g_dirty_ram_insns_run;
    s.dirty_dispatches = g_dirty_window_dispatches;
    // One dummy takes the four counters that neither report prints.
    uint32_t unused32 = 0;
    overlay_loader_get_counters(&s.overlay_loads, &s.overlay_invalidations, &s.overlay_unregistered,
                                &s.overlay_native, &s.overlay_interp, &s.overlay_stale, &unused32, &unused32,
                                &unused32, &unused32, &s.overlay_revalidations);
    // The cadence line prints this count as it comes, without subtracting the previous sample as
    // it does for its neighbours.
    overlay_loader_take_hot_native(&s.hot_native_address, &s.hot_native_count);
    overlay_loader_get_shadow_summary(&s.shadow_calls, &s.shadow_divergences, &s.shadow_first_divergent);
    int capture_enabled = 0;
    overlay_autocapture_get_status(&capture_enabled, &s.capture_triggers, &s.capture_last_dispatch_delta);
    s.capture_overlays = overlay_capture_count();
    return s;
}

static double ticks_ms(uint64_t ticks)
{
    // With a frequency of 1000000000, 16666667 ticks give 16.667 ms. The multiplication is done in
    // double, so large totals can't overflow.
    return (double)ticks * 1000.0 / (double)g_runtime_perf.frequency;
}

// b must be the later snapshot, or the unsigned differences wrap to huge numbers.
// capture_last_dispatch_delta is taken from b alone, since it is already a delta.
static void print_bench(const RuntimePerfSnapshot &a, const RuntimePerfSnapshot &b)
{
    printf("[BENCH] window=%llu:%llu frames=%llu wall_ms=%.3f guest_work_ms=%.3f pacer_ms=%.3f "
           "autocapture_main_ms=%.3f provider_poll_ms=%.3f dirty_insns=+%llu dirty_dispatches=+%llu "
           "overlay_native=+%llu overlay_interp=+%llu overlay_loads=+%u overlay_invalidations=+%u "
           "overlay_unregistered=+%u overlay_stale=+%llu overlay_revalidations=+%u capture_triggers=+%u "
           "capture_overlays=+%d capture_last_dispatch_delta=%llu\n",
           (unsigned long long)g_runtime_perf.bench_start_frame, (unsigned long long)g_runtime_perf.bench_end_frame,
           (unsigned long long)(b.frame - a.frame), ticks_ms(b.counter - a.counter),
           ticks_ms(b.guest_work_ticks - a.guest_work_ticks), ticks_ms(b.pacer_ticks - a.pacer_ticks),
           ticks_ms(b.autocapture_ticks - a.autocapture_ticks),
           ticks_ms(b.provider_poll_ticks - a.provider_poll_ticks),
           (unsigned long long)(b.dirty_insns - a.dirty_insns),
           (unsigned long long)(b.dirty_dispatches - a.dirty_dispatches),
           (unsigned long long)(b.overlay_native - a.overlay_native),
           (unsigned long long)(b.overlay_interp - a.overlay_interp), b.overlay_loads - a.overlay_loads,
           b.overlay_invalidations - a.overlay_invalidations, b.overlay_unregistered - a.overlay_unregistered,
           (unsigned long long)(b.overlay_stale - a.overlay_stale),
           b.overlay_revalidations - a.overlay_revalidations, b.capture_triggers - a.capture_triggers,
           b.capture_overlays - a.capture_overlays, (unsigned long long)b.capture_last_dispatch_delta);
    fflush(stdout);
}

void runtime_perf_frame_begin(uint64_t frame, uint64_t now)
{
    if (!g_runtime_perf.initialised)
        read_switches();
    // Stored before the switch is tested, so the frame number stays current even with diagnostics
    // off.
    g_runtime_perf.frame = frame;
    if (!g_runtime_perf.enabled)
        return;
    // The first frame has no earlier step end and charges nothing; a counter that ran backwards is
    // skipped because the subtraction would wrap. This comes before the benchmark snapshots below,
    // so they include the guest time up to now.
    if (g_runtime_perf.last_step_end && g_runtime_perf.last_step_end <= now)
        g_runtime_perf.guest_work += now - g_runtime_perf.last_step_end;
    if (!g_runtime_perf.bench_on || g_runtime_perf.bench_done)
        return;
    // Both snapshots are taken as a frame begins, so the end frame itself is not measured: 100:400
    // covers frames 100 to 399 and prints frames=300.
    if (frame == g_runtime_perf.bench_start_frame) {
        g_runtime_perf.bench_start = runtime_perf_snapshot(now);
        g_runtime_perf.bench_started = 1;
    } else if (frame == g_runtime_perf.bench_end_frame && g_runtime_perf.bench_started) {
        print_bench(g_runtime_perf.bench_start, runtime_perf_snapshot(now));
        g_runtime_perf.bench_done = 1;
    }
}

void runtime_perf_add(enum RuntimePerfTimer timer, uint64_t ticks)
{
    if (!g_runtime_perf.enabled)
        return;
    // Any timer other than the first two lands in provider_poll, so a new enum value needs its own
    // branch.
    if (timer == PERF_PACER)
        g_runtime_perf.pacer += ticks;
    else if (timer == PERF_AUTOCAPTURE)
        g_runtime_perf.autocapture += ticks;
    else
        g_runtime_perf.provider_poll += ticks;
}

void runtime_perf_frame_end(uint64_t now)
{
    // Taken at the end of the step, so time spent between begin and end, pacer waits included, is
    // not counted as guest work.
    if (g_runtime_perf.enabled)
        g_runtime_perf.last_step_end = now;
}

// The first call only stores a baseline. Later calls return early until the interval has passed,
// then print the change since the baseline and replace it.
void runtime_perf_diag_tick(void)
{
    if (!g_runtime_perf.enabled)
        return;
    uint64_t now_ms = SDL_GetTicks();
    if (g_runtime_perf.have_sample && now_ms - g_runtime_perf.sample_ms < g_runtime_perf.interval_ms)
        return;
    uint64_t now = SDL_GetPerformanceCounter();
    RuntimePerfSnapshot snap = runtime_perf_snapshot(now);
    AudioTraceStats trace;
    audio_trace_get_stats(&trace);
    double fill_ms = 0, target_ms = 0, corr = 0;
    uint64_t underruns = 0, overflows = 0;
    // The rate and mode outputs are not printed, so null is passed for them.
    psx_audio_out_stats(&fill_ms, &target_ms, &underruns, &overflows, &corr, nullptr, nullptr);
    uint64_t gl[6];
    gl_renderer_runtime_diag(gl);
    uint64_t load_total = 0, load_max = 0, load_last = 0;
    overlay_loader_get_load_timing(&load_total, &load_max, &load_last);

    if (g_runtime_perf.have_sample) {
        const RuntimePerfSnapshot &p = g_runtime_perf.sample;
        // Uses the time that really passed, not the nominal interval: 300 frames in 5016 ms print
        // as 59.81 Hz.
        double w = (double)(now_ms - g_runtime_perf.sample_ms) / 1000.0;
        if (w <= 0.0)
            w = 1e-3;
        auto per_s = [w](uint64_t d) { return (double)d / w; };
        // Milliseconds spent per second of wall time, so 500 means half of the window.
        auto ms_per_s = [w](uint64_t ticks) { return ticks_ms(ticks) / w; };
        // Audio fill, correction and the max and last load times are current readings, not
        // differences. Load times arrive in microseconds and are divided by 1000.
        printf("korvane: runtime cadence: guest=%.2f Hz, spu=%.1f Hz, audio_fill=%.1f ms, underruns=+%llu, "
               "overflows=+%llu, corr=%+.5f; GL upload=%.1f calls/s %.1f rect/s %.2f Mpix/s, cpu=%.1f tex=%.1f "
               "draw=%.1f ms/s; work guest=%.1f pacer=%.1f autocapture=%.1f provider_poll=%.1f ms/s, "
               "dirty=%.0f insn/s %.0f dispatch/s; overlay native=+%llu interp=+%llu hot_native=0x%08X/+%llu "
               "shadow=+%llu div=+%llu first_div=0x%08X loads=+%u revalidations=+%u load_wall=%.1f ms "
               "max=%.1f last=%.1f ms; capture triggers=+%u overlays=+%d last_dispatch_delta=%llu\n",
               per_s(snap.frame - p.frame), per_s(trace.total[0] - g_runtime_perf.sample_spu_frames), fill_ms,
               (unsigned long long)(underruns - g_runtime_perf.sample_underruns),
               (unsigned long long)(overflows - g_runtime_perf.sample_overflows), corr,
               per_s(gl[0] - g_runtime_perf.sample_gl[0]), per_s(gl[1] - g_runtime_perf.sample_gl[1]),
               per_s(gl[2] - g_runtime_perf.sample_gl[2]) / 1000000.0,
               ms_per_s(gl[3] - g_runtime_perf.sample_gl[3]), ms_per_s(gl[4] - g_runtime_perf.sample_gl[4]),
               ms_per_s(gl[5] - g_runtime_perf.sample_gl[5]), ms_per_s(snap.guest_work_ticks - p.guest_work_ticks),
               ms_per_s(snap.pacer_ticks - p.pacer_ticks), ms_per_s(snap.autocapture_ticks - p.autocapture_ticks),
               ms_per_s(snap.provider_poll_ticks - p.provider_poll_ticks), per_s(snap.dirty_insns - p.dirty_insns),
               per_s(snap.dirty_dispatches - p.dirty_dispatches),
               (unsigned long long)(snap.overlay_native - p.overlay_native),
               (unsigned long long)(snap.overlay_interp - p.overlay_interp), snap.hot_native_address,
               (unsigned long long)snap.hot_native_count,
               (unsigned long long)(snap.shadow_calls - p.shadow_calls),
               (unsigned long long)(snap.shadow_divergences - p.shadow_divergences), snap.shadow_first_divergent,
               snap.overlay_loads - p.overlay_loads, snap.overlay_revalidations - p.overlay_revalidations,
               (double)(load_total - g_runtime_perf.sample_load_total_us) / 1000.0, (double)load_max / 1000.0,
               (double)load_last / 1000.0, snap.capture_triggers - p.capture_triggers,
               snap.capture_overlays - p.capture_overlays, (unsigned long long)snap.capture_last_dispatch_delta);
        fflush(stdout);
    }
    // Reached only after a first sample or a printed line, so consecutive windows join without a
    // gap. All baselines are renewed together; leaving one out would make its next delta span more
    // than one window.
    g_runtime_perf.have_sample = 1;
    g_runtime_perf.sample_ms = now_ms;
    g_runtime_perf.sample = snap;
    g_runtime_perf.sample_spu_frames = trace.total[0];
    g_runtime_perf.sample_underruns = underruns;
    g_runtime_perf.sample_overflows = overflows;
    memcpy(g_runtime_perf.sample_gl, gl, sizeof(gl));
    g_runtime_perf.sample_load_total_us = load_total;
}
