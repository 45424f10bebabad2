/* gl_wide.cpp: the OpenGL renderer's native-wide surfaces. In native-wide
** mode the game still renders its 4:3 framebuffers into VRAM; every flush is
** drawn a second time into a wider off-VRAM surface of the displayed
** framebuffer, so geometry beyond the 4:3 edges becomes visible.
**
**   surface x = VRAM x - base + g_wide_off      (c = g_wide_w - 2 * g_wide_off)
**   | left margin | 4:3 centre, c wide | right margin |
**
** Owns: four surfaces keyed by framebuffer x base, the current target, the
** wide pass, backdrop stretch, fast mode's centre copy, clears, read-back.
** Leaves to others: the batches (gl_draw.cpp), the wide present
** (gl_present.cpp), when to configure and target (the GPU front).
*/
#include "renderers/gl_wide.h"

#include "renderers/gl_renderer.h"

#include "enhance/gpu_ws_hooks.h"
#include "enhance/ws_backdrop_stretch_hooks.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

namespace korvane_gl {

enum { WIDE_SLOTS = 4 };

int g_wide_w;
int g_wide_off;
GLuint g_wide_cur;
int g_wide_cur_base;
int s_wide_suppress;
int s_ws_ablate;
uint64_t s_bdg_prims, s_bdg_applied;

static GLuint s_wide_fbo[WIDE_SLOTS], s_wide_tex[WIDE_SLOTS], s_wide_rb[WIDE_SLOTS];
static int s_wide_base[WIDE_SLOTS] = {-1, -1, -1, -1};
static int s_bd_gate;
static int (*s_backdrop_class)(void) = psx_ws_prim_in_backdrop;

static int centre_width(void)
{
    return g_wide_w - 2 * g_wide_off;
}

static int surface_w(void)
{
    return g_wide_w * s_scale;
}

static int surface_h(void)
{
    return 512 * s_scale;
}

/* ---- surfaces ------------------------------------------------------------ */

/* The diagnostics' per-present snapshot reports the current target. */
static void note_target(void)
{
    gl_diag_note_wide_target(g_wide_cur != 0, g_wide_cur_base, g_wide_w, g_wide_off);
}

void wide_reset_state(void)
{
    memset(s_wide_fbo, 0, sizeof s_wide_fbo);
    memset(s_wide_tex, 0, sizeof s_wide_tex);
    memset(s_wide_rb, 0, sizeof s_wide_rb);
    for (int i = 0; i < WIDE_SLOTS; i++)
        s_wide_base[i] = -1;
    g_wide_w = g_wide_off = 0;
    g_wide_cur = 0;
    g_wide_cur_base = 0;
    s_wide_suppress = 0;
    note_target();
}

static void delete_slot(int i)
{
    if (s_ctx) {
        if (s_wide_fbo[i])
            p_glDeleteFramebuffers(1, &s_wide_fbo[i]);
        if (s_wide_tex[i])
            p_glDeleteTextures(1, &s_wide_tex[i]);
        if (s_wide_rb[i])
            p_glDeleteRenderbuffers(1, &s_wide_rb[i]);
    }
    s_wide_fbo[i] = s_wide_tex[i] = s_wide_rb[i] = 0;
    s_wide_base[i] = -1;
}

static void wide_free_all(void)
{
    for (int i = 0; i < WIDE_SLOTS; i++)
        delete_slot(i);
    g_wide_cur = 0;
    note_target();
}

static int find_slot(int base)
{
    for (int i = 0; i < WIDE_SLOTS; i++)
        if (s_wide_fbo[i] && s_wide_base[i] == base)
            return i;
    return -1;
}

static int create_slot(int i, int base)
{
    GLint max_size = 0;
    p_glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
    if ((int64_t)g_wide_w * s_scale > max_size)
        return 0;
    const int w = surface_w(), h = surface_h();
    p_glGenTextures(1, &s_wide_tex[i]);
    p_glBindTexture(GL_TEXTURE_2D, s_wide_tex[i]);
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    p_glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    p_glBindTexture(GL_TEXTURE_2D, 0);
    p_glGenRenderbuffers(1, &s_wide_rb[i]);
    p_glBindRenderbuffer(GL_RENDERBUFFER, s_wide_rb[i]);
    p_glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
    p_glBindRenderbuffer(GL_RENDERBUFFER, 0);
    p_glGenFramebuffers(1, &s_wide_fbo[i]);
    p_glBindFramebuffer(GL_FRAMEBUFFER, s_wide_fbo[i]);
    p_glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s_wide_tex[i], 0);
    p_glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                                s_wide_rb[i]);
    if (!s_wide_tex[i] || !s_wide_rb[i] || !s_wide_fbo[i] ||
        p_glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
        delete_slot(i);
        return 0;
    }
    p_glDisable(GL_SCISSOR_TEST);
    p_glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    p_glStencilMask(255);
    p_glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    p_glClearStencil(0);
    p_glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    s_wide_base[i] = base;
    return 1;
}

