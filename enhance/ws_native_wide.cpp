/* ws_native_wide.cpp: native-wide rendering (mode 2) as the GPU core asks
** for it: the offset O, the wide target that follows the draw area, and the
** adjustments of single primitives on the wider surface.
** Owns: the native-wide switches start-up pushes from game.toml, O and the
** native-wide queries, the target synchronisation, full-screen rectangle
** widening, the HUD corner shift and the edge repeat of tagged rectangles.
** Leaves to others: the wide surfaces (the renderer backends behind the
** gr_wide_* front), the framebuffer bases (the GP1 handler), the packet tags
** (ws_tags.cpp), the split-screen viewport (ws_split.cpp), backdrops
** (ws_backdrop.cpp).
**
** The one idea: the 4:3 frame keeps its coordinates and the surface gains O
** columns on each side; whatever belongs at a screen edge (full-screen
** fills, HUD corners, tiled edges) is moved or repeated into those columns.
*/
#include "enhance/gpu_ws_hooks.h"
#include "enhance/gpu_ws_netplay.h"
#include "enhance/ws_backdrop_stretch_hooks.h"
#include "enhance/ws_internal.h"
#include "enhance/ws_present.h"
#include "enhance/ws_setup.h"
#include "enhance/ws_tags.h"

#include "gpu/gp0_packet.h"
#include "gpu/gpu.h"
#include "gpu/gpu_diag.h"
#include "gpu/render_backend.h"

/* Kept by the GP1 handler (0x05), oldest first. */
int32_t ws_fb_base[WS_FB_BASE_MAX];
int ws_fb_n;

namespace {

constexpr int kRepeatPiecesMax = 128;

struct NativeWide {
    int hud_corners, hud_tag_rects, backdrop, flat_backdrop, phase_backdrop, textured_edges;
    uint32_t left_hud_lo, left_hud_hi; /* [lo, hi), physical */
};

NativeWide s_nw;

/* The packet now executing as a word-aligned RAM address with 1..12 words. */
int current_ram_packet(uint32_t *address, const uint32_t **words, int *count)
{
    const int32_t source = gpu_gp0_cmd_source_addr();
    const int n = gpu_gp0_words_needed();
    if (source == -1 || n < 1 || n > 12 || ((uint32_t)source & 0x1FE00003u))
        return 0;
    *address = (uint32_t)source;
    *words = gpu_gp0_cmd_buf();
    *count = n;
    return 1;
}

/* The HUD-anchor tag of the packet now executing: 1 with its side's shift. */
int hud_anchor_shift(int o, int32_t *shift)
{
    uint32_t address;
    const uint32_t *words;
    int count;
    if (!current_ram_packet(&address, &words, &count))
        return 0;
    const WsPacketTag *t = ws_packet_tag_find(WS_TAG_HUD_ANCHOR, address, words, count);
    if (!t)
        return 0;
    *shift = t->side == 255 ? -o : t->side == 1 ? o : 0;
    return 1;
}

int in_left_hud_range(void)
{
    const int32_t source = gpu_gp0_cmd_source_addr();
    if (source == -1 || s_nw.left_hud_lo >= s_nw.left_hud_hi)
        return 0;
    const uint32_t phys = (uint32_t)source & 0x1FFFFFFFu;
    return phys >= s_nw.left_hud_lo && phys < s_nw.left_hud_hi;
}

int display_height(void)
{
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    return info.height ? info.height : 240;
}

int is_framebuffer_base(int32_t x)
{
    for (int i = 0; i < ws_fb_n && i < WS_FB_BASE_MAX; i++)
        if (ws_fb_base[i] == x)
            return 1;
    return 0;
}

/* The x base of the wide target the draw area falls on, if any. */
int wide_target_base(int32_t *base)
{
    if (ws_local_viewport_draw_target(base))
        return 1;
    /* With a local viewport configured, the whole display is no target. */
    if (!ws_local_viewport_configured() && ws_display_viewport_draw_target(base))
        return 1;
    GpuDrawAreaInfo area;
    gpu_get_draw_area(&area);
    if (!is_framebuffer_base(area.left))
        return 0;
    *base = area.left;
    return 1;
}

} // namespace

