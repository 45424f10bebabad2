/* frame_pacing.h: present cadence (driver vsync or the wall-clock pacer) and
** the pacer itself. Main thread only. */
#ifndef KORVANE_FRONTEND_FRAME_PACING_H
#define KORVANE_FRONTEND_FRAME_PACING_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct SDL_Renderer;

extern int g_video_vsync;                /* user's vsync; swap interval when vsync owns the cadence */
extern double g_guest_frame_period_ms;   /* the guest's own frame period */
extern double g_frame_period_ms;         /* the pacer's period; <= 0 means no pacing */
extern double g_host_refresh_hz;         /* refresh of the window's display; 0 unknown */
extern int g_host_refresh_display_idx;   /* display last probed; -2 never */
extern uint64_t g_host_refresh_last_probe_ms;
extern int g_present_vsync_disabled;     /* the software present gave up on vsync for good */
extern int g_present_slow_count;         /* software presents slower than 250 ms */
extern int g_netplay_vsync_forced_off;
extern int g_frame_interpolation;
extern uint64_t s_frame_pacer;           /* the frame step's pacer deadline (ticks); 0 unanchored */

/* 1 when the driver's vsync cannot be trusted (WSL), 0 trusted; decided once. */
int host_driver_vsync_unreliable(void);
int psx_present_vsync_owns_cadence(void);
/* The swap interval that should be in force now. */
unsigned present_effective_swap_interval(void);
/* Pushes that interval to every active presenter. */
void apply_present_cadence(void);
/* Probes the window's display rate (at most once a second unless forced or
** the display changed) and resets the frame period from it. */
void refresh_host_display_cadence(int force, int skip_throttle);
/* Waits for the deadline in *deadline (performance-counter ticks) and
** advances it by one period; re-anchors when unset or 12+ periods late. */
void frame_pacer_wait(uint64_t *deadline, double period_ms);
/* The pacer's sleep for one wait step, as a pure function. */
unsigned frame_pacing_sleep_ms(uint64_t now, uint64_t deadline, uint64_t frequency, uint64_t period);
/* The SDL present reports how long one SDL_RenderPresent took; the third
** present slower than 250 ms turns driver vsync off for the rest of the run. */
void present_note_sdl_present_ticks(struct SDL_Renderer *renderer, uint64_t elapsed_ticks,
                                    uint64_t frequency);
/* Back to the start values (tests, and a host that starts over). */
void frame_pacing_reset(void);

#ifdef __cplusplus
}

bool present_vsync_owns_cadence(void);
#endif

#endif
