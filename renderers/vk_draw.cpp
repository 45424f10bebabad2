/* vk_draw.cpp: the drawing slots of the Vulkan backend record. Each
** primitive is appended to the geometry batch (flat and Gouraud triangles,
** flat rectangles, lines) or the textured batch (textured triangles and
** rectangles) in the mapped vertex buffers; vk_batches.cpp draws them.
**
** Before a textured primitive is appended, the area it samples (its page and
** colour table row) is checked against the area drawn on the GPU since the
** last pack, and packed into the raw mirror first when they meet.
** At internal scale 1 every vertex also carries the exact data with which
** the shaders choose the software rasteriser's texel and shade per pixel
** (renderers/hw_exact.h); lines are the rectangles of their runs
** (gpu/line_steps.h), exact at every scale.
*/
#include "renderers/hw_exact.h"
#include "renderers/vk_draw.h"
#include "renderers/vk_wide_repeat.h"

#include "gpu/line_steps.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

/* ---- Geometry ---------------------------------------------------------- */

/* A geometry vertex: x, y, red, green, blue, mask, then the exact data's a
** and b (its c is not part of it). */
static_assert(VK_GEO_VERTEX_BYTES == (6 + 4 + 3) * 4, "geometry vertex layout");

static void rgb15(uint16_t c, float out[3])
{
    out[0] = (float)((c & 31) * 8) / 255.0f;
    out[1] = (float)(((c >> 5) & 31) * 8) / 255.0f;
    out[2] = (float)(((c >> 10) & 31) * 8) / 255.0f;
}

static void rgb24(uint32_t c, float out[3])
{
    out[0] = (float)(c & 255) / 255.0f;
    out[1] = (float)((c >> 8) & 255) / 255.0f;
    out[2] = (float)((c >> 16) & 255) / 255.0f;
}

