/* frame_step.h: the host frame step the GPU's vblank calls once per
** presented guest frame. */
#ifndef KORVANE_FRONTEND_FRAME_STEP_H
#define KORVANE_FRONTEND_FRAME_STEP_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* What the body tells the registered callback. */
typedef struct FrameStepResult {
    int32_t proceed;    /* netplay was active at input sampling: admit and pace */
    int32_t skipped;    /* the present was given up (fast forward, loads, movie skip, headless) */
    int32_t admit_slot; /* handed to netplay_barrier_admit; always -1 */
} FrameStepResult;

/* The registered vblank callback: the body, then admission and pacing under
** netplay. */
void sdl_vblank_present(void);
/* One frame step's work (s_frame_count of debug/hooks.h counts them). */
FrameStepResult sdl_vblank_present_body(void);

/* Load acceleration's pace: above 1 paces at period / multiplier, 0 uncapped
** (set from a mod's choice at start-up). */
extern int g_turbo_load_wall_multiplier;

/* The readout of PSX_FPS_TELEMETRY: 1 on, toggled by the DisplayPerf action. */
extern int s_fps_telemetry_enabled;

/* Audio gate and pump of one step: the movie-skip fade and hangover and the
** fast-forward sink. movie_skipping and turbo are this step's decisions. */
void sdl_audio_update(bool movie_skipping, bool turbo);
extern int g_turbo_audio_sink_active;

/* Every step static back to its start value, switches read again (tests). */
void frame_step_reset(void);
void frame_step_audio_reset(void);

#ifdef __cplusplus
}
#endif

#endif
