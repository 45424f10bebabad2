/* gl_draw.cpp: the OpenGL renderer's primitives: flat and textured batches,
** lines, PS1 blending, the mask-bit stencil and the textured passes.
** Owns: the two batches with their keys, the UV limits and shift, the batch
** counters. Leaves to others: the objects and programs (gl_context.cpp),
** uploads, packs and dirty rectangles (gl_coherence.cpp).
** Order is everything: a batch is drawn before any other GPU operation, so
** the GPU executes primitives, fills, copies and uploads in GP0 order.
**
**   flat triangle/rect  -> flat batch   (keys: blend mode, mask-set flag)
**   opaque textured     -> textured batch (keys: pass mode, mask-set flag,
**                          filter, backdrop gate, texture window)
**   semi textured       -> textured batch, drawn at once
**   line                -> drawn at once, as one rectangle per run of the
**                          console's stepping (gpu/line_steps.h)
** At internal scale 1 every vertex also carries the exact data with which
** the programs choose the software rasteriser's texel and shade per pixel
** (renderers/hw_exact.h); precise and perspective triangles interpolate.
*/
#include "renderers/gl_backend_ops.h"
#include "renderers/gl_internal.h"
#include "renderers/gl_wide.h"
#include "renderers/hw_blend_area.h"
#include "renderers/hw_exact.h"

#include "gpu/line_steps.h"
#include "gpu/render_backend.h"

#include <stdlib.h>
#include <string.h>

