/* frame_interpolation.h: 60 FPS smoothing of the CPU image, and the timing
** schedule of presentation-only frame interpolation. Both leave guest timing
** alone; only what is shown changes. */
#ifndef KORVANE_FRONTEND_FRAME_INTERPOLATION_H
#define KORVANE_FRONTEND_FRAME_INTERPOLATION_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Times in performance-counter ticks. All zero is the idle schedule. */
typedef struct FrameInterpolationSchedule {
    double chain_end;      /* end of the most recent source interval */
    double next_present;   /* next present to hand out */
    double source_start;   /* current source interval */
    double source_end;
    double present_period; /* ticks between presents; <= 0 no schedule */
} FrameInterpolationSchedule;

extern int g_smooth_60fps;

/* Blends the first present of a new picture with the previous one when the
** guest shows each picture twice. May rewrite pixels (0xAARRGGBB) in place. */
void smooth_60_present(uint32_t *pixels, unsigned width, unsigned height, bool eligible);
/* Forgets the previous picture (start-up, state loads). */
void smooth_60_reset(void);
/* Lets the activation line print again (a fresh process, as tests need). */
void smooth_60_forget_announcement(void);

void frame_interpolation_schedule_reset(FrameInterpolationSchedule *s);
/* 1 when a schedule started for a new source frame arriving at now. */
int frame_interpolation_schedule_begin(FrameInterpolationSchedule *s, uint64_t now, uint64_t frequency,
                                       double source_hz, double present_hz);
/* 1 with the next present's time and blend factor while the interval has one. */
int frame_interpolation_schedule_next(FrameInterpolationSchedule *s, uint64_t now, uint64_t *out_time,
                                      float *out_blend);
/* The current interval's end, rounded to a tick; 0 idle. */
uint64_t frame_interpolation_schedule_end(const FrameInterpolationSchedule *s);

#ifdef __cplusplus
}
#endif

#endif
