/* ws_debug.h: the widescreen state as diagnostics read it (the host's
** present ring, the debug server), and the backdrop classifier's per-frame
** match counters the OpenGL renderer publishes once per present. */
#ifndef KORVANE_ENHANCE_WS_DEBUG_H
#define KORVANE_ENHANCE_WS_DEBUG_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct GpuWsDebug {
    int squash_active;        /* squash ratio not 1/1 */
    int widening_active;      /* squash active and the frame widened */
    int gate_state;           /* gate: the gameplay word matches; else 2D or recent 3D / tag activity */
    int shown_43;             /* gpu_ws_present_native_43 */
    int x_margin;             /* psx_ws_x_margin */
    int activation_margin;    /* psx_ws_activation_margin */
    int xnum, xden, mode;
    int nw_extra;             /* twice the native-wide offset */
    uint64_t frame;           /* host frame number */
    uint32_t tag_stamp;       /* frame of the last sprite tag */
    uint32_t last_3d_stamp;   /* frame of the last shaded polygon */
    uint32_t gte_prev_verts;  /* GTE vertices of the previous frame */
    uint32_t sust_world3d_stamp;
    uint32_t ovh_prev;        /* overhanging polygons of the previous frame */
    uint32_t sust_ovh_stamp;
    int auto_ui_squash, auto_ui_dense;
    int ui_prepass_rank;      /* -1: none */
    uint64_t auto_ui_candidates, auto_ui_transforms;
    uint64_t cone_calls, cone_identity_43, cone_vanilla_keep, cone_visible_keep, cone_guard_keep,
        cone_hysteresis_keep, cone_outside_reject, cone_queue_reject;
    uint32_t cone_queue_highwater[3];
    uint64_t angle_calls, angle_identity_43;
    uint32_t angle_max_vanilla, angle_max_widened;
} GpuWsDebug;

/* Does nothing for a null pointer. */
void gpu_ws_get_debug(GpuWsDebug *out);

/* Published by psx_ws_dbg_gate_frame_snapshot: the last frame's matches of
** the backdrop classifier's debug selection, and how many were tagged. */
extern uint32_t g_dbg_match_n, g_dbg_match_tagged;
/* The backdrop classifier's debug selection (the debug server sets it):
** mode 0 normal; 1 source in [lo, hi] (physical); 2 textured with CLUT
** field == clut; 3 textured with texture page & 0x1FF == clut & 0x1FF;
** 4 tagged; 5 textured untagged; 6 textured; 7 every primitive;
** 8 untextured. */
extern int g_dbg_mode;
extern uint32_t g_dbg_lo, g_dbg_hi, g_dbg_clut;
/* Lowest and highest packet address the classifier saw this frame. */
extern uint32_t g_bdg_src_lo, g_bdg_src_hi;
/* The classifier counts one match (tagged or not) in the current frame. */
void ws_dbg_note_match(int tagged);
/* Publishes the frame's match counts, zeroes them and returns the tagged
** count; called once per presented frame. */
uint32_t psx_ws_dbg_gate_frame_snapshot(void);

#ifdef __cplusplus
}
#endif

#endif