/* The slot of base's surface, made on first use in the lowest free slot;
** -1 when native-wide is off, all four slots hold other bases, or the
** surface cannot be made. */
static int wide_slot_for(int base)
{
    if (g_wide_w <= 0)
        return -1;
    const int found = find_slot(base);
    if (found >= 0)
        return found;
    for (int i = 0; i < WIDE_SLOTS; i++)
        if (!s_wide_fbo[i])
            return create_slot(i, base) ? i : -1;
    return -1;
}

GLuint wide_surface_texture(int base)
{
    const int i = g_wide_w > 0 ? find_slot(base) : -1;
    return i >= 0 ? s_wide_tex[i] : 0;
}

GLuint wide_surface_framebuffer(int base)
{
    const int i = g_wide_w > 0 ? find_slot(base) : -1;
    return i >= 0 ? s_wide_fbo[i] : 0;
}

void wide_rebuild_stencils(void)
{
    /* The rebuild goes through the scratch copy, which is VRAM-sized. */
    const int w = surface_w() < 1024 * s_scale ? surface_w() : 1024 * s_scale;
    for (int i = 0; i < WIDE_SLOTS; i++)
        if (s_wide_fbo[i])
            rebuild_target_stencil(s_wide_fbo[i], w, surface_h());
}

/* Batches issued under the old size or target belong to it. */
static void flush_both(void)
{
    flush_flat_batch();
    flush_tex_batch();
}

/* Surface rows changed: the wide present tests whole bands, so one tile
** column of the rows is enough to keep it from skipping them. Drawing into a
** margin may change no VRAM pixel at all. */
static void mark_surface_rows(int base, int y1, int y2)
{
    const int column = base < 0 ? 0 : base > 1023 ? 1023 : base;
    present_dirty_mark(column, y1, column, y2);
}

/* ---- slots 32-34 ---------------------------------------------------------- */

void glb_wide_configure(int width, int offset)
{
    if (!s_raster_ok)
        return;
    flush_both();
    if (width <= 0) {
        wide_free_all();
        g_wide_w = g_wide_off = 0;
        note_target();
        return;
    }
    if (width != g_wide_w)
        wide_free_all(); /* made again at the new size on demand */
    g_wide_w = width;
    g_wide_off = offset;
    note_target();
}

void *glb_wide_set_target(int base)
{
    if (!s_raster_ok) {
        g_wide_cur = 0;
        note_target();
        return nullptr;
    }
    flush_both();
    const int i = wide_slot_for(base);
    g_wide_cur = i >= 0 ? s_wide_fbo[i] : 0;
    g_wide_cur_base = base;
    note_target();
    return i >= 0 ? &s_wide_fbo[i] : nullptr;
}