namespace korvane_gl {

static const int FLAT_FLOATS = GL_FLAT_VERTEX_FLOATS, TEX_FLOATS = GL_TEX_VERTEX_FLOATS;

// Vertices waiting to be drawn with one blend mode and one mask flag. -2 means no mode chosen yet,
// because -1 already stands for opaque.
static float s_fb[GL_BATCH_VERTICES * FLAT_FLOATS];
static int s_fb_n;
static int s_fb_semi = -2;
static int s_fb_mask = -1;

// The keys beside this batch are taken from the first triangle that enters it empty and hold until
// it is drawn.
float s_tb[GL_BATCH_VERTICES * TEX_FLOATS];
int s_tb_n;
static int s_tb_semi = -2;
static int s_tb_mask, s_tb_filter, s_tb_gate;
static int s_tb_twin[4];

// Indexed by why a textured batch was cut short: 0 a blended triangle arrives, 1 the waiting batch
// is not opaque, 2 mask flag, 3 filter, 4 backdrop gate, 5 texture window, 6 no room.
uint64_t s_batch_reason[GL_BATCH_REASONS];
uint64_t s_batch_total;
uint64_t s_prim_count, s_tex_prim_count;
uint64_t s_tex_draw_calls; /* textured draw calls, passes included */

// Throws the waiting vertices away without drawing them. The other textured keys can stay as they
// are, since an empty batch takes new ones with its first triangle.
void drop_batches(void)
{
    s_fb_n = 0;
    s_fb_semi = -2;
    s_fb_mask = -1;
    s_tb_n = 0;
    s_tb_semi = -2;
}

static int semi_mode(void)
{
    // -1 is opaque; otherwise the result is the PS1 blend mode. The sign is what later code tests.
    return s_semi_en ? s_semi_mode : -1;
}

/* Software rasteriser first in dual-raster mode and before the pipeline;
** 1 when the GPU path follows. In dual-raster mode the queued uploads go up
** before the software rasteriser writes the array, or the GPU would receive
** its result and then draw the same primitive over it again. */
#define GL_DISPATCH(call)                                                                      \
    do {                                                                                       \
        if (s_cpu_auth_dual && s_raster_ok && s_up_nrects > 0)                                 \
            flush_cpu_upload();                                                                \
        if (s_cpu_auth_dual || !s_raster_ok)                                                   \
            SW_BACKEND.call;                                                                   \
        if (!s_raster_ok)                                                                      \
            return;                                                                            \
    } while (0)

static void upload_pending(void)
{
    if (s_raster_ok && s_up_nrects > 0)
        flush_cpu_upload();
}

/* ---- GL state for a draw ------------------------------------------------ */

static void apply_psx_blend(int mode)
{
    // With B the pixel already there and F the new one, the modes give B/2 + F/2, B + F, B - F and
    // B + F/4. Mode 0 over B 200 with F 100 gives 150. Alpha carries the mask bit, so every mode
    // replaces it with the source's and does not blend it.
    p_glEnable(GL_BLEND);
    switch (mode & 3) {
    case 0:
        p_glBlendColor(0.5f, 0.5f, 0.5f, 0.5f);
        p_glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
        p_glBlendFuncSeparate(GL_CONSTANT_ALPHA, GL_CONSTANT_ALPHA, GL_ONE, GL_ZERO);
        break;
    case 1:
        p_glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
        p_glBlendFuncSeparate(GL_ONE, GL_ONE, GL_ONE, GL_ZERO);
        break;
    case 2:
        // Reverse subtract is destination minus source; plain subtract would give F - B.
        p_glBlendEquationSeparate(GL_FUNC_REVERSE_SUBTRACT, GL_FUNC_ADD);
        p_glBlendFuncSeparate(GL_ONE, GL_ONE, GL_ONE, GL_ZERO);
        break;
    default:
        p_glBlendColor(0.25f, 0.25f, 0.25f, 0.25f);
        p_glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
        p_glBlendFuncSeparate(GL_CONSTANT_ALPHA, GL_ONE, GL_ONE, GL_ZERO);
        break;
    }
}

/* Mask checking draws only where stencil bit 0 is clear; mask setting
** writes 1 (invert from 0 under checking, replace otherwise). */
static void stencil_write_state(int mask_set)
{
    p_glEnable(GL_STENCIL_TEST);
    p_glStencilMask(1);
    if (s_mask_check) {
        p_glStencilFunc(GL_EQUAL, 0, 1);
        p_glStencilOp(GL_KEEP, GL_KEEP, mask_set ? GL_INVERT : GL_KEEP);
    } else {
        // The reference value is mask_set itself, so without the flag REPLACE writes 0 and drawing
        // clears the bit of the pixels it covers.
        p_glStencilFunc(GL_ALWAYS, mask_set, 1);
        p_glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    }
}

/* Second-pass stencil of bit-15 texels and copied pixels: they set the
** mask bit whatever the mask-set flag. */
static void stencil_stp_state(void)
{
    p_glEnable(GL_STENCIL_TEST);
    p_glStencilMask(1);
    if (s_mask_check) {
        p_glStencilFunc(GL_EQUAL, 0, 1);
        p_glStencilOp(GL_KEEP, GL_KEEP, GL_INVERT);
    } else {
        p_glStencilFunc(GL_ALWAYS, 1, 1);
        p_glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    }
}

void gl_apply_psx_blend(int mode)
{
    apply_psx_blend(mode);
}

void gl_stencil_write_state(int mask_set)
{
    stencil_write_state(mask_set);
}

void gl_stencil_stp_state(void)
{
    stencil_stp_state();
}

/* ---- dirty marks -------------------------------------------------------- */

static void mark_prim_dirty(const int *xs, const int *ys, int n)
{
    // Takes the bounding box of the integer corners, clips it to the drawing area and reports it
    // to the dirty tracking and the trace ring. It runs once for each triangle or line, when the
    // primitive is queued and before its pixels exist.
    int x1 = xs[0], x2 = xs[0], y1 = ys[0], y2 = ys[0];
    for (int i = 1; i < n; i++) {
        x1 = xs[i] < x1 ? xs[i] : x1;
        x2 = xs[i] > x2 ? xs[i] : x2;
        y1 = ys[i] < y1 ? ys[i] : y1;
        y2 = ys[i] > y2 ? ys[i] : y2;
    }
    // Precise corners are drawn from s_pc_x and s_pc_y and can lie a fraction beyond the integer
    // ones, so the box grows by one pixel to the right and downwards.
    if (s_pc_valid) {
        x2++;
        y2++;
    }
    x1 = x1 > s_area_x1 ? x1 : s_area_x1;
    y1 = y1 > s_area_y1 ? y1 : s_area_y1;
    x2 = x2 < s_area_x2 ? x2 : s_area_x2;
    y2 = y2 < s_area_y2 ? y2 : s_area_y2;
    mark_drawn(x1, y1, x2, y2);
    // In dual-raster mode the software rasteriser has drawn the same primitive into the CPU's
    // array, so the GPU does not hold the only copy.
    if (!s_cpu_auth_dual)
        s_gpu_dirty = 1;
    coh_record(COH_PRIM, x1, y1, x2, y2);
    s_prim_count++;
    s_bdg_prims++;
}

/* ---- flat batch ---------------------------------------------------------- */

void gl_flat_vertex(float *v, float x, float y, uint16_t c, int mask_set)
{
    // Each 5-bit channel is scaled by 8, so full red is 31 * 8 / 255 = 0.973 and not 1.0. The mask
    // flag travels in the alpha slot. The remaining slots are cleared for callers that add no
    // exact data.
    v[0] = x;
    v[1] = y;
    v[2] = (float)((c & 31) * 8) / 255.0f;
    v[3] = (float)(((c >> 5) & 31) * 8) / 255.0f;
    v[4] = (float)(((c >> 10) & 31) * 8) / 255.0f;
    v[5] = mask_set ? 1.0f : 0.0f;
    for (int i = 6; i < FLAT_FLOATS; i++)
        v[i] = 0.0f;
}

static void set_flat_exact(float *v, const HwExact &e)
{
    // These offsets, like those in gl_flat_vertex, must match the attribute layout of s_geo_vao.
    // gl_flat_vertex clears the same slots, so it has to run first.
    memcpy(v + 6, e.a, sizeof e.a);
    memcpy(v + 10, e.b, sizeof e.b);
}

static int blend_leaves_fractions(int mode)
{
    return hw_blend_leaves_fractions(s_scale, mode);
}

static void quantise_vertices(const float *verts, int n, int stride)
{
    int x1, y1, x2, y2;
    hw_vertex_bounds(verts, n, stride, &x1, &y1, &x2, &y2);
    quantise_blended(x1, y1, x2, y2);
}

static void draw_arrays_again(int n, int prim)
{
    // Callback for wide_pass, which repeats a draw; prim carries the GL primitive type as an int.
    p_glDrawArrays((GLenum)prim, 0, n);
}

static void draw_flat(const float *verts, int n, int mode, int mask, int wide_kind)
{
    // The order matters: the wide pass repeats the draw from the buffer just filled, so the buffer
    // is unbound only after it. Rounding of blended pixels comes last, once the draw has produced
    // them and the state is restored.
    hr_begin_draw(1);
    if (mode < 0)
        p_glDisable(GL_BLEND);
    else
        apply_psx_blend(mode);
    stencil_write_state(mask);
    p_glUseProgram(s_geo_prog);
    p_glBindVertexArray(s_geo_vao);
    p_glBindBuffer(GL_ARRAY_BUFFER, s_geo_vbo);
    p_glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)(sizeof(float) * FLAT_FLOATS * n), verts,
                   GL_STREAM_DRAW);
    p_glDrawArrays(GL_TRIANGLES, 0, n);
    wide_pass(verts, n, FLAT_FLOATS, wide_kind, 0, draw_arrays_again, GL_TRIANGLES);
    p_glBindBuffer(GL_ARRAY_BUFFER, 0);
    gl_restore_state();
    if (blend_leaves_fractions(mode))
        quantise_vertices(verts, n, FLAT_FLOATS);
}

