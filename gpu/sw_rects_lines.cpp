/* sw_rects_lines.cpp: rectangles (tiles, sprites, sprites with stretched
** texels) and plain and shaded lines of the software rasteriser, each drawn
** into the native, high-resolution and wide passes. Lines follow the stepping
** the hardware renderers share (gpu/line_steps.h).
*/
#include "gpu/line_steps.h"
#include "gpu/sw_internal.h"
#include "gpu/sw_span.h"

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
    if (!g_sw.general_paths) {
        const SwRunStage st = sw_run_stage(t, 0);
        alignas(16) uint16_t run[SW_RUN_PIXELS];
        for (int i = 0; i < SW_RUN_PIXELS; i++)
            run[i] = color;
        for (int row = y0; row <= y1; row++)
            for (int col = x0; col <= x1; col += SW_RUN_PIXELS)
                sw_run_store(st, t, col, row, run, nullptr,
                             x1 + 1 - col < SW_RUN_PIXELS ? x1 + 1 - col : SW_RUN_PIXELS);
        return;
    }
    const SwPixelCtx px = sw_pixel_ctx(t);
    for (int row = y0; row <= y1; row++)
        for (int col = x0; col <= x1; col++)
            sw_put_plain(px, col, row, color);
}

namespace {

/* Texel coordinates start + trunc(delta x j / length) for j = j0, j0 + 1,
** ...: the quotient and remainder of |delta| x j / length stepped exactly,
** so no pixel divides. delta 1 and length s give start + j / s. */
struct TexelSteps {
    int start, negative;
    int64_t q, r, dq, dr, length;

