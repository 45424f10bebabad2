/* sw_triangles.cpp: flat, Gouraud, textured and shaded textured triangles of
** the software rasteriser: exact edge walk (32.32 fixed point, top and left
** edges inclusive, bottom and right exclusive), attribute interpolation in
** single precision, perspective weights and precise (16.16) vertices for
** the high-resolution and wide passes.
**
** Each triangle picks its span routines once per target: the run routines
** (sw_span.h, sw_tri_texels.h), which work a span out eight pixels at a time,
** or, where a textured triangle could draw over the VRAM it reads its texels
** from, the per-pixel path, which reads each texel just before the pixel it
** colours. Both give the same pixels.
*/
#include "gpu/sw_internal.h"
#include "gpu/sw_span.h"
#include "gpu/sw_tri_texels.h"

#include <emmintrin.h>
#include <stdint.h>

namespace {

enum TriKind { TRI_FLAT, TRI_GOURAUD, TRI_TEXTURED, TRI_SHADED_TEXTURED };

struct TriVert {
    int x, y;
    float u, v, q;
    int c[3]; /* 5-bit channels: red, green, blue */
};

struct TriParams {
    uint16_t color; /* flat */
    uint16_t clut_x, clut_y, page;
    int raw;         /* textured kinds */
    int perspective; /* weights q apply */
    int texels[4];   /* texel_range */
};

/* The texels a triangle reads (u lo, v lo, u hi, v hi; before the texture
** window): between its vertices' coordinates, or all 256 x 256 when one
** lies outside 0-255. An interpolated coordinate can round to just below
** the smallest vertex coordinate, never up to the next integer above the
** largest: one texel of slack below. */
void texel_range(const int u[3], const int v[3], int range[4])
{
    int ulo = u[0], uhi = u[0], vlo = v[0], vhi = v[0];
    for (int k = 1; k < 3; k++) {
        ulo = u[k] < ulo ? u[k] : ulo;
        uhi = u[k] > uhi ? u[k] : uhi;
        vlo = v[k] < vlo ? v[k] : vlo;
        vhi = v[k] > vhi ? v[k] : vhi;
    }
    range[0] = range[1] = 0;
    range[2] = range[3] = 255;
    if (ulo >= 0 && uhi <= 255 && vlo >= 0 && vhi <= 255) {
        range[0] = ulo > 0 ? ulo - 1 : 0;
        range[1] = vlo > 0 ? vlo - 1 : 0;
        range[2] = uhi;
        range[3] = vhi;
    }
}

/* One edge: x on row y is the high 32 bits of base + step * (y - ya). */
struct Edge {
    int64_t base, step;
    int ya;
    inline int at(int y) const { return (int)((base + step * (int64_t)(y - ya)) >> 32); }
};

Edge make_edge(int xa, int ya, int xe, int ye)
{
    Edge e;
    const int64_t dx = (int64_t)xe - xa, h = (int64_t)ye - ya;
    e.ya = ya;
    e.step = 0;
    if (h > 0) {
        /* magnitude rounded up */
        const int64_t bias = dx > 0 ? h - 1 : dx < 0 ? -(h - 1) : 0;
        e.step = (dx * ((int64_t)1 << 32) + bias) / h;
    }
    /* exact position rounded up, a fraction below 2048 / 2^32 rounds down */
    e.base = (int64_t)xa * ((int64_t)1 << 32) + (int64_t)0xFFFFF800;
    return e;
}

template <int K>
inline void edge_attr(const TriVert &a, const TriVert &e, float t, int perspective, SwEdgeAttr *out)
{
    if (K == TRI_GOURAUD) {
        for (int c = 0; c < 3; c++)
            out->ci[c] = a.c[c] + (int)((float)(e.c[c] - a.c[c]) * t);
    }
    if (K == TRI_TEXTURED || K == TRI_SHADED_TEXTURED) {
        out->u = a.u + (e.u - a.u) * t;
        out->v = a.v + (e.v - a.v) * t;
    }
    if ((K == TRI_TEXTURED || K == TRI_SHADED_TEXTURED) && perspective) {
        out->q = a.q + (e.q - a.q) * t;
        const float auq = a.u * a.q, avq = a.v * a.q;
        out->uq = auq + (e.u * e.q - auq) * t;
        out->vq = avq + (e.v * e.q - avq) * t;
    }
    if (K == TRI_SHADED_TEXTURED) {
        for (int c = 0; c < 3; c++)
            out->cf[c] = (float)a.c[c] + (float)(e.c[c] - a.c[c]) * t;
    }
}

inline int clamp31(int v)
{
    return v < 0 ? 0 : v > 31 ? 31 : v;
}

enum { SPAN_BATCH = 128 };
SwSpan s_spans[SPAN_BATCH]; /* plain textured spans waiting for one call */

/* What a triangle's spans share on one target. */
struct TriScan {
    const SwRasterTarget *t;
    SwPixelCtx px; /* per-pixel path */
    SwRunStage run; /* run path */
    SwTriTexels texels;
    SwTexRun tex;
    SwTexRun tex_flat_v; /* affine block spans whose v does not change */
    SwTexRows rows;      /* the plain stage */
    int put;             /* plain stage: texels written as they are */
    int filter;
    float fsnap;
    int mr, mg, mb;
    alignas(16) uint16_t flat[SW_RUN_PIXELS];
};

/* The per-pixel path: each pixel through sw_put_plain or sw_put_texel, its
** texel read just before it is written. */
template <int K>
void span_pixels(const TriScan &sc, const SwSpan &sp, const TriParams &p)
{
    const SwEdgeAttr &L = sp.L, &R = sp.R;
    const SwPixelCtx &px = sc.px;
    const int y = sp.y;
    alignas(16) float fbuf[SW_RUN_PIXELS];
    for (int x = sp.x_first; x < sp.x_end; x++) {
        if (K == TRI_FLAT) {
            sw_put_plain(px, x, y, p.color);
            continue;
        }
        const int fi = (x - sp.x_first) % SW_RUN_PIXELS;
        if (fi == 0)
            sw_divide_fractions(fbuf, x,
                                sp.x_end - x < SW_RUN_PIXELS ? sp.x_end - x : SW_RUN_PIXELS,
                                sp.left, sp.width);
        const float f = fbuf[fi];
        if (K == TRI_GOURAUD) {
            int ch[3];
            for (int k = 0; k < 3; k++)
                ch[k] = clamp31(L.ci[k] + (int)((float)(R.ci[k] - L.ci[k]) * f));
            sw_put_plain(px, x, y, (uint16_t)(ch[0] | ch[1] << 5 | ch[2] << 10));
            continue;
        }
        float u = L.u + (R.u - L.u) * f;
        float v = L.v + (R.v - L.v) * f;
        if (p.perspective) {
            const float q = L.q + (R.q - L.q) * f;
            if (q > 1e-12f) {
                u = (L.uq + (R.uq - L.uq) * f) / q;
                v = (L.vq + (R.vq - L.vq) * f) / q;
            }
        }
        const uint16_t texel =
            sc.filter ? texel_fetch_bilinear(p.page, p.clut_x, p.clut_y, u + sc.fsnap, v + sc.fsnap)
                      : texel_fetch((int)u & 0xFF, (int)v & 0xFF, p.page, p.clut_x, p.clut_y);
        if (K == TRI_SHADED_TEXTURED) {
            /* 5-bit channels, where 16 is 1.0: x 8 on the pixel stage's
            ** 128-is-1.0 scale, (texel x c x 8) >> 7 = (texel x c) >> 4 */
            int ch[3];
            for (int k = 0; k < 3; k++)
                ch[k] = clamp31((int)(L.cf[k] + (R.cf[k] - L.cf[k]) * f)) * 8;
            sw_put_texel(px, x, y, texel, ch[0], ch[1], ch[2], p.raw);
        } else {
            sw_put_texel(px, x, y, texel, sc.mr, sc.mg, sc.mb, p.raw);
        }
    }
}

/* Eight packed 32-bit lanes, a and b, as 16-bit channels clamped to 0-31. */
inline __m128i channels31(__m128i a, __m128i b)
{
    return _mm_min_epi16(_mm_max_epi16(_mm_packs_epi32(a, b), _mm_setzero_si128()),
                         _mm_set1_epi16(31));
}

/* Gouraud colours of n pixels (rounded up to 8) at span fractions f: each
** channel L + trunc((R - L) x f), clamped, as in span_pixels. */
void gouraud_run(const SwEdgeAttr &L, const SwEdgeAttr &R, const float *f, int n, uint16_t *out)
{
    __m128 d[3];
    __m128i l[3];
    for (int k = 0; k < 3; k++) {
        d[k] = _mm_set1_ps((float)(R.ci[k] - L.ci[k]));
        l[k] = _mm_set1_epi32(L.ci[k]);
    }
    for (int i = 0; i < n; i += 8) {
        const __m128 f0 = _mm_loadu_ps(f + i), f1 = _mm_loadu_ps(f + i + 4);
        __m128i c[3];
        for (int k = 0; k < 3; k++)
            c[k] = channels31(_mm_add_epi32(l[k], _mm_cvttps_epi32(_mm_mul_ps(d[k], f0))),
                              _mm_add_epi32(l[k], _mm_cvttps_epi32(_mm_mul_ps(d[k], f1))));
        _mm_store_si128(
            (__m128i *)(out + i),
            _mm_or_si128(c[0], _mm_or_si128(_mm_slli_epi16(c[1], 5), _mm_slli_epi16(c[2], 10))));
    }
}

/* The run path: colours of up to SW_RUN_PIXELS pixels at a time, then one
** write routine over them. */
template <int K>
void span_runs(const TriScan &sc, const SwSpan &sp, const TriParams &p)
{
    alignas(16) float fbuf[SW_RUN_PIXELS];
    alignas(16) uint16_t src[SW_RUN_PIXELS], drawn[SW_RUN_PIXELS], texels[SW_RUN_PIXELS];
    alignas(16) uint16_t mod[3][SW_RUN_PIXELS];
    const SwEdgeAttr &L = sp.L, &R = sp.R;
    for (int x0 = sp.x_first; x0 < sp.x_end; x0 += SW_RUN_PIXELS) {
        const int n = sp.x_end - x0 < SW_RUN_PIXELS ? sp.x_end - x0 : SW_RUN_PIXELS;
        if (K == TRI_FLAT) {
            sw_run_store(sc.run, *sc.t, x0, sp.y, sc.flat, nullptr, n);
            continue;
        }
        const int n8 = (n + 7) & ~7;
        const float *f = K != TRI_TEXTURED || sc.filter
                             ? sw_run_fractions(x0, n8, sp.left, sp.width, fbuf)
                             : nullptr;
        if (K == TRI_GOURAUD) {
            gouraud_run(L, R, f, n, src);
            sw_run_store(sc.run, *sc.t, x0, sp.y, src, nullptr, n);
            continue;
        }
        uint16_t *dst = sc.t->pixels + (size_t)sp.y * (size_t)sc.t->width + (size_t)x0;
        if (sc.filter) {
            sw_tri_texels_filtered(sp, p.perspective, p.page, p.clut_x, p.clut_y, sc.fsnap, f, n,
                                   texels);
            if (sc.put) {
                if (sw_write_texels(dst, texels, n, sc.run.set_bit) && sc.run.report)
                    gpu_vram_dirty_mark_row_impl(sp.y);
                continue;
            }
        } else {
            const SwTexRun tex = sc.tex_flat_v && L.v == R.v ? sc.tex_flat_v : sc.tex;
            tex(sc.texels, sp, x0, n, texels);
        }
        if (K == TRI_SHADED_TEXTURED) {
            for (int k = 0; k < 3; k++) {
                const __m128 l = _mm_set1_ps(L.cf[k]), d = _mm_set1_ps(R.cf[k] - L.cf[k]);
                for (int i = 0; i < n8; i += 8) {
                    const __m128i a =
                        _mm_cvttps_epi32(_mm_add_ps(l, _mm_mul_ps(d, _mm_loadu_ps(f + i))));
                    const __m128i b =
                        _mm_cvttps_epi32(_mm_add_ps(l, _mm_mul_ps(d, _mm_loadu_ps(f + i + 4))));
                    _mm_store_si128((__m128i *)(mod[k] + i), _mm_slli_epi16(channels31(a, b), 3));
                }
            }
            sw_modulate_run_each(texels, n, mod[0], mod[1], mod[2], p.raw, src, drawn);
        } else {
            sw_modulate_run(texels, n, sc.mr, sc.mg, sc.mb, p.raw, src, drawn);
        }
        sw_run_store(sc.run, *sc.t, x0, sp.y, src, drawn, n);
    }
}

/* Chooses the textured run routines of a triangle on one target; returns 0
** when it must take the per-pixel path: the triangle can draw over the VRAM
** its texels come from (perspective and the filter may read anywhere), or
** its CLUT wraps around the VRAM row and no block serves it. */
template <int K>
bool textured_runs(TriScan *sc, const TriVert *a, const TriVert *b, const TriVert *c, int y_first,
                   int y_last, const TriParams &p)
{
    const SwRasterTarget &t = *sc->t;
    int cx1, cy1, cx2, cy2;
    sw_clip_bounds(t, &cx1, &cy1, &cx2, &cy2);
    int xmin = a->x < b->x ? (a->x < c->x ? a->x : c->x) : (b->x < c->x ? b->x : c->x);
    int xmax = a->x > b->x ? (a->x > c->x ? a->x : c->x) : (b->x > c->x ? b->x : c->x);
    xmin = xmin > cx1 ? xmin : cx1;
    xmax = xmax < cx2 ? xmax : cx2;
    const int *range = p.texels;
    const int wide_reads = p.perspective || sc->filter;
    if (sw_texels_may_change(t, xmin, y_first, xmax, y_last, p.page, p.clut_x, p.clut_y,
                             wide_reads ? 0 : range[0], wide_reads ? 255 : range[2],
                             wide_reads ? 0 : range[1], wide_reads ? 255 : range[3]))
        return false;
    SwTriTexels &src = sc->texels;
    src.tx = sw_texels(p.page, p.clut_x, p.clut_y);
    src.set_bit = g_sw.mask_set_bit ? 0x8000 : 0;
    src.report = t.pixels == g_sw.vram && g_psx_vram_dirty_tracking;
    /* shaded textured triangles modulate unless raw */
    sc->put = (K == TRI_TEXTURED ? sw_plain_texels(p.raw, sc->mr, sc->mg, sc->mb)
                                 : sw_plain_texels(p.raw, 0, 0, 0));
    sc->tex = nullptr;
    sc->tex_flat_v = nullptr;
    if (sc->filter)
        return true;
    const int64_t area =
        ((int64_t)(b->x - a->x) * (c->y - a->y) - (int64_t)(c->x - a->x) * (b->y - a->y)) / 2;
    const int64_t box = (int64_t)(xmax - xmin + 1) * (y_last - y_first + 1);
    const int64_t pixels = area < 0 ? (-area < box ? -area : box) : (area < box ? area : box);
    const int block = sw_tri_texel_block(&src, p.page, p.clut_x, p.clut_y, range, pixels);
    if (!block && sw_clut_wraps(src.tx))
        return false;
    /* no window, and page columns up to the VRAM edge */
    const int simple = !(g_sw.tw_mask_x | g_sw.tw_mask_y) &&
                       (p.page & 0xF) * 64 + (255 >> (2 - src.tx.depth)) <= 0x3FF;
    if (sc->put) {
        sc->rows = sw_tri_texel_rows(src, p.perspective, block, simple);
        return true;
    }
    sc->tex = sw_tri_texel_run(src, p.perspective, block, simple);
    if (block && !p.perspective)
        sc->tex_flat_v = sw_tri_texel_run_flat_v();
    return true;
}

/* d / h along an edge of height h, from the fraction table where it has
** them (table set), else by division. */
struct RowFractions {
    const float *row;
    float h;

