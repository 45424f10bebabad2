/* gl_interp.cpp: frame interpolation of the OpenGL presenters. The guest
** keeps its own frame rate; each new guest frame is captured into one of two
** slots, and the presents of the coming source interval blend the older and
** the newest capture (no motion vectors), sleeping between them on the main
** thread. While it is active it therefore owns the frame cadence.
** Owns: the configuration, the two capture slots, the schedule and the
** cadence report. Leaves to others: the fit, bezel and swap with the
** on-screen images (gl_present.cpp) and the present timing (the schedule of
** frontend/frame_interpolation).
*/
#include "renderers/gl_internal.h"
#include "renderers/gl_diag.h"
#include "renderers/gl_renderer.h"

#include "debug/latency_ring.h"
#include "frontend/frame_interpolation.h"
#include "frontend/host_time.h"

#include <stdio.h>
#include <stdlib.h>

namespace korvane_gl {

// Frames enter through interp_capture, which fills the slot not needed for the newest pair, and
// leave through interp_present_source_interval, which asks the schedule for present times and
// blend weights and has draw_blended mix the two slots at each one. The capture count in
// s_interp_valid links both sides: nothing is drawn until it reaches 1. A capture should therefore
// precede the interval that presents it. Changes of rate, enablement or suspension go through
// interp_drop_history, so frames from before and after such a change are not blended together.
static int s_interp_enabled;
static int s_interp_suspended;
static int s_interp_blend_mode;
static double s_interp_host_hz;
static double s_interp_target_hz;
static double s_interp_source_hz;
static int s_interp_diag;
// Slot size in scaled pixels, not native ones; 0 after a drop, which makes the next capture
// allocate again.
static int s_interp_w, s_interp_h;
// Number of slots holding a usable frame, 0 to 2. At 1, previous and current name the same slot,
// so a blend shows that frame unchanged.
static int s_interp_valid;
static int s_interp_cur, s_interp_prev;
static int s_interp_source_path = -1;
static int s_interp_force_4_3, s_interp_linear;
static uint64_t s_interp_captures, s_interp_swaps;
static FrameInterpolationSchedule s_interp_schedule;

/* The cadence report's last point (counter 0: no interval completed yet). */
static uint64_t s_cadence_at, s_cadence_captures, s_cadence_swaps;

// Not among the entry points of gl_internal.h, so interp_capture looks it up itself.
static decltype(&::glCopyTexSubImage2D) p_interp_copy;

static uint64_t host_counter(void)
{
    return SDL_GetPerformanceCounter();
}

static uint64_t host_frequency(void)
{
    return SDL_GetPerformanceFrequency();
}

static GlInterpClock s_clock = {host_counter, host_frequency, psx_host_sleep_ms};

void gl_interp_set_clock(const GlInterpClock *clock)
{
    // Each entry falls back separately. A caller replacing the counter should replace the
    // frequency too, since waits divide counter ticks by it.
    s_clock.counter = clock && clock->counter ? clock->counter : host_counter;
    s_clock.frequency = clock && clock->frequency ? clock->frequency : host_frequency;
    s_clock.sleep_ms = clock && clock->sleep_ms ? clock->sleep_ms : psx_host_sleep_ms;
}

void interp_drop_history(void)
{
    // The slot indices are left alone here: with the size at 0 the next capture takes its
    // reallocation branch, which resets them.
    s_interp_valid = 0;
    s_interp_w = s_interp_h = 0;
    s_interp_source_path = -1;
    frame_interpolation_schedule_reset(&s_interp_schedule);
}

int interp_active(void)
{
    return s_interp_enabled && !s_interp_suspended;
}

static int rate_differs(double a, double b)
{
    // A NaN on either side counts as a difference.
    return a != b || a != a || b != b;
}

extern "C" int gl_renderer_set_interpolation(int enabled, int blend, double host_hz, int presents_per_second,
                                  double source_hz)
{
    // A positive presents_per_second wins over the host rate. If the source is faster than the
    // result, the target is raised to it: source 60 on a 50 Hz host gives 60, one present per
    // guest frame at least.
    double target = presents_per_second > 0 ? (double)presents_per_second : host_hz;
    int on = enabled != 0;
    if (source_hz > target) {
        target = source_hz;
        // Source rates outside 1 to 1000 Hz, or a target above 1000, turn blending off rather than
        // being clamped.
        on = on && source_hz >= 1.0 && source_hz <= 1000.0 && target <= 1000.0;
    } else {
        on = on && source_hz >= 1.0 && source_hz <= 1000.0 && source_hz <= target &&
             target <= 1000.0;
    }
    const char *diag = getenv("PSX_GL_INTERP_DIAG");
    s_interp_diag = diag && diag[0] && diag[0] != '0';
    const double new_target = on ? target : 0.0, new_source = on ? source_hz : 0.0;
    // Repeating the same settings keeps the captures, and a change of blend mode alone does too.
    // Rates are compared as stored, that is as 0 while off.
    if (on != s_interp_enabled || rate_differs(new_target, s_interp_target_hz) ||
        rate_differs(new_source, s_interp_source_hz))
        interp_drop_history();
    s_interp_enabled = on;
    s_interp_host_hz = host_hz;
    s_interp_blend_mode = blend == 1 ? 1 : 0;
    s_interp_target_hz = new_target;
    s_interp_source_hz = new_source;
    if (on)
        return printf("korvane: GL temporal frame blending enabled: %.1f presents/s from %.3f guest "
                      "frames/s on the render thread (%s blend; no motion vectors)\n",
                      target, source_hz, s_interp_blend_mode ? "change-adaptive" : "linear");
    return printf("korvane: GL temporal frame blending disabled (host %.1f Hz)\n", host_hz);
}

extern "C" void gl_renderer_set_interpolation_suspended(int suspended)
{
    const int s = suspended != 0;
    // Dropped on both edges, so resuming does not blend with a frame captured before the pause.
    if (s != s_interp_suspended)
        interp_drop_history();
    s_interp_suspended = s;
}

extern "C" int gl_renderer_interpolation_owns_cadence(void)
{
    // True even before the first capture; the interval is then still paced, only without draws.
    return s_ctx && interp_active();
}

extern "C" void gl_renderer_interpolation_diag(int *enabled, int *suspended, int *history, double *host_hz,
                                    double *target_hz, uint64_t *swaps)
{
    if (enabled)
        *enabled = s_interp_enabled;
    if (suspended)
        *suspended = s_interp_suspended;
    if (history)
        *history = s_interp_valid;
    if (host_hz)
        *host_hz = s_interp_host_hz;
    if (target_hz)
        *target_hz = s_interp_target_hz;
    if (swaps)
        *swaps = s_interp_swaps;
}

int interp_capture(GLuint src_fbo, int x, int y, int w, int h, int linear, int force_4_3, int path)
{
    const int s = s_scale > 0 ? s_scale : 1;
    const int W = w * s, H = h * s;
    if (!s_ctx || W <= 0 || H <= 0)
        return 0;
    // After a drop the size is 0 and the path -1, so this also runs for the first capture. A
    // change of filter needs no new storage, because bind_slot sets it at every draw.
    if (W != s_interp_w || H != s_interp_h || path != s_interp_source_path ||
        force_4_3 != s_interp_force_4_3) {
        s_interp_w = W;
        s_interp_h = H;
        s_interp_valid = 0;
        s_interp_cur = s_interp_prev = 0;
        for (int i = 0; i < 2; i++) {
            p_glBindTexture(GL_TEXTURE_2D, s_interp_tex[i]);
            p_glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, W, H, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
            p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        }
        p_interp_copy = reinterpret_cast<decltype(p_interp_copy)>(
            SDL_GL_GetProcAddress("glCopyTexSubImage2D"));
    }
    if (!p_interp_copy)
        return 0;
    // The slot to overwrite is the older one. From empty, captures go to 0, 1, 0, 1: the third
    // finds current 1 and previous 0, writes 0, and leaves previous 1 and current 0.
    const int slot = s_interp_valid == 1 ? 1 - s_interp_cur : s_interp_valid == 2 ? s_interp_prev : 0;
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, src_fbo);
    p_glBindTexture(GL_TEXTURE_2D, s_interp_tex[slot]);
    p_interp_copy(GL_TEXTURE_2D, 0, 0, 0, x * s, y * s, W, H);
    p_glBindTexture(GL_TEXTURE_2D, 0);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    if (s_interp_valid >= 1) {
        // Must run before s_interp_cur moves to the new slot, or both indices would name the
        // newest frame.
        s_interp_prev = s_interp_cur;
        s_interp_valid = 2;
    } else {
        s_interp_valid = 1;
    }
    s_interp_cur = slot;
    s_interp_force_4_3 = force_4_3;
    s_interp_linear = linear;
    s_interp_source_path = path;
    s_interp_captures++;
    return 1;
}