void glb_wide_disable_target(void)
{
    flush_both();
    g_wide_cur = 0;
    note_target();
}

/* ---- clears (slots 35, 36) ------------------------------------------------ */

static void clear_block(GLuint fbo, int x, int y, int w, int h, uint16_t color)
{
    p_glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    p_glEnable(GL_SCISSOR_TEST);
    p_glScissor(x, y, w, h);
    p_glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    p_glStencilMask(255);
    p_glClearColor((float)(color & 31) / 31.0f, (float)((color >> 5) & 31) / 31.0f,
                   (float)((color >> 10) & 31) / 31.0f, (color & 0x8000) ? 1.0f : 0.0f);
    p_glClearStencil((color & 0x8000) ? 1 : 0);
    p_glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    p_glStencilMask(1);
    gl_restore_state();
}

/* Surface rows of VRAM rows y..y+h-1; 0 when none remain. */
static int clear_rows(int y, int h, int *first)
{
    const int s = s_scale;
    const int r0 = y * s < 0 ? 0 : y * s;
    const int end = (y + h) * s < surface_h() ? (y + h) * s : surface_h();
    *first = r0;
    return end > r0 ? end - r0 : 0;
}

void glb_wide_clear(int base, int y, int h, uint16_t color)
{
    if (!s_raster_ok || s_ws_ablate == 1)
        return;
    flush_both();
    const int i = wide_slot_for(base);
    int r0;
    const int rows = clear_rows(y, h, &r0);
    if (i < 0 || rows <= 0)
        return;
    clear_block(s_wide_fbo[i], 0, r0, surface_w(), rows, color);
    mark_surface_rows(base, y, y + h - 1);
}

void glb_wide_clear_margins(int base, int y, int h, uint16_t color, int flags)
{
    if (!s_raster_ok || s_ws_ablate == 1 || g_wide_off <= 0)
        return;
    flush_both();
    const int i = wide_slot_for(base);
    int r0;
    const int rows = clear_rows(y, h, &r0);
    if (i < 0 || rows <= 0 || 2 * g_wide_off >= g_wide_w)
        return;
    const int margin = g_wide_off * s_scale;
    if (flags & 1)
        clear_block(s_wide_fbo[i], 0, r0, margin, rows, color);
    if (flags & 2)
        clear_block(s_wide_fbo[i], surface_w() - margin, r0, margin, rows, color);
    if (flags & 3)
        mark_surface_rows(base, y, y + h - 1);
}

/* ---- backdrop gate and stretch -------------------------------------------- */

void gl_wide_set_backdrop_classifier(int (*classify)(void))
{
    s_backdrop_class = classify ? classify : psx_ws_prim_in_backdrop;
}

/* Position test: the primitive lies over the 4:3 centre, with slack. */
static int backdrop_by_position(int lo, int hi)
{
    const int c = centre_width();
    if (c <= 0 || psx_ws_prim_is_tagged())
        return 0;
    return lo >= g_wide_cur_base - g_ws_bd_phase_thresh &&
           hi <= g_wide_cur_base + c + g_ws_bd_phase_thresh;
}

int bd_prim_gate(const int *xs, int n)
{
    if (g_wide_w <= 0 || !g_ws_bd_stretch_on || n <= 0)
        return 0;
    if (g_ws_bd_phase_mode)
        return s_backdrop_class();
    int lo = xs[0], hi = xs[0];
    for (int i = 1; i < n; i++) {
        lo = xs[i] < lo ? xs[i] : lo;
        hi = xs[i] > hi ? xs[i] : hi;
    }
    return backdrop_by_position(lo, hi);
}

