/* ws_internal.h: what the widescreen files of this folder share: the frame
** clock the activity stamps run on, the configuration the hooks read, and
** division rounded half away from zero.
*/
#ifndef KORVANE_ENHANCE_WS_INTERNAL_H
#define KORVANE_ENHANCE_WS_INTERNAL_H

#include "debug/hooks.h"
#include "enhance/ws_debug.h"

#include <stdint.h>

/* The host frame number the stamps use: the low 32 bits of the presented
** frame count. Elapsed frames are unsigned differences, so the count may
** wrap. */
static inline uint32_t ws_frame_now(void)
{
    return (uint32_t)s_frame_count;
}

/* Frames from stamp to now, unsigned (a stamp "in the future" is long ago). */
static inline uint32_t ws_frames_since(uint32_t stamp)
{
    return ws_frame_now() - stamp;
}

/* p / d rounded half away from zero, d > 0. */
static inline int64_t ws_div_round(int64_t p, int64_t d)
{
    return p >= 0 ? (p + d / 2) / d : -((d / 2 - p) / d);
}

/* The bounding box of a quad's four vertices. */
typedef struct WsQuadBox {
    int32_t x_lo, x_hi, y_lo, y_hi;
} WsQuadBox;

static inline WsQuadBox ws_quad_box(const int32_t xs[4], const int32_t ys[4])
{
    WsQuadBox b = {xs[0], xs[0], ys[0], ys[0]};
    for (int i = 1; i < 4; i++) {
        b.x_lo = xs[i] < b.x_lo ? xs[i] : b.x_lo;
        b.x_hi = xs[i] > b.x_hi ? xs[i] : b.x_hi;
        b.y_lo = ys[i] < b.y_lo ? ys[i] : b.y_lo;
        b.y_hi = ys[i] > b.y_hi ? ys[i] : b.y_hi;
    }
    return b;
}

/* v clamped to the int32_t range. */
static inline int32_t ws_sat32(int64_t v)
{
    return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : (int32_t)v;
}

/* ws_state.cpp: the configured display aspect (never 0 or negative). */
void ws_cfg_aspect(int *num, int *den);
/* Guest address of the sprite anchor word (0: sprite tagging off). */
uint32_t ws_anchor_address(void);
/* Cull guard pixels added to the computed margins (0..256). */
int ws_cull_guard(void);
/* A sprite tag was recorded this frame. */
void ws_note_tag(void);
/* Squash active (ratio not 1/1) and the frame widened. */
int ws_squash_widened(void);
/* The automatic UI squash setting. */
int ws_auto_ui_squash_on(void);
/* The game-mode GTE setting (frames count as 3D by GTE projections). */
int ws_gte_game_mode_on(void);

/* ws_sites.cpp: the height immediates of the screen-cull recogniser and the
** automatic backdrop switch. */
int ws_is_cull_h_imm(uint32_t imm);
int ws_auto_backdrop_on(void);
/* ws_cone.cpp: any angle or cone site configured. */
int ws_cone_sites_configured(void);
/* ws_sites.cpp: recomputes psx_ws_interp_sites_quiet and moves
** g_ws_interp_sites_gen on after a table changed. */
void ws_sites_rearm(void);

/* ws_native_wide.cpp: the native-wide backdrop switches. */
int ws_nw_backdrop_on(void);
int ws_nw_phase_backdrop_on(void);
int ws_nw_textured_edges_on(void);
/* ws_split.cpp: the local viewport is switched on (whether or not the game
** draws a split screen now). */
int ws_local_viewport_configured(void);

/* Each file fills its part of the debug record (ws_debug.cpp orders them). */
void ws_state_debug(GpuWsDebug *out);
void ws_cone_debug(GpuWsDebug *out);

/* ws_sites.cpp, ws_cone.cpp and ws_tags.cpp: back to power-on contents. */
void ws_cone_reset(void);
void ws_sites_reset(void);
void ws_tags_reset(void);
void ws_native_wide_reset(void);
void ws_backdrop_reset(void);
void ws_split_reset(void);
void ws_bg_stream_reset(void);

/* ws_ui_prepass.cpp: the UI prepass of the automatic squash. */
void ws_ui_prepass_clear(void);
typedef struct WsUiPrepassDebug {
    int dense;
    int rank; /* -1: none kept */
    uint64_t candidates, transforms;
} WsUiPrepassDebug;
void ws_ui_prepass_debug(WsUiPrepassDebug *out);

#endif
