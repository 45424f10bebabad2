/* gl_coherence.cpp: keeps the OpenGL renderer's three VRAM copies in step.
** Owns: the upload queue of CPU-written rectangles, the pack and read-back
** dirty rectangles, the sync gate and the mask-bit stencil rebuild.
** Leaves to others: drawing (gl_draw.cpp), fills, copies and transfers
** (gl_vram_ops.cpp), the objects themselves (gl_context.cpp).
** Direction of travel:
**   CPU write -> s_vram -> queue -> flush_cpu_upload -> s_raw_tex + s_hr_tex
**   GPU draw  -> s_hr_tex -> mark_drawn -> pack_flush -> s_raw_tex
**             -> ensure_cpu (behind the sync gate) -> s_vram
** Uploads are lazy: the queue is drained before the next GPU operation that
** could see or cover the pixels.
*/
#include "renderers/gl_internal.h"
#include "renderers/hw_blend_area.h"
#include "renderers/gl_renderer.h"

#include "state/hooks.h"

#include <stdlib.h>
#include <string.h>

namespace korvane_gl {

// Borrowed from glb_init, which hands the same array to the software rasteriser; rows are 1024
// pixels apart.
uint16_t *s_vram = nullptr;
// While set, the software rasteriser's pixels in s_vram win and GPU drawing is not read back over
// them.
int s_cpu_auth_dual = 0;
// Only the first s_up_nrects entries count. Corners are inclusive and in native VRAM pixels; no
// pixel data is queued, so a flush uploads whatever s_vram holds at that moment.
GlRect s_up_rects[GL_UPLOAD_QUEUE_MAX];
int s_up_nrects = 0;
// Bounds the GPU drawing that s_hr_tex has and s_raw_tex still lacks.
GlRect s_pack_dirty = {0, 0, 0, 0, 0};
// Bounds the GPU drawing that s_vram still lacks; s_gpu_dirty is the quick test for it in
// sync_gate.
GlRect s_cpu_dirty = {0, 0, 0, 0, 0};
int s_gpu_dirty = 0;
// When this is 0, glb_set_mask_bits rebuilds the stencils before it turns mask checking on.
int s_stencil_valid = 1;
// In order: flushes, rectangles, pixels, then performance-counter ticks spent on conversion,
// texture upload and drawing.
uint64_t s_rt_up_diag[6];

/* PSX_RUNTIME_PERF_DIAG, read at the first upload: -1 unread, 0 off, 1 on. */
static int s_perf_diag = -1;

static int clamp_rect(int *x1, int *y1, int *x2, int *y2)
{
    if (*x1 < 0)
        *x1 = 0;
    if (*y1 < 0)
        *y1 = 0;
    if (*x2 > 1023)
        *x2 = 1023;
    if (*y2 > 511)
        *y2 = 511;
    return *x2 >= *x1 && *y2 >= *y1;
}

static void widen(GlRect *r, int x1, int y1, int x2, int y2)
{
    // An invalid rectangle still holds old corners, so it is replaced rather than merged.
    if (!r->valid) {
        *r = GlRect{x1, y1, x2, y2, 1};
        return;
    }
    if (x1 < r->x1)
        r->x1 = x1;
    if (y1 < r->y1)
        r->y1 = y1;
    if (x2 > r->x2)
        r->x2 = x2;
    if (y2 > r->y2)
        r->y2 = y2;
}

void mark_drawn(int x1, int y1, int x2, int y2)
{
    if (!clamp_rect(&x1, &y1, &x2, &y2))
        return;
    widen(&s_pack_dirty, x1, y1, x2, y2);
    // Packing is needed in dual mode too, but the read-back marks are not, since s_vram already
    // gets the software rasteriser's pixels.
    if (!s_cpu_auth_dual) {
        widen(&s_cpu_dirty, x1, y1, x2, y2);
        s_gpu_dirty = 1;
    }
}

/* ---- upload queue ------------------------------------------------------ */

/* The four merge rules, first match wins; 1 when n was absorbed. */
static int merge_into(GlRect *r, const GlRect &n)
{
    // Already covered. Nothing needs storing, because the flush reads the newest pixels from
    // s_vram.
    if (n.x1 >= r->x1 && n.x2 <= r->x2 && n.y1 >= r->y1 && n.y2 <= r->y2)
        return 1;
    if (n.x1 <= r->x1 && n.x2 >= r->x2 && n.y1 <= r->y1 && n.y2 >= r->y2) {
        *r = n;
        return 1;
    }
    // Equal rows that overlap or touch join without adding foreign pixels: 0..15 and 16..31 become
    // 0..31, the + 1 admitting direct neighbours.
    if (n.y1 == r->y1 && n.y2 == r->y2 && n.x1 <= r->x2 + 1 && n.x2 >= r->x1 - 1) {
        r->x1 = n.x1 < r->x1 ? n.x1 : r->x1;
        r->x2 = n.x2 > r->x2 ? n.x2 : r->x2;
        return 1;
    }
    if (n.x1 == r->x1 && n.x2 == r->x2 && n.y1 <= r->y2 + 1 && n.y2 >= r->y1 - 1) {
        r->y1 = n.y1 < r->y1 ? n.y1 : r->y1;
        r->y2 = n.y2 > r->y2 ? n.y2 : r->y2;
        return 1;
    }
    return 0;
}

// A grown entry is not compared with the others again, so entries may overlap; that only uploads
// some pixels twice.
void up_add(int x1, int y1, int x2, int y2)
{
    if (!clamp_rect(&x1, &y1, &x2, &y2))
        return;
    GlRect n = {x1, y1, x2, y2, 1};
    for (int i = 0; i < s_up_nrects; i++)
        if (merge_into(&s_up_rects[i], n))
            return;
    if (s_up_nrects == GL_UPLOAD_QUEUE_MAX) {
        if (s_raster_ok) {
            flush_cpu_upload();
        } else {
            /* Nothing to upload to yet: one bounding rectangle stands for
            ** all; the array is the source, so extra pixels are harmless. */
            for (int i = 0; i < s_up_nrects; i++) {
                const GlRect &r = s_up_rects[i];
                n.x1 = r.x1 < n.x1 ? r.x1 : n.x1;
                n.y1 = r.y1 < n.y1 ? r.y1 : n.y1;
                n.x2 = r.x2 > n.x2 ? r.x2 : n.x2;
                n.y2 = r.y2 > n.y2 ? r.y2 : n.y2;
            }
            s_up_nrects = 0;
        }
    }
    // Both branches for a full queue leave the count at 0, so this index stays in range.
    s_up_rects[s_up_nrects++] = n;
}

// Splits a transfer that wraps round the VRAM edges into at most four rectangles. With x = 1000
// and w = 100, x_end is 1099, giving columns 1000..1023 and 0..75.
void up_add_transfer(int x, int y, int w, int h)
{
    if (w <= 0 || h <= 0)
        return;
    const int x0 = x & 1023, y0 = y & 511;
    // A wider or taller transfer only wraps over pixels already covered, so one full turn is
    // enough.
    const int ww = w < 1024 ? w : 1024, hh = h < 512 ? h : 512;
    const int x_end = x0 + ww - 1, y_end = y0 + hh - 1;
    up_add(x0, y0, x_end < 1023 ? x_end : 1023, y_end < 511 ? y_end : 511);
    if (x_end > 1023)
        up_add(0, y0, x_end - 1024, y_end < 511 ? y_end : 511);
    if (y_end > 511) {
        up_add(x0, 0, x_end < 1023 ? x_end : 1023, y_end - 512);
        if (x_end > 1023)
            up_add(0, 0, x_end - 1024, y_end - 512);
    }
}

// Makes s_vram the sole source again: pending packs and read-backs are forgotten and all of VRAM
// is queued. glb_init drops the batches first, so that no old primitive is drawn by the coming
// flush.
void coherence_reset_full_upload(void)
{
    s_pack_dirty.valid = 0;
    s_up_nrects = 0;
    s_up_rects[s_up_nrects++] = GlRect{0, 0, 1023, 511, 1};
    s_gpu_dirty = 0;
    s_cpu_dirty.valid = 0;
    // The queued upload rewrites the main target's stencil along with its colour, so no separate
    // rebuild is requested.
    s_stencil_valid = 1;
}

static int perf_diag_on(void)
{
    // The environment is read once. An unset or empty value, or one starting with 0, means off.
    if (s_perf_diag < 0) {
        const char *v = getenv("PSX_RUNTIME_PERF_DIAG");
        s_perf_diag = (v && v[0] != '\0' && v[0] != '0') ? 1 : 0;
    }
    return s_perf_diag;
}

// Writes two triangles as six x, y pairs. The right and bottom edges are exclusive, so callers add
// 1 to inclusive corners.
static void rect_vertices(float *v, int x1, int y1, int x2_excl, int y2_excl)
{
    const float a = (float)x1, b = (float)y1, c = (float)x2_excl, d = (float)y2_excl;
    const float quad[12] = {a, b, c, b, a, d, c, b, a, d, c, d};
    memcpy(v, quad, sizeof quad);
}

// Needs a ready pipeline, which callers check through s_raster_ok. Each rectangle goes to s_up_tex
// and s_raw_tex at native size, then s_up_tex is drawn enlarged into s_hr_tex.
void flush_cpu_upload(void)
{
    const int diag = perf_diag_on();
    // Batched primitives are drawn before the upload so that they cannot land on top of the queued
    // CPU pixels.
    flush_flat_batch();
    flush_tex_batch();
    GlRect rects[GL_UPLOAD_QUEUE_MAX];
    const int n = s_up_nrects;
    memcpy(rects, s_up_rects, sizeof(GlRect) * (size_t)n);
    // The loops below work from the copy, so the queue can be emptied before any GL work.
    s_up_nrects = 0;
    if (n == 0)
        return;

    uint64_t convert_ticks = 0, upload_ticks = 0, pixels = 0;
    p_glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (int i = 0; i < n; i++) {
        const GlRect &r = rects[i];
        const int w = r.x2 - r.x1 + 1, h = r.y2 - r.y1 + 1;
        coh_record(COH_UPLOAD, r.x1, r.y1, r.x2, r.y2);
        present_dirty_mark(r.x1, r.y1, r.x2, r.y2);
        uint64_t a = diag ? SDL_GetPerformanceCounter() : 0;
        uint32_t *out = s_conv;
        for (int y = r.y1; y <= r.y2; y++) {
            const uint16_t *row = s_vram + (size_t)y * 1024 + r.x1;
            for (int x = 0; x < w; x++) {
                // Five-bit channels move to the top of each byte and bit 15 becomes alpha: 0x801F
                // gives 0xFF0000F8, and 0x7FFF gives 0x00F8F8F8.
                const uint32_t p = row[x];
                /* RGBA8 bytes in memory order: R, G, B, A. */
                *out++ = ((p & 31u) << 3) | (((p >> 5) & 31u) << 11) | (((p >> 10) & 31u) << 19) |
                         ((p & 0x8000u) ? 0xFF000000u : 0u);
            }
        }
        uint64_t b = diag ? SDL_GetPerformanceCounter() : 0;
        p_glBindTexture(GL_TEXTURE_2D, s_up_tex);
        p_glTexSubImage2D(GL_TEXTURE_2D, 0, r.x1, r.y1, w, h, GL_RGBA, GL_UNSIGNED_BYTE, s_conv);
        // s_vram rows are 1024 pixels apart whatever the rectangle's width. The length must return
        // to 0 afterwards, because s_conv is packed tightly at width w.
        p_glPixelStorei(GL_UNPACK_ROW_LENGTH, 1024);
        p_glBindTexture(GL_TEXTURE_2D, s_raw_tex);
        p_glTexSubImage2D(GL_TEXTURE_2D, 0, r.x1, r.y1, w, h, GL_RED_INTEGER, GL_UNSIGNED_SHORT,
                          s_vram + (size_t)r.y1 * 1024 + r.x1);
        p_glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        uint64_t c = diag ? SDL_GetPerformanceCounter() : 0;
        convert_ticks += b - a;
        upload_ticks += c - b;
        pixels += (uint64_t)w * (uint64_t)h;
    }
    p_glBindTexture(GL_TEXTURE_2D, 0);

    uint64_t d0 = diag ? SDL_GetPerformanceCounter() : 0;
    const int s = s_scale;
    hr_begin(0);
    p_glDisable(GL_BLEND);
    p_glUseProgram(s_blit_prog);
    p_glActiveTexture(GL_TEXTURE0);
    p_glBindTexture(GL_TEXTURE_2D, s_up_tex);
    if (s_u.blit_maskset >= 0)
        p_glUniform1i(s_u.blit_maskset, 0);
    // The source is native size and the target s times larger, hence the divisor; quantise_blended
    // copies at equal size and passes 1.
    if (s_u.blit_src_div >= 0)
        p_glUniform1i(s_u.blit_src_div, s);
    if (s_u.blit_src_off >= 0)
        p_glUniform2i(s_u.blit_src_off, 0, 0);
    p_glBindVertexArray(s_blit_vao);
    p_glBindBuffer(GL_ARRAY_BUFFER, s_blit_vbo);
    p_glEnable(GL_STENCIL_TEST);
    p_glStencilMask(1);
    p_glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    for (int i = 0; i < n; i++) {
        const GlRect &r = rects[i];
        float v[12];
        rect_vertices(v, r.x1, r.y1, r.x2 + 1, r.y2 + 1);
        // The scissor is in target pixels: at scale 2, columns 10..19 start at 20 and span 20.
        p_glScissor(r.x1 * s, r.y1 * s, (r.x2 - r.x1 + 1) * s, (r.y2 - r.y1 + 1) * s);
        p_glBufferData(GL_ARRAY_BUFFER, sizeof v, v, GL_STREAM_DRAW);
        // One draw can store only one stencil reference, so pass 1 stores 0 and pass 2 stores 1,
        // with the shader told which pass is running.
        for (int pass = 1; pass <= 2; pass++) {
            p_glStencilFunc(GL_ALWAYS, pass - 1, 1);
            if (s_u.blit_stp_pass >= 0)
                p_glUniform1i(s_u.blit_stp_pass, pass);
            p_glDrawArrays(GL_TRIANGLES, 0, 6);
        }
    }
    p_glBindBuffer(GL_ARRAY_BUFFER, 0);
    p_glBindTexture(GL_TEXTURE_2D, 0);
    gl_restore_state();

    if (diag) {
        uint64_t d1 = SDL_GetPerformanceCounter();
        s_rt_up_diag[0] += 1;
        s_rt_up_diag[1] += (uint64_t)n;
        s_rt_up_diag[2] += pixels;
        s_rt_up_diag[3] += convert_ticks;
        s_rt_up_diag[4] += upload_ticks;
        s_rt_up_diag[5] += d1 - d0;
    }
}

/* ---- pack and read-back ------------------------------------------------ */

/* Draws one full-screen triangle with the attribute-less vertex array. */
static void draw_fullscreen(void)
{
    p_glBindVertexArray(s_empty_vao);
    p_glDrawArrays(GL_TRIANGLES, 0, 3);
}

// The caller must check s_pack_dirty.valid first; the corners are used here unchecked.
void pack_flush(void)
{
    const GlRect r = s_pack_dirty;
    s_pack_dirty.valid = 0;
    coh_record(COH_PACK, r.x1, r.y1, r.x2, r.y2);
    p_glBindFramebuffer(GL_FRAMEBUFFER, s_raw_fbo);
    p_glViewport(0, 0, 1024, 512);
    // The triangle covers the whole viewport, and the scissor confines the work to the dirty
    // rectangle.
    p_glEnable(GL_SCISSOR_TEST);
    p_glScissor(r.x1, r.y1, r.x2 - r.x1 + 1, r.y2 - r.y1 + 1);
    p_glDisable(GL_BLEND);
    p_glDisable(GL_STENCIL_TEST);
    p_glUseProgram(s_pack_prog);
    if (s_u.pack_scale >= 0)
        p_glUniform1i(s_u.pack_scale, s_scale);
    p_glActiveTexture(GL_TEXTURE0);
    p_glBindTexture(GL_TEXTURE_2D, s_hr_tex);
    draw_fullscreen();
    p_glBindTexture(GL_TEXTURE_2D, 0);
    gl_restore_state();
}

// Queued uploads must reach s_raw_tex before the read, or old GPU pixels inside the dirty bounds
// would overwrite newer CPU writes in s_vram.
void ensure_cpu(void)
{
    flush_flat_batch();
    flush_tex_batch();
    if (s_raster_ok) {
        if (s_up_nrects > 0)
            flush_cpu_upload();
        if (s_pack_dirty.valid)
            pack_flush();
    }
    // Chosen after the flushes above, which may have changed the bounds. With no valid bounds, all
    // of VRAM is read.
    GlRect r = s_cpu_dirty.valid ? s_cpu_dirty : GlRect{0, 0, 1023, 511, 1};
    if (s_raster_ok && s_vram) {
        p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_raw_fbo);
        p_glPixelStorei(GL_PACK_ALIGNMENT, 1);
        // Places each row at its own position in s_vram, leaving pixels outside the rectangle
        // untouched.
        p_glPixelStorei(GL_PACK_ROW_LENGTH, 1024);
        p_glReadPixels(r.x1, r.y1, r.x2 - r.x1 + 1, r.y2 - r.y1 + 1, GL_RED_INTEGER,
                       GL_UNSIGNED_SHORT, s_vram + (size_t)r.y1 * 1024 + r.x1);
        p_glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    }
    s_gpu_dirty = 0;
    s_cpu_dirty.valid = 0;
    coh_record(COH_READBACK, r.x1, r.y1, r.x2, r.y2);
}