void flush_flat_batch(void)
{
    if (s_fb_n == 0)
        return;
    const int n = s_fb_n;
    // The count is cleared before drawing, so a flush reached from inside the draw finds an empty
    // batch and returns. The vertices themselves stay in s_fb until they are uploaded.
    s_fb_n = 0;
    draw_flat(s_fb, n, s_fb_semi, s_fb_mask, WIDE_PASS_FLAT);
}

static void gpu_geometry3(const int *xs, const int *ys, const uint16_t *cs)
{
    // Textured vertices waiting here are older than this triangle, so they are drawn first.
    // gpu_textured_triangle does the reverse, and so the two batches do not hold vertices at the
    // same time.
    flush_tex_batch();
    upload_pending();
    mark_prim_dirty(xs, ys, 3);
    const int mode = semi_mode();
    // Blend mode and mask flag are GL state for a whole draw call, so a change of either closes
    // the batch.
    if (s_fb_n > 0 && (mode != s_fb_semi || s_mask_set != s_fb_mask))
        flush_flat_batch();
    /* Blended primitives that overlap must not share a draw: each blends
    ** over the rounded result of the one before. */
    if (s_fb_n > 0 && blend_leaves_fractions(mode)) {
        int bx1, by1, bx2, by2;
        hw_vertex_bounds(s_fb, s_fb_n, FLAT_FLOATS, &bx1, &by1, &bx2, &by2);
        const int x1 = xs[0] < xs[1] ? (xs[0] < xs[2] ? xs[0] : xs[2]) : (xs[1] < xs[2] ? xs[1] : xs[2]);
        const int x2 = xs[0] > xs[1] ? (xs[0] > xs[2] ? xs[0] : xs[2]) : (xs[1] > xs[2] ? xs[1] : xs[2]);
        const int y1 = ys[0] < ys[1] ? (ys[0] < ys[2] ? ys[0] : ys[2]) : (ys[1] < ys[2] ? ys[1] : ys[2]);
        const int y2 = ys[0] > ys[1] ? (ys[0] > ys[2] ? ys[0] : ys[2]) : (ys[1] > ys[2] ? ys[1] : ys[2]);
        // The far edge is not drawn, hence the - 1: a triangle from x 10 to 20 covers 10 to 19 and
        // can join a batch whose bounds end at 9. Boxes are compared, not shapes, so the two
        // halves of a rectangle count as overlapping and go out as separate draws.
        if (x1 <= bx2 && x2 - 1 >= bx1 && y1 <= by2 && y2 - 1 >= by1)
            flush_flat_batch();
    }
    // A triangle is not split between draws, so the batch is closed when fewer than three slots
    // are left.
    if (s_fb_n > GL_BATCH_VERTICES - 3)
        flush_flat_batch();
    // Stored after the flushes above, which still need the old keys.
    s_fb_semi = mode;
    s_fb_mask = s_mask_set;
    /* Gouraud shades at scale 1 come from the exact data; one colour needs none. */
    HwExact e = hw_exact_none();
    if (s_scale == 1 && !s_pc_valid && (cs[0] != cs[1] || cs[0] != cs[2]))
        e = hw_exact_gouraud(xs, ys, cs);
    // The precise positions are indexed by corner, so they must belong to this very triangle; its
    // caller clears the flag afterwards.
    for (int i = 0; i < 3; i++) {
        const float x = s_pc_valid ? s_pc_x[i] : (float)xs[i];
        const float y = s_pc_valid ? s_pc_y[i] : (float)ys[i];
        float *v = &s_fb[s_fb_n * FLAT_FLOATS];
        gl_flat_vertex(v, x, y, cs[i], s_mask_set);
        set_flat_exact(v, e);
        s_fb_n++;
    }
}

/* The line's runs go through the emptied flat batch's storage, drawn as
** often as it fills. */
struct LineDraw {
    // What line_run needs for each run, handed through line_walk_runs as its context pointer.
    // steep says that the line steps along y; steps is the length over which its colour changes.
    int x0, y0, steep, steps;
    uint16_t c0, c1;
    int mode;
    HwExact exact;
};

// Draws with the line's own blend mode and not with s_fb_semi, which still describes the flat
// batch drawn before it. That is harmless because the count is 0 again when the line is done.
static void line_flush(const LineDraw &l)
{
    if (s_fb_n == 0)
        return;
    const int n = s_fb_n;
    s_fb_n = 0;
    draw_flat(s_fb, n, l.mode, s_mask_set, WIDE_PASS_LINE);
}

static void line_run(void *ctx, int x, int y, int length)
{
    const LineDraw &l = *(const LineDraw *)ctx;
    // A run is a rectangle of two triangles, so it needs six free slots.
    if (s_fb_n > GL_BATCH_VERTICES - 6)
        line_flush(l);
    const int w = l.steep ? 1 : length, h = l.steep ? length : 1;
    /* Passes without the exact data (the wide surface) shade the run from
    ** the colour of its first pixel to that of its last. */
    const int k_first = l.steep ? abs(y - l.y0) : abs(x - l.x0);
    const int k_last = l.steep ? abs(y + h - 1 - l.y0) : abs(x + w - 1 - l.x0);
    const uint16_t c_first = line_shade(l.c0, l.c1, k_first, l.steps);
    const uint16_t c_last = line_shade(l.c0, l.c1, k_last, l.steps);
    const float x0 = (float)x, y0 = (float)y, x1 = (float)(x + w), y1 = (float)(y + h);
    // Two triangles that share the diagonal from top right to bottom left.
    const float corner[6][2] = {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y0}, {x0, y1}, {x1, y1}};
    for (int i = 0; i < 6; i++) {
        // The far edge along the stepping direction takes the colour of the run's last pixel, so
        // the shade changes along the line and not across it.
        const bool last = l.steep ? corner[i][1] == y1 : corner[i][0] == x1;
        float *v = &s_fb[s_fb_n * FLAT_FLOATS];
        gl_flat_vertex(v, corner[i][0], corner[i][1], last ? c_last : c_first, s_mask_set);
        set_flat_exact(v, l.exact);
        s_fb_n++;
    }
}