/* Sleeps to a millisecond before t, then spins. */
static void wait_until(uint64_t t, uint64_t f)
{
    // A time of 0 means no wait.
    if (!t || !f)
        return;
    for (;;) {
        const uint64_t now = s_clock.counter();
        if (now >= t)
            return;
        // Whole milliseconds left, rounded down. With 16.7 ms to go d is 16 and the sleep 15;
        // below 2 ms the loop only polls the counter, so a late wake-up is less likely to
        // overshoot t.
        const uint64_t d = (t - now) * 1000 / f;
        if (d > 1)
            s_clock.sleep_ms((uint32_t)(d - 1));
    }
}

static void interp_set_scanline(int lines, int source_h, int output_h)
{
    // The uniform is absent from the linked program, so there is nothing to set.
    if (s_u.interp_scanline < 0)
        return;
    float strength = 0.0f;
    const int on = gl_present_scanlines(&strength);
    if (!on || lines <= 0 || source_h <= 0 || output_h <= 0) {
        p_glUniform1i(s_u.interp_scanline, 0);
        return;
    }
    p_glUniform1i(s_u.interp_scanline, 1);
    p_glUniform1f(s_u.interp_scanline_strength, strength);
    p_glUniform1f(s_u.interp_scanline_lines, (float)lines);
    p_glUniform1f(s_u.interp_scanline_scale, (float)output_h / (float)source_h);
}

