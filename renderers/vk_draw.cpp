/* vk_draw.cpp: the drawing slots of the Vulkan backend record. Each
** primitive is appended to the geometry batch (flat and Gouraud triangles,
** flat rectangles, lines) or the textured batch (textured triangles and
** rectangles) in the mapped vertex buffers; vk_batches.cpp draws them.
**
** Before a textured primitive is appended, the area it samples (its page and
** colour table row) is checked against the area drawn on the GPU since the
** last pack, and packed into the raw mirror first when they meet.
*/
#include "renderers/vk_draw.h"
#include "renderers/vk_wide_repeat.h"

#include <math.h>
#include <string.h>

/* ---- Geometry ---------------------------------------------------------- */

typedef struct GeoVertex {
    float x, y, r, g, b, mask;
} GeoVertex;
static_assert(sizeof(GeoVertex) == VK_GEO_VERTEX_BYTES, "geometry vertex layout");

static void rgb15(uint16_t c, float out[3])
{
    out[0] = (float)((c & 31) * 8) / 255.0f;
    out[1] = (float)(((c >> 5) & 31) * 8) / 255.0f;
    out[2] = (float)(((c >> 10) & 31) * 8) / 255.0f;
}

/* Steps 1-3 of every geometry primitive: earlier uploads and textured
** primitives go first, a new key starts a new batch. 0 when nothing may be
** appended. */
static int geo_begin(void)
{
    flush_cpu_upload();
    flush_tex_batch();
    const int semi = s_semi_en ? s_semi_mode : -1;
    if (s_vcount > 0 && (semi != s_geo_semi || s_mask_set != s_geo_mask || s_mask_check != s_geo_check))
        flush_geometry();
    if (s_vcount == 0) {
        s_geo_semi = semi;
        s_geo_mask = s_mask_set;
        s_geo_check = s_mask_check;
    }
    return s_ready;
}

/* Makes room for n more vertices: a full buffer is drawn, and when the
** drawn vertices still fill it the queue is waited for and the batch
** starts again at index 0. */
static void geo_room(uint32_t n)
{
    if (s_vbase + s_vcount + n > VK_GEO_VERTEX_MAX)
        flush_geometry();
    if (s_vbase + n > VK_GEO_VERTEX_MAX)
        vk_gpu_sync_internal();
}

static void bbox_grow(VkPackDirty *b, float x, float y)
{
    const int x1 = (int)floorf(x), y1 = (int)floorf(y);
    const int x2 = (int)ceilf(x), y2 = (int)ceilf(y);
    if (!b->valid) {
        *b = {1, x1, y1, x2, y2};
        return;
    }
    b->x1 = x1 < b->x1 ? x1 : b->x1;
    b->y1 = y1 < b->y1 ? y1 : b->y1;
    b->x2 = x2 > b->x2 ? x2 : b->x2;
    b->y2 = y2 > b->y2 ? y2 : b->y2;
}

/* Appends n vertices (a multiple of three), checking room per triangle. */
static void geo_put(const float *xy, const float (*rgb)[3], uint32_t n)
{
    GeoVertex *base = (GeoVertex *)s_vmap;
    const float mask = s_geo_mask ? 1.0f : 0.0f;
    for (uint32_t i = 0; i < n; i++) {
        if (i % 3 == 0)
            geo_room(3);
        GeoVertex *v = &base[s_vbase + s_vcount];
        *v = {xy[i * 2], xy[i * 2 + 1], rgb[i][0], rgb[i][1], rgb[i][2], mask};
        bbox_grow(&s_geo_bbox, v->x, v->y);
        s_vcount++;
    }
    /* A read-back must draw the batch first, even right after another. */
    s_gpu_dirty = 1;
}

static void geo_triangle(const int x[3], const int y[3], const uint16_t c[3])
{
    if (geo_begin()) {
        float xy[6], rgb[3][3];
        for (int i = 0; i < 3; i++) {
            xy[i * 2] = s_pc_valid ? s_pc_x[i] : (float)x[i];
            xy[i * 2 + 1] = s_pc_valid ? s_pc_y[i] : (float)y[i];
            rgb15(c[i], rgb[i]);
        }
        geo_put(xy, rgb, 3);
    }
    s_pc_valid = 0;
    s_pq_valid = 0;
}

void vkb_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t color)
{
    const int x[3] = {x0, x1, x2}, y[3] = {y0, y1, y2};
    const uint16_t c[3] = {color, color, color};
    geo_triangle(x, y, c);
}

