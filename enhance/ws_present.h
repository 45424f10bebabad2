/* ws_present.h: the widescreen machinery as the host's present asks it. */
#ifndef KORVANE_ENHANCE_WS_PRESENT_H
#define KORVANE_ENHANCE_WS_PRESENT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Applies the projection mode (0 plain 4:3, 1 squash, 2 native-wide) and
** aspect; returns non-zero when anything changed. */
int gpu_ws_configure(int num, int den, uint32_t anchor_addr, int hud_sprt, int mode);
/* 1 when native-wide rendering applies to the current frame. */
int ws_native_wide_active(void);
/* Columns the native-wide frame adds to the display width. */
int ws_nw_extra(void);

#ifdef __cplusplus
}
#endif

#endif
