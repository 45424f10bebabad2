/* sw_triangles.cpp: flat, Gouraud, textured and shaded textured triangles of
** the software rasteriser: exact edge walk (32.32 fixed point, top and left
** edges inclusive, bottom and right exclusive), perspective weights and
** precise (16.16) vertices for the high-resolution and wide passes.
**
** Attributes are exact: at a covered pixel (x, y) each one (texel u and v,
** each colour channel) is the plane through the triangle's three vertices,
** evaluated at (x, y) and rounded down, worked out in integers:
**     value = floor((base + nx x + ny y) / area)        area = doubled area
** Along a span the quotient and its remainder are stepped, so no pixel
** divides. The hardware renderers evaluate the same sums per pixel at
** native scale, so they choose the same texels and shades. Triangles whose
** perspective weights differ interpolate u and v in single precision.
*/
#include "gpu/sw_internal.h"

#include <math.h>
#include <stdint.h>

namespace {

enum TriKind { TRI_FLAT, TRI_GOURAUD, TRI_TEXTURED, TRI_SHADED_TEXTURED };

struct TriVert {
    int x, y;
    int u, v;
    float q;
    int c[3]; /* red, green, blue: 5-bit (Gouraud) or 8-bit (shaded textured) */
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

/* An attribute over the triangle: its exact value at pixel (x, y) is
** (base + nx x + ny y) / area with area > 0. */
struct Plane {
    int64_t base, nx, ny, area;
};

/* The plane through (x[i], y[i], a[i]); area is the doubled signed area of
** the three positions, not 0. */
Plane make_plane(const TriVert *const v[3], const int a[3], int64_t area)
{
    const int64_t dx1 = v[1]->x - v[0]->x, dy1 = v[1]->y - v[0]->y;
    const int64_t dx2 = v[2]->x - v[0]->x, dy2 = v[2]->y - v[0]->y;
    const int64_t da1 = a[1] - a[0], da2 = a[2] - a[0];
    Plane p;
    p.nx = da1 * dy2 - da2 * dy1;
    p.ny = da2 * dx1 - da1 * dx2;
    p.area = area;
    if (area < 0) {
        p.nx = -p.nx;
        p.ny = -p.ny;
        p.area = -area;
    }
    p.base = (int64_t)a[0] * p.area - p.nx * v[0]->x - p.ny * v[0]->y;
    return p;
}

/* The same plane in 1/256 units with the filter's sample offset of a target
** of scale s folded in: its floor is the filter's sample position. */
Plane filter_plane(const Plane &p, int s)
{
    Plane f;
    f.nx = 256 * s * p.nx;
    f.ny = 256 * s * p.ny;
    f.area = s * p.area;
    f.base = 256 * s * p.base + (int64_t)4 * (32 - s) * p.area;
    return f;
}

/* floor(value) of a plane along a span, one pixel per step: the quotient q
** and its remainder r (0 <= r < area) move by the per-pixel step split the
** same way. */
struct PlaneWalk {
    int64_t q, r, qs, rs, area;