static void gpu_line(const int *xs, const int *ys, const uint16_t *cs)
{
    flush_tex_batch();
    upload_pending();
    mark_prim_dirty(xs, ys, 2);
    // Lines borrow the flat batch's storage, so whatever waits there must be drawn before the
    // first run is written.
    flush_flat_batch();
    LineDraw l;
    l.x0 = xs[0];
    l.y0 = ys[0];
    l.steep = line_is_steep(xs[0], ys[0], xs[1], ys[1]);
    l.steps = line_step_count(xs[0], ys[0], xs[1], ys[1]);
    l.c0 = cs[0];
    l.c1 = cs[1];
    l.mode = semi_mode();
    l.exact = cs[0] == cs[1] ? hw_exact_none() : hw_exact_line(xs[0], ys[0], cs[0], xs[1], ys[1], cs[1]);
    line_walk_runs(xs[0], ys[0], xs[1], ys[1], line_run, &l);
    // Draws the runs still waiting, so no line vertices are left behind to mix with the next flat
    // triangle.
    line_flush(l);
}

void glb_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t color)
{
    // The macro returns from this function when the pipeline is not ready, so everything below it
    // is GPU work only.
    GL_DISPATCH(draw_flat_triangle(x0, y0, x1, y1, x2, y2, color));
    const int xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
    const uint16_t cs[3] = {color, color, color};
    gpu_geometry3(xs, ys, cs);
    // Precise positions and perspective weights are good for one triangle; left set, they would be
    // applied to the next one.
    s_pc_valid = s_pq_valid = 0;
}

void glb_draw_gouraud_triangle(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2,
                               int y2, uint16_t c2)
{
    GL_DISPATCH(draw_gouraud_triangle(x0, y0, c0, x1, y1, c1, x2, y2, c2));
    const int xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
    const uint16_t cs[3] = {c0, c1, c2};
    gpu_geometry3(xs, ys, cs);
    s_pc_valid = s_pq_valid = 0;
}

void glb_draw_flat_rect(int x, int y, int w, int h, uint16_t color)
{
    GL_DISPATCH(draw_flat_rect(x, y, w, h, color));
    if (w < 1 || h < 1)
        return;
    const uint16_t cs[3] = {color, color, color};
    /* A rectangle over the whole 4:3 centre is drawn across the whole wide
    ** surface instead: what was batched before it goes first, and its own
    ** triangles reach the scaled target only. */
    const int full_width = wide_rect_spans_centre(x, w);
    // The flush has to come before the flag: the older primitives still belong on the wide
    // surface, and suppression would keep them off it.
    if (full_width) {
        flush_flat_batch();
        s_wide_suppress = 1;
    }
    const int saved_pc = s_pc_valid;
    s_pc_valid = 0; /* rectangles are never precise */
    // The halves are (x, y), (x + w, y), (x, y + h) and the opposite three corners. They share the
    // diagonal, so no pixel is missed or blended twice.
    const int xa[3] = {x, x + w, x}, ya[3] = {y, y, y + h};
    gpu_geometry3(xa, ya, cs);
    const int xb[3] = {x + w, x, x + w}, yb[3] = {y, y + h, y + h};
    /* The second half is the same primitive: one mark is enough, but the
    ** batch append goes through the same path. */
    gpu_geometry3(xb, yb, cs);
    // Each half was counted as a primitive; one is taken back so that a rectangle counts once.
    s_prim_count--;
    s_bdg_prims--;
    s_pc_valid = saved_pc;
    // The rectangle's own triangles must be drawn while suppression is still on, and the flag
    // cleared before the full-width version follows.
    if (full_width) {
        flush_flat_batch();
        s_wide_suppress = 0;
        wide_draw_full_rect(y, h, color, semi_mode());
    }
}

void glb_draw_line(int x0, int y0, int x1, int y1, uint16_t color)
{
    GL_DISPATCH(draw_line(x0, y0, x1, y1, color));
    const int xs[2] = {x0, x1}, ys[2] = {y0, y1};
    const uint16_t cs[2] = {color, color};
    gpu_line(xs, ys, cs);
}

void glb_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1)
{
    GL_DISPATCH(draw_shaded_line(x0, y0, c0, x1, y1, c1));
    const int xs[2] = {x0, x1}, ys[2] = {y0, y1};
    const uint16_t cs[2] = {c0, c1};
    gpu_line(xs, ys, cs);
}

/* ---- textured batch ------------------------------------------------------ */

/* File-local: vk_draw.cpp has a TexPrim of its own. */
namespace {
// One textured triangle on its way into the batch. x and y are the positions drawn, possibly
// precise; ix and iy are the integer corners used for dirty marks, overlap tests and texel limits.
// has_limits is set by rectangles, which work out their limits from the whole shape before it is
// split.
typedef struct TexPrim {
    float x[3], y[3];
    int ix[3], iy[3];
    int u[3], v[3];
    float rgb[9];
    int limits[4]; /* u lo, v lo, u hi, v hi */
    int has_limits;
    int raw;
    uint16_t clut_x, clut_y, texpage;
    HwExact exact;
} TexPrim;
} // namespace

/* Block rule: limits inside one 256-texel block keep their low bits, a
** range across blocks samples the whole page. */
static void block_rule(int lo, int hi, int *out_lo, int *out_hi)
{
    // 16 to 31 stays 16 to 31, and 256 to 271 becomes 0 to 15. 250 to 260 crosses a block and
    // gives 0 to 255, since its low bits alone would run from 250 down to 4.
    if ((lo >> 8) == (hi >> 8)) {
        *out_lo = lo & 255;
        *out_hi = hi & 255;
    } else {
        *out_lo = 0;
        *out_hi = 255;
    }
}

