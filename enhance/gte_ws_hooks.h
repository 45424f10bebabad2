/* gte_ws_hooks.h: what the GTE asks of the widescreen presentation. */
#ifndef KORVANE_ENHANCE_GTE_WS_HOOKS_H
#define KORVANE_ENHANCE_GTE_WS_HOOKS_H

#ifdef __cplusplus
extern "C" {
#endif

/* Adds count projected vertices (1 for RTPS, 3 for RTPT) to the current
** frame's projection count, by which 3D frames are recognised. */
void psx_ws_note_gte_project(int count);

/* 1 when the current frame is shown 4:3 (widescreen on but nothing
** widened: no recent 3D or tagged-sprite activity, a gameplay gate closed,
** or a movie); 0 when it is widened, and always 0 with widescreen off. */
int gpu_ws_present_native_43(void);

/* Non-zero when the precise-NCLIP setting is on and widening is in force. */
int gpu_ws_precise_nclip_enabled(void);
/* The precise-NCLIP setting alone: precision geometry must stay on for it
** whatever the current frame. */
int gpu_ws_precise_nclip_setting(void);

#ifdef __cplusplus
}
#endif

#endif