    RowFractions(bool table, int height)
        : row(table && height > 0 ? sw_fraction_row(height) : nullptr), h((float)height)
    {
    }
    inline float at(int d) const { return row ? row[d] : (float)d / h; }
};

template <int K>
void raster_triangle(const SwRasterTarget &t, const TriVert in[3], const TriParams &p)
{
    /* sort by y, keeping the given order among equal rows */
    const TriVert *a = &in[0], *b = &in[1], *c = &in[2], *tmp;
    if (b->y < a->y) { tmp = a; a = b; b = tmp; }
    if (c->y < b->y) { tmp = b; b = c; c = tmp; }
    if (b->y < a->y) { tmp = a; a = b; b = tmp; }
    if (c->y <= a->y)
        return;
    int cx1, cy1, cx2, cy2;
    sw_clip_bounds(t, &cx1, &cy1, &cx2, &cy2);
    const int y_first = a->y > cy1 ? a->y : cy1;
    const int y_last = c->y - 1 < cy2 ? c->y - 1 : cy2;
    if (y_first > y_last)
        return;
    const Edge long_e = make_edge(a->x, a->y, c->x, c->y);
    const Edge top_e = make_edge(a->x, a->y, b->x, b->y);
    const Edge bot_e = make_edge(b->x, b->y, c->x, c->y);
    TriScan sc;
    sc.t = &t;
    sc.filter = g_sw.texture_filter != 0;
    sc.fsnap = sw_filter_offset(t.pixel_scale);
    sc.mr = g_sw.mod_r;
    sc.mg = g_sw.mod_g;
    sc.mb = g_sw.mod_b;
    bool runs = !g_sw.general_paths;
    if (runs && (K == TRI_TEXTURED || K == TRI_SHADED_TEXTURED))
        runs = textured_runs<K>(&sc, a, b, c, y_first, y_last, p);
    if (runs) {
        /* the plain textured stage is sc.rows' own */
        if (K == TRI_FLAT || K == TRI_GOURAUD || !sc.put || sc.filter)
            sc.run = sw_run_stage(t, K == TRI_TEXTURED || K == TRI_SHADED_TEXTURED);
        if (K == TRI_FLAT)
            for (int i = 0; i < SW_RUN_PIXELS; i++)
                sc.flat[i] = p.color;
    }
    sc.px = sw_pixel_ctx(t); /* read by the per-pixel path only; cheap to set */
    /* row fractions of the long, top and bottom edges; the per-pixel path
    ** divides as it always has, so that the paired paths check the table */
    const RowFractions long_f(runs, c->y - a->y), top_f(runs, b->y - a->y),
        bot_f(runs, c->y - b->y);
    /* plain textured spans are drawn in batches, one call for many */
    const bool plain_texels =
        runs && (K == TRI_TEXTURED || K == TRI_SHADED_TEXTURED) && sc.put && !sc.filter;
    int batched = 0;
    for (int y = y_first; y <= y_last; y++) {
        const int xl = long_e.at(y);
        int xs;
        const TriVert *sa, *se;
        float ts;
        if (y < b->y) {
            xs = top_e.at(y);
            sa = a;
            se = b;
            ts = top_f.at(y - a->y);
        } else {
            xs = bot_e.at(y);
            sa = b;
            se = c;
            ts = bot_f.at(y - b->y);
        }
        const bool long_left = xl <= xs;
        SwSpan local;
        SwSpan &sp = plain_texels ? s_spans[batched] : local;
        sp.y = y;
        sp.left = long_left ? xl : xs;
        const int right = long_left ? xs : xl;
        sp.x_first = sp.left > cx1 ? sp.left : cx1;
        sp.x_end = right < cx2 + 1 ? right : cx2 + 1; /* exclusive */
        if (sp.x_first >= sp.x_end)
            continue;
        if (K != TRI_FLAT) {
            const float tl = long_f.at(y - a->y);
            edge_attr<K>(*a, *c, tl, p.perspective, long_left ? &sp.L : &sp.R);
            edge_attr<K>(*sa, *se, ts, p.perspective, long_left ? &sp.R : &sp.L);
        }
        sp.width = (float)(right - sp.left == 0 ? 1 : right - sp.left);
        if (!runs) {
            span_pixels<K>(sc, sp, p);
        } else if (!plain_texels) {
            span_runs<K>(sc, sp, p);
        } else if (++batched == SPAN_BATCH) {
            sc.rows(sc.texels, s_spans, batched, t);
            batched = 0;
        }
    }
    if (batched)
        sc.rows(sc.texels, s_spans, batched, t);
}

/* Draws one triangle into every pass with vertices mapped for each target. */
template <int K>
void draw_triangle(const TriVert in[3], const TriParams &p)
{
    SwRasterTarget targets[3];
    int kinds[3];
    const int n = sw_pass_targets(targets, kinds);
    for (int i = 0; i < n; i++) {
        TriVert v[3] = {in[0], in[1], in[2]};
        const int s = targets[i].pixel_scale;
        if (kinds[i] == SW_PASS_HIRES) {
            for (int k = 0; k < 3; k++) {
                if (g_sw.precise_valid) {
                    v[k].x = sw_round_precise(g_sw.precise_x16[k], s);
                    v[k].y = sw_round_precise(g_sw.precise_y16[k], s);
                } else {
                    v[k].x = in[k].x * s;
                    v[k].y = in[k].y * s;
                }
            }
        } else if (kinds[i] == SW_PASS_WIDE) {
            const int d = sw_wide_shift();
            const int stretch = !g_sw.precise_valid && sw_wide_stretch_active();
            for (int k = 0; k < 3; k++) {
                if (g_sw.precise_valid) {
                    v[k].x = sw_round_precise(g_sw.precise_x16[k], s) + s * d;
                    v[k].y = sw_round_precise(g_sw.precise_y16[k], s);
                } else {
                    v[k].x = s * ((stretch ? sw_wide_stretch_x(in[k].x) : in[k].x) + d);
                    v[k].y = s * in[k].y;
                }
            }
        }
        raster_triangle<K>(targets[i], v, p);
    }
}

void end_triangle(void)
{
    g_sw.precise_valid = 0;
    g_sw.perspective_valid = 0;
}

/* Texel limits of the filter for one axis of a textured triangle. */
void triangle_uv_limit(const int x[3], const int y[3], const int t[3], int64_t area, int *lo_out,
                       int *hi_out)
{
    const int64_t gx = (int64_t)(t[1] - t[0]) * (y[2] - y[0]) - (int64_t)(t[2] - t[0]) * (y[1] - y[0]);
    const int64_t gy = (int64_t)(t[2] - t[0]) * (x[1] - x[0]) - (int64_t)(t[1] - t[0]) * (x[2] - x[0]);
    int64_t d = gx == 0 ? gy : gy == 0 ? gx : 0;
    if (area < 0)
        d = -d;
    int lo = t[0], hi = t[0];
    for (int k = 1; k < 3; k++) {
        lo = t[k] < lo ? t[k] : lo;
        hi = t[k] > hi ? t[k] : hi;
    }
    sw_uv_limit_axis(lo, hi, d > 0 ? 1 : d < 0 ? -1 : 0, lo_out, hi_out);
}

/* Shared front of the two textured kinds: drops zero-area triangles and
** sets the filter's texel limits. Returns 0 when nothing is drawn. */
int textured_prepare(const TriVert v[3])
{
    const int x[3] = {v[0].x, v[1].x, v[2].x}, y[3] = {v[0].y, v[1].y, v[2].y};
    const int64_t area = (int64_t)(x[1] - x[0]) * (y[2] - y[0]) - (int64_t)(y[1] - y[0]) * (x[2] - x[0]);
    if (area == 0)
        return 0;
    if (g_sw.texture_filter) {
        const int u[3] = {(int)v[0].u, (int)v[1].u, (int)v[2].u};
        const int t[3] = {(int)v[0].v, (int)v[1].v, (int)v[2].v};
        triangle_uv_limit(x, y, u, area, &g_sw.uv_lim[0], &g_sw.uv_lim[2]);
        triangle_uv_limit(x, y, t, area, &g_sw.uv_lim[1], &g_sw.uv_lim[3]);
    }
    return 1;
}

TriVert vert(int x, int y)
{
    TriVert v = {};
    v.x = x;
    v.y = y;
    v.q = 1.0f;
    return v;
}

void set_channels15(TriVert *v, uint16_t c)
{
    v->c[0] = c & 31;
    v->c[1] = (c >> 5) & 31;
    v->c[2] = (c >> 10) & 31;
}

void set_channels24(TriVert *v, uint32_t c)
{
    v->c[0] = (int)((c >> 3) & 0x1F);
    v->c[1] = (int)((c >> 11) & 0x1F);
    v->c[2] = (int)((c >> 19) & 0x1F);
}

void set_tex(TriVert *v, int u, int t, int k)
{
    v->u = (float)u;
    v->v = (float)t;
    v->q = g_sw.perspective_valid ? g_sw.perspective_q[k] : 1.0f;
}

} // namespace