/* The last texel a PS1 edge touches is one short of the far coordinate in
** the direction u grows; a mirrored primitive samples one texel later. */
static void triangle_limits(TexPrim *p)
{
    int umin = p->u[0], umax = p->u[0], vmin = p->v[0], vmax = p->v[0];
    for (int i = 1; i < 3; i++) {
        umin = p->u[i] < umin ? p->u[i] : umin;
        umax = p->u[i] > umax ? p->u[i] : umax;
        vmin = p->v[i] < vmin ? p->v[i] : vmin;
        vmax = p->v[i] > vmax ? p->v[i] : vmax;
    }
    const int64_t x0 = p->ix[0], x1 = p->ix[1], x2 = p->ix[2];
    const int64_t y0 = p->iy[0], y1 = p->iy[1], y2 = p->iy[2];
    // Twice the signed area, in 64 bits so that the products cannot overflow. Zero means a
    // triangle without area: no direction can be found, and the plain minimum and maximum serve.
    const int64_t d = (x1 - x0) * (y2 - y0) - (x2 - x0) * (y1 - y0);
    if (d != 0) {
        const int64_t u0 = p->u[0], u1 = p->u[1], u2 = p->u[2];
        const int64_t v0 = p->v[0], v1 = p->v[1], v2 = p->v[2];
        // Divided by d, au and bu are the change of u per pixel along x and along y; av and bv are
        // the same for v. Only their signs are needed, so the division is left out.
        const int64_t au = u0 * (y1 - y2) + u1 * (y2 - y0) + u2 * (y0 - y1);
        const int64_t bu = u0 * (x2 - x1) + u1 * (x0 - x2) + u2 * (x1 - x0);
        const int64_t av = v0 * (y1 - y2) + v1 * (y2 - y0) + v2 * (y0 - y1);
        const int64_t bv = v0 * (x2 - x1) + v1 * (x0 - x2) + v2 * (x1 - x0);
        // A direction is taken only when the coordinate changes along a single screen axis. If it
        // changes along both, the texture is rotated or sheared, and 0 leaves range and
        // coordinates as they are.
        int64_t du = au == 0 ? bu : bu == 0 ? au : 0;
        int64_t dv = av == 0 ? bv : bv == 0 ? av : 0;
        // A triangle wound the other way has a negative area, which flips the sign of every
        // numerator.
        if (d < 0) {
            du = -du;
            dv = -dv;
        }
        // Corners (0,0), (16,0), (0,16) with u 0, 16, 0 give d 256 and au 256, so the range
        // becomes 0 to 15. With u 16, 0, 16, au is -256: the range becomes 1 to 16 and the corners
        // move to 17, 1, 17.
        if (du > 0 && umax > umin)
            umax--;
        if (du < 0 && umax > umin)
            umin++;
        if (dv > 0 && vmax > vmin)
            vmax--;
        if (dv < 0 && vmax > vmin)
            vmin++;
        for (int i = 0; i < 3; i++) {
            if (du < 0)
                p->u[i]++;
            if (dv < 0)
                p->v[i]++;
        }
    }
    block_rule(umin, umax, &p->limits[0], &p->limits[2]);
    block_rule(vmin, vmax, &p->limits[1], &p->limits[3]);
}

static int rects_meet(int ax1, int ay1, int ax2, int ay2, const GlRect &b)
{
    // Both rectangles include their last row and column, so sharing a single pixel counts as
    // meeting.
    return b.valid && ax1 <= b.x2 && ax2 >= b.x1 && ay1 <= b.y2 && ay2 >= b.y1;
}

static void tex_vertex(float *f, const TexPrim *p, int i, int page_x, int page_y, int depth,
                       int semi)
{
    // Slot order must match the attribute layout of s_tex_vao. Page, palette position, colour
    // depth and texel limits are stored with each vertex, so triangles with different textures can
    // share one draw call. Without perspective weights slot 19 is 0.
    f[0] = p->x[i];
    f[1] = p->y[i];
    f[2] = (float)p->u[i];
    f[3] = (float)p->v[i];
    f[4] = p->rgb[i * 3 + 0];
    f[5] = p->rgb[i * 3 + 1];
    f[6] = p->rgb[i * 3 + 2];
    f[7] = 1.0f;
    f[8] = (float)page_x;
    f[9] = (float)page_y;
    f[10] = (float)p->clut_x;
    f[11] = (float)p->clut_y;
    f[12] = (float)depth;
    f[13] = (float)p->raw;
    f[14] = (float)p->limits[0];
    f[15] = (float)p->limits[1];
    f[16] = (float)p->limits[2];
    f[17] = (float)p->limits[3];
    f[18] = (float)semi;
    f[19] = s_pq_valid ? s_pq[i] : 0.0f;
    memcpy(f + 20, p->exact.a, sizeof p->exact.a);
    memcpy(f + 24, p->exact.b, sizeof p->exact.b);
    memcpy(f + 27, p->exact.c, sizeof p->exact.c);
}

static void tex_draw(int n)
{
    s_tex_draw_calls++;
    p_glDrawArrays(GL_TRIANGLES, 0, n);
}

static void set_semipass(int pass)
{
    // The location is negative when the linked program has no such uniform.
    if (s_u.tex_semipass >= 0)
        p_glUniform1i(s_u.tex_semipass, pass);
}

