/* ws_backdrop.cpp: backdrops on the widened picture.
** Owns: the backdrop x hook of the configured store sites, the automatic
** backdrop value and its event ring, the per-primitive backdrop classifier
** the renderers stretch by (with its debug selections), the native-wide
** stretch of full-width backdrop quads, and the stretch settings the
** renderers read.
** Leaves to others: which stores are backdrop sites (ws_sites.cpp), the
** frame's draw phase (the GPU's GP0 trace sets `ws_bg_phase` at the frame's
** first shaded polygon), the stretch itself (the renderers).
**
** The one idea: a backdrop drawn for 320 pixels is spread about the centre
** of the display by the widening factor, (W + 2 O) / W in native-wide mode
** or the squash ratio in squash mode, so it fills the wide picture.
*/
#include "enhance/gpu_ws_hooks.h"
#include "enhance/gpu_ws_netplay.h"
#include "enhance/ws_backdrop_stretch_hooks.h"
#include "enhance/ws_debug.h"
#include "enhance/ws_internal.h"
#include "enhance/ws_interp_sites.h"
#include "enhance/ws_native_hooks.h"
#include "enhance/ws_present.h"

#include "gpu/gp0_packet.h"

#include <stdio.h>

int ws_bg_phase;
int g_ws_bd_stretch_on = 1;
int g_ws_bd_stretch_pct = 0;
int g_ws_tex_edge_pct = 0;
int g_ws_bd_phase_mode = 1;
int g_ws_bd_phase_thresh = 24;
int g_ws_bd_margin = 0;
int g_ws_bd_from_interp;
uint32_t g_ws_backdrop_lo, g_ws_backdrop_hi;
int g_dbg_mode;
uint32_t g_dbg_lo, g_dbg_hi, g_dbg_clut;
uint32_t g_bdg_src_lo, g_bdg_src_hi;

namespace {

constexpr uint32_t kRingSize = 512;
constexpr int kQuadSlack = 24;   /* pixels a backdrop quad may miss an edge by */
constexpr int kQuadMinHeight = 64;

struct BackdropEvent {
    uint32_t frame, pc, o, fin, base, dl, k, wc, ext, cam, cnt;
};

struct BackdropState {
    BackdropEvent ring[kRingSize];
    uint32_t ring_seq;
    int64_t src_frame; /* frame the source range belongs to, -1 none */
};

BackdropState s_bd = {{}, 0, -1};

void ring_push(const BackdropEvent &e)
{
    s_bd.ring[s_bd.ring_seq % kRingSize] = e;
    s_bd.ring_seq++;
}

/* c + (x - c) * num / den, rounded half away from zero. */
int32_t spread_about(int64_t c, int64_t x, int64_t num, int64_t den)
{
    return ws_sat32(c + ws_div_round((x - c) * num, den));
}

int is_textured(uint32_t op)
{
    return (op >= 0x20 && op <= 0x3F && (op & 4)) || (op >= 0x64 && op <= 0x67);
}

/* The texture-page field of a textured primitive: the second vertex's
** texture word of a polygon, the drawing state's page for a rectangle. */
uint32_t texture_page_field(const uint32_t *words, uint32_t op)
{
    if (op >= 0x60)
        return (uint32_t)gpu_current_texpage();
    return words[(op & 0x10) ? 5 : 4] >> 16;
}

int debug_selects(uint32_t op, const uint32_t *words, int32_t source, int tagged)
{
    switch (g_dbg_mode) {
    case 1: {
        const uint32_t phys = (uint32_t)source & 0x1FFFFFFFu;
        return source != -1 && g_dbg_lo < g_dbg_hi && phys >= g_dbg_lo && phys <= g_dbg_hi;
    }
    case 2: return is_textured(op) && (words[2] >> 16) == g_dbg_clut;
    case 3: return is_textured(op) && (texture_page_field(words, op) & 0x1FFu) == (g_dbg_clut & 0x1FFu);
    case 4: return tagged;
    case 5: return is_textured(op) && !tagged;
    case 6: return is_textured(op);
    case 7: return 1;
    case 8: return !is_textured(op);
    default: return 0;
    }
}

} // namespace