void sw_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t color)
{
    const TriVert v[3] = {vert(x0, y0), vert(x1, y1), vert(x2, y2)};
    TriParams p = {};
    p.color = color;
    draw_triangle<TRI_FLAT>(v, p);
    end_triangle();
}

void sw_draw_gouraud_triangle(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2,
                              int y2, uint16_t c2)
{
    TriVert v[3] = {vert(x0, y0), vert(x1, y1), vert(x2, y2)};
    set_channels15(&v[0], c0);
    set_channels15(&v[1], c1);
    set_channels15(&v[2], c2);
    const TriParams p = {};
    draw_triangle<TRI_GOURAUD>(v, p);
    end_triangle();
}

void sw_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1,
                               int x2, int y2, int u2, int v2, uint16_t clut_x, uint16_t clut_y,
                               uint16_t page)
{
    TriVert v[3] = {vert(x0, y0), vert(x1, y1), vert(x2, y2)};
    set_tex(&v[0], u0, v0, 0);
    set_tex(&v[1], u1, v1, 1);
    set_tex(&v[2], u2, v2, 2);
    if (textured_prepare(v)) {
        TriParams p = {0, clut_x, clut_y, page, g_sw.raw_texture, g_sw.perspective_valid, {}};
        const int us[3] = {u0, u1, u2}, vs[3] = {v0, v1, v2};
        texel_range(us, vs, p.texels);
        draw_triangle<TRI_TEXTURED>(v, p);
    }
    end_triangle();
}

void sw_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1,
                                      int u1, int v1, uint32_t c1, int x2, int y2, int u2, int v2,
                                      uint32_t c2, uint16_t clut_x, uint16_t clut_y,
                                      uint16_t page, int raw)
{
    TriVert v[3] = {vert(x0, y0), vert(x1, y1), vert(x2, y2)};
    set_tex(&v[0], u0, v0, 0);
    set_tex(&v[1], u1, v1, 1);
    set_tex(&v[2], u2, v2, 2);
    set_channels24(&v[0], c0);
    set_channels24(&v[1], c1);
    set_channels24(&v[2], c2);
    if (textured_prepare(v)) {
        TriParams p = {0, clut_x, clut_y, page, raw, g_sw.perspective_valid, {}};
        const int us[3] = {u0, u1, u2}, vs[3] = {v0, v1, v2};
        texel_range(us, vs, p.texels);
        draw_triangle<TRI_SHADED_TEXTURED>(v, p);
    }
    end_triangle();
}