// p is -1 for opaque, 4 for blending in a single draw, and 0 to 3 for a PS1 mode drawn in two
// passes. flush_tex_batch calls this for the scaled target and hands it to wide_pass as a
// callback, so it must set all the state that its draws depend on.
static void tex_batch_draw_passes(int n, int p)
{
    if (s_u.tex_semimode >= 0)
        p_glUniform1i(s_u.tex_semimode, p > 0 ? p : 0);
    if (p == -1) {
        p_glDisable(GL_BLEND);
        stencil_write_state(s_tb_mask);
        set_semipass(0);
        tex_draw(n);
        // The stencil value is fixed for a draw call and cannot follow bit 15 of each texel, so a
        // second draw with colour writes off sets it. Where the first draw already inverted the
        // bit, the EQUAL 0 test skips the pixel, so it is not flipped back.
        if (s_mask_check) {
            p_glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
            p_glStencilFunc(GL_EQUAL, 0, 1);
            p_glStencilOp(GL_KEEP, GL_KEEP, GL_INVERT);
            set_semipass(2);
            tex_draw(n);
            p_glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        } else if (!s_tb_mask) {
            s_stencil_valid = 0; /* bit-15 texels got alpha 1, stencil 0 */
        }
        return;
    }
    // The shader's second output gives the factor for the pixel already there: 0 replaces it, 0.5
    // halves it, 1 keeps it in full. One draw can thus mix opaque and blended texels. Mode 2
    // subtracts, which an additive equation cannot express, so it takes the two passes below.
    if (p == 4) {
        p_glEnable(GL_BLEND);
        p_glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
        p_glBlendFuncSeparate(GL_ONE, GL_SRC1_ALPHA, GL_ONE, GL_ZERO);
        if (s_tb_mask) {
            p_glEnable(GL_STENCIL_TEST);
            p_glStencilMask(1);
            p_glStencilFunc(GL_ALWAYS, 1, 1);
            p_glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
        } else {
            // This pass is chosen only without mask checking, so nothing has to be tested; the
            // stencil is marked stale instead of being updated.
            p_glDisable(GL_STENCIL_TEST);
            s_stencil_valid = 0;
        }
        set_semipass(0);
        tex_draw(n);
        return;
    }
    // The first pass draws the opaque texels unblended; the second blends the texels with bit 15
    // set and marks their pixels in the stencil. Blend state belongs to a whole draw, hence the
    // split.
    p_glDisable(GL_BLEND);
    stencil_write_state(s_tb_mask);
    set_semipass(1);
    tex_draw(n);
    apply_psx_blend(p);
    stencil_stp_state();
    set_semipass(2);
    tex_draw(n);
}

void flush_tex_batch(void)
{
    if (s_tb_n == 0)
        return;
    const int n = s_tb_n;
    const int p = s_tb_semi;
    // Cleared before drawing for the same reason as in flush_flat_batch; n and p keep what the
    // draw needs.
    s_tb_n = 0;
    s_batch_total++;
    hr_begin_draw(1);
    p_glUseProgram(s_tex_prog);
    p_glActiveTexture(GL_TEXTURE0);
    p_glBindTexture(GL_TEXTURE_2D, s_raw_tex);
    if (s_u.tex_twin >= 0)
        p_glUniform4i(s_u.tex_twin, s_tb_twin[0], s_tb_twin[1], s_tb_twin[2], s_tb_twin[3]);
    if (s_u.tex_maskset >= 0)
        p_glUniform1i(s_u.tex_maskset, s_tb_mask);
    if (s_u.tex_filter >= 0)
        p_glUniform1i(s_u.tex_filter, s_tb_filter);
    p_glBindVertexArray(s_tex_vao);
    p_glBindBuffer(GL_ARRAY_BUFFER, s_tex_vbo);
    p_glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)(sizeof(float) * TEX_FLOATS * n), s_tb,
                   GL_STREAM_DRAW);
    // The wide pass reuses the program, texture and vertex buffer bound above, so they are
    // released only after it.
    tex_batch_draw_passes(n, p);
    wide_pass(s_tb, n, TEX_FLOATS, WIDE_PASS_TEX, s_tb_gate, tex_batch_draw_passes, p);
    p_glBindBuffer(GL_ARRAY_BUFFER, 0);
    p_glBindTexture(GL_TEXTURE_2D, 0);
    gl_restore_state();
    /* pass 4 draws modes 0, 1 and 3 */
    if (blend_leaves_fractions(p == 4 ? 0 : p))
        quantise_vertices(s_tb, n, TEX_FLOATS);
}

static void flush_tex_counted(int reason)
{
    s_batch_reason[reason]++;
    flush_tex_batch();
}