void sync_gate(void)
{
    if (!s_raster_ok || !s_gpu_dirty)
        return;
    // Here s_vram must keep its own pixels, so the marks are dropped without a read-back. The pack
    // rectangle stays, as s_raw_tex still needs it.
    if (s_cpu_auth_dual || psx_netplay_active()) {
        s_gpu_dirty = 0;
        s_cpu_dirty.valid = 0;
        return;
    }
    ensure_cpu();
}

/* ---- mask-bit stencil -------------------------------------------------- */

void rebuild_target_stencil(GLuint fbo, int w, int h)
{
    // The colour is copied to a scratch texture first, since a shader cannot reliably sample the
    // texture it is rendering to.
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s_scratch_fbo);
    // A scissor left enabled would clip both the blit and the stencil clear.
    p_glDisable(GL_SCISSOR_TEST);
    p_glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    p_glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    p_glViewport(0, 0, w, h);
    p_glDisable(GL_BLEND);
    p_glEnable(GL_STENCIL_TEST);
    p_glStencilMask(1);
    p_glClearStencil(0);
    p_glClear(GL_STENCIL_BUFFER_BIT);
    p_glStencilFunc(GL_ALWAYS, 1, 1);
    p_glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    // Only the stencil may change: it starts at 0 and becomes 1 wherever the stencil program lets
    // a fragment through.
    p_glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    p_glUseProgram(s_stencil_prog);
    p_glActiveTexture(GL_TEXTURE0);
    p_glBindTexture(GL_TEXTURE_2D, s_scratch_tex);
    draw_fullscreen();
    p_glBindTexture(GL_TEXTURE_2D, 0);
    p_glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    gl_restore_state();
}