/* A line arrives as the rectangles of its runs; their columns span the
** line's. */
static int line_gate(const float *verts, int n, int stride)
{
    if (!g_ws_bd_stretch_on)
        return 0;
    if (g_wide_w < 1)
        return 0;
    if (gpu_ws_nw_flat_backdrop_enabled())
        return 1;
    if (g_ws_bd_phase_mode)
        return s_backdrop_class();
    float lo = verts[0], hi = verts[0];
    for (int i = 1; i < n; i++) {
        lo = verts[i * stride] < lo ? verts[i * stride] : lo;
        hi = verts[i * stride] > hi ? verts[i * stride] : hi;
    }
    return backdrop_by_position((int)lo, (int)hi - 1);
}

/* The x mapping of a program for a pass into a wide surface, whose viewport
** has no guard margin, and back to the main pass's mapping and margin. */
static void set_x_uniforms(int kind, float xoff, float xhalf, float xscale, float xcenter, int main_pass = 0)
{
    const int tex = kind == WIDE_PASS_TEX;
    const GLint loc[4] = {tex ? s_u.tex_xoff : s_u.geo_xoff, tex ? s_u.tex_xhalf : s_u.geo_xhalf,
                          tex ? s_u.tex_xscale : s_u.geo_xscale,
                          tex ? s_u.tex_xcenter : s_u.geo_xcenter};
    const float val[4] = {xoff, xhalf, xscale, xcenter};
    for (int i = 0; i < 4; i++)
        if (loc[i] >= 0)
            p_glUniform1f(loc[i], val[i]);
    const GLint guard = tex ? s_u.tex_guard : s_u.geo_guard;
    float gx = 0.0f, gy = 0.0f;
    if (main_pass)
        gl_draw_guard(&gx, &gy);
    if (guard >= 0)
        p_glUniform2f(guard, gx, gy);
}

static void set_exact_uniform(int kind, int on)
{
    const GLint loc = kind == WIDE_PASS_TEX ? s_u.tex_exact : s_u.geo_exact;
    if (loc >= 0)
        p_glUniform1i(loc, on);
}

/* Stretch factor and centre of the gate in s_bd_gate; factor 1 = none. A
** negative factor stretches only beyond the centre band (textured edges). */
static float bd_scale(float *centre)
{
    const int c = centre_width();
    *centre = 0.0f;
    if (s_bd_gate == 0 || !g_ws_bd_stretch_on || g_wide_w <= 0 || c <= 0)
        return 1.0f;
    float f = g_ws_bd_stretch_pct > 0 ? (float)g_ws_bd_stretch_pct / 100.0f
                                      : (float)g_wide_w / (float)c;
    if (s_bd_gate == 2)
        f = -(g_ws_tex_edge_pct > 0 ? (float)g_ws_tex_edge_pct / 100.0f : f);
    *centre = (float)g_wide_cur_base + (float)c * 0.5f;
    if (f != 1.0f)
        s_bdg_applied++;
    return f;
}

/* ---- the wide pass -------------------------------------------------------- */

/* 1 when every vertex lies inside the 4:3 centre, which the centre copy
** supplies in fast mode. */
static int inside_centre(const float *verts, int n, int stride)
{
    const int c = centre_width();
    if (c <= 0)
        return 0;
    float lo = verts[0], hi = verts[0];
    for (int i = 1; i < n; i++) {
        const float x = verts[i * stride];
        lo = x < lo ? x : lo;
        hi = x > hi ? x : hi;
    }
    return floorf(lo) >= (float)g_wide_cur_base && ceilf(hi) < (float)(g_wide_cur_base + c);
}

/* Binds the current surface with the draw area's rows (its columns do not
** apply: the margins lie outside them). */
static void wide_target_begin(void)
{
    const int s = s_scale;
    if (s_ws_ablate != 3)
        p_glBindFramebuffer(GL_FRAMEBUFFER, g_wide_cur);
    p_glViewport(0, 0, surface_w(), surface_h());
    p_glEnable(GL_SCISSOR_TEST);
    int t = s_area_y1;
    int h = s_area_y2 - t + 1;
    if (t < 0) {
        h += t;
        t = 0;
    }
    if (t + h > 512)
        h = 512 - t;
    if (h < 0)
        h = 0;
    p_glScissor(0, t * s, surface_w(), h * s);
}

