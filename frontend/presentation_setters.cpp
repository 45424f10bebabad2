/* presentation_setters.cpp: the mod-facing setters.
** Owns: argument checks, the one line each call prints, the frame-hook list.
** Leaves to others: acting on the settings (start-up, the frame step, the
** renderers read them later); only the scanlines reach a renderer at once.
** Mods call these while start-up commits the mod plan, before any window.
*/
#include "frontend/presentation_setters.h"

#include <stdarg.h>
#include <stdio.h>

#include <vector>

#include "frontend/frame_interpolation.h"
#include "frontend/frame_pacing.h"
#include "frontend/widescreen_projection.h"
#include "renderers/gl_renderer.h"

// Lets mods and tools change presentation, load and controller settings by writing globals that
// other code reads. The psx_mod_set_ setters test all their arguments before the first store, and
// when two accepted calls write the same global the last one wins. The remaining setters turn any
// flag into 0 or 1 instead of rejecting it. The hook vector is the only state kept here:
// registration appends to it and the frame step walks it.
static std::vector<void (*)(void)> s_frame_hooks;

static void accepted(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
static void rejected(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

static void accepted(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    vfprintf(stdout, fmt, ap);
    va_end(ap);
    // Flushed at once because stdout is fully buffered when it goes to a file or pipe, and the
    // line could be lost in a crash.
    fflush(stdout);
}

static void rejected(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    vfprintf(stderr, fmt, ap);
    va_end(ap);
}

/* From 4:3 up to 32:9, each term 1..99. */
static bool aspect_in_range(unsigned num, unsigned den)
{
    if (num < 1 || num > 99 || den < 1 || den > 99)
        return false;
    // Cross-multiplied to avoid rounding, both ends included: 4:3 gives 12 >= 12 and 32:9 gives
    // 288 >= 288, while 5:4 fails with 15 against 16.
    return num * 3 >= den * 4 && den * 32 >= num * 9;
}

int psx_mod_set_fixed_display_aspect(unsigned num, unsigned den)
{
    if (!aspect_in_range(num, den)) {
        rejected("korvane: mod rejected invalid display aspect %u:%u\n", num, den);
        return 0;
    }
    g_video_aspect_num = (int)num;
    g_video_aspect_den = (int)den;
    g_ws_adaptive_view = 0;
    accepted("korvane: mod selected fixed display aspect %u:%u\n", num, den);
    return 1;
}

// Sets only the upper limit and the switch; the g_video_aspect pair stays as it was and is
// reported as the initial aspect.
int psx_mod_set_adaptive_display_aspect(unsigned max_num, unsigned max_den)
{
    if (!aspect_in_range(max_num, max_den)) {
        rejected("korvane: mod rejected invalid adaptive display aspect %u:%u\n", max_num, max_den);
        return 0;
    }
    g_ws_adaptive_max_num = (int)max_num;
    g_ws_adaptive_max_den = (int)max_den;
    g_ws_adaptive_view = 1;
    accepted("korvane: mod selected adaptive display aspect (initial %d:%d, range 4:3 through %u:%u)\n",
             g_video_aspect_num, g_video_aspect_den, max_num, max_den);
    return 1;
}

int psx_mod_set_native_vblank_rate(int rate)
{
    if (rate != 0 && (rate < 60 || rate > 1000)) {
        rejected("korvane: mod rejected invalid native VBlank rate %u FPS\n", (unsigned)rate);
        return 0;
    }
    // Zero has its own branch because dividing by it below would give an infinite period, not the
    // 0.0 that stands for uncapped.
    if (rate == 0) {
        g_guest_frame_period_ms = 0.0;
        g_frame_period_ms = 0.0;
        g_video_vsync = 0;
        accepted("korvane: mod selected uncapped native guest VBlank pacing\n");
        return 1;
    }
    double period_ms = 1000.0 / rate;
    g_guest_frame_period_ms = period_ms;
    g_frame_period_ms = period_ms;
    // A rate of 60 keeps the vsync setting in force, so calling with 60 after 144 doesn't turn
    // vsync back on.
    if (rate != 60)
        g_video_vsync = 0;
    accepted("korvane: mod selected native guest VBlank pacing at %u FPS (%.4f ms/frame)\n", (unsigned)rate,
             period_ms);
    return 1;
}

// Any accepted value switches interpolation on, 0 included: it stands for the display's refresh
// rate, not for off. The call also selects renderer 1 and clears vsync, but leaves the guest
// periods alone.
int psx_mod_set_frame_interpolation(unsigned presents_per_second)
{
    unsigned fps = presents_per_second;
    if (fps != 0 && (fps < 60 || fps > 1000)) {
        rejected("korvane: mod rejected invalid interpolated frame rate %u FPS\n", fps);
        return 0;
    }
    g_frame_interpolation_fps = (int)fps;
    g_video_renderer = 1;
    g_video_vsync = 0;
    g_frame_interpolation = 1;
    if (fps == 0)
        accepted("korvane: mod selected display-refresh presentation-only temporal blending; guest timing "
                 "remains stock (no motion vectors)\n");
    else
        accepted("korvane: mod selected presentation-only temporal blending at %u presents/s; guest timing "
                 "remains stock (no motion vectors)\n",
                 fps);
    return 1;
}

int psx_mod_set_frame_interpolation_blend(unsigned blend)
{
    if (blend > 1) {
        rejected("korvane: mod rejected invalid frame-interpolation blend %u\n", blend);
        return 0;
    }
    g_frame_interpolation_blend = (int)blend;
    accepted("korvane: frame-interpolation blend = %s\n", blend ? "motion-adaptive clarity" : "linear crossfade");
    return 1;
}

int psx_mod_set_auto_skip_fmv(unsigned flag)
{
    if (flag > 1) {
        rejected("korvane: mod rejected invalid auto-skip-FMV value %d\n", (int)flag);
        return 0;
    }
    g_auto_skip_fmv = (int)flag;
    accepted("korvane: mod %s automatic FMV skipping\n", flag ? "enabled" : "disabled");
    return 1;
}

int psx_mod_set_bezel_artwork(const char *path)
{
    if (!path || !path[0]) {
        rejected("korvane: mod rejected empty bezel artwork path\n");
        return 0;
    }
    frontend_settings_set_bezel_path(path);
    g_video_renderer = 1;
    accepted("korvane: mod selected bezel artwork %s\n", path);
    return 1;
}

int psx_mod_set_load_acceleration(unsigned multiplier, unsigned release_frames)
{
    if (multiplier > 1024 || release_frames > 60) {
        rejected("korvane: mod rejected load acceleration (multiplier %u, release frames %u)\n", multiplier,
                 release_frames);
        return 0;
    }
    g_mod_load_wall_multiplier = (int)multiplier;
    g_mod_load_release_frames = (int)release_frames;
    return 1;
}

int psx_mod_set_disc_speed(unsigned divisor, unsigned instant_budget)
{
    // The budget counts only when the divisor is 0: (4, 999) is accepted and stores 4 and -1, (0,
    // 8) stores 0 and 8, and (0, 0) is rejected.
    bool divided = divisor >= 1 && divisor <= 1024;
    bool instant = divisor == 0 && instant_budget >= 1 && instant_budget <= 256;
    if (!divided && !instant) {
        rejected("korvane: mod rejected disc speed (divisor %u, instant budget %u)\n", divisor, instant_budget);
        return 0;
    }
    g_mod_disc_speed_divisor = (int)divisor;
    g_mod_disc_instant_rate = divided ? -1 : (int)instant_budget;
    return 1;
}

int psx_mod_set_controller_mode_override(unsigned player, unsigned mode)
{
    // player indexes an array below, so it has to be checked before the store. No accepted mode
    // clears an override.
    if (player > 1 || (mode != 1 && mode != 2)) {
        rejected("korvane: mod rejected controller-mode override (player %u, mode %u)\n", player, mode);
        return 0;
    }
    g_mod_controller_mode_override[player] = (int)mode;
    return 1;
}

// The callback is only stored, not called, so it must stay callable after this returns. A second
// call for the same player replaces all three fields.
int psx_mod_set_controller_presentation_policy(unsigned player, PsxControllerPolicyFn callback,
                                               unsigned initial_mode, int flag)
{
    if (player > 1 || !callback || (initial_mode != 1 && initial_mode != 2)) {
        rejected("korvane: mod rejected controller-presentation policy (player %u, initial mode %u)\n", player,
                 initial_mode);
        return 0;
    }
    g_mod_controller_policy[player].callback = callback;
    g_mod_controller_policy[player].initial_mode = initial_mode;
    g_mod_controller_policy[player].config_capable = flag != 0 ? 1u : 0u;
    return 1;
}

// Null is ignored; a hook registered twice is kept twice and runs twice per pass.
void mod_register_frame_hook(void (*hook)(void))
{
    if (hook)
        s_frame_hooks.push_back(hook);
}

void mod_run_frame_hooks(void)
{
    // Indexed, with the size read again each turn, because a hook may register another: push_back
    // can move the storage and would invalidate iterators. The new hook then runs in the same
    // pass.
    for (size_t i = 0; i < s_frame_hooks.size(); i++)
        s_frame_hooks[i]();
}

int psx_smooth_60fps_set(int flag)
{
    g_smooth_60fps = flag != 0;
    return g_smooth_60fps;
}

void psx_video_set_scanlines(int flag, float strength)
{
    g_video_scanlines = flag != 0;
    // A strength outside 0..1, or a NaN, which fails both comparisons, keeps the previous strength
    // while the flag still takes effect.
    if (strength >= 0.0f && strength <= 1.0f)
        g_video_scanline_strength = strength;
    gl_renderer_set_scanlines(g_video_scanlines ? 1 : 0, g_video_scanline_strength);
}

int psx_video_get_scanlines(float *strength)
{
    if (strength)
        *strength = g_video_scanline_strength;
    return g_video_scanlines ? 1 : 0;
}

int psx_ws_set_native_wide(int flag)
{
    // Both globals are written before the refresh so that it runs with the new values; its result
    // goes back to the caller.
    g_ws_projection_mode = -1;
    g_ws_native_wide = flag != 0;
    return refresh_widescreen_projection();
}

int psx_ws_get_native_wide(void)
{
    return g_ws_native_wide;
}

void debug_get_fmv_config(int *auto_skip, uint32_t *total_table_addr, uint32_t *movie_id_addr,
                          int *no_xa_hold, const char **config_path)
{
    if (auto_skip)
        *auto_skip = g_auto_skip_fmv;
    if (total_table_addr)
        *total_table_addr = g_fmv_skip_total_table;
    if (movie_id_addr)
        *movie_id_addr = g_fmv_skip_movie_id;
    if (no_xa_hold)
        *no_xa_hold = g_fmv_skip_no_xa_hold;
    // Hands out the stored pointer itself, not a copy; the literal spares callers a null test
    // before printing.
    if (config_path)
        *config_path = g_game_config_path ? g_game_config_path : "(null)";
}

void presentation_setters_reset(void)
{
    s_frame_hooks.clear();
    s_frame_hooks.shrink_to_fit();
}