static void bind_slot(GLenum unit, int slot, GLint filter)
{
    p_glActiveTexture(unit);
    p_glBindTexture(GL_TEXTURE_2D, s_interp_tex[slot]);
    // Set before each draw: the slots have no mipmaps, and GL's default minifying filter would
    // treat them as incomplete.
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
}

static void draw_blended(float alpha)
{
    int ww = 0, wh = 0;
    if (s_win)
        SDL_GetWindowSizeInPixels(s_win, &ww, &wh);
    int vx, vy, vw, vh;
    gl_present_fit(ww, wh, s_interp_force_4_3, &vx, &vy, &vw, &vh);
    const int bars = vx != 0 || vy != 0 || vw != ww || vh != wh;
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    p_glDisable(GL_SCISSOR_TEST);
    p_glViewport(0, 0, ww, wh);
    // Only an image smaller than the window leaves pixels it does not cover; those need clearing
    // and the bezel.
    if (bars) {
        p_glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        p_glClear(GL_COLOR_BUFFER_BIT);
        gl_present_bezel(ww, wh);
    }
    // Bound again so the draw does not depend on the state the bezel pass leaves.
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    p_glViewport(vx, vy, vw, vh);
    const GLint filter = s_interp_linear ? GL_LINEAR : GL_NEAREST;
    bind_slot(GL_TEXTURE0, s_interp_prev, filter);
    bind_slot(GL_TEXTURE1, s_interp_cur, filter);
    p_glUseProgram(s_interp_prog);
    p_glUniform1i(s_u.interp_prev, 0);
    p_glUniform1i(s_u.interp_curr, 1);
    p_glUniform1f(s_u.interp_alpha, alpha);
    p_glUniform1i(s_u.interp_blend_mode, s_interp_blend_mode);
    p_glUniform4f(s_u.interp_uv_rect, 0.0f, 0.0f, 1.0f, 1.0f);
    interp_set_scanline(s_interp_h, s_interp_h, vh);
    p_glBindVertexArray(s_present_vao);
    p_glDrawArrays(GL_TRIANGLES, 0, 3);
    p_glBindVertexArray(0);
    p_glUseProgram(0);
    // Unit 1 is released first and unit 0 left active, because interp_capture binds its textures
    // without choosing a unit.
    p_glBindTexture(GL_TEXTURE_2D, 0);
    p_glActiveTexture(GL_TEXTURE0);
    p_glBindTexture(GL_TEXTURE_2D, 0);
    pres_record(GL_PRES_INTERP, 0, 0, s_interp_w, s_interp_h, vx, vy, vw, vh);
    gl_swap_with_osd();
    s_interp_swaps++;
}

