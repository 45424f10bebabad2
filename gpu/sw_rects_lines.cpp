/* sw_rects_lines.cpp: rectangles (tiles, sprites, sprites with stretched
** texels) and plain and shaded lines of the software rasteriser, each drawn
** into the native, high-resolution and wide passes. Lines follow the stepping
** the hardware renderers share (gpu/line_steps.h).
*/
#include "gpu/line_steps.h"
#include "gpu/sw_internal.h"

#include <stdlib.h>

/* The covered part of a w x h rectangle at (x, y): inclusive corners cut to
** the target's clip rectangle and size; empty when x1 < x0 or y1 < y0. */
static void rect_bounds(const SwRasterTarget &t, int x, int y, int w, int h, int *x0, int *y0,
                        int *x1, int *y1)
{
    int cx1, cy1, cx2, cy2;
    sw_clip_bounds(t, &cx1, &cy1, &cx2, &cy2);
    *y0 = y > cy1 ? y : cy1;
    *y1 = y + h - 1 < cy2 ? y + h - 1 : cy2;
    *x0 = x > cx1 ? x : cx1;
    *x1 = x + w - 1 < cx2 ? x + w - 1 : cx2;
}

void raster_flat_rect(const SwRasterTarget &t, int x, int y, int w, int h, uint16_t color)
{
    int x0, y0, x1, y1;
    rect_bounds(t, x, y, w, h, &x0, &y0, &x1, &y1);
    const SwPixelCtx px = sw_pixel_ctx(t);
    for (int row = y0; row <= y1; row++)
        for (int col = x0; col <= x1; col++)
            sw_put_plain(px, col, row, color);
}

/* Textured rectangle shell: texel_at(j, i) gives the texel of column j, row
** i (from the rectangle's corner, in target pixels). */
template <class TexelAt>
static void scan_textured_rect(const SwRasterTarget &t, int x, int y, int w, int h,
                               TexelAt texel_at)
{
    int x0, y0, x1, y1;
    rect_bounds(t, x, y, w, h, &x0, &y0, &x1, &y1);
    const SwPixelCtx px = sw_pixel_ctx(t);
    const int mr = g_sw.mod_r, mg = g_sw.mod_g, mb = g_sw.mod_b, raw = g_sw.raw_texture;
    for (int row = y0; row <= y1; row++)
        for (int col = x0; col <= x1; col++)
            sw_put_texel(px, col, row, texel_at(col - x, row - y), mr, mg, mb, raw);
}

void raster_textured_rect(const SwRasterTarget &t, int x, int y, int w, int h, int u, int v,
                          uint16_t clut_x, uint16_t clut_y, uint16_t page)
{
    /* every texel covers s x s target pixels */
    const int s = t.pixel_scale < 1 ? 1 : t.pixel_scale;
    const float o = sw_filter_offset(s);
    scan_textured_rect(t, x, y, w, h, [&](int j, int i) -> uint16_t {
        if (g_sw.texture_filter)
            return texel_fetch_bilinear(page, clut_x, clut_y, (float)(u + j / s) + o,
                                        (float)(v + i / s) + o);
        return texel_fetch((u + j / s) & 0xFF, (v + i / s) & 0xFF, page, clut_x, clut_y);
    });
}

void raster_textured_rect_scaled(const SwRasterTarget &t, int x, int y, int w, int h, int u0,
                                 int v0, int u1, int v1, uint16_t clut_x, uint16_t clut_y,
                                 uint16_t page)
{
    if (w <= 0 || h <= 0)
        return;
    const float o = sw_filter_offset(t.pixel_scale);
    scan_textured_rect(t, x, y, w, h, [&](int j, int i) -> uint16_t {
        if (g_sw.texture_filter)
            return texel_fetch_bilinear(page, clut_x, clut_y,
                                        (float)u0 + (float)(u1 - u0) * (float)j / (float)w + o,
                                        (float)v0 + (float)(v1 - v0) * (float)i / (float)h + o);
        const int tu = u0 + (int)((int64_t)(u1 - u0) * j / w);
        const int tv = v0 + (int)((int64_t)(v1 - v0) * i / h);
        return texel_fetch(tu & 0xFF, tv & 0xFF, page, clut_x, clut_y);
    });
}