void vkb_draw_gouraud_triangle(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2, int y2,
                               uint16_t c2)
{
    const int x[3] = {x0, x1, x2}, y[3] = {y0, y1, y2};
    const uint16_t c[3] = {c0, c1, c2};
    geo_triangle(x, y, c);
}

/* A line is a quad one pixel across its minor axis, so each step along the
** major axis covers one pixel as the console's stepping does (a quad one
** pixel wide at right angles to the line would cover two pixels in many rows
** of a diagonal). A line of zero length is its one pixel. */
static void line_quad(int x0, int y0, int x1, int y1, const float *c0, const float *c1)
{
    const float fx0 = (float)x0, fy0 = (float)y0;
    float fx1 = (float)x1, fy1 = (float)y1;
    if (x0 == x1 && y0 == y1)
        fx1 += 1.0f;
    const float dx = fx1 - fx0, dy = fy1 - fy0;
    float ox, oy;
    if (fabsf(dx) >= fabsf(dy)) {
        ox = 0.0f;
        oy = dx > 0.0f ? 0.5f : -0.5f;
    } else {
        ox = dy > 0.0f ? -0.5f : 0.5f;
        oy = 0.0f;
    }
    if (s_vbase + s_vcount + 6 > VK_GEO_VERTEX_MAX)
        flush_geometry();
    if (s_vbase + 6 > VK_GEO_VERTEX_MAX)
        vk_gpu_sync_internal();
    const float xy[12] = {fx0 + ox, fy0 + oy, fx1 + ox, fy1 + oy, fx1 - ox, fy1 - oy,
                          fx0 + ox, fy0 + oy, fx1 - ox, fy1 - oy, fx0 - ox, fy0 - oy};
    const float rgb[6][3] = {{c0[0], c0[1], c0[2]}, {c1[0], c1[1], c1[2]}, {c1[0], c1[1], c1[2]},
                             {c0[0], c0[1], c0[2]}, {c1[0], c1[1], c1[2]}, {c0[0], c0[1], c0[2]}};
    geo_put(xy, rgb, 6);
}

void vkb_draw_line(int x0, int y0, int x1, int y1, uint16_t color)
{
    if (!geo_begin())
        return;
    float c[3];
    rgb15(color, c);
    line_quad(x0, y0, x1, y1, c, c);
}

void vkb_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1)
{
    if (!geo_begin())
        return;
    float a[3], b[3];
    rgb15(c0, a);
    rgb15(c1, b);
    line_quad(x0, y0, x1, y1, a, b);
}

static void rect_vertices(float x, float y, float w, float h, float xy[12])
{
    const float v[12] = {x, y, x + w, y, x + w, y + h, x, y, x + w, y + h, x, y + h};
    memcpy(xy, v, sizeof v);
}

/* A rectangle that covers the 4:3 width of the current wide surface is also
** drawn across the whole wide surface, so a background fill reaches the
** margins instead of sitting at its 4:3 place. */
static void wide_full_rect(int y, int h, const float rgb[3])
{
    int base, wide_w, offset;
    VkDrawTarget whole;
    if (!s_ready || !vk_wide_current(&base, &wide_w, &offset, &whole))
        return;
    geo_room(6);
    float xy[12];
    rect_vertices(0.0f, (float)y, (float)wide_w, (float)h, xy);
    const float c[6][3] = {{rgb[0], rgb[1], rgb[2]}, {rgb[0], rgb[1], rgb[2]}, {rgb[0], rgb[1], rgb[2]},
                           {rgb[0], rgb[1], rgb[2]}, {rgb[0], rgb[1], rgb[2]}, {rgb[0], rgb[1], rgb[2]}};
    const VkPackDirty keep = s_geo_bbox;
    geo_put(xy, c, 6);
    s_geo_bbox = keep; /* wide pixels are not VRAM pixels */
    const uint32_t first = s_vbase + s_vcount - 6;
    s_vbase += s_vcount;
    s_vcount = 0;
    VkCommandBuffer cb = vk_work_cb();
    if (!cb)
        return;
    whole.xoff = 0.0f;
    whole.xhalf = (float)wide_w / 2.0f;
    vk_draw_geo_into(cb, &whole, first, 6);
    s_work_pending = 1;
}

