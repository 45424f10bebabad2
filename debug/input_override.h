/* input_override.h: the pad overrides and the turbo flag that debug commands
** set, handed out through three queries meant for the input path once per
** polled frame. Nothing in this system calls the queries, so the overrides
** and the flag do not reach the game. Emulation thread only. */
#ifndef KORVANE_DEBUG_INPUT_OVERRIDE_H
#define KORVANE_DEBUG_INPUT_OVERRIDE_H

#include <stdint.h>

#define INPUT_ROUTE_MAX_STEPS 4096

#ifdef __cplusplus
extern "C" {
#endif

/* The button word for this frame, or -1 for none; advances the route or
** the override's frame count. */
int debug_server_get_input_override(void);
/* 1 with lx, ly, rx, ry in out while the axis override is set; else 0 and
** out untouched. */
int debug_server_get_axis_override(uint8_t out[4]);
/* 1 while the turbo flag is set. */
int debug_server_turbo_enabled(void);
/* No override, no route steps, centred axes, turbo off (start values). */
void debug_input_override_reset(void);

#ifdef __cplusplus
}
#endif

#endif
