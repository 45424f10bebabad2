/* ws_state.cpp: the widescreen state and the per-frame decision.
** Owns: mode, display aspect and squash ratio; the presentation switches and
** the gameplay gate; guard widths and the margin override; the activity
** stamps (GTE projections, overhanging polygons, sprite tags) and the
** per-frame movie test; the x margin every culling hook widens by.
** Leaves to others: site tables (ws_sites.cpp), hooks (ws_cull.cpp,
** ws_cone.cpp), tags (ws_tags.cpp), native-wide and split screen
** (ws_native_wide.cpp, ws_split.cpp), the overhang test itself (the GPU's GP0 trace).
**
** The one idea: a frame is widened only while the game shows recent 3D or
** tagged-sprite activity (or is declared 2D) and is not playing a movie;
** every other decision reads that verdict, `gpu_ws_present_native_43`.
**
** Stamps are 32-bit host frame numbers starting at -1000 and compared by
** unsigned difference, so the starting value never counts as recent and the
** frame counter may wrap.
*/
#include "enhance/gpu_ws_hooks.h"
#include "enhance/ws_debug.h"
#include "enhance/ws_internal.h"
#include "enhance/ws_native_hooks.h"
#include "enhance/ws_present.h"
#include "enhance/ws_setup.h"

#include "core/memory.h"
#include "devices/mdec_activity.h"
#include "gpu/gpu.h"
#include "gpu/precision_hooks.h"

#include <stdlib.h>

constexpr uint32_t kStampStart = (uint32_t)-1000;
constexpr int kGateValuesMax = 16;
constexpr int kGuardMax = 256;

/* Shared with the GPU core (gpu_ws_hooks.h). */
int ws_mode;
int ws_xnum = 1, ws_xden = 1;
int ws_clear_reveal;
int ws_hud_sprt;
uint32_t ws_last_3d_stamp = kStampStart;

namespace {

struct WsState {
    /* setup, pushed once before the guest runs */
    int cfg_num, cfg_den;
    uint32_t anchor_addr;
    int full_2d, gte_game_mode, precise_nclip, auto_ui_squash;
    uint32_t gate_addr;
    uint32_t gate_values[kGateValuesMax];
    int gate_count;
    int margin_override;
    int cull_guard, activation_guard;
    int force_2d; /* PSX_WS_FORCE_2D: -1 not read yet */

    /* run state */
    uint32_t last_tag_stamp, last_gte_stamp, last_world3d_stamp, sust_world3d_stamp;
    uint32_t last_ovh_stamp, sust_ovh_stamp;
    int64_t gte_frame; /* -1: none yet */
    uint32_t gte_count, gte_prev_verts;
    int64_t ovh_frame;
    uint32_t ovh_count, ovh_prev;
    int64_t fmv_frame; /* frame the movie test was made in, -1 none */
    int fmv_cached;
};

constexpr WsState kPowerOn = {
    4, 3, 0, 0, 0, 0, 0, 0, {}, 0, -1, 0, 0, -1,
    kStampStart, kStampStart, kStampStart, kStampStart, kStampStart, kStampStart,
    -1, 0, 0, -1, 0, 0, -1, 0,
};

WsState s_ws = kPowerOn;

int force_2d(void)
{
    if (s_ws.force_2d < 0) {
        const char *v = getenv("PSX_WS_FORCE_2D");
        s_ws.force_2d = v && v[0] == '1';
    }
    return s_ws.force_2d;
}

/* Computed once per frame: a 24-bit display or a recent colour decode. */
int movie_frame(uint32_t frame)
{
    if (s_ws.fmv_frame != (int64_t)frame) {
        s_ws.fmv_cached = gpu_display_is_depth24() || mdec_recently_active(30);
        s_ws.fmv_frame = frame;
    }
    return s_ws.fmv_cached;
}

int gate_matches(void)
{
    const uint32_t word = psx_read_word(s_ws.gate_addr);
    for (int i = 0; i < s_ws.gate_count; i++)
        if (s_ws.gate_values[i] == word)
            return 1;
    return 0;
}

int has_gate(void)
{
    return s_ws.gate_addr != 0 && s_ws.gate_count > 0;
}

/* The frame after `stamp`, in 32-bit frame numbers. */
int is_previous(int64_t stamp, uint32_t frame)
{
    return stamp >= 0 && (uint32_t)stamp == frame - 1u;
}

int clamp_guard(int pixels)
{
    return pixels < 0 ? 0 : pixels > kGuardMax ? kGuardMax : pixels;
}

} // namespace