static void mark_vertex_rows(const float *verts, int n, int stride)
{
    float lo = verts[1], hi = verts[1];
    for (int i = 1; i < n; i++) {
        const float y = verts[i * stride + 1];
        lo = y < lo ? y : lo;
        hi = y > hi ? y : hi;
    }
    mark_surface_rows(g_wide_cur_base, (int)floorf(lo), (int)ceilf(hi));
}

void wide_pass(const float *verts, int n, int stride, int kind, int gate, GlWideDrawFn draw,
               int arg)
{
    if (!g_wide_cur || s_ws_ablate == 1 || n <= 0)
        return;
    if (kind != WIDE_PASS_TEX && s_wide_suppress)
        return;
    if (gl_renderer_get_wide_fast()) {
        const int testable = kind == WIDE_PASS_TEX ? gate == 0 : !g_ws_bd_stretch_on;
        if (testable && inside_centre(verts, n, stride))
            return;
    }
    s_bd_gate = kind == WIDE_PASS_TEX ? gate : kind == WIDE_PASS_LINE ? line_gate(verts, n, stride) : 0;
    wide_target_begin();
    float centre;
    const float scale = bd_scale(&centre);
    set_x_uniforms(kind, (float)(g_wide_off - g_wide_cur_base), (float)g_wide_w * 0.5f, scale,
                   centre);
    set_exact_uniform(kind, 0); /* the exact data speaks of VRAM pixels */
    if (s_ws_ablate != 2) {
        draw(n, arg);
        mark_vertex_rows(verts, n, stride);
    }
    set_x_uniforms(kind, 0.0f, 512.0f, 1.0f, 0.0f, 1);
    set_exact_uniform(kind, 1);
    if (s_ws_ablate != 3)
        p_glBindFramebuffer(GL_FRAMEBUFFER, s_hr_fbo);
}

/* ---- full-width flat rectangle --------------------------------------------- */

int wide_rect_spans_centre(int x, int w)
{
    const int c = centre_width();
    return g_wide_cur != 0 && c > 0 && x <= g_wide_cur_base && x + w - g_wide_cur_base >= c;
}

void wide_draw_full_rect(int y, int h, uint16_t color, int blend_mode)
{
    if (s_ws_ablate == 1 || g_wide_w <= 0 || !g_wide_cur)
        return;
    p_glBindFramebuffer(GL_FRAMEBUFFER, g_wide_cur);
    p_glViewport(0, 0, surface_w(), surface_h());
    p_glEnable(GL_SCISSOR_TEST);
    p_glScissor(0, 0, surface_w(), surface_h());
    if (blend_mode < 0)
        p_glDisable(GL_BLEND);
    else
        gl_apply_psx_blend(blend_mode);
    gl_stencil_write_state(s_mask_set);
    p_glUseProgram(s_geo_prog);
    set_x_uniforms(WIDE_PASS_FLAT, 0.0f, (float)g_wide_w * 0.5f, 1.0f, 0.0f);
    const float x0 = 0.0f, x1 = (float)g_wide_w, y0 = (float)y, y1 = (float)(y + h);
    const float corner[6][2] = {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y0}, {x0, y1}, {x1, y1}};
    float v[6 * GL_FLAT_VERTEX_FLOATS];
    for (int i = 0; i < 6; i++)
        gl_flat_vertex(v + i * GL_FLAT_VERTEX_FLOATS, corner[i][0], corner[i][1], color, s_mask_set);
    p_glBindVertexArray(s_geo_vao);
    p_glBindBuffer(GL_ARRAY_BUFFER, s_geo_vbo);
    p_glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)sizeof v, v, GL_STREAM_DRAW);
    p_glDrawArrays(GL_TRIANGLES, 0, 6);
    p_glBindBuffer(GL_ARRAY_BUFFER, 0);
    mark_surface_rows(g_wide_cur_base, y, y + h - 1);
    set_x_uniforms(WIDE_PASS_FLAT, 0.0f, 512.0f, 1.0f, 0.0f, 1);
    p_glBindFramebuffer(GL_FRAMEBUFFER, s_hr_fbo);
    gl_restore_state();
}

