/* gte_ws_hooks.h: what the GTE asks of the widescreen presentation. */
#ifndef KORVANE_ENHANCE_GTE_WS_HOOKS_H
#define KORVANE_ENHANCE_GTE_WS_HOOKS_H

#ifdef __cplusplus
extern "C" {
#endif

/* Adds count projected vertices (1 for RTPS, 3 for RTPT) to the current
** frame's projection count, by which 3D frames are recognised. */
void psx_ws_note_gte_project(int count);

/* Non-zero when the current frame is presented as native 4:3, so that
** projections must not be widened. */
int gpu_ws_present_native_43(void);

/* Non-zero when the precise-NCLIP setting is on and widening is in force. */
int gpu_ws_precise_nclip_enabled(void);
/* Test seam of the form without widescreen (start: 1, 0). */
void gte_ws_hooks_test_set(int present_native_43, int precise_nclip);

#ifdef __cplusplus
}
#endif

#endif