static void cadence_report(uint64_t now, uint64_t f)
{
    if (!s_cadence_at) {
        // A counter reading of 0 is stored as 1, since 0 stands for no point taken.
        s_cadence_at = now ? now : 1;
        s_cadence_captures = s_interp_captures;
        s_cadence_swaps = s_interp_swaps;
        return;
    }
    // While reports are off the base point stays put, so the first one after switching them on
    // averages over the whole time since. 300 swaps in 5 s print as 60.00 presents/s.
    if (!s_interp_diag || now - s_cadence_at < 5 * f)
        return;
    const double secs = (double)(now - s_cadence_at) / (double)f;
    printf("korvane: GL temporal-blend cadence: %.2f captures/s, %.2f presents/s (single context)\n",
           (double)(s_interp_captures - s_cadence_captures) / secs,
           (double)(s_interp_swaps - s_cadence_swaps) / secs);
    fflush(stdout);
    s_cadence_at = now;
    s_cadence_captures = s_interp_captures;
    s_cadence_swaps = s_interp_swaps;
}

void interp_present_source_interval(void)
{
    const uint64_t f = s_clock.frequency();
    if (!frame_interpolation_schedule_begin(&s_interp_schedule, s_clock.counter(), f,
                                            s_interp_source_hz, s_interp_target_hz))
        return;
    uint64_t t = 0;
    float alpha = 0.0f;
    while (frame_interpolation_schedule_next(&s_interp_schedule, s_clock.counter(), &t, &alpha)) {
        wait_until(t, f);
        latency_ring_mark(2);
        // Checked at each present; when it fails, the waits still run and the interval keeps its
        // length.
        if (s_ctx && interp_active() && s_interp_valid >= 1)
            draw_blended(alpha);
        latency_ring_mark(3);
    }
    // Holds the caller for the rest of the interval after the last present, which is what paces
    // the guest.
    wait_until(frame_interpolation_schedule_end(&s_interp_schedule), f);
    cadence_report(s_clock.counter(), f);
}

/* Back to the start-up state: off, no history, no cadence point. */
extern "C" void gl_renderer_interpolation_reset(void)
{
    s_interp_enabled = s_interp_suspended = s_interp_blend_mode = 0;
    s_interp_host_hz = s_interp_target_hz = s_interp_source_hz = 0.0;
    // The capture and swap totals run on; the next completed interval takes them as its new base.
    s_cadence_at = 0;
    interp_drop_history();
}

} // namespace korvane_gl