// Copies the clipped area to the scratch texture, then draws it back over itself through the blit
// program with quantising on.
void quantise_blended(int x1, int y1, int x2, int y2)
{
    if (!hw_clip_to_draw_area(&x1, &y1, &x2, &y2, s_area_x1, s_area_y1, s_area_x2, s_area_y2))
        return;
    const int w = x2 - x1 + 1, h = y2 - y1 + 1;
    p_glDisable(GL_SCISSOR_TEST);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_hr_fbo);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s_scratch_fbo);
    p_glBlitFramebuffer(x1, y1, x1 + w, y1 + h, x1, y1, x1 + w, y1 + h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    hr_begin(0);
    p_glScissor(x1, y1, w, h);
    p_glDisable(GL_BLEND);
    // With the test off, this redraw leaves the stored stencil values as they are.
    p_glDisable(GL_STENCIL_TEST);
    p_glUseProgram(s_blit_prog);
    p_glActiveTexture(GL_TEXTURE0);
    p_glBindTexture(GL_TEXTURE_2D, s_scratch_tex);
    if (s_u.blit_src_div >= 0)
        p_glUniform1i(s_u.blit_src_div, 1);
    if (s_u.blit_src_off >= 0)
        p_glUniform2i(s_u.blit_src_off, 0, 0);
    if (s_u.blit_stp_pass >= 0)
        p_glUniform1i(s_u.blit_stp_pass, 0);
    if (s_u.blit_maskset >= 0)
        p_glUniform1i(s_u.blit_maskset, 0);
    if (s_u.blit_quantise >= 0)
        p_glUniform1i(s_u.blit_quantise, 1);
    const float a = (float)x1, b = (float)y1, c = (float)(x1 + w), d = (float)(y1 + h);
    const float v[12] = {a, b, c, b, a, d, c, b, a, d, c, d};
    p_glBindVertexArray(s_blit_vao);
    p_glBindBuffer(GL_ARRAY_BUFFER, s_blit_vbo);
    p_glBufferData(GL_ARRAY_BUFFER, sizeof v, v, GL_STREAM_DRAW);
    p_glDrawArrays(GL_TRIANGLES, 0, 6);
    // Uniforms persist in the program, and flush_cpu_upload uses it without setting this one, so
    // it must be cleared here.
    if (s_u.blit_quantise >= 0)
        p_glUniform1i(s_u.blit_quantise, 0);
    p_glBindBuffer(GL_ARRAY_BUFFER, 0);
    p_glBindTexture(GL_TEXTURE_2D, 0);
    gl_restore_state();
}

/* ---- host calls -------------------------------------------------------- */

extern "C" void gl_renderer_set_cpu_auth_dual(int on)
{
    s_cpu_auth_dual = on != 0;
    // Switching on discards read-backs still pending; switching off only lets later draws be
    // marked again.
    if (s_cpu_auth_dual) {
        s_gpu_dirty = 0;
        s_cpu_dirty.valid = 0;
    }
}

extern "C" int gl_renderer_cpu_auth_dual(void)
{
    return s_cpu_auth_dual;
}

extern "C" void gl_renderer_flush_cpu_uploads(void)
{
    // Without a pipeline the queue is kept, and up_add folds it into one rectangle if it fills.
    if (!s_raster_ok)
        return;
    flush_flat_batch();
    flush_tex_batch();
    if (s_up_nrects > 0)
        flush_cpu_upload();
}

extern "C" void gl_renderer_sync_cpu(void)
{
    // Costs almost nothing when no GPU drawing is pending, as the gate returns at once.
    sync_gate();
}

} // namespace korvane_gl