/* ---- centre copy and read-back (slots 37, 38) ------------------------------ */

void wide_blit_center(int base)
{
    const int c = centre_width();
    if (!gl_renderer_get_wide_fast() || g_wide_w < 1 || c <= 0)
        return;
    const int i = find_slot(base);
    if (i < 0)
        return;
    const int s = s_scale;
    p_glDisable(GL_SCISSOR_TEST);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_hr_fbo);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s_wide_fbo[i]);
    p_glBlitFramebuffer(base * s, 0, (base + c) * s, surface_h(), g_wide_off * s, 0,
                        (g_wide_off + c) * s, surface_h(), GL_COLOR_BUFFER_BIT, GL_NEAREST);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

/* Everything drawn so far, in the surface of base; its slot or -1. */
static int wide_read_prepare(int base)
{
    if (!s_raster_ok || !s_ctx || g_wide_w <= 0)
        return -1;
    const int i = find_slot(base);
    if (i < 0)
        return -1;
    flush_both();
    if (s_up_nrects > 0)
        flush_cpu_upload();
    wide_blit_center(base);
    p_glFinish();
    return i;
}

/* Reads rows r0.. of the surface as 0xFFRRGGBB into dst rows stride_bytes
** apart; the pixel count, 0 when the buffer cannot be had. */
static int read_surface_rows(int slot, int r0, int rows, uint8_t *dst, size_t stride_bytes)
{
    const int w = surface_w();
    uint32_t *tmp = (uint32_t *)malloc((size_t)w * (size_t)rows * 4);
    if (!tmp)
        return 0;
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_wide_fbo[slot]);
    p_glPixelStorei(GL_PACK_ALIGNMENT, 4);
    p_glReadPixels(0, r0, w, rows, GL_BGRA, GL_UNSIGNED_BYTE, tmp);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    for (int r = 0; r < rows; r++) {
        uint32_t *out = (uint32_t *)(dst + stride_bytes * (size_t)r);
        const uint32_t *in = tmp + (size_t)w * (size_t)r;
        for (int x = 0; x < w; x++)
            out[x] = in[x] | 0xFF000000u;
    }
    free(tmp);
    return w * rows;
}

int glb_render_wide_display(uint32_t *pixels, int stride_bytes, int base, int y, int h)
{
    if (!pixels || stride_bytes <= 0)
        return 0;
    const int i = wide_read_prepare(base);
    if (i < 0)
        return 0;
    const int start = y * s_scale < 0 ? 0 : y * s_scale;
    const int rows = h * s_scale < surface_h() - start ? h * s_scale : surface_h() - start;
    if (rows <= 0)
        return 0;
    return read_surface_rows(i, start, rows, (uint8_t *)pixels, (size_t)stride_bytes);
}

int glb_wide_dump_full(uint32_t *pixels, int max_pixels, int *width, int *height, int base)
{
    /* The caller's capacity bounds every write: none given, nothing written. */
    if (!pixels || max_pixels <= 0)
        return 0;
    const int i = wide_read_prepare(base);
    if (i < 0)
        return 0;
    const int w = surface_w();
    int h = surface_h();
    if ((int64_t)max_pixels < (int64_t)w * h)
        h = max_pixels / w;
    if (h < 1)
        return 0;
    const int n = read_surface_rows(i, 0, h, (uint8_t *)pixels, (size_t)w * 4);
    if (n == 0)
        return 0;
    if (width)
        *width = w;
    if (height)
        *height = h;
    return n;
}

} // namespace korvane_gl
