/* ws_native_hooks.h: the widescreen hooks that native overlay libraries reach
** through the overlay service table, with the arguments and results that
** generated code uses at its widescreen sites. */
#ifndef KORVANE_ENHANCE_WS_NATIVE_HOOKS_H
#define KORVANE_ENHANCE_WS_NATIVE_HOOKS_H

#include "dispatch/guest_interface.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The automatic backdrop adjustment: the value to store and its magnitude. */
typedef struct PsxWsBackdropValue {
    int32_t value;
    int32_t magnitude;
} PsxWsBackdropValue;

int32_t psx_ws_backdrop_x(int32_t value);
int psx_ws_x_margin(void);
void psx_ws_sprite_tag(CPUState *cpu);
PsxWsBackdropValue psx_ws_backdrop_value(int32_t value, int32_t far_flag, int32_t magnitude);
int32_t psx_ws_player_x_bound(int32_t value);
int32_t psx_ws_depth_bound(int32_t value);
int32_t psx_ws_plane_nx(int32_t value);
int32_t psx_ws_xclip_bound(int32_t value);
int psx_ws_cull_keep_result(int32_t vanilla_result, int32_t kept);
int psx_ws_aspect_cone_result(uint32_t pc, int32_t vanilla_result, uint32_t object, int32_t x, int32_t z, int32_t y);
int32_t psx_ws_angle_widen(int32_t angle);

#ifdef __cplusplus
}
#endif

#endif