void vkb_draw_flat_rect(int x, int y, int w, int h, uint16_t color)
{
    int base, wide_w, offset;
    VkDrawTarget whole;
    int full = 0;
    if (vk_wide_current(&base, &wide_w, &offset, &whole)) {
        const int span = wide_w - 2 * offset;
        full = x <= base && span > 0 && x + w - base >= span;
    }
    float rgb[3];
    rgb15(color, rgb);
    if (full) {
        flush_tex_batch();
        flush_geometry();
    }
    if (!geo_begin())
        return;
    if (full)
        s_geo_mirror_suppress = 1;
    float xy[12];
    rect_vertices((float)x, (float)y, (float)w, (float)h, xy);
    const float c[6][3] = {{rgb[0], rgb[1], rgb[2]}, {rgb[0], rgb[1], rgb[2]}, {rgb[0], rgb[1], rgb[2]},
                           {rgb[0], rgb[1], rgb[2]}, {rgb[0], rgb[1], rgb[2]}, {rgb[0], rgb[1], rgb[2]}};
    geo_put(xy, c, 6);
    if (full) {
        flush_geometry();
        wide_full_rect(y, h, rgb);
    }
}

/* ---- Textured ---------------------------------------------------------- */

typedef struct TexVertex {
    float x, y, u, v, r, g, b, a;
    float page_x, page_y, clut_x, clut_y, depth, raw;
    float limits[4];
    float q;
} TexVertex;
static_assert(sizeof(TexVertex) == VK_TEX_VERTEX_BYTES, "textured vertex layout");

/* Limits that straddle a 256-texel block cover the whole block. */
static void block_rule(int lo, int hi, int *out_lo, int *out_hi)
{
    if ((lo >> 8) != (hi >> 8)) {
        *out_lo = 0;
        *out_hi = 255;
    } else {
        *out_lo = lo & 255;
        *out_hi = hi & 255;
    }
}

/* The last texel an interpolated edge reaches is one short of its end value
** along the direction the coordinate grows, and one past it when it falls:
** the limit moves in by one on that side and a falling axis shifts up. */
void vk_uv_limits(const int x[3], const int y[3], const int t[3], int *t_min, int *t_max, int *shift)
{
    int lo = t[0] < t[1] ? t[0] : t[1];
    lo = t[2] < lo ? t[2] : lo;
    int hi = t[0] > t[1] ? t[0] : t[1];
    hi = t[2] > hi ? t[2] : hi;
    const long area2 = (long)(x[1] - x[0]) * (y[2] - y[0]) - (long)(y[1] - y[0]) * (x[2] - x[0]);
    long d = 0;
    if (area2 != 0) {
        const long a = (long)t[0] * (y[1] - y[2]) + (long)t[1] * (y[2] - y[0]) + (long)t[2] * (y[0] - y[1]);
        const long b = (long)t[0] * (x[2] - x[1]) + (long)t[1] * (x[0] - x[2]) + (long)t[2] * (x[1] - x[0]);
        d = b == 0 ? a : a == 0 ? b : 0;
        if (area2 < 0)
            d = -d;
        if (d > 0 && lo < hi)
            hi--;
        else if (d < 0 && lo < hi)
            lo++;
    }
    block_rule(lo, hi, t_min, t_max);
    *shift = d < 0 ? 1 : 0;
}

static int rects_meet(int ax1, int ay1, int ax2, int ay2, const VkPackDirty &b)
{
    return b.valid && ax1 <= b.x2 && ax2 >= b.x1 && ay1 <= b.y2 && ay2 >= b.y1;
}

/* File-local: gl_draw.cpp has a TexPrim of its own. */
namespace {
typedef struct TexPrim {
    float x[3], y[3];
    int ix[3], iy[3];
    int u[3], v[3];
    float rgb[3][3];
    int limits[4]; /* u-min, v-min, u-max, v-max */
} TexPrim;
} // namespace

