/* gl_vram_ops.cpp: the OpenGL renderer's slots that move pixels rather than
** rasterise: the wrapping fill, the VRAM copy, CPU writes into VRAM and the
** 24-bit display upload policy.
** Owns: the 24-bit policy flag and the band of skipped movie frames.
** Leaves to others: the upload queue and dirty rectangles
** (gl_coherence.cpp), the readers (gl_backend.cpp).
** While the display shows 24-bit colour, frame-sized transfers into the
** displayed band are not uploaded at all: 24-bit output is presented from
** the VRAM array, and the GPU copy of the band is refreshed from the array
** when the mode ends.
*/
#include "renderers/gl_backend_ops.h"
#include "renderers/gl_internal.h"
#include "renderers/gl_renderer.h"
#include "renderers/hw_copy_plan.h"

#include "gpu/gpu.h"
#include "gpu/render_backend.h"
#include "gpu/sw_renderer.h"
#include "state/hooks.h"

namespace korvane_gl {

GlRect s_d24_skip_fb = {0, 0, 0, 0, 0};
int s_depth24_skip_up = 0;

/* ---- fill ---------------------------------------------------------------- */

static void fill_segment(int x1, int y1, int x2_excl, int y2_excl)
{
    const int s = s_scale;
    p_glScissor(x1 * s, y1 * s, (x2_excl - x1) * s, (y2_excl - y1) * s);
    p_glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    const int was_dirty = s_gpu_dirty;
    mark_drawn(x1, y1, x2_excl - 1, y2_excl - 1);
    s_gpu_dirty = was_dirty; /* set once, after every segment */
}

void glb_fill_rect(int x, int y, int w, int h, uint16_t color)
{
    if (s_cpu_auth_dual && s_raster_ok && s_up_nrects > 0)
        flush_cpu_upload(); /* before the software result reaches the array */
    if (s_cpu_auth_dual || !s_raster_ok)
        SW_BACKEND.fill_rect(x, y, w, h, color);
    if (!s_raster_ok || w <= 0 || h <= 0)
        return;
    flush_flat_batch();
    flush_tex_batch();
    if (s_up_nrects > 0)
        flush_cpu_upload();
    const int x0 = x & 1023, y0 = y & 511;
    const int ww = w < 1024 ? w : 1024, hh = h < 512 ? h : 512;
    hr_begin(0);
    p_glDisable(GL_BLEND);
    p_glDisable(GL_STENCIL_TEST);
    /* the colour as uploads store it (channel x 8), so blending over a fill
    ** works on the same values as over any other pixel */
    p_glClearColor((float)((color & 31) * 8) / 255.0f, (float)(((color >> 5) & 31) * 8) / 255.0f,
                   (float)(((color >> 10) & 31) * 8) / 255.0f, 0.0f);
    p_glClearStencil(0);
    p_glStencilMask(0xFF);
    const int xe = x0 + ww < 1024 ? x0 + ww : 1024;
    const int ye = y0 + hh < 512 ? y0 + hh : 512;
    fill_segment(x0, y0, xe, ye);
    if (x0 + ww > 1024)
        fill_segment(0, y0, x0 + ww - 1024, ye);
    if (y0 + hh > 512) {
        fill_segment(x0, 0, xe, y0 + hh - 512);
        if (x0 + ww > 1024)
            fill_segment(0, 0, x0 + ww - 1024, y0 + hh - 512);
    }
    gl_restore_state();
    if (!s_cpu_auth_dual)
        s_gpu_dirty = 1;
    coh_record(COH_FILL, x0, y0, x0 + ww - 1, y0 + hh - 1);
}

/* ---- copy ---------------------------------------------------------------- */

/* One band of a copy plan: every source piece goes into the scratch target
** first, so the band reads the source as it stood before the band; then each
** piece is drawn back in two passes under the mask rule. */
static void copy_band(void *, const CopyBand *band)
{
    const int s = s_scale;
    p_glDisable(GL_SCISSOR_TEST);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_hr_fbo);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s_scratch_fbo);
    for (int i = 0; i < band->n; i++) {
        const CopyPiece &p = band->piece[i];
        p_glBlitFramebuffer(p.sx * s, p.sy * s, (p.sx + p.w) * s, (p.sy + p.h) * s, p.sx * s, p.sy * s,
                            (p.sx + p.w) * s, (p.sy + p.h) * s, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
    hr_begin(0);
    p_glDisable(GL_BLEND);
    p_glUseProgram(s_blit_prog);
    p_glActiveTexture(GL_TEXTURE0);
    p_glBindTexture(GL_TEXTURE_2D, s_scratch_tex);
    if (s_u.blit_maskset >= 0)
        p_glUniform1i(s_u.blit_maskset, s_mask_set);
    if (s_u.blit_src_div >= 0)
        p_glUniform1i(s_u.blit_src_div, 1);
    p_glBindVertexArray(s_blit_vao);
    p_glBindBuffer(GL_ARRAY_BUFFER, s_blit_vbo);
    for (int i = 0; i < band->n; i++) {
        const CopyPiece &p = band->piece[i];
        p_glScissor(p.dx * s, p.dy * s, p.w * s, p.h * s);
        if (s_u.blit_src_off >= 0)
            p_glUniform2i(s_u.blit_src_off, s * (p.sx - p.dx), s * (p.sy - p.dy));
        const float a = (float)p.dx, b = (float)p.dy, c = (float)(p.dx + p.w), d = (float)(p.dy + p.h);
        const float v[12] = {a, b, c, b, a, d, c, b, a, d, c, d};
        p_glBufferData(GL_ARRAY_BUFFER, sizeof v, v, GL_STREAM_DRAW);
        gl_stencil_write_state(s_mask_set);
        if (s_u.blit_stp_pass >= 0)
            p_glUniform1i(s_u.blit_stp_pass, 1);
        p_glDrawArrays(GL_TRIANGLES, 0, 6);
        gl_stencil_stp_state();
        if (s_u.blit_stp_pass >= 0)
            p_glUniform1i(s_u.blit_stp_pass, 2);
        p_glDrawArrays(GL_TRIANGLES, 0, 6);
        mark_drawn(p.dx, p.dy, p.dx + p.w - 1, p.dy + p.h - 1);
        coh_record(COH_COPY_SRC, p.sx, p.sy, p.sx + p.w - 1, p.sy + p.h - 1);
        coh_record(COH_COPY_DST, p.dx, p.dy, p.dx + p.w - 1, p.dy + p.h - 1);
    }
    p_glBindBuffer(GL_ARRAY_BUFFER, 0);
    p_glBindTexture(GL_TEXTURE_2D, 0);
    gl_restore_state();
}

void glb_copy_rect(int sx, int sy, int dx, int dy, int w, int h)
{
    if (s_cpu_auth_dual && s_raster_ok && s_up_nrects > 0)
        flush_cpu_upload(); /* before the software result reaches the array */
    if (s_cpu_auth_dual || !s_raster_ok)
        SW_BACKEND.copy_rect(sx, sy, dx, dy, w, h);
    if (!s_raster_ok || w <= 0 || h <= 0)
        return;
    flush_flat_batch();
    flush_tex_batch();
    if (s_up_nrects > 0)
        flush_cpu_upload();
    copy_plan(sx, sy, dx, dy, w, h, copy_band, nullptr);
    if (!s_cpu_auth_dual)
        s_gpu_dirty = 1;
}

/* ---- 24-bit display policy ---------------------------------------------- */

typedef struct Band {
    int ox, oy; /* display origin in VRAM */
    int bw, bh; /* band size in 16-bit pixels and rows */
} Band;

static Band display_band(void)
{
    GpuDisplayInfo info = {};
    gpu_get_display_info(&info);
    Band b;
    b.ox = info.vram_x & 1023;
    b.oy = info.vram_y & 511;
    const int bw = (info.width * 3 + 1) >> 1;
    b.bw = bw > 8 ? bw : 8;
    b.bh = info.height > 1 ? info.height : 1;
    return b;
}

static void depth24_mark_scanout_band(void)
{
    const Band b = display_band();
    const int x2 = b.ox + b.bw - 1 < 1023 ? b.ox + b.bw - 1 : 1023;
    const int y2 = b.oy + b.bh - 1 < 511 ? b.oy + b.bh - 1 : 511;
    GlRect &r = s_d24_skip_fb;
    if (!r.valid) {
        r = GlRect{b.ox, b.oy, x2, y2, 1};
        return;
    }
    r.x1 = b.ox < r.x1 ? b.ox : r.x1;
    r.y1 = b.oy < r.y1 ? b.oy : r.y1;
    r.x2 = x2 > r.x2 ? x2 : r.x2;
    r.y2 = y2 > r.y2 ? y2 : r.y2;
}

/* Runs before a CPU write reaches the array (so a read-back made on
** entering the mode cannot cover the write with older GPU pixels). */
static void depth24_upload_policy(void)
{
    const int depth24 = gpu_display_is_depth24();
    if (depth24 && !s_depth24_skip_up) {
        if (s_raster_ok && s_gpu_dirty) {
            if (s_cpu_auth_dual || psx_netplay_active()) {
                s_gpu_dirty = 0;
                s_cpu_dirty.valid = 0;
            } else {
                ensure_cpu();
            }
        }
        /* Queued CPU writes still go up: the GPU copy must not lose them. */
        if (s_raster_ok && s_up_nrects > 0)
            flush_cpu_upload();
        s_d24_skip_fb.valid = 0;
        s_depth24_skip_up = 1;
    } else if (!depth24 && s_depth24_skip_up) {
        if (s_raster_ok) {
            if (s_d24_skip_fb.valid) {
                /* The array holds the real pixels of the skipped frames;
                ** the GPU copy of the band is brought up to them. */
                flush_flat_batch();
                flush_tex_batch();
                const GlRect r = s_d24_skip_fb;
                up_add(r.x1, r.y1, r.x2, r.y2);
                present_dirty_mark(r.x1, r.y1, r.x2, r.y2);
                s_d24_skip_fb.valid = 0;
            }
            if (s_up_nrects > 0)
                flush_cpu_upload();
        }
        gpu_depth24_upload_span_reset();
        gl_renderer_invalidate_present();
        s_depth24_skip_up = 0;
    }
}

static int is_movie_frame(int x, int y, int w, int h)
{
    const Band b = display_band();
    const int tx = x & 1023, ty = y & 511;
    if (!(w > 256 || h > 256))
        return 0;
    if (!(b.ox < tx + w && tx < b.ox + b.bw))
        return 0;
    if (!(b.oy < ty + h && ty < b.oy + b.bh))
        return 0;
    const int64_t area = (int64_t)w * h;
    const int64_t band_area = (int64_t)b.bw * b.bh;
    return (h >= b.bh - 8 && h <= b.bh + 16 && w >= (b.bw * 3) >> 2) || area >= band_area >> 1;
}

/* ---- CPU writes ----------------------------------------------------------- */

void glb_vram_write(int x, int y, uint16_t pixel)
{
    depth24_upload_policy();
    sw_vram_write(x, y, pixel);
    up_add(x & 1023, y & 511, x & 1023, y & 511);
}

void glb_vram_transfer_in(int x, int y, int w, int h, const uint16_t *pixels)
{
    depth24_upload_policy();
    sw_vram_transfer_in(x, y, w, h, pixels);
    if (s_depth24_skip_up && gpu_display_is_depth24() && w > 0 && h > 0 &&
        is_movie_frame(x, y, w, h)) {
        if (w >= 1024 && h >= 512) {
            up_add_transfer(x, y, w, h);
            s_d24_skip_fb.valid = 0;
        }
        depth24_mark_scanout_band();
    } else {
        up_add_transfer(x, y, w, h);
    }
    coh_record(COH_TRANSFER_IN, x, y, x + w - 1, y + h - 1);
}

} // namespace korvane_gl
