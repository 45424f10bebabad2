/* ws_cone.h: the angle widening and the widened view-cone test, beside the
** site entries of ws_interp_sites.h and ws_native_hooks.h. */
#ifndef KORVANE_ENHANCE_WS_CONE_H
#define KORVANE_ENHANCE_WS_CONE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A Q12 half-angle (4096 = full turn) widened for a screen reaching `margin`
** pixels past each 4:3 edge: atan((margin + 160) / 160 tan a), kept within
** 1..1023. A margin of 0 or less, or an angle of 0, leaves the angle; a
** quarter turn or more gives 1023. */
uint32_t psx_ws_widen_angle_q12(uint32_t angle, int32_t margin);

/* 1 when the point (x, z, y) relative to the viewpoint lies inside the cone
** about the forward vector (Q12) whose half-angle has cosine threshold/1024,
** with the horizontal half-angle widened for `margin` pixels. */
int psx_ws_aspect_cone_contains(int32_t x, int32_t z, int32_t y, int32_t fx, int32_t fz, int32_t fy,
                                int32_t threshold, int32_t margin);

typedef struct GpuWsAspectConeSiteDebug {
    uint32_t pc; /* physical PC with bit 31 set */
    uint64_t calls, identity_43, vanilla_keep, visible_keep, guard_keep, hysteresis_keep, outside_reject,
        queue_reject;
} GpuWsAspectConeSiteDebug;

/* 1 and the site's counters when a cone site has this PC; 0 otherwise or
** for a null record. */
int gpu_ws_get_aspect_cone_site_debug(uint32_t pc, GpuWsAspectConeSiteDebug *out);

#ifdef __cplusplus
}
#endif

#endif