static void gpu_textured_triangle(TexPrim *p, int mode)
{
    // Must run before the vertices are built, since it may shift the texture coordinates as well
    // as set the limits.
    if (!p->has_limits)
        triangle_limits(p);
    // Texpage 0x115 gives column 5 * 64 = 320, row 256 and depth 2.
    const int page_x = (p->texpage & 15) * 64;
    const int page_y = ((p->texpage >> 4) & 1) * 256;
    int depth = (p->texpage >> 7) & 3;
    // Depth value 3 is read as direct colour, like 2.
    if (depth == 3)
        depth = 2;
    upload_pending();

    // A page is 256 texels wide, but VRAM columns hold 16 bits: four texels each at depth 0, two
    // at depth 1 and one at depth 2.
    const int page_w = depth == 0 ? 64 : depth == 1 ? 128 : 256;
    // The texture is sampled from s_raw_tex, which lacks drawn pixels until they are packed. If
    // this triangle's page, or the single row of its palette, touches the unpacked area, the pack
    // has to happen now.
    int meets = rects_meet(page_x, page_y, page_x + page_w - 1, page_y + 255, s_pack_dirty);
    if (!meets && depth < 2) {
        const int entries = depth == 0 ? 16 : 256;
        meets = rects_meet(p->clut_x, p->clut_y, p->clut_x + entries - 1, p->clut_y,
                           s_pack_dirty);
    }
    if (meets) {
        // Both batches are drawn before the pack, or it would miss pixels that are still only
        // queued.
        flush_flat_batch();
        flush_tex_batch();
        pack_flush();
    }

    // Marked after the test above, so that test looks at what earlier primitives drew and not at
    // this one's own area.
    mark_prim_dirty(p->ix, p->iy, 3);
    s_tex_prim_count++;
    flush_flat_batch();

    const int gate = bd_prim_gate(p->ix, 3);
    const int twin[4] = {s_tw_mask_x, s_tw_mask_y, s_tw_off_x, s_tw_off_y};
    int pass = -1;
    if (mode >= 0) {
        // Mask checking needs the stencil after each kind of texel, and mode 2 needs subtraction;
        // both take the two-pass route. Everything else blended fits pass 4.
        pass = (s_mask_check || mode == 2) ? mode : 4;
        if (s_tb_n > 0)
            flush_tex_counted(0);
    } else if (s_tb_n > 0) {
        // One reason is counted per flush, the first that applies. After any of them the batch is
        // empty and takes this triangle's keys below.
        if (s_tb_semi != -1)
            flush_tex_counted(1);
        else if (s_tb_mask != s_mask_set)
            flush_tex_counted(2);
        else if (s_tb_filter != s_tex_filter)
            flush_tex_counted(3);
        else if (s_tb_gate != gate)
            flush_tex_counted(4);
        else if (memcmp(s_tb_twin, twin, sizeof twin) != 0)
            flush_tex_counted(5);
        else if (s_tb_n > GL_BATCH_VERTICES - 3)
            flush_tex_counted(6);
    }
    /* Under mask checking a bit-15 texel protects its pixel from the next
    ** primitive, and a batch sets those stencil bits only in its second
    ** draw: primitives over the batch's pixels start a batch of their own. */
    if (s_tb_n > 0 && s_mask_check) {
        // Same box test as in gpu_geometry3, here against the textured batch. This flush is not
        // counted under a reason.
        int bx1, by1, bx2, by2;
        hw_vertex_bounds(s_tb, s_tb_n, TEX_FLOATS, &bx1, &by1, &bx2, &by2);
        int x1 = p->ix[0], x2 = p->ix[0], y1 = p->iy[0], y2 = p->iy[0];
        for (int i = 1; i < 3; i++) {
            x1 = p->ix[i] < x1 ? p->ix[i] : x1;
            x2 = p->ix[i] > x2 ? p->ix[i] : x2;
            y1 = p->iy[i] < y1 ? p->iy[i] : y1;
            y2 = p->iy[i] > y2 ? p->iy[i] : y2;
        }
        if (x1 <= bx2 && x2 - 1 >= bx1 && y1 <= by2 && y2 - 1 >= by1)
            flush_tex_batch();
    }
    if (s_tb_n == 0) {
        s_tb_semi = pass;
        s_tb_mask = s_mask_set;
        s_tb_filter = s_tex_filter;
        s_tb_gate = gate;
        memcpy(s_tb_twin, twin, sizeof twin);
    }
    // 0 marks an opaque vertex, so the blend modes 0 to 3 are stored as 1 to 4.
    const int semi = mode >= 0 ? mode + 1 : 0;
    for (int i = 0; i < 3; i++) {
        tex_vertex(&s_tb[s_tb_n * TEX_FLOATS], p, i, page_x, page_y, depth, semi);
        s_tb_n++;
    }
    // Blended triangles do not wait for others, because each must read the pixels that the one
    // before it left.
    if (mode >= 0)
        flush_tex_batch();
}

static void set_triangle_positions(TexPrim *p, const int *xs, const int *ys)
{
    for (int i = 0; i < 3; i++) {
        p->ix[i] = xs[i];
        p->iy[i] = ys[i];
        p->x[i] = s_pc_valid ? s_pc_x[i] : (float)xs[i];
        p->y[i] = s_pc_valid ? s_pc_y[i] : (float)ys[i];
    }
}

/* The exact data of a textured triangle at scale 1, from its texel
** coordinates as given and its 24-bit vertex colours; precise triangles and
** triangles with perspective weights interpolate instead. */
static void set_triangle_exact(TexPrim *p, const uint32_t colours[3], int shaded)
{
    p->exact = hw_exact_none();
    if (s_scale == 1 && !s_pc_valid && !s_pq_valid)
        p->exact = hw_exact_triangle(p->ix, p->iy, p->u, p->v, colours, shaded);
}

void glb_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1,
                                int x2, int y2, int u2, int v2, uint16_t clut_x, uint16_t clut_y,
                                uint16_t texpage)
{
    GL_DISPATCH(draw_textured_triangle(x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, clut_x,
                                       clut_y, texpage));
    TexPrim p = {};
    const int xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
    set_triangle_positions(&p, xs, ys);
    p.u[0] = u0, p.u[1] = u1, p.u[2] = u2;
    p.v[0] = v0, p.v[1] = v1, p.v[2] = v2;
    // All three corners get the one modulation colour, so interpolation leaves it constant.
    for (int i = 0; i < 3; i++) {
        p.rgb[i * 3 + 0] = (float)s_mod_r / 255.0f;
        p.rgb[i * 3 + 1] = (float)s_mod_g / 255.0f;
        p.rgb[i * 3 + 2] = (float)s_mod_b / 255.0f;
    }
    // Red is in the low byte: 128, 64, 32 packs to 0x204080.
    const uint32_t mod = (uint32_t)s_mod_r | (uint32_t)s_mod_g << 8 | (uint32_t)s_mod_b << 16;
    const uint32_t colours[3] = {mod, mod, mod};
    // Has to come before gpu_textured_triangle, which may shift u and v of a mirrored triangle;
    // the exact data needs them as given.
    set_triangle_exact(&p, colours, 0);
    p.raw = s_mod_raw;
    p.clut_x = clut_x, p.clut_y = clut_y, p.texpage = texpage;
    gpu_textured_triangle(&p, semi_mode());
    s_pc_valid = s_pq_valid = 0;
}