extern "C" {

/* ---- store sites ----------------------------------------------------------- */

int32_t psx_ws_backdrop_x(int32_t value)
{
    const int64_t v = (int16_t)(value & 0xFFFF);
    const int64_t w = ws_disp_w(), c = gpu_ws_netplay_local_viewport_base_x() + w / 2;
    if (ws_native_wide_active())
        return spread_about(c, v, w + 2 * (int64_t)ws_nw_offset(), w);
    if (ws_squash_widened())
        return spread_about(c, v, ws_xnum, ws_xden);
    return (int32_t)v;
}

int psx_ws_backdrop_preload(void)
{
    return ws_auto_backdrop_on() && ws_native_wide_active();
}

PsxWsBackdropValue psx_ws_backdrop_value(int32_t value, int32_t far_flag, int32_t magnitude)
{
    const int from_interp = g_ws_bd_from_interp;
    g_ws_bd_from_interp = 0;
    if (!psx_ws_backdrop_preload())
        return PsxWsBackdropValue{value, magnitude};
    const int c = g_ws_bd_margin;
    int32_t result = value;
    if (c < 0)
        result = far_flag ? 0x7FFF : 0;
    else if (c > 0)
        result = ws_sat32(far_flag ? (int64_t)value + c : (int64_t)value - c);
    const int32_t abs_magnitude = magnitude < 0 ? -magnitude : magnitude;
    if (from_interp)
        return PsxWsBackdropValue{result, magnitude};
    BackdropEvent e{};
    e.frame = ws_frame_now();
    e.k = far_flag ? 2 : 1;
    e.o = (uint32_t)value;
    e.wc = (uint32_t)abs_magnitude;
    e.fin = (uint32_t)result;
    ring_push(e);
    return PsxWsBackdropValue{result, abs_magnitude};
}

void psx_ws_backdrop_ring_note(uint32_t pc, int kind, int magnitude, uint32_t before, uint32_t after, int32_t count,
                               int32_t scroll, uint32_t byte, uint32_t base, uint32_t pointer)
{
    ring_push(BackdropEvent{ws_frame_now(), pc, before, after, base, pointer, (uint32_t)kind, (uint32_t)magnitude,
                            (uint32_t)count, (uint32_t)scroll, byte});
}

int psx_ws_backdrop_ring_json(char *buf, int size)
{
    if (!buf || size <= 0)
        return 0;
    const uint32_t n = s_bd.ring_seq < kRingSize ? s_bd.ring_seq : kRingSize;
    int len = snprintf(buf, (size_t)size, "\"seq\":%u,\"n\":%d,\"ents\":[", (unsigned)s_bd.ring_seq, (int)n);
    if (len < 0 || len >= size - 1) { /* no room for the closing bracket */
        buf[0] = 0;
        return 0;
    }
    for (uint32_t i = 0; i < n && size - len >= 200; i++) {
        const BackdropEvent &e = s_bd.ring[(s_bd.ring_seq - n + i) % kRingSize];
        len += snprintf(buf + len, (size_t)(size - len),
                        "%s{\"f\":%u,\"pc\":\"%08x\",\"k\":%d,\"wc\":%d,\"o\":%d,\"fin\":%d,\"ext\":%d,\"cam\":%d,"
                        "\"cnt\":%d,\"base\":\"%08x\",\"dl\":\"%08x\"}",
                        i ? "," : "", (unsigned)e.frame, (unsigned)e.pc, (int)e.k, (int)e.wc, (int)(int16_t)e.o,
                        (int)(int16_t)e.fin, (int)e.ext, (int)e.cam, (int)e.cnt, (unsigned)e.base, (unsigned)e.dl);
    }
    len += snprintf(buf + len, (size_t)(size - len), "]");
    return len;
}

/* ---- classifier ------------------------------------------------------------ */

int psx_ws_prim_in_backdrop(void)
{
    const int32_t source = gpu_gp0_cmd_source_addr();
    const uint32_t frame = ws_frame_now();
    const int new_frame = s_bd.src_frame != (int64_t)frame;
    if (new_frame) {
        s_bd.src_frame = frame;
        g_bdg_src_lo = 0xFFFFFFFFu;
        g_bdg_src_hi = 0;
    }
    if (source != -1) {
        g_bdg_src_lo = (uint32_t)source < g_bdg_src_lo ? (uint32_t)source : g_bdg_src_lo;
        g_bdg_src_hi = (uint32_t)source > g_bdg_src_hi ? (uint32_t)source : g_bdg_src_hi;
    }
    const uint32_t *words = gpu_gp0_cmd_buf();
    const uint32_t op = words[0] >> 24;
    if (g_dbg_mode != 0) {
        const int tagged = psx_ws_prim_is_tagged();
        if (!debug_selects(op, words, source, tagged))
            return 0;
        ws_dbg_note_match(tagged);
        return 1;
    }
    if (ws_nw_textured_edges_on() && op >= 0x20 && op <= 0x3F && (op & 4))
        return 2;
    /* The GP0 trace clears the phase at the frame's first packet and sets it
    ** at the first shaded polygon. */
    if (ws_bg_phase)
        return 0;
    if (ws_nw_phase_backdrop_on())
        return 1;
    if (ws_mode == 0 || source == -1)
        return 0;
    return psx_ws_prim_is_tagged();
}

void ws_bg_phase_note(uint32_t command)
{
    if (command >= 0x30 && command <= 0x3F)
        ws_bg_phase = 1;
}

/* ---- native-wide quad stretch --------------------------------------------- */

void ws_nw_backdrop_stretch_quad(int32_t xs[4], int32_t ys[4])
{
    if (!ws_nw_backdrop_on() || !ws_native_wide_active())
        return;
    const int o = ws_nw_offset();
    if (o <= 0)
        return;
    const int64_t b = gpu_ws_netplay_local_viewport_base_x(), w = ws_disp_w();
    const WsQuadBox box = ws_quad_box(xs, ys);
    const int32_t x_lo = box.x_lo, x_hi = box.x_hi, y_lo = box.y_lo, y_hi = box.y_hi;
    if (x_lo > b + kQuadSlack || x_hi < b + w - kQuadSlack || (int64_t)y_hi - y_lo < kQuadMinHeight)
        return;
    for (int i = 0; i < 4; i++) {
        const int near_side = xs[i] - (int64_t)x_lo <= kQuadSlack || (int64_t)x_hi - xs[i] <= kQuadSlack;
        const int near_edge = ys[i] - (int64_t)y_lo <= kQuadSlack || (int64_t)y_hi - ys[i] <= kQuadSlack;
        if (!near_side || !near_edge)
            return;
    }
    const int64_t c = b + w / 2;
    for (int i = 0; i < 4; i++)
        xs[i] = spread_about(c, xs[i], w + 2 * (int64_t)o, w);
}

} // extern "C"

void ws_backdrop_reset(void)
{
    s_bd.ring_seq = 0;
    s_bd.src_frame = -1;
    g_ws_bd_stretch_on = 1;
    g_ws_bd_stretch_pct = 0;
    g_ws_bd_phase_mode = 1;
    g_ws_bd_phase_thresh = 24;
    g_ws_bd_margin = 0;
    g_ws_bd_from_interp = 0;
    g_ws_backdrop_lo = g_ws_backdrop_hi = 0;
    g_dbg_mode = 0;
    g_dbg_lo = g_dbg_hi = g_dbg_clut = 0;
}