    inline void start(const Plane &p, int x, int y)
    {
        const int64_t n = p.base + p.nx * x + p.ny * y;
        q = sw_floor_div(n, p.area);
        r = n - q * p.area;
        qs = sw_floor_div(p.nx, p.area);
        rs = p.nx - qs * p.area;
        area = p.area;
    }
    inline void step()
    {
        q += qs;
        r += rs;
        if (r >= area) {
            r -= area;
            q++;
        }
    }
};

/* Perspective attributes at fraction t of an edge from a to e. */
struct PerspAttr {
    float u, v, q, uq, vq;
};

inline void persp_attr(const TriVert &a, const TriVert &e, float t, PerspAttr *out)
{
    const float au = (float)a.u, av = (float)a.v, eu = (float)e.u, ev = (float)e.v;
    out->u = au + (eu - au) * t;
    out->v = av + (ev - av) * t;
    out->q = a.q + (e.q - a.q) * t;
    const float auq = au * a.q, avq = av * a.q;
    out->uq = auq + (eu * e.q - auq) * t;
    out->vq = avq + (ev * e.q - avq) * t;
}

inline int clamp_channel(int64_t v, int max)
{
    return v < 0 ? 0 : v > max ? max : (int)v;
}

/* Affine, nearest-sampled textured span in the common state: texture window
** off, no mask test, no blending, no dirty-row report, and the colour left
** unchanged (raw texture or neutral modulation). Each drawn pixel is the
** texel plus the mask-set bit; the address arithmetic is the one
** texel_fetch does with the texture window off. */
template <int DEPTH>
void textured_span_plain(const SwPixelCtx &px, int y, int x_first, int x_end, PlaneWalk u,
                         PlaneWalk v, uint16_t page, uint16_t clut_x, uint16_t clut_y)
{
    const uint16_t *vram = g_sw.vram;
    const uint16_t *clut_line = vram + (clut_y & 0x1FF) * VRAM_WIDTH;
    uint16_t *row = px.pixels + (size_t)y * (size_t)px.width;
    const uint16_t set_bit = px.set_bit;
    const int page_row = ((page >> 4) & 1) * 256, xbase = (page & 0xF) * 64;
    const bool clut_in_row = clut_x + (DEPTH == 0 ? 0xF : 0xFF) <= 0x3FF;
    for (int x = x_first; x < x_end; x++, u.step(), v.step()) {
        const int tu = (int)(u.q & 0xFF), tv = (int)(v.q & 0xFF);
        const uint16_t *line = vram + ((page_row + tv) & 0x1FF) * VRAM_WIDTH;
        uint16_t texel;
        if (DEPTH == 2) {
            texel = line[(xbase + tu) & 0x3FF];
        } else {
            const int index = DEPTH == 0 ? (line[(xbase + tu / 4) & 0x3FF] >> ((tu & 3) * 4)) & 0xF
                                         : (line[(xbase + tu / 2) & 0x3FF] >> ((tu & 1) * 8)) & 0xFF;
            texel = clut_in_row ? clut_line[clut_x + index] : clut_line[(clut_x + index) & 0x3FF];
        }
        if (texel != 0)
            row[x] = (uint16_t)(texel | set_bit);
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
    const bool filter = g_sw.texture_filter != 0;
    const SwPixelCtx px = sw_pixel_ctx(t);
    const int mr = g_sw.mod_r, mg = g_sw.mod_g, mb = g_sw.mod_b;

    /* the attribute planes; a zero area covers no pixel */
    const int64_t area = (int64_t)(in[1].x - in[0].x) * (in[2].y - in[0].y) -
                         (int64_t)(in[2].x - in[0].x) * (in[1].y - in[0].y);
    if (K != TRI_FLAT && area == 0)
        return;
    const TriVert *const vs[3] = {&in[0], &in[1], &in[2]};
    Plane pu = {}, pv = {}, pc[3] = {};
    if (K == TRI_TEXTURED || K == TRI_SHADED_TEXTURED) {
        const int us[3] = {in[0].u, in[1].u, in[2].u}, vv[3] = {in[0].v, in[1].v, in[2].v};
        pu = make_plane(vs, us, area);
        pv = make_plane(vs, vv, area);
        if (filter) {
            pu = filter_plane(pu, t.pixel_scale < 1 ? 1 : t.pixel_scale);
            pv = filter_plane(pv, t.pixel_scale < 1 ? 1 : t.pixel_scale);
        }
    }
    if (K == TRI_GOURAUD || K == TRI_SHADED_TEXTURED) {
        for (int k = 0; k < 3; k++) {
            const int cs[3] = {in[0].c[k], in[1].c[k], in[2].c[k]};
            pc[k] = make_plane(vs, cs, area);
        }
    }
    const float fsnap = sw_filter_offset(t.pixel_scale);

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
        PlaneWalk wc[3], wu, wv;
        if (K == TRI_GOURAUD || K == TRI_SHADED_TEXTURED)
            for (int k = 0; k < 3; k++)
                wc[k].start(pc[k], x_first, y);
        if (K == TRI_GOURAUD) {
            for (int x = x_first; x < x_end; x++) {
                const int r = clamp_channel(wc[0].q, 31), g = clamp_channel(wc[1].q, 31),
                          bl = clamp_channel(wc[2].q, 31);
                sw_put_plain(px, x, y, (uint16_t)(r | g << 5 | bl << 10));
                for (PlaneWalk &w : wc)
                    w.step();
            }
            continue;
        }
        if (!p.perspective) {
            wu.start(pu, x_first, y);
            wv.start(pv, x_first, y);
            if (plain_depth == 0) {
                textured_span_plain<0>(px, y, x_first, x_end, wu, wv, p.page, p.clut_x, p.clut_y);
                continue;
            }
            if (plain_depth == 1) {
                textured_span_plain<1>(px, y, x_first, x_end, wu, wv, p.page, p.clut_x, p.clut_y);
                continue;
            }
            if (plain_depth == 2) {
                textured_span_plain<2>(px, y, x_first, x_end, wu, wv, p.page, p.clut_x, p.clut_y);
                continue;
            }
        }
        /* perspective: u and v between the two edges, in single precision */
        PerspAttr L = {}, R = {};
        float span = 1.0f;
        if (p.perspective) {
            const float tl = (float)(y - a->y) / (float)(c->y - a->y);
            PerspAttr ea_long, ea_short;
            persp_attr(*a, *c, tl, &ea_long);
            persp_attr(*sa, *se, ts, &ea_short);
            L = long_left ? ea_long : ea_short;
            R = long_left ? ea_short : ea_long;
            span = (float)(right - left == 0 ? 1 : right - left);
        }
        for (int x = x_first; x < x_end; x++) {
            uint16_t texel;
            if (!p.perspective) {
                texel = filter ? texel_fetch_bilinear(p.page, p.clut_x, p.clut_y, (int)wu.q, (int)wv.q)
                               : texel_fetch((int)(wu.q & 0xFF), (int)(wv.q & 0xFF), p.page, p.clut_x,
                                             p.clut_y);
                wu.step();
                wv.step();
            } else {
                const float f = (float)(x - left) / span;
                float u = L.u + (R.u - L.u) * f;
                float v = L.v + (R.v - L.v) * f;
                const float q = L.q + (R.q - L.q) * f;
                if (q > 1e-12f) {
                    u = (L.uq + (R.uq - L.uq) * f) / q;
                    v = (L.vq + (R.vq - L.vq) * f) / q;
                }
                texel = filter ? texel_fetch_bilinear(p.page, p.clut_x, p.clut_y,
                                                      (int)floorf((u + fsnap) * 256.0f),
                                                      (int)floorf((v + fsnap) * 256.0f))
                               : texel_fetch((int)u & 0xFF, (int)v & 0xFF, p.page, p.clut_x, p.clut_y);
            }
            if (K == TRI_SHADED_TEXTURED) {
                const int r = clamp_channel(wc[0].q, 255), g = clamp_channel(wc[1].q, 255),
                          bl = clamp_channel(wc[2].q, 255);
                sw_put_texel(px, x, y, texel, r, g, bl, p.raw);
                for (PlaneWalk &w : wc)
                    w.step();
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
        const int u[3] = {v[0].u, v[1].u, v[2].u};
        const int t[3] = {v[0].v, v[1].v, v[2].v};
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
    v->c[0] = (int)(c & 0xFF);
    v->c[1] = (int)((c >> 8) & 0xFF);
    v->c[2] = (int)((c >> 16) & 0xFF);
}

/* Weights that are all equal bend nothing: such a triangle is affine. */
int perspective_applies(void)
{
    const float *q = g_sw.perspective_q;
    return g_sw.perspective_valid && !(q[0] == q[1] && q[1] == q[2]);
}

void set_tex(TriVert *v, int u, int t, int k)
{
    v->u = u;
    v->v = t;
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
        const TriParams p = {0, clut_x, clut_y, page, g_sw.raw_texture, perspective_applies()};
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
        const TriParams p = {0, clut_x, clut_y, page, raw, perspective_applies()};
        draw_triangle<TRI_SHADED_TEXTURED>(v, p);
    }
    end_triangle();
}