extern "C" {

/* ---- setters ------------------------------------------------------------- */

void gpu_ws_set_nw_hud_corners(int on) { s_nw.hud_corners = on != 0; }
void gpu_ws_set_nw_hud_tag_rects(int on) { s_nw.hud_tag_rects = on != 0; }
void gpu_ws_set_nw_backdrop(int on) { s_nw.backdrop = on != 0; }
void gpu_ws_set_nw_flat_backdrop(int on) { s_nw.flat_backdrop = on != 0; }
void gpu_ws_set_nw_phase_backdrop(int on) { s_nw.phase_backdrop = on != 0; }

void gpu_ws_set_nw_left_hud_packet_range(uint32_t lo, uint32_t hi)
{
    s_nw.left_hud_lo = lo & 0x1FFFFFFFu;
    s_nw.left_hud_hi = hi & 0x1FFFFFFFu;
}

void gpu_ws_set_nw_textured_edges(int on, int percent)
{
    s_nw.textured_edges = on != 0;
    g_ws_tex_edge_pct = percent;
}

int gpu_ws_nw_flat_backdrop_enabled(void)
{
    return s_nw.flat_backdrop;
}

/* ---- queries ------------------------------------------------------------- */

int ws_native_wide_active(void)
{
    return ws_mode == 2 && !gpu_ws_present_native_43();
}

int ws_nw_offset(void)
{
    int num, den;
    ws_cfg_aspect(&num, &den);
    if (!ws_native_wide_active() || 3 * (int64_t)num <= 4 * (int64_t)den)
        return 0;
    int32_t half_extra = 0;
    if (ws_local_viewport_layout(nullptr, nullptr, nullptr, &half_extra))
        return half_extra;
    const int64_t w = ws_disp_w();
    return ws_sat32(((3 * (int64_t)num - 4 * (int64_t)den) * w + 4 * (int64_t)den) / (8 * (int64_t)den));
}

int ws_nw_extra(void)
{
    return 2 * ws_nw_offset();
}

int ws_nw_present_width(void)
{
    int32_t wide = 0;
    if (ws_local_viewport_layout(nullptr, nullptr, &wide, nullptr))
        return wide;
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    const int w = info.width ? info.width : 320;
    return ws_native_wide_active() ? w + ws_nw_extra() : w;
}

int ws_display_viewport_draw_target(int32_t *x)
{
    if (!ws_native_wide_active() || gpu_display_is_depth24())
        return 0;
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    if (info.disabled || info.depth24 || info.width <= 0 || info.height <= 0)
        return 0;
    GpuDrawAreaInfo area;
    gpu_get_draw_area(&area);
    if (area.left >= info.vram_x + info.width || area.right < info.vram_x ||
        area.top >= info.vram_y + info.height || area.bottom < info.vram_y)
        return 0;
    *x = info.vram_x;
    return 1;
}

void ws_nw_sync_target(void)
{
    const int o = ws_nw_offset();
    if (!ws_native_wide_active() || o <= 0) {
        gr_wide_disable_target();
        return;
    }
    int32_t width = 0;
    if (!ws_local_viewport_layout(nullptr, nullptr, &width, nullptr))
        width = ws_disp_w() + 2 * o;
    gr_wide_configure(width, o);
    int32_t base = 0;
    if (wide_target_base(&base))
        gr_wide_set_target(base);
    else
        gr_wide_disable_target();
}

/* ---- primitive adjustments ----------------------------------------------- */

void ws_expand_fullscreen_rect(int32_t *x, int32_t y, int32_t *w, int32_t h)
{
    if (!ws_native_wide_active())
        return;
    const int o = ws_nw_offset();
    const int64_t b = gpu_ws_netplay_local_viewport_base_x(), dw = ws_disp_w();
    if (*x <= b && (int64_t)*x + *w >= b + dw && y <= 0 && (int64_t)y + h >= display_height()) {
        *x -= o;
        *w += 2 * o;
    }
}

int ws_nw_hud_shift(int32_t x, int32_t width)
{
    if (!ws_native_wide_active())
        return 0;
    const int o = ws_nw_offset();
    if (o <= 0)
        return 0;
    int32_t shift = 0;
    if (hud_anchor_shift(o, &shift))
        return shift;
    if (!in_left_hud_range() && !s_nw.hud_corners)
        return 0;
    if (ws_anchor_address() != 0 && !s_nw.hud_tag_rects && psx_ws_prim_is_tagged())
        return 0;
    /* Six times the centre relative to the viewport: screen thirds. */
    const int64_t w = ws_disp_w();
    const int64_t t = 6 * (int64_t)x + 3 * (int64_t)width - 6 * (int64_t)gpu_ws_netplay_local_viewport_base_x();
    return t < 2 * w ? -o : t > 4 * w ? o : 0;
}

void ws_nw_hud_shift_vertices(int32_t *xs, int count)
{
    if (!ws_native_wide_active() || count < 1)
        return;
    const int o = ws_nw_offset();
    if (o <= 0)
        return;
    int32_t shift = 0;
    if (!hud_anchor_shift(o, &shift)) {
        if (ws_anchor_address() != 0)
            return;
        int32_t lo = xs[0], hi = xs[0];
        for (int i = 1; i < count; i++) {
            lo = xs[i] < lo ? xs[i] : lo;
            hi = xs[i] > hi ? xs[i] : hi;
        }
        shift = ws_nw_hud_shift(lo, hi - lo);
    }
    for (int i = 0; i < count; i++)
        xs[i] += shift;
}

/* Copies of a tagged rectangle every `period` pixels, clipped to the margins
**   left  [L - O, L)        right [L + W', L + W' + O)
** where L is the wide target's left edge and W' the display width. */
void ws_repeat_textured_rect_reveal(int32_t x, int32_t y, int32_t w, int32_t h, int u, int v, int clut_x, int clut_y)
{
    const int o = ws_nw_offset();
    if (o <= 0 || o > 2048)
        return;
    int32_t base = 0;
    if (!wide_target_base(&base))
        return;
    GpuDrawAreaInfo area;
    gpu_get_draw_area(&area);
    const int32_t l = area.left, disp_w = ws_disp_w();
    if (base != l || area.right - area.left + 1 != disp_w || l >= 1024 || disp_w < 1 || disp_w > 1024)
        return;
    uint32_t address;
    const uint32_t *words;
    int count;
    if (!current_ram_packet(&address, &words, &count))
        return;
    const WsPacketTag *tag = ws_packet_tag_find(WS_TAG_REPEAT_RECT, address, words, count);
    if (!tag || tag->period < 1 || tag->period > 4096 || w < 1 || w > 256 || x < -8192 || x > 8191 || u + w > 256)
        return;
    const int32_t p = tag->period;
    struct Piece {
        int32_t x, w, u;
    } pieces[kRepeatPiecesMax];
    int n = 0;
    const int32_t margins[2][2] = {{l - o, l}, {l + disp_w, l + disp_w + o}};
    for (const auto &m : margins) {
        /* First copy whose right edge passes the margin's left edge. */
        int64_t k = ((int64_t)m[0] - x - w) / p;
        while ((int64_t)x + k * p + w <= m[0])
            k++;
        while ((int64_t)x + (k - 1) * p + w > m[0])
            k--;
        for (int64_t cx = x + k * p; cx < m[1]; cx += p) {
            const int64_t lo = cx > m[0] ? cx : m[0], hi = cx + w < m[1] ? cx + w : m[1];
            if (hi <= lo)
                continue;
            if (n == kRepeatPiecesMax)
                return; /* too many pieces: the repeat is abandoned */
            pieces[n++] = Piece{(int32_t)lo, (int32_t)(hi - lo), (int32_t)(u + (lo - cx))};
        }
    }
    const int page = gpu_current_texpage();
    for (int i = 0; i < n; i++) {
        const Piece &q = pieces[i];
        if (y > area.bottom || y + h <= area.top)
            continue;
        gr_draw_textured_rect(q.x, y, q.w, h, q.u, v, clut_x, clut_y, page);
    }
}

} // extern "C"

/* ---- for the other widescreen files (ws_internal.h) ----------------------- */

int ws_nw_backdrop_on(void) { return s_nw.backdrop; }
int ws_nw_phase_backdrop_on(void) { return s_nw.phase_backdrop; }
int ws_nw_textured_edges_on(void) { return s_nw.textured_edges; }

void ws_native_wide_reset(void)
{
    s_nw = NativeWide{};
    g_ws_tex_edge_pct = 0;
}
