/* ws_debug.h: the widescreen module's per-frame facts that the host's
** present ring records. */
#ifndef KORVANE_ENHANCE_WS_DEBUG_H
#define KORVANE_ENHANCE_WS_DEBUG_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct GpuWsDebug {
    uint32_t frame;                  /* host frame number */
    int32_t nw_offset_x2;            /* twice the native-wide offset */
    uint8_t gameplay;                /* the frame is gameplay */
    uint8_t present_43;              /* the frame is presented at 4:3 */
    uint32_t last_hud_tag_frame;     /* frame that last tagged HUD primitives */
    uint32_t prev_gte_vertices;      /* GTE vertices of the previous frame */
    uint32_t prev_overlays;          /* overlay primitives of the previous frame */
} GpuWsDebug;

void gpu_ws_get_debug(GpuWsDebug *out);

/* Moves the frame's widescreen gate match counts into the published
** g_dbg_match_n and g_dbg_match_tagged, zeroes them and returns the tagged
** count (diagnostics; called once per VRAM or wide present). */
extern uint32_t g_dbg_match_n, g_dbg_match_tagged;
int psx_ws_dbg_gate_frame_snapshot(void);

#ifdef __cplusplus
}
#endif

#endif