    TexelSteps(int start_, int delta, int length_, int j0)
    {
        const int64_t a = delta < 0 ? -(int64_t)delta : delta;
        start = start_;
        negative = delta < 0;
        length = length_;
        q = a * j0 / length;
        r = a * j0 % length;
        dq = a / length;
        dr = a % length;
    }
    inline int next()
    {
        const int c = start + (int)(negative ? -q : q);
        q += dq;
        r += dr;
        if (r >= length) {
            r -= length;
            q++;
        }
        return c;
    }
};

/* How a textured rectangle on one target reads its texels: column j (target
** pixels from the rectangle's corner) reads u0 + trunc(du x j / len_u), row i
** v0 + trunc(dv x i / len_v); a sprite steps 1 over s, its texels covering
** s x s target pixels. */
struct RectTexels {
    int u0, du, len_u, v0, dv, len_v;
    int sprite; /* filtered coordinates of raster_textured_rect */
    int s;
    float o; /* filter offset */
};

/* The filtered coordinate of column or row j. */
inline float filtered_at(const RectTexels &r, int start, int delta, int length, int j)
{
    if (r.sprite)
        return (float)(start + j / r.s) + r.o;
    return (float)start + (float)delta * (float)j / (float)length + r.o;
}

enum { RECT_COLUMNS = 8192 };
int32_t s_col_u[RECT_COLUMNS];
float s_col_uf[RECT_COLUMNS];

/* The texture coordinate range (0-255, before the window) that columns or
** rows j0 .. j1 read. */
void rect_texel_range(int start, int delta, int length, int j0, int j1, int *lo, int *hi)
{
    const int a = start + (int)((int64_t)delta * j0 / length);
    const int b = start + (int)((int64_t)delta * j1 / length);
    const int first = a < b ? a : b, last = a < b ? b : a;
    if ((first >> 8) != (last >> 8)) {
        *lo = 0;
        *hi = 255;
    } else {
        *lo = first & 0xFF;
        *hi = last & 0xFF;
    }
}

template <int DEPTH>
void rect_row_texels(const SwTexels &tx, const int32_t *u, int n, int v, uint16_t *out)
{
    alignas(16) int32_t keys[SW_RUN_PIXELS];
    const __m128i v4 = _mm_set1_epi32(v & 0xFF), byte = _mm_set1_epi32(0xFF);
    for (int i = 0; i < ((n + 7) & ~7); i += 4) {
        const __m128i u4 = _mm_and_si128(_mm_loadu_si128((const __m128i *)(u + i)), byte);
        _mm_store_si128((__m128i *)(keys + i), sw_texel_keys<DEPTH>(tx, u4, v4));
    }
    for (int i = 0; i < n; i += 8) {
        const __m128i t =
            sw_gather8([&](int k) { return (int)sw_texel_of_key<DEPTH>(tx, keys[i + k]); });
        _mm_store_si128((__m128i *)(out + i), t);
    }
}

/* The run path of a textured rectangle: the columns' texel coordinates
** once per rectangle, each row's texels once for all rows that read the
** same texel row, then the pixel stage per row. Returns 0 when the
** per-pixel path must draw it: the rectangle can draw over the VRAM its
** texels come from (the filter may read anywhere), its CLUT wraps around
** the VRAM row, or it is wider than the column table. */
int rect_runs(const SwRasterTarget &t, int x, int y, int w, int h, const RectTexels &r,
              uint16_t clut_x, uint16_t clut_y, uint16_t page)
{
    int x0, y0, x1, y1;
    rect_bounds(t, x, y, w, h, &x0, &y0, &x1, &y1);
    if (x0 > x1 || y0 > y1)
        return 1;
    if (x1 - x0 + 1 > RECT_COLUMNS)
        return 0;
    const int filter = g_sw.texture_filter != 0;
    int u_lo = 0, u_hi = 255, v_lo = 0, v_hi = 255;
    if (!filter) {
        rect_texel_range(r.u0, r.du, r.len_u, x0 - x, x1 - x, &u_lo, &u_hi);
        rect_texel_range(r.v0, r.dv, r.len_v, y0 - y, y1 - y, &v_lo, &v_hi);
    }
    if (sw_texels_may_change(t, x0, y0, x1, y1, page, clut_x, clut_y, u_lo, u_hi, v_lo, v_hi))
        return 0;
    const SwTexels tx = sw_texels(page, clut_x, clut_y);
    if (!filter && sw_clut_wraps(tx))
        return 0;
    const int n_cols = x1 - x0 + 1;
    TexelSteps cu(r.u0, r.du, r.len_u, x0 - x);
    for (int j = 0; j < n_cols; j++) {
        if (filter)
            s_col_uf[j] = filtered_at(r, r.u0, r.du, r.len_u, x0 - x + j);
        else
            s_col_u[j] = cu.next();
    }
    for (int j = n_cols; j < ((n_cols + 7) & ~7) && j < RECT_COLUMNS; j++)
        s_col_u[j] = 0;
    const int mr = g_sw.mod_r, mg = g_sw.mod_g, mb = g_sw.mod_b, raw = g_sw.raw_texture;
    const int plain = sw_plain_texels(raw, mr, mg, mb);
    const SwRunStage st = sw_run_stage(t, 1);
    alignas(16) uint16_t texels[SW_RUN_PIXELS], src[SW_RUN_PIXELS], drawn[SW_RUN_PIXELS];
    int row = y0;
    TexelSteps cv(r.v0, r.dv, r.len_v, y0 - y);
    int v = cv.next();
    float vf = filter ? filtered_at(r, r.v0, r.dv, r.len_v, y0 - y) : 0.0f;
    while (row <= y1) {
        /* the rows that read the same texel row */
        int last = row, v_next = 0;
        float vf_next = 0.0f;
        while (last < y1) {
            v_next = cv.next();
            if (filter)
                vf_next = filtered_at(r, r.v0, r.dv, r.len_v, last + 1 - y);
            if (filter ? vf_next != vf : v_next != v)
                break;
            last++;
        }
        for (int col = x0; col <= x1; col += SW_RUN_PIXELS) {
            const int j = col - x0, n = x1 + 1 - col < SW_RUN_PIXELS ? x1 + 1 - col : SW_RUN_PIXELS;
            if (filter) {
                for (int i = 0; i < n; i += 8) {
                    const __m128i t = sw_gather8([&](int k) -> int {
                        if (i + k >= n)
                            return 0;
                        return texel_fetch_bilinear(page, clut_x, clut_y, s_col_uf[j + i + k], vf);
                    });
                    _mm_store_si128((__m128i *)(texels + i), t);
                }
            } else if (tx.depth == 0) {
                rect_row_texels<0>(tx, s_col_u + j, n, v, texels);
            } else if (tx.depth == 1) {
                rect_row_texels<1>(tx, s_col_u + j, n, v, texels);
            } else {
                rect_row_texels<2>(tx, s_col_u + j, n, v, texels);
            }
            if (!plain)
                sw_modulate_run(texels, n, mr, mg, mb, raw, src, drawn);
            for (int k = row; k <= last; k++) {
                if (plain) {
                    uint16_t *dst = t.pixels + (size_t)k * (size_t)t.width + (size_t)col;
                    if (sw_write_texels(dst, texels, n, st.set_bit) && st.report)
                        gpu_vram_dirty_mark_row_impl(k);
                } else {
                    sw_run_store(st, t, col, k, src, drawn, n);
                }
            }
        }
        row = last + 1;
        v = v_next;
        vf = vf_next;
    }
    return 1;
}

} // namespace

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
    const RectTexels r = {u, 1, s, v, 1, s, 1, s, o};
    if (!g_sw.general_paths && rect_runs(t, x, y, w, h, r, clut_x, clut_y, page))
        return;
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
    const RectTexels r = {u0, u1 - u0, w, v0, v1 - v0, h, 0, 1, o};
    if (!g_sw.general_paths && rect_runs(t, x, y, w, h, r, clut_x, clut_y, page))
        return;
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