/* Steps shared by textured triangles and rectangles, for one triangle whose
** limits are already known. */
static void tex_append(const TexPrim *p, uint16_t texpage, int clut_x, int clut_y, int raw, int blend)
{
    int depth = (texpage >> 7) & 3;
    if (depth == 3)
        depth = 2;
    const int page_x = (texpage & 15) * 64;
    const int page_y = (texpage & 0x10) ? 256 : 0;

    flush_geometry();
    flush_cpu_upload();
    if (s_pack_dirty.valid) {
        const int page_w = depth == 0 ? 64 : depth == 1 ? 128 : 256;
        int meets = rects_meet(page_x, page_y, page_x + page_w - 1, page_y + 255, s_pack_dirty);
        if (!meets && depth < 2) {
            const int entries = depth == 0 ? 16 : 256;
            meets = rects_meet(clut_x, clut_y, clut_x + entries - 1, clut_y, s_pack_dirty);
        }
        if (meets) {
            flush_tex_batch();
            if (s_ready && s_pack_dirty.valid)
                pack_flush();
        }
    }

    const int same = s_tcount > 0 && blend == -1 && s_tb_semi == -1 && s_tb_mask == s_mask_set &&
                     s_tb_check == s_mask_check && s_tb_filter == s_texfilter && s_tb_twin[0] == s_tw_mask_x &&
                     s_tb_twin[1] == s_tw_mask_y && s_tb_twin[2] == s_tw_off_x && s_tb_twin[3] == s_tw_off_y;
    if (!same)
        flush_tex_batch();
    if (s_tbase + s_tcount + 3 > VK_TEX_VERTEX_MAX)
        flush_tex_batch();
    if (s_tbase + 3 > VK_TEX_VERTEX_MAX)
        vk_gpu_sync_internal();
    if (s_tcount == 0) {
        s_tb_semi = blend;
        s_tb_mask = s_mask_set;
        s_tb_check = s_mask_check;
        s_tb_filter = s_texfilter;
        s_tb_twin[0] = s_tw_mask_x;
        s_tb_twin[1] = s_tw_mask_y;
        s_tb_twin[2] = s_tw_off_x;
        s_tb_twin[3] = s_tw_off_y;
    }

    TexVertex *out = (TexVertex *)s_tmap + s_tbase + s_tcount;
    for (int i = 0; i < 3; i++) {
        TexVertex &v = out[i];
        v.x = p->x[i];
        v.y = p->y[i];
        v.u = (float)p->u[i];
        v.v = (float)p->v[i];
        v.r = p->rgb[i][0];
        v.g = p->rgb[i][1];
        v.b = p->rgb[i][2];
        v.a = 1.0f;
        v.page_x = (float)page_x;
        v.page_y = (float)page_y;
        v.clut_x = (float)clut_x;
        v.clut_y = (float)clut_y;
        v.depth = (float)depth;
        v.raw = raw ? 1.0f : 0.0f;
        for (int k = 0; k < 4; k++)
            v.limits[k] = (float)p->limits[k];
        v.q = s_pq_valid ? s_pq[i] : 0.0f;
    }
    s_tcount += 3;

    int x1 = p->ix[0], y1 = p->iy[0], x2 = p->ix[0], y2 = p->iy[0];
    for (int i = 1; i < 3; i++) {
        x1 = p->ix[i] < x1 ? p->ix[i] : x1;
        y1 = p->iy[i] < y1 ? p->iy[i] : y1;
        x2 = p->ix[i] > x2 ? p->ix[i] : x2;
        y2 = p->iy[i] > y2 ? p->iy[i] : y2;
    }
    x2++;
    y2++;
    x1 = x1 > s_da_x1 ? x1 : s_da_x1;
    y1 = y1 > s_da_y1 ? y1 : s_da_y1;
    x2 = x2 < s_da_x2 ? x2 : s_da_x2;
    y2 = y2 < s_da_y2 ? y2 : s_da_y2;
    if (x1 <= x2 && y1 <= y2)
        vk_pack_dirty_merge(x1, y1, x2, y2);
    s_gpu_dirty = 1;
}

/* A textured triangle with limits from its own gradients. */
static void gpu_textured_triangle(const int x[3], const int y[3], const int u[3], const int v[3],
                                  const float rgb[3][3], uint16_t texpage, int clut_x, int clut_y, int raw,
                                  int blend)
{
    TexPrim p;
    int su, sv;
    vk_uv_limits(x, y, u, &p.limits[0], &p.limits[2], &su);
    vk_uv_limits(x, y, v, &p.limits[1], &p.limits[3], &sv);
    for (int i = 0; i < 3; i++) {
        p.ix[i] = x[i];
        p.iy[i] = y[i];
        p.x[i] = s_pc_valid ? s_pc_x[i] : (float)x[i];
        p.y[i] = s_pc_valid ? s_pc_y[i] : (float)y[i];
        p.u[i] = u[i] + su;
        p.v[i] = v[i] + sv;
        memcpy(p.rgb[i], rgb[i], sizeof p.rgb[i]);
    }
    tex_append(&p, texpage, clut_x, clut_y, raw, blend);
}

static int tex_blend(void)
{
    return s_semi_en ? s_semi_mode : -1;
}

