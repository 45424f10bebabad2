/* line_steps.h: the console's line stepping, shared by every renderer so that
** they all light the same pixels in the same colours.
** A line is an all-octant Bresenham walk from its first end point to its
** second, both drawn. Pixel k of the walk (0 at the first end point) lies k
** columns from it on a shallow line (|dx| >= |dy|) and k rows from it on a
** steep one. The walk is handed out as runs: consecutive pixels on one row
** (shallow) or one column (steep), each run one GPU rectangle.
*/
#ifndef KORVANE_GPU_LINE_STEPS_H
#define KORVANE_GPU_LINE_STEPS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One run: its first pixel (smallest x, or smallest y when steep) and its
** length in pixels along the run. */
typedef void (*LineRunFn)(void *ctx, int x, int y, int length);

/* 1 when |y1 - y0| > |x1 - x0|: runs are columns. */
int line_is_steep(int x0, int y0, int x1, int y1);
/* The line's steps, max(|dx|, |dy|), or 1 for a point. */
int line_step_count(int x0, int y0, int x1, int y1);
/* Calls fn once per run, in walking order. */
void line_walk_runs(int x0, int y0, int x1, int y1, LineRunFn fn, void *ctx);
/* Colour of pixel k of a shaded line: c0 + k (c1 - c0) / steps per 5-bit
** channel, truncated towards zero, steps from line_step_count,
** so the last pixel gets c1. Bit 15 is 0. */
uint16_t line_shade(uint16_t c0, uint16_t c1, int k, int steps);

#ifdef __cplusplus
}
#endif

#endif