/* Steps 1-3 of every geometry primitive, whose pixels lie within x1..x2 and
** y1..y2: earlier uploads and textured primitives go first, a new key starts
** a new batch, and so does a blended primitive over the batch's pixels
** where the blend's results are rounded per primitive. 0 when nothing may be
** appended. */
static int geo_begin(float x1, float y1, float x2, float y2)
{
    flush_cpu_upload();
    flush_tex_batch();
    const int semi = s_semi_en ? s_semi_mode : -1;
    const int gate = vk_backdrop_gate();
    if (s_vcount > 0 &&
        (semi != s_geo_semi || s_mask_set != s_geo_mask || s_mask_check != s_geo_check || gate != s_geo_gate))
        flush_geometry();
    if (s_vcount > 0 && vk_blend_leaves_fractions(semi) && s_geo_bbox.valid && x1 < (float)s_geo_bbox.x2 &&
        x2 > (float)s_geo_bbox.x1 && y1 < (float)s_geo_bbox.y2 && y2 > (float)s_geo_bbox.y1)
        flush_geometry();
    if (s_vcount == 0) {
        s_geo_gate = gate;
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

/* The vertex at index i of the mapped geometry buffer. */
static float *geo_vertex_at(uint32_t i)
{
    return (float *)((char *)s_vmap + (size_t)i * VK_GEO_VERTEX_BYTES);
}

/* Appends n vertices (a multiple of three) with the same exact data,
** checking room per triangle. */
static void geo_put(const float *xy, const float (*rgb)[3], uint32_t n, const HwExact &exact)
{
    const float mask = s_geo_mask ? 1.0f : 0.0f;
    for (uint32_t i = 0; i < n; i++) {
        if (i % 3 == 0)
            geo_room(3);
        float *v = geo_vertex_at(s_vbase + s_vcount);
        const float head[6] = {xy[i * 2], xy[i * 2 + 1], rgb[i][0], rgb[i][1], rgb[i][2], mask};
        memcpy(v, head, sizeof head);
        memcpy(v + 6, exact.a, sizeof exact.a);
        memcpy(v + 10, exact.b, sizeof exact.b);
        bbox_grow(&s_geo_bbox, head[0], head[1]);
        s_vcount++;
    }
    /* A read-back must draw the batch first, even right after another. */
    s_gpu_dirty = 1;
}

static void geo_triangle(const int x[3], const int y[3], const uint16_t c[3])
{
    const int lx = x[0] < x[1] ? (x[0] < x[2] ? x[0] : x[2]) : (x[1] < x[2] ? x[1] : x[2]);
    const int hx = x[0] > x[1] ? (x[0] > x[2] ? x[0] : x[2]) : (x[1] > x[2] ? x[1] : x[2]);
    const int ly = y[0] < y[1] ? (y[0] < y[2] ? y[0] : y[2]) : (y[1] < y[2] ? y[1] : y[2]);
    const int hy = y[0] > y[1] ? (y[0] > y[2] ? y[0] : y[2]) : (y[1] > y[2] ? y[1] : y[2]);
    if (geo_begin((float)lx, (float)ly, (float)hx, (float)hy)) {
        float xy[6], rgb[3][3];
        for (int i = 0; i < 3; i++) {
            xy[i * 2] = s_pc_valid ? s_pc_x[i] : (float)x[i];
            xy[i * 2 + 1] = s_pc_valid ? s_pc_y[i] : (float)y[i];
            rgb15(c[i], rgb[i]);
        }
        /* Gouraud shades at scale 1 come from the exact data; one colour needs none. */
        HwExact exact = hw_exact_none();
        if (s_scale == 1 && !s_pc_valid && (c[0] != c[1] || c[0] != c[2]))
            exact = hw_exact_gouraud(x, y, c);
        geo_put(xy, rgb, 3, exact);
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

/* A line is one rectangle per run of the console's stepping. Passes without
** the exact data (the wide surface) shade a run from the colour of its first
** pixel to that of its last. */
struct LineDraw {
    int x0, y0, steep, steps;
    uint16_t c0, c1;
    HwExact exact;
};

static void line_run(void *ctx, int x, int y, int length)
{
    const LineDraw &l = *(const LineDraw *)ctx;
    const int w = l.steep ? 1 : length, h = l.steep ? length : 1;
    const int k_first = l.steep ? abs(y - l.y0) : abs(x - l.x0);
    const int k_last = l.steep ? abs(y + h - 1 - l.y0) : abs(x + w - 1 - l.x0);
    float first[3], last[3];
    rgb15(line_shade(l.c0, l.c1, k_first, l.steps), first);
    rgb15(line_shade(l.c0, l.c1, k_last, l.steps), last);
    const float x0 = (float)x, y0 = (float)y, x1 = (float)(x + w), y1 = (float)(y + h);
    const float xy[12] = {x0, y0, x1, y0, x1, y1, x0, y0, x1, y1, x0, y1};
    float rgb[6][3];
    for (int i = 0; i < 6; i++) {
        const bool at_last = l.steep ? xy[i * 2 + 1] == y1 : xy[i * 2] == x1;
        memcpy(rgb[i], at_last ? last : first, sizeof first);
    }
    geo_put(xy, rgb, 6, l.exact);
}

static void draw_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1)
{
    if (!geo_begin((float)(x0 < x1 ? x0 : x1), (float)(y0 < y1 ? y0 : y1), (float)(x0 < x1 ? x1 : x0) + 1.0f,
                   (float)(y0 < y1 ? y1 : y0) + 1.0f))
        return;
    LineDraw l;
    l.x0 = x0;
    l.y0 = y0;
    l.steep = line_is_steep(x0, y0, x1, y1);
    l.steps = line_step_count(x0, y0, x1, y1);
    l.c0 = c0;
    l.c1 = c1;
    l.exact = c0 == c1 ? hw_exact_none() : hw_exact_line(x0, y0, c0, x1, y1, c1);
    line_walk_runs(x0, y0, x1, y1, line_run, &l);
}

void vkb_draw_line(int x0, int y0, int x1, int y1, uint16_t color)
{
    draw_line(x0, y0, color, x1, y1, color);
}

void vkb_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1)
{
    draw_line(x0, y0, c0, x1, y1, c1);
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
    geo_put(xy, c, 6, hw_exact_none());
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
    if (!geo_begin((float)x, (float)y, (float)(x + w), (float)(y + h)))
        return;
    if (full)
        s_geo_mirror_suppress = 1;
    float xy[12];
    rect_vertices((float)x, (float)y, (float)w, (float)h, xy);
    const float c[6][3] = {{rgb[0], rgb[1], rgb[2]}, {rgb[0], rgb[1], rgb[2]}, {rgb[0], rgb[1], rgb[2]},
                           {rgb[0], rgb[1], rgb[2]}, {rgb[0], rgb[1], rgb[2]}, {rgb[0], rgb[1], rgb[2]}};
    geo_put(xy, c, 6, hw_exact_none());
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
    HwExact exact;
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

/* Positions the open textured batch covers: x1, y1, x2, y2 (vertex bounds). */
static int s_tb_bbox[4];

/* File-local: gl_draw.cpp has a TexPrim of its own. */
namespace {
typedef struct TexPrim {
    float x[3], y[3];
    int ix[3], iy[3];
    int u[3], v[3];
    float rgb[3][3];
    int limits[4]; /* u-min, v-min, u-max, v-max */
    HwExact exact;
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

    int x1 = p->ix[0], y1 = p->iy[0], x2 = p->ix[0], y2 = p->iy[0];
    for (int i = 1; i < 3; i++) {
        x1 = p->ix[i] < x1 ? p->ix[i] : x1;
        y1 = p->iy[i] < y1 ? p->iy[i] : y1;
        x2 = p->ix[i] > x2 ? p->ix[i] : x2;
        y2 = p->iy[i] > y2 ? p->iy[i] : y2;
    }
    const int gate = vk_backdrop_gate();
    int same = s_tcount > 0 && blend == -1 && s_tb_semi == -1 && gate == s_tb_gate && s_tb_mask == s_mask_set &&
               s_tb_check == s_mask_check && s_tb_filter == s_texfilter && s_tb_twin[0] == s_tw_mask_x &&
               s_tb_twin[1] == s_tw_mask_y && s_tb_twin[2] == s_tw_off_x && s_tb_twin[3] == s_tw_off_y;
    /* Under mask checking a bit-15 texel protects its pixel from the next
    ** primitive, and a batch sets those stencil bits only in its second
    ** draw: primitives over the batch's pixels start a batch of their own. */
    if (same && s_mask_check && x1 < s_tb_bbox[2] && x2 > s_tb_bbox[0] && y1 < s_tb_bbox[3] && y2 > s_tb_bbox[1])
        same = 0;
    if (!same)
        flush_tex_batch();
    if (s_tbase + s_tcount + 3 > VK_TEX_VERTEX_MAX)
        flush_tex_batch();
    if (s_tbase + 3 > VK_TEX_VERTEX_MAX)
        vk_gpu_sync_internal();
    if (s_tcount == 0) {
        s_tb_gate = gate;
        s_tb_bbox[0] = x1;
        s_tb_bbox[1] = y1;
        s_tb_bbox[2] = x2;
        s_tb_bbox[3] = y2;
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
        v.exact = p->exact;
    }
    s_tcount += 3;
    s_tb_bbox[0] = x1 < s_tb_bbox[0] ? x1 : s_tb_bbox[0];
    s_tb_bbox[1] = y1 < s_tb_bbox[1] ? y1 : s_tb_bbox[1];
    s_tb_bbox[2] = x2 > s_tb_bbox[2] ? x2 : s_tb_bbox[2];
    s_tb_bbox[3] = y2 > s_tb_bbox[3] ? y2 : s_tb_bbox[3];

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

/* A textured triangle with limits from its own gradients; colours are the
** 24-bit vertex colours. */
static void gpu_textured_triangle(const int x[3], const int y[3], const int u[3], const int v[3],
                                  const uint32_t colours[3], int shaded, uint16_t texpage, int clut_x, int clut_y,
                                  int raw, int blend)
{
    TexPrim p;
    /* at scale 1 the exact data, from the texel coordinates as given;
    ** precise triangles and those with perspective weights interpolate */
    p.exact = s_scale == 1 && !s_pc_valid && !s_pq_valid ? hw_exact_triangle(x, y, u, v, colours, shaded)
                                                          : hw_exact_none();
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
        rgb24(colours[i], p.rgb[i]);
    }
    tex_append(&p, texpage, clut_x, clut_y, raw, blend);
}

static int tex_blend(void)
{
    return s_semi_en ? s_semi_mode : -1;
}

static uint32_t mod_colour(void)
{
    return (uint32_t)s_mod_r | (uint32_t)s_mod_g << 8 | (uint32_t)s_mod_b << 16;
}

void vkb_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2,
                                int u2, int v2, uint16_t clut_x, uint16_t clut_y, uint16_t texpage)
{
    if (s_ready) {
        const int x[3] = {x0, x1, x2}, y[3] = {y0, y1, y2}, u[3] = {u0, u1, u2}, v[3] = {v0, v1, v2};
        const uint32_t colours[3] = {mod_colour(), mod_colour(), mod_colour()};
        gpu_textured_triangle(x, y, u, v, colours, 0, texpage, clut_x, clut_y, s_mod_raw, tex_blend());
    }
    s_pc_valid = 0;
    s_pq_valid = 0;
}

void vkb_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1, int u1, int v1,
                                       uint32_t c1, int x2, int y2, int u2, int v2, uint32_t c2, uint16_t clut_x,
                                       uint16_t clut_y, uint16_t texpage, int raw)
{
    if (s_ready) {
        const int x[3] = {x0, x1, x2}, y[3] = {y0, y1, y2}, u[3] = {u0, u1, u2}, v[3] = {v0, v1, v2};
        const uint32_t colours[3] = {c0, c1, c2};
        gpu_textured_triangle(x, y, u, v, colours, 1, texpage, clut_x, clut_y, raw, tex_blend());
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
    const HwExact exact = s_scale == 1 ? hw_exact_rect(x, y, w, h, u0, v0, u1, v1) : hw_exact_none();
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
        p.exact = exact;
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
