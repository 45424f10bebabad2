/* frame_step_window.h: the windowed steps of the host frame step: events and
** hotkeys, fast forward and pacing, the adaptive aspect, the FPS readout and
** the present with its presenter table. The frame step's body calls them in
** its order; none of them runs headless but the FPS readout. Main thread only. */
#ifndef KORVANE_FRONTEND_FRAME_STEP_WINDOW_H
#define KORVANE_FRONTEND_FRAME_STEP_WINDOW_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

extern int g_manual_turbo_latched;          /* fast forward latched by TurboToggle */
extern uint64_t g_turbo_loads_frames;       /* steps run under load acceleration */
extern int g_turbo_load_wall_multiplier;    /* pacing speed-up while loading; <= 1 none */

/* FPS readout, windowed or headless (PSX_FPS_TELEMETRY or the DisplayPerf
** action): measures and, once a second, prints the "[FPS]" line and, with a
** window, updates the title and the OSD status line. */
void fps_readout_tick(void);
/* The readout off until the switch is read again, no measurement (tests). */
void fps_readout_reset(void);
/* The next readout tick starts a new measurement (after a state load). */
void fps_readout_restart(void);
/* Drains SDL events. A closed window ends the process (exit code 0). */
void frame_step_window_events(void);
union SDL_Event;
/* The events every loop handles alike: a closed window ends the process,
** gamepads added or removed are assigned again. 1 when it was one of them. */
int frame_step_window_common_event(const union SDL_Event *event);
/* The three pad hotkeys by edge, then the rewind bookkeeping. */
void frame_step_window_pad_hotkeys(void);
void fast_forward_toggle_flip(void);
/* PSX_FAST_FORWARD_SPEED, read once: -1 max, else 2..16 (4 when unset or invalid). */
int manual_fast_forward_multiplier(void);
/* The pacer's wait for one period; with runtime performance diagnostics on
** its time is added to the pacer total. Every pacing wait of the step. */
void frame_step_pacer_wait(double period_ms);
/* Fast forward, load acceleration and movie-skip thinning, then offline
** pacing. Returns 1 when this step gives up its present. */
int frame_step_window_pace(int turbo, int fmv_skipping);
/* The display aspect follows the window's shape (adaptive view only). */
void frame_step_window_adaptive_aspect(void);
/* Widescreen engagement, classification, the present ring and one
** presenter (or the blank display). Returns 1 when something was shown. */
int frame_step_window_present(void);
/* A state load asks for the next present even on a disabled display. */
void frame_step_window_force_present(void);
/* The 24-bit cut-over starts over after a load: no gap seen yet, and the
** previous frame counted as a movie frame when previous_movie is set. */
void frame_step_window_restart_cutover(int previous_movie);
/* Start values of every windowed step's state (tests). */
void frame_step_window_reset(void);

#ifdef __cplusplus
}
#endif

#endif