namespace {

enum RectKind { RECT_FLAT, RECT_TEXTURED, RECT_SCALED };

struct RectParams {
    int kind;
    uint16_t color;
    int u0, v0, u1, v1; /* texel start; end for stretched texels */
    uint16_t clut_x, clut_y, page;
};

void scan_rect(const SwRasterTarget &t, const RectParams &p, int x, int y, int w, int h)
{
    switch (p.kind) {
    case RECT_FLAT:
        raster_flat_rect(t, x, y, w, h, p.color);
        break;
    case RECT_TEXTURED:
        raster_textured_rect(t, x, y, w, h, p.u0, p.v0, p.clut_x, p.clut_y, p.page);
        break;
    default:
        raster_textured_rect_scaled(t, x, y, w, h, p.u0, p.v0, p.u1, p.v1, p.clut_x, p.clut_y,
                                    p.page);
        break;
    }
}

/* The wide pass of a rectangle: backdrop stretch, full-width fills. */
void wide_rect(const SwRasterTarget &t, const RectParams &p, int x, int y, int w, int h)
{
    const int s = t.pixel_scale, d = sw_wide_shift();
    const int base = g_sw.wide_cur_base;
    const int w43 = g_sw.wide_w - 2 * g_sw.wide_off;
    if (p.kind == RECT_FLAT && w43 > 0 && x - base <= 0 && x + w - base >= w43) {
        raster_flat_rect(t, 0, y * s, g_sw.wide_w * s, h * s, p.color);
        return;
    }
    if (sw_wide_stretch_active()) {
        const int xs = sw_wide_stretch_x(x);
        const int ws = sw_wide_stretch_x(x + w) - xs;
        if (p.kind == RECT_FLAT) {
            raster_flat_rect(t, s * (xs + d), s * y, s * ws, s * h, p.color);
        } else if (s * ws > 0 && s * h > 0) {
            const int u1 = p.kind == RECT_SCALED ? p.u1 : p.u0 + w;
            const int v1 = p.kind == RECT_SCALED ? p.v1 : p.v0 + h;
            raster_textured_rect_scaled(t, s * (xs + d), s * y, s * ws, s * h, p.u0, p.v0, u1, v1,
                                        p.clut_x, p.clut_y, p.page);
        }
        return;
    }
    scan_rect(t, p, s * (x + d), s * y, s * w, s * h);
}

void draw_rect(const RectParams &p, int x, int y, int w, int h)
{
    SwRasterTarget targets[3];
    int kinds[3];
    const int n = sw_pass_targets(targets, kinds);
    for (int i = 0; i < n; i++) {
        const int s = targets[i].pixel_scale;
        if (kinds[i] == SW_PASS_WIDE)
            wide_rect(targets[i], p, x, y, w, h);
        else
            scan_rect(targets[i], p, x * s, y * s, w * s, h * s);
    }
}

void rect_uv_limits(int u_start, int u_end, int v_start, int v_end)
{
    sw_uv_limit_axis(u_start < u_end ? u_start : u_end, u_start < u_end ? u_end : u_start,
                     u_end > u_start ? 1 : -1, &g_sw.uv_lim[0], &g_sw.uv_lim[2]);
    sw_uv_limit_axis(v_start < v_end ? v_start : v_end, v_start < v_end ? v_end : v_start,
                     v_end > v_start ? 1 : -1, &g_sw.uv_lim[1], &g_sw.uv_lim[3]);
}

/* Plots one line point: the native pixel, and s x s blocks at scale. */
void plot_point(const SwRasterTarget *targets, const int *kinds, int n, int x, int y,
                uint16_t color)
{
    for (int i = 0; i < n; i++) {
        const SwRasterTarget &t = targets[i];
        const int s = t.pixel_scale;
        const int bx = kinds[i] == SW_PASS_WIDE ? s * (x + sw_wide_shift()) : s * x;
        int cx1, cy1, cx2, cy2;
        sw_clip_bounds(t, &cx1, &cy1, &cx2, &cy2);
        const SwPixelCtx px = sw_pixel_ctx(t);
        for (int r = s * y; r < s * y + s; r++) {
            if (r < cy1 || r > cy2)
                continue;
            for (int c = bx; c < bx + s; c++)
                if (c >= cx1 && c <= cx2)
                    sw_put_plain(px, c, r, color);
        }
    }
}

struct LineCtx {
    SwRasterTarget targets[3];
    int kinds[3];
    int n;
    int x0, y0, steep, steps;
    uint16_t c0, c1;
    bool shaded;
};

void line_run(void *ctx, int x, int y, int length)
{
    const LineCtx &l = *(const LineCtx *)ctx;
    for (int i = 0; i < length; i++) {
        const int px = l.steep ? x : x + i, py = l.steep ? y + i : y;
        const int k = l.steep ? abs(py - l.y0) : abs(px - l.x0);
        const uint16_t color = l.shaded ? line_shade(l.c0, l.c1, k, l.steps) : l.c0;
        plot_point(l.targets, l.kinds, l.n, px, py, color);
    }
}

void draw_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, bool shaded)
{
    LineCtx l;
    l.n = sw_pass_targets(l.targets, l.kinds);
    l.x0 = x0;
    l.y0 = y0;
    l.steep = line_is_steep(x0, y0, x1, y1);
    l.steps = line_step_count(x0, y0, x1, y1);
    l.c0 = c0;
    l.c1 = c1;
    l.shaded = shaded;
    line_walk_runs(x0, y0, x1, y1, line_run, &l);
}

} // namespace

void sw_draw_flat_rect(int x, int y, int w, int h, uint16_t color)
{
    RectParams p = {};
    p.kind = RECT_FLAT;
    p.color = color;
    draw_rect(p, x, y, w, h);
}

void sw_draw_textured_rect(int x, int y, int w, int h, int u, int v, uint16_t clut_x,
                           uint16_t clut_y, uint16_t page)
{
    if (g_sw.texture_filter)
        rect_uv_limits(u, u + w, v, v + h);
    const RectParams p = {RECT_TEXTURED, 0, u, v, u + w, v + h, clut_x, clut_y, page};
    draw_rect(p, x, y, w, h);
}

void sw_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1,
                                  uint16_t clut_x, uint16_t clut_y, uint16_t page)
{
    if (w <= 0 || h <= 0)
        return;
    if (g_sw.texture_filter)
        rect_uv_limits(u0, u1, v0, v1);
    const RectParams p = {RECT_SCALED, 0, u0, v0, u1, v1, clut_x, clut_y, page};
    draw_rect(p, x, y, w, h);
}

void sw_draw_line(int x0, int y0, int x1, int y1, uint16_t color)
{
    draw_line(x0, y0, color, x1, y1, color, false);
}

void sw_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1)
{
    draw_line(x0, y0, c0, x1, y1, c1, true);
}
