/* sw_triangles.cpp: flat, Gouraud, textured and shaded textured triangles of
** the software rasteriser: exact edge walk (32.32 fixed point, top and left
** edges inclusive, bottom and right exclusive), attribute interpolation in
** single precision, perspective weights and precise (16.16) vertices for
** the high-resolution and wide passes.
*/
#include "gpu/sw_internal.h"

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
};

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

/* Edge attributes at fraction t from a to e. */
struct EdgeAttr {
    float u, v, q, uq, vq;
    float cf[3];
    int ci[3];
};

template <int K>
inline void edge_attr(const TriVert &a, const TriVert &e, float t, EdgeAttr *out)
{
    if (K == TRI_GOURAUD) {
        for (int c = 0; c < 3; c++)
            out->ci[c] = a.c[c] + (int)((float)(e.c[c] - a.c[c]) * t);
    }
    if (K == TRI_TEXTURED || K == TRI_SHADED_TEXTURED) {
        out->u = a.u + (e.u - a.u) * t;
        out->v = a.v + (e.v - a.v) * t;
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

/* Pixels of a span handled per batch of span fractions. */
enum { SPAN_CHUNK = 64 };

/* Span fractions (x - left) / span for n pixels from x, four at a time:
** packed single-precision conversion and division round exactly like the
** scalar forms, so every fraction equals the per-pixel value. */
inline void span_fractions(float *out, int x, int n, int left, float span)
{
    const __m128 sp = _mm_set1_ps(span);
    const __m128i step = _mm_set_epi32(3, 2, 1, 0);
    for (int i = 0; i < n; i += 4) {
        const __m128i d = _mm_add_epi32(_mm_set1_epi32(x + i - left), step);
        _mm_storeu_ps(out + i, _mm_div_ps(_mm_cvtepi32_ps(d), sp));
    }
}

/* Affine, nearest-sampled textured span in the common state: texture window
** off, no mask test, no blending, no dirty-row report, and the colour left
** unchanged (raw texture or neutral modulation). Each drawn pixel is the
** texel plus the mask-set bit. Per batch the texel
** addresses are worked out four pixels at a time: u = lu + du x f and
** v = lv + dv x f use the same single-precision multiply and add as the
** scalar form, truncation is the same conversion, and the address
** arithmetic is the one texel_fetch does with the texture window off. */
template <int DEPTH>
void textured_span_plain(const SwPixelCtx &px, int y, int x_first, int x_end, int left,
                         float span, float lu, float du, float lv, float dv, uint16_t page,
                         uint16_t clut_x, uint16_t clut_y)
{
    const uint16_t *vram = g_sw.vram;
    const uint16_t *clut_line = vram + (clut_y & 0x1FF) * VRAM_WIDTH;
    uint16_t *row = px.pixels + (size_t)y * (size_t)px.width;
    const uint16_t set_bit = px.set_bit;
    const __m128 lu4 = _mm_set1_ps(lu), du4 = _mm_set1_ps(du);
    const __m128 lv4 = _mm_set1_ps(lv), dv4 = _mm_set1_ps(dv);
    const __m128i byte = _mm_set1_epi32(0xFF), col_mask = _mm_set1_epi32(0x3FF);
    const __m128i row_mask = _mm_set1_epi32(0x1FF);
    const __m128i page_row = _mm_set1_epi32(((page >> 4) & 1) * 256);
    const __m128i xbase = _mm_set1_epi32((page & 0xF) * 64);
    alignas(16) float f[SPAN_CHUNK];
    alignas(16) int32_t addr[SPAN_CHUNK]; /* VRAM index of the texel's word */
    alignas(16) int32_t shift[SPAN_CHUNK]; /* bit position of the CLUT index */
    for (int x0 = x_first; x0 < x_end; x0 += SPAN_CHUNK) {
        const int n = x_end - x0 < SPAN_CHUNK ? x_end - x0 : SPAN_CHUNK;
        span_fractions(f, x0, n, left, span);
        for (int i = 0; i < n; i += 4) {
            const __m128 f4 = _mm_load_ps(f + i);
            const __m128i u = _mm_and_si128(
                _mm_cvttps_epi32(_mm_add_ps(lu4, _mm_mul_ps(du4, f4))), byte);
            const __m128i v = _mm_and_si128(
                _mm_cvttps_epi32(_mm_add_ps(lv4, _mm_mul_ps(dv4, f4))), byte);
            const __m128i line =
                _mm_slli_epi32(_mm_and_si128(_mm_add_epi32(page_row, v), row_mask), 10);
            __m128i col;
            if (DEPTH == 0) {
                col = _mm_srli_epi32(u, 2);
                _mm_store_si128((__m128i *)(shift + i),
                                _mm_slli_epi32(_mm_and_si128(u, _mm_set1_epi32(3)), 2));
            } else if (DEPTH == 1) {
                col = _mm_srli_epi32(u, 1);
                _mm_store_si128((__m128i *)(shift + i),
                                _mm_slli_epi32(_mm_and_si128(u, _mm_set1_epi32(1)), 3));
            } else {
                col = u;
            }
            col = _mm_and_si128(_mm_add_epi32(xbase, col), col_mask);
            _mm_store_si128((__m128i *)(addr + i), _mm_or_si128(line, col));
        }
        uint16_t *out = row + x0;
        if (DEPTH != 2 && clut_x + (DEPTH == 0 ? 0xF : 0xFF) <= 0x3FF) {
            /* the palette does not wrap around the VRAM row */
            const uint16_t *clut = clut_line + clut_x;
            for (int i = 0; i < n; i++) {
                const uint16_t texel =
                    clut[(vram[addr[i]] >> shift[i]) & (DEPTH == 0 ? 0xF : 0xFF)];
                if (texel != 0)
                    out[i] = (uint16_t)(texel | set_bit);
            }
            continue;
        }
        for (int i = 0; i < n; i++) {
            uint16_t texel;
            if (DEPTH == 2) {
                texel = vram[addr[i]];
            } else {
                const int index = (vram[addr[i]] >> shift[i]) & (DEPTH == 0 ? 0xF : 0xFF);
                texel = clut_line[(clut_x + index) & 0x3FF];
            }
            if (texel != 0)
                out[i] = (uint16_t)(texel | set_bit);
        }
    }
}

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
    const Edge long_e = make_edge(a->x, a->y, c->x, c->y);
    const Edge top_e = make_edge(a->x, a->y, b->x, b->y);
    const Edge bot_e = make_edge(b->x, b->y, c->x, c->y);
    const float fsnap = sw_filter_offset(t.pixel_scale);
    const bool filter = g_sw.texture_filter != 0;
    const SwPixelCtx px = sw_pixel_ctx(t);
    const int mr = g_sw.mod_r, mg = g_sw.mod_g, mb = g_sw.mod_b;
    /* texture depth (0-2) when every span of this triangle can take the
    ** plain textured path, else -1 */
    int plain_depth = -1;
    if (K == TRI_TEXTURED && !filter && !p.perspective && !(g_sw.tw_mask_x | g_sw.tw_mask_y) &&
        !px.mask_check && !px.semi && !px.report &&
        (p.raw || (mr == 128 && mg == 128 && mb == 128))) {
        const int depth = (p.page >> 7) & 3;
        plain_depth = depth > 2 ? 2 : depth;
    }
    for (int y = y_first; y <= y_last; y++) {
        const int xl = long_e.at(y);
        int xs;
        const TriVert *sa, *se;
        float ts;
        if (y < b->y) {
            xs = top_e.at(y);
            sa = a;
            se = b;
            ts = (float)(y - a->y) / (float)(b->y - a->y);
        } else {
            xs = bot_e.at(y);
            sa = b;
            se = c;
            ts = (float)(y - b->y) / (float)(c->y - b->y);
        }
        const bool long_left = xl <= xs;
        const int left = long_left ? xl : xs, right = long_left ? xs : xl;
        const int x_first = left > cx1 ? left : cx1;
        const int x_end = right < cx2 + 1 ? right : cx2 + 1; /* exclusive */
        if (x_first >= x_end)
            continue;
        if (K == TRI_FLAT) {
            for (int x = x_first; x < x_end; x++)
                sw_put_plain(px, x, y, p.color);
            continue;
        }
        const float tl = (float)(y - a->y) / (float)(c->y - a->y);
        EdgeAttr ea_long, ea_short;
        edge_attr<K>(*a, *c, tl, &ea_long);
        edge_attr<K>(*sa, *se, ts, &ea_short);
        const EdgeAttr &L = long_left ? ea_long : ea_short;
        const EdgeAttr &R = long_left ? ea_short : ea_long;
        const float span = (float)(right - left == 0 ? 1 : right - left);
        if (plain_depth >= 0) {
            const float du = R.u - L.u, dv = R.v - L.v;
            if (plain_depth == 0)
                textured_span_plain<0>(px, y, x_first, x_end, left, span, L.u, du, L.v, dv,
                                       p.page, p.clut_x, p.clut_y);
            else if (plain_depth == 1)
                textured_span_plain<1>(px, y, x_first, x_end, left, span, L.u, du, L.v, dv,
                                       p.page, p.clut_x, p.clut_y);
            else
                textured_span_plain<2>(px, y, x_first, x_end, left, span, L.u, du, L.v, dv,
                                       p.page, p.clut_x, p.clut_y);
            continue;
        }
        alignas(16) float fbuf[SPAN_CHUNK];
        for (int x = x_first; x < x_end; x++) {
            const int fi = (x - x_first) % SPAN_CHUNK;
            if (fi == 0)
                span_fractions(fbuf, x, x_end - x < SPAN_CHUNK ? x_end - x : SPAN_CHUNK, left,
                               span);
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
                filter ? texel_fetch_bilinear(p.page, p.clut_x, p.clut_y, u + fsnap, v + fsnap)
                       : texel_fetch((int)u & 0xFF, (int)v & 0xFF, p.page, p.clut_x, p.clut_y);
            if (K == TRI_SHADED_TEXTURED) {
                /* 5-bit channels, where 16 is 1.0: x 8 on the pixel stage's
                ** 128-is-1.0 scale, (texel x c x 8) >> 7 = (texel x c) >> 4 */
                int ch[3];
                for (int k = 0; k < 3; k++)
                    ch[k] = clamp31((int)(L.cf[k] + (R.cf[k] - L.cf[k]) * f)) * 8;
                sw_put_texel(px, x, y, texel, ch[0], ch[1], ch[2], p.raw);
            } else {
                sw_put_texel(px, x, y, texel, mr, mg, mb, p.raw);
            }
        }
    }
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
        const TriParams p = {0, clut_x, clut_y, page, g_sw.raw_texture, g_sw.perspective_valid};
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
        const TriParams p = {0, clut_x, clut_y, page, raw, g_sw.perspective_valid};
        draw_triangle<TRI_SHADED_TEXTURED>(v, p);
    }
    end_triangle();
}