void vkb_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2,
                                int u2, int v2, uint16_t clut_x, uint16_t clut_y, uint16_t texpage)
{
    if (s_ready) {
        const int x[3] = {x0, x1, x2}, y[3] = {y0, y1, y2}, u[3] = {u0, u1, u2}, v[3] = {v0, v1, v2};
        const float r = (float)s_mod_r / 255.0f, g = (float)s_mod_g / 255.0f, b = (float)s_mod_b / 255.0f;
        const float rgb[3][3] = {{r, g, b}, {r, g, b}, {r, g, b}};
        gpu_textured_triangle(x, y, u, v, rgb, texpage, clut_x, clut_y, s_mod_raw, tex_blend());
    }
    s_pc_valid = 0;
    s_pq_valid = 0;
}

static void rgb24(uint32_t c, float out[3])
{
    out[0] = (float)(c & 255) / 255.0f;
    out[1] = (float)((c >> 8) & 255) / 255.0f;
    out[2] = (float)((c >> 16) & 255) / 255.0f;
}

void vkb_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1, int u1, int v1,
                                       uint32_t c1, int x2, int y2, int u2, int v2, uint32_t c2, uint16_t clut_x,
                                       uint16_t clut_y, uint16_t texpage, int raw)
{
    if (s_ready) {
        const int x[3] = {x0, x1, x2}, y[3] = {y0, y1, y2}, u[3] = {u0, u1, u2}, v[3] = {v0, v1, v2};
        float rgb[3][3];
        rgb24(c0, rgb[0]);
        rgb24(c1, rgb[1]);
        rgb24(c2, rgb[2]);
        gpu_textured_triangle(x, y, u, v, rgb, texpage, clut_x, clut_y, raw, tex_blend());
    }
    s_pc_valid = 0;
    s_pq_valid = 0;
}

/* Limits of one rectangle axis running from t0 to t1, and the shift of a
** flipped axis. */
static void rect_axis(int t0, int t1, int *lo_out, int *hi_out, int *shift)
{
    int lo = t0 < t1 ? t0 : t1, hi = t0 < t1 ? t1 : t0;
    if (t1 > t0 && lo < hi)
        hi--;
    else if (t1 < t0 && lo < hi)
        lo++;
    block_rule(lo, hi, lo_out, hi_out);
    *shift = t1 < t0 ? 1 : 0;
}

static void gpu_textured_rect(int x, int y, int w, int h, int u0, int v0, int u1, int v1, uint16_t clut_x,
                              uint16_t clut_y, uint16_t texpage, int blend)
{
    if (w < 1 || h < 1 || !s_ready)
        return;
    int limits[4], su, sv;
    rect_axis(u0, u1, &limits[0], &limits[2], &su);
    rect_axis(v0, v1, &limits[1], &limits[3], &sv);
    u0 += su;
    u1 += su;
    v0 += sv;
    v1 += sv;
    const float r = (float)s_mod_r / 255.0f, g = (float)s_mod_g / 255.0f, b = (float)s_mod_b / 255.0f;
    const int corners[2][3][4] = {
        {{x, y, u0, v0}, {x + w, y, u1, v0}, {x, y + h, u0, v1}},
        {{x + w, y, u1, v0}, {x, y + h, u0, v1}, {x + w, y + h, u1, v1}},
    };
    for (const auto &tri : corners) {
        TexPrim p;
        memcpy(p.limits, limits, sizeof limits);
        for (int i = 0; i < 3; i++) {
            p.ix[i] = tri[i][0];
            p.iy[i] = tri[i][1];
            p.x[i] = (float)tri[i][0];
            p.y[i] = (float)tri[i][1];
            p.u[i] = tri[i][2];
            p.v[i] = tri[i][3];
            p.rgb[i][0] = r;
            p.rgb[i][1] = g;
            p.rgb[i][2] = b;
        }
        tex_append(&p, texpage, clut_x, clut_y, s_mod_raw, blend);
    }
}

void vkb_draw_textured_rect(int x, int y, int w, int h, int u, int v, uint16_t clut_x, uint16_t clut_y,
                            uint16_t texpage)
{
    gpu_textured_rect(x, y, w, h, u, v, u + w, v + h, clut_x, clut_y, texpage, tex_blend());
}

void vkb_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1, uint16_t clut_x,
                                   uint16_t clut_y, uint16_t texpage)
{
    gpu_textured_rect(x, y, w, h, u0, v0, u1, v1, clut_x, clut_y, texpage, tex_blend());
}