void glb_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0, int x1,
                                       int y1, int u1, int v1, uint32_t c1, int x2, int y2,
                                       int u2, int v2, uint32_t c2, uint16_t clut_x,
                                       uint16_t clut_y, uint16_t texpage, int raw)
{
    GL_DISPATCH(draw_shaded_textured_triangle(x0, y0, u0, v0, c0, x1, y1, u1, v1, c1, x2, y2, u2,
                                              v2, c2, clut_x, clut_y, texpage, raw));
    TexPrim p = {};
    const int xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
    set_triangle_positions(&p, xs, ys);
    p.u[0] = u0, p.u[1] = u1, p.u[2] = u2;
    p.v[0] = v0, p.v[1] = v1, p.v[2] = v2;
    const uint32_t cs[3] = {c0, c1, c2};
    for (int i = 0; i < 3; i++) {
        // Same packing as the modulation colour above, but each corner brings its own.
        p.rgb[i * 3 + 0] = (float)(cs[i] & 255u) / 255.0f;
        p.rgb[i * 3 + 1] = (float)((cs[i] >> 8) & 255u) / 255.0f;
        p.rgb[i * 3 + 2] = (float)((cs[i] >> 16) & 255u) / 255.0f;
    }
    set_triangle_exact(&p, cs, 1);
    p.raw = raw;
    p.clut_x = clut_x, p.clut_y = clut_y, p.texpage = texpage;
    gpu_textured_triangle(&p, semi_mode());
    s_pc_valid = s_pq_valid = 0;
}

static void rect_limits(int a0, int a1, int *lo_out, int *hi_out)
{
    // a1 is one past the last texel, in whichever direction the range runs. 16 to 32 gives 16 to
    // 31, and the mirrored 31 to 15 gives the same texels.
    int lo = a0 < a1 ? a0 : a1, hi = a0 < a1 ? a1 : a0;
    if (a1 - a0 > 0 && lo < hi)
        hi--;
    if (a1 - a0 < 0 && lo < hi)
        lo++;
    block_rule(lo, hi, lo_out, hi_out);
}

static void gpu_textured_rect(int x, int y, int w, int h, int u0, int v0, int u1, int v1,
                              uint16_t clut_x, uint16_t clut_y, uint16_t texpage)
{
    TexPrim p = {};
    rect_limits(u0, u1, &p.limits[0], &p.limits[2]);
    rect_limits(v0, v1, &p.limits[1], &p.limits[3]);
    p.has_limits = 1;
    // Worked out from the coordinates as given, so it must stay ahead of the mirrored shift below.
    if (s_scale == 1)
        p.exact = hw_exact_rect(x, y, w, h, u0, v0, u1, v1);
    // A mirrored range moves up by one so that interpolation starts on the right texel: 31 to 15
    // becomes 32 to 16, matching the limits 16 to 31.
    if (u1 < u0) {
        u0++;
        u1++;
    }
    if (v1 < v0) {
        v0++;
        v1++;
    }
    for (int i = 0; i < 3; i++) {
        p.rgb[i * 3 + 0] = (float)s_mod_r / 255.0f;
        p.rgb[i * 3 + 1] = (float)s_mod_g / 255.0f;
        p.rgb[i * 3 + 2] = (float)s_mod_b / 255.0f;
    }
    p.raw = s_mod_raw;
    p.clut_x = clut_x, p.clut_y = clut_y, p.texpage = texpage;
    const int mode = semi_mode();
    // Put back at the end, so flags prepared for a later triangle survive a rectangle in between.
    const int saved_pc = s_pc_valid, saved_pq = s_pq_valid;
    s_pc_valid = s_pq_valid = 0; /* rectangles are affine and integer */

    const int ax[3] = {x, x + w, x}, ay[3] = {y, y, y + h};
    const int au[3] = {u0, u1, u0}, av[3] = {v0, v0, v1};
    const int bx[3] = {x + w, x, x + w}, by[3] = {y, y + h, y + h};
    const int bu[3] = {u1, u0, u1}, bv[3] = {v0, v1, v1};
    // Both halves share one TexPrim: limits, colour and exact data belong to the whole rectangle,
    // and only the corners change. A blended rectangle is drawn as two separate batches, one for
    // each half.
    for (int half = 0; half < 2; half++) {
        const int *xs = half ? bx : ax, *ys = half ? by : ay;
        const int *us = half ? bu : au, *vs = half ? bv : av;
        for (int i = 0; i < 3; i++) {
            p.ix[i] = xs[i];
            p.iy[i] = ys[i];
            p.x[i] = (float)xs[i];
            p.y[i] = (float)ys[i];
            p.u[i] = us[i];
            p.v[i] = vs[i];
        }
        gpu_textured_triangle(&p, mode);
    }
    // As with flat rectangles, the second half must not count as a primitive of its own.
    s_tex_prim_count--;
    s_prim_count--;
    s_bdg_prims--;
    s_pc_valid = saved_pc;
    s_pq_valid = saved_pq;
}

void glb_draw_textured_rect(int x, int y, int w, int h, int u, int v, uint16_t clut_x,
                            uint16_t clut_y, uint16_t texpage)
{
    GL_DISPATCH(draw_textured_rect(x, y, w, h, u, v, clut_x, clut_y, texpage));
    if (w < 1 || h < 1)
        return;
    // One texel per pixel: u 8 with w 16 passes 24 as the far coordinate, and the limits become 8
    // to 23.
    gpu_textured_rect(x, y, w, h, u, v, u + w, v + h, clut_x, clut_y, texpage);
}

void glb_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1,
                                   uint16_t clut_x, uint16_t clut_y, uint16_t texpage)
{
    GL_DISPATCH(draw_textured_rect_scaled(x, y, w, h, u0, v0, u1, v1, clut_x, clut_y, texpage));
    // The software rasteriser, where it takes part, has already received the call; only the GPU
    // path drops an empty rectangle here.
    if (w < 1 || h < 1)
        return;
    gpu_textured_rect(x, y, w, h, u0, v0, u1, v1, clut_x, clut_y, texpage);
}

} // namespace korvane_gl