extern "C" {

/* ---- configuration ------------------------------------------------------- */

int gpu_ws_configure(int num, int den, uint32_t anchor_addr, int hud_sprt, int mode)
{
    if (num <= 0)
        num = 4;
    if (den <= 0)
        den = 3;
    int xnum = 1, xden = 1;
    if (mode == 1) {
        /* (4 den) / (3 num) in lowest terms: 16:9 gives 3/4. */
        int64_t a = 4 * (int64_t)den, b = 3 * (int64_t)num, x = a, y = b;
        while (y) {
            const int64_t t = x % y;
            x = y;
            y = t;
        }
        if (a / x <= INT32_MAX && b / x <= INT32_MAX) {
            xnum = (int)(a / x);
            xden = (int)(b / x);
        }
    }
    const int changed = mode != ws_mode || num != s_ws.cfg_num || den != s_ws.cfg_den || xnum != ws_xnum ||
                        xden != ws_xden || anchor_addr != s_ws.anchor_addr || (hud_sprt != 0) != ws_hud_sprt;
    ws_mode = mode;
    s_ws.cfg_num = num;
    s_ws.cfg_den = den;
    ws_xnum = xnum;
    ws_xden = xden;
    s_ws.anchor_addr = anchor_addr;
    ws_hud_sprt = hud_sprt != 0;
    ws_nw_sync_target();
    return changed;
}

void gpu_ws_set_full_2d(int on)
{
    s_ws.full_2d = on != 0;
}

void gpu_ws_set_gte_game_mode(int on)
{
    s_ws.gte_game_mode = on != 0;
}

void gpu_ws_set_precise_nclip(int on)
{
    s_ws.precise_nclip = on != 0;
    if (gpu_texture_correction_enabled())
        pgxp_set_enabled(1);
    else
        pgxp_set_enabled(gte_geometry_correction_enabled() || s_ws.precise_nclip);
}

void gpu_ws_set_gameplay_state_gate(uint32_t addr, const uint32_t *values, int count)
{
    if (!values || count < 0)
        count = 0;
    if (count > kGateValuesMax)
        count = kGateValuesMax;
    s_ws.gate_addr = addr;
    for (int i = 0; i < count; i++)
        s_ws.gate_values[i] = values[i];
    s_ws.gate_count = count;
}

void gpu_ws_set_clear_reveal(int on)
{
    ws_clear_reveal = on != 0;
}

void gpu_ws_set_auto_ui_squash(int on)
{
    s_ws.auto_ui_squash = on != 0;
    ws_ui_prepass_clear();
}

void gpu_ws_set_cull_guard_pixels(int pixels)
{
    s_ws.cull_guard = clamp_guard(pixels);
}

void gpu_ws_set_activation_guard_pixels(int pixels)
{
    s_ws.activation_guard = clamp_guard(pixels);
}

void gpu_ws_set_margin_override(int pixels)
{
    s_ws.margin_override = pixels;
}

void gpu_ws_reset(void)
{
    s_ws = kPowerOn;
    ws_mode = 0;
    ws_xnum = ws_xden = 1;
    ws_clear_reveal = 0;
    ws_hud_sprt = 0;
    ws_last_3d_stamp = kStampStart;
    ws_sites_reset();
    ws_cone_reset();
    ws_tags_reset();
    ws_native_wide_reset();
    ws_backdrop_reset();
    ws_split_reset();
    ws_bg_stream_reset();
    ws_ui_prepass_clear();
}

/* ---- observations -------------------------------------------------------- */

void psx_ws_note_gte_project(int count)
{
    const uint32_t frame = ws_frame_now();
    if (s_ws.gte_frame != (int64_t)frame) {
        s_ws.gte_prev_verts = is_previous(s_ws.gte_frame, frame) ? s_ws.gte_count : 0;
        s_ws.gte_count = (uint32_t)count;
        s_ws.gte_frame = frame;
    } else {
        s_ws.gte_count += (uint32_t)count;
    }
    if (s_ws.gte_game_mode) {
        if (s_ws.gte_count <= 2)
            return;
        s_ws.last_gte_stamp = frame;
    }
    if (s_ws.gte_count >= 48 && s_ws.last_world3d_stamp != frame) {
        if (s_ws.last_world3d_stamp == frame - 1u)
            s_ws.sust_world3d_stamp = frame;
        s_ws.last_world3d_stamp = frame;
    }
}

void psx_ws_note_overhang(void)
{
    const uint32_t frame = ws_frame_now();
    if (s_ws.ovh_frame != (int64_t)frame) {
        s_ws.ovh_prev = is_previous(s_ws.ovh_frame, frame) ? s_ws.ovh_count : 0;
        s_ws.ovh_count = 1;
        s_ws.ovh_frame = frame;
    } else {
        s_ws.ovh_count++;
    }
    if (s_ws.ovh_count == 4) {
        if (s_ws.last_ovh_stamp == frame - 1u)
            s_ws.sust_ovh_stamp = frame;
        s_ws.last_ovh_stamp = frame;
    }
}

/* ---- the decision -------------------------------------------------------- */

int gpu_ws_present_native_43(void)
{
    if (ws_mode == 0)
        return 0;
    const uint32_t frame = ws_frame_now();
    const int declared_2d = s_ws.full_2d || force_2d();
    if (has_gate()) {
        if (!gate_matches())
            return 1;
        if (!declared_2d && !s_ws.gte_game_mode && frame - s_ws.sust_ovh_stamp > 6)
            return 1;
        return movie_frame(frame);
    }
    if (declared_2d)
        return movie_frame(frame);
    const int recent_gte = s_ws.gte_game_mode && frame - s_ws.last_gte_stamp <= 45;
    if (!recent_gte && frame - s_ws.last_tag_stamp > 2)
        return 1;
    if (!s_ws.gte_game_mode && frame - s_ws.sust_ovh_stamp > 6)
        return 1;
    return movie_frame(frame);
}

int gpu_ws_precise_nclip_enabled(void)
{
    return s_ws.precise_nclip && ws_xnum != ws_xden && !gpu_ws_present_native_43();
}

int gpu_ws_precise_nclip_setting(void)
{
    return s_ws.precise_nclip;
}

int ws_disp_w(void)
{
    int32_t half = 0;
    if (ws_local_viewport_layout(nullptr, &half, nullptr, nullptr))
        return half;
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    return info.width ? info.width : 320;
}

int psx_ws_x_margin(void)
{
    if (s_ws.margin_override >= 0)
        return s_ws.margin_override;
    const int64_t num = s_ws.cfg_num, den = s_ws.cfg_den;
    if (ws_mode == 2 && 3 * num > 4 * den) {
        int32_t half_extra = 0;
        if (ws_local_viewport_layout(nullptr, nullptr, nullptr, &half_extra))
            return ws_sat32((int64_t)half_extra + s_ws.cull_guard);
        /* Half the extra width W (3 num / 4 den) - W, rounded to nearest. */
        const int64_t w = ws_disp_w();
        return ws_sat32(((3 * num - 4 * den) * w + 4 * den) / (8 * den) + s_ws.cull_guard);
    }
    if (ws_xnum == ws_xden || gpu_ws_present_native_43())
        return 0;
    /* 160 (xden / xnum - 1): how far the squashed screen reaches past each
    ** 4:3 edge, rounded to nearest. */
    const int64_t xnum = ws_xnum, xden = ws_xden;
    return ws_sat32(((xden - xnum) * 160 + xnum / 2) / xnum + s_ws.cull_guard);
}

int psx_ws_activation_margin(void)
{
    const int m = psx_ws_x_margin();
    return m > 0 ? ws_sat32((int64_t)m + s_ws.activation_guard) : 0;
}

} // extern "C"

/* ---- for the other widescreen files (ws_internal.h) ----------------------- */

void ws_cfg_aspect(int *num, int *den)
{
    *num = s_ws.cfg_num;
    *den = s_ws.cfg_den;
}

uint32_t ws_anchor_address(void)
{
    return s_ws.anchor_addr;
}

int ws_cull_guard(void)
{
    return s_ws.cull_guard;
}

void ws_note_tag(void)
{
    s_ws.last_tag_stamp = ws_frame_now();
}

int ws_squash_widened(void)
{
    return ws_xnum != ws_xden && !gpu_ws_present_native_43();
}

int ws_auto_ui_squash_on(void)
{
    return s_ws.auto_ui_squash;
}

int ws_gte_game_mode_on(void)
{
    return s_ws.gte_game_mode;
}

/* ---- diagnostics --------------------------------------------------------- */

void ws_state_debug(GpuWsDebug *out)
{
    const uint32_t frame = ws_frame_now();
    const int shown_43 = gpu_ws_present_native_43();
    out->squash_active = ws_xnum != ws_xden;
    out->widening_active = out->squash_active && !shown_43;
    if (has_gate())
        out->gate_state = gate_matches();
    else
        out->gate_state = force_2d() || s_ws.full_2d ||
                          (s_ws.gte_game_mode && frame - s_ws.last_gte_stamp <= 45) ||
                          frame - s_ws.last_tag_stamp <= 2;
    out->shown_43 = shown_43;
    out->x_margin = psx_ws_x_margin();
    out->activation_margin = psx_ws_activation_margin();
    out->xnum = ws_xnum;
    out->xden = ws_xden;
    out->mode = ws_mode;
    out->nw_extra = ws_nw_extra();
    out->frame = s_frame_count;
    out->tag_stamp = s_ws.last_tag_stamp;
    out->last_3d_stamp = ws_last_3d_stamp;
    out->gte_prev_verts = s_ws.gte_prev_verts;
    out->sust_world3d_stamp = s_ws.sust_world3d_stamp;
    out->ovh_prev = s_ws.ovh_prev;
    out->sust_ovh_stamp = s_ws.sust_ovh_stamp;
    out->auto_ui_squash = s_ws.auto_ui_squash;
}
