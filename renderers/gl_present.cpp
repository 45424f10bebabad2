/* gl_present.cpp: the OpenGL presenters: the display area drawn from the
** scaled VRAM target (VRAM present) or from a native-wide surface (wide
** present), a CPU-converted image (CPU present), a
** black frame (blank present) and the last frame again (hold present), each
** fitted into the window with the display aspect, with the bezel artwork,
** the on-screen images and a pending screenshot, then swapped.
** Owns: the present settings, the hold, OSD and bezel textures, the last
** present path and the skip and swap counters.
** Leaves to others: drawing into the VRAM target (gl_draw.cpp and friends)
** and the present-dirty records (gl_records.cpp).
*/
#include "renderers/gl_internal.h"
#include "renderers/gl_renderer.h"
#include "renderers/gl_wide.h"

#include "debug/latency_ring.h"
#include "frontend/frame_pacing.h"
#include "frontend/host_osd.h"
#include "frontend/present_shot.h"
#include "gpu/gpu.h"
#include "state/hooks.h"
#include "state/rewind_menu.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace korvane_gl {

// Brings a finished picture to the window: a present reads the window size, fits a rectangle into
// it, draws the source texture there, copies the result for a later hold and swaps. The on-screen
// images and the screenshot belong to the swap step, so the hold copy has to be taken before it.
// VRAM and wide presents first flush queued drawing, may be skipped when nothing changed, and may
// hand their picture to interpolation instead of swapping here. The texture names belong to one GL
// context and are dropped when another one appears.
enum { PATH_NONE = -1, PATH_VRAM = 0, PATH_WIDE = 1, PATH_CPU = 2, PATH_BLANK = 3 };
// HOLD_WINDOW is a copy of the whole window, bars included, with its rows bottom up. HOLD_INTERNAL
// is just the source picture at the internal scale, which is fitted into the window again when it
// is shown.
enum { HOLD_NONE = 0, HOLD_WINDOW = 1, HOLD_INTERNAL = 2 };

// Both stay above zero, since fit_rect divides by either one; the setter turns a bad pair into
// 4:3.
static int s_aspect_num = 4, s_aspect_den = 3;
// Range 0 to 3, used by the CPU present when its caller asks for linear: 0 is nearest, 1 is
// linear, 2 and 3 are linear plus sharp mode 1 and 2 in the shader.
static int s_fmv_filter_cfg;
static int s_wide_fast = 1;

/* GL objects of this file, valid for the context they were made in. */
static SDL_GLContext s_objects_ctx;
static GLuint s_bezel_tex;
static GLuint s_osd_tex;
// Size of the storage now behind s_osd_tex; an image of the same size is written into it without a
// new allocation.
static int s_osd_tw, s_osd_th;
static GLuint s_hold_tex, s_hold_fbo;
static int s_hold_tw, s_hold_th;
static int s_hold_kind;
// Read back for HOLD_INTERNAL alone; a window copy already has its bars and filtering baked in and
// sets both to 0.
static int s_hold_force_4_3, s_hold_linear;
// Size of the last image allocated in s_present_tex. Zero after a context change, so the next CPU
// present allocates again.
static int s_cpu_tex_w, s_cpu_tex_h;

static int s_last_present_path = PATH_NONE;
static int s_last_dx, s_last_dy, s_last_dw, s_last_dh;
static int s_last_ww, s_last_wh; /* the window's size in pixels at that present */

// The type comes from the GL header's own prototype, so the calling convention matches. While this
// is null no window copy is taken for the hold.
static decltype(&::glCopyTexSubImage2D) p_copy_tex_sub_image;

typedef struct FitRect {
    int x, y, w, h;
} FitRect;

// Zeroes the names without deleting anything: in a new context the same numbers may belong to
// other objects. Clearing the last path keeps the first present in the new context from being
// skipped. The function address is looked up again because some platforms return addresses tied to
// the current context.
static void present_objects_forget_for(SDL_GLContext ctx)
{
    s_objects_ctx = ctx;
    s_bezel_tex = s_osd_tex = s_hold_tex = s_hold_fbo = 0;
    s_osd_tw = s_osd_th = s_hold_tw = s_hold_th = 0;
    s_hold_kind = HOLD_NONE;
    s_cpu_tex_w = s_cpu_tex_h = 0;
    s_last_present_path = PATH_NONE;
    p_copy_tex_sub_image = ctx ? reinterpret_cast<decltype(p_copy_tex_sub_image)>(
                                     SDL_GL_GetProcAddress("glCopyTexSubImage2D"))
                               : nullptr;
}

/* Objects of an earlier context died with it: forget their names. */
static void present_objects_follow_context(void)
{
    if (s_objects_ctx != s_ctx)
        present_objects_forget_for(s_ctx);
}

/* The context is going away: a later one may come back at the same
** address, and must not take this one's names for its own. */
void gl_present_forget_objects(void)
{
    present_objects_forget_for(nullptr);
}

// Follows a context change before it tests anything, so a caller that gets a nonzero result can
// trust the texture names and sizes above to belong to the current context.
static int present_ready(void)
{
    present_objects_follow_context();
    return s_ctx && s_win && s_present_prog;
}

// Gives 0 x 0 without a window, which callers test for. Pixels are asked for, not window units,
// because the two differ on high-density displays and glViewport takes pixels.
static void window_size(int *ww, int *wh)
{
    *ww = *wh = 0;
    if (s_win)
        SDL_GetWindowSizeInPixels(s_win, ww, wh);
}

// Tries the full window width first and falls back to the full height. At 4:3 a 1920 x 1080 window
// would need 1440 rows, so it gets 1440 x 1080 at x 240; a 1080 x 1920 window gets 1080 x 810 at y
// 555. The products are 64-bit so large sizes cannot overflow before the division.
static FitRect fit_rect(int ww, int wh, int num, int den)
{
    FitRect r;
    const int h = (int)((int64_t)ww * den / num);
    if (wh < h) {
        r.h = wh;
        r.w = (int)((int64_t)num * wh / den);
        r.x = (ww - r.w) / 2;
        r.y = 0;
    } else {
        r.x = 0;
        r.w = ww;
        r.h = h;
        r.y = (wh - h) >> 1;
    }
    return r;
}

static FitRect fit_for(int ww, int wh, int force_43)
{
    return force_43 ? fit_rect(ww, wh, 4, 3) : fit_rect(ww, wh, s_aspect_num, s_aspect_den);
}

void gl_present_fit(int ww, int wh, int force_43, int *x, int *y, int *w, int *h)
{
    const FitRect r = fit_for(ww, wh, force_43);
    *x = r.x;
    *y = r.y;
    *w = r.w;
    *h = r.h;
}

// Tells whether some window pixels stay outside the picture. Only then is a clear or the bezel
// needed under a VRAM or wide present.
static int fit_leaves_bars(const FitRect &r, int ww, int wh)
{
    return r.x != 0 || r.y != 0 || r.w != ww || r.h != wh;
}

// The scissor test would clip the clear, so it goes off first. The back buffer's contents are
// undefined after a swap, so clear may be 0 only when the picture that follows covers every pixel.
static void begin_window(int ww, int wh, int clear)
{
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    p_glDisable(GL_SCISSOR_TEST);
    p_glViewport(0, 0, ww, wh);
    if (clear) {
        p_glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        p_glClear(GL_COLOR_BUFFER_BIT);
    }
}

// Sets uniforms of the program in use, so glUseProgram has to come first. lines is the row count
// of the whole texture, source_h the rows shown and output_h the viewport height: 240 rows shown
// 1080 high give a scale of 4.5. A location below 0 means the shader has no such uniform.
static void present_set_scanline(int lines, int source_h, int output_h, int on)
{
    if (s_u.present_scanline < 0)
        return;
    float strength = 0.0f;
    const int enabled = gl_present_scanlines(&strength);
    if (!on || !enabled || lines <= 0 || source_h <= 0 || output_h <= 0) {
        // Uniform values stay in the program between draws, so off must be written out or the last
        // picture's scanlines would carry over.
        p_glUniform1i(s_u.present_scanline, 0);
        return;
    }
    p_glUniform1i(s_u.present_scanline, 1);
    p_glUniform1f(s_u.present_scanline_strength, strength);
    p_glUniform1f(s_u.present_scanline_lines, (float)lines);
    p_glUniform1f(s_u.present_scanline_scale, (float)output_h / (float)source_h);
}

/* The scaled VRAM repeats at its edges: a display area past x 1023 or y 511
** (or at a negative origin) wraps, as the console and the other presenters
** show it. Every other image stops at its edge. */
static void bind_filtered(GLuint tex, int linear)
{
    // Filter and wrap are stored in the texture object, and the same texture may be shown linear
    // once and nearest the next time, so they are set on each bind.
    p_glActiveTexture(GL_TEXTURE0);
    p_glBindTexture(GL_TEXTURE_2D, tex);
    const GLint f = linear ? GL_LINEAR : GL_NEAREST;
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, f);
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, f);
    const GLint wrap = tex == s_hr_tex ? GL_REPEAT : GL_CLAMP_TO_EDGE;
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
}

// Expects viewport, texture, program and uniforms to be set. It leaves no program bound, so a
// later uniform call needs glUseProgram again.
static void draw_triangle(void)
{
    p_glBindVertexArray(s_present_vao);
    p_glDrawArrays(GL_TRIANGLES, 0, 3);
    p_glBindVertexArray(0);
    p_glUseProgram(0);
}

/* capture: rows bottom up (a window capture), scanlines off. */
static void present_target_quad(GLuint tex, int tw, int th, int sx, int sy, int sw, int sh,
                                int linear, const FitRect &v, int capture)
{
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    p_glViewport(v.x, v.y, v.w, v.h);
    bind_filtered(tex, linear);
    p_glUseProgram(s_present_prog);
    p_glUniform1i(s_u.present_tex, 0);
    // A CPU present may have left a sharp mode in the shared program; this picture must not
    // inherit it.
    if (s_u.present_sharp >= 0)
        p_glUniform1i(s_u.present_sharp, 0);
    present_set_scanline(th, sh, v.h, !capture);
    // Half a source pixel is taken off each end so that linear filtering does not blend in
    // neighbouring VRAM. With sy 0, sh 240 and th 512 the range runs from 0.5/512 to 239.5/512,
    // the centres of the first and last rows.
    float y0 = ((float)sy + 0.5f) / (float)th;
    float y1 = ((float)(sy + sh) - 0.5f) / (float)th;
    // Swapping the ends reads the rows in reverse: for a capture 1080 high, y runs from
    // 1079.5/1080 down to 0.5/1080.
    if (capture) {
        const float t = y0;
        y0 = y1;
        y1 = t;
    }
    p_glUniform4f(s_u.present_uv_rect, ((float)sx + 0.5f) / (float)tw, y0,
                  ((float)(sx + sw) - 0.5f) / (float)tw, y1);
    draw_triangle();
}

// Stretches the artwork over the whole window with blending off, covering whatever was there, so
// the picture has to be drawn after it.
static void draw_bezel(int ww, int wh)
{
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    p_glDisable(GL_SCISSOR_TEST);
    p_glDisable(GL_BLEND);
    p_glViewport(0, 0, ww, wh);
    bind_filtered(s_bezel_tex, 1);
    p_glUseProgram(s_present_prog);
    p_glUniform1i(s_u.present_tex, 0);
    if (s_u.present_sharp >= 0)
        p_glUniform1i(s_u.present_sharp, 0);
    present_set_scanline(0, 0, 0, 0);
    p_glUniform4f(s_u.present_uv_rect, 0.0f, 0.0f, 1.0f, 1.0f);
    draw_triangle();
}

void gl_present_bezel(int ww, int wh)
{
    present_objects_follow_context();
    if (s_bezel_tex && ww >= 1 && wh >= 1)
        draw_bezel(ww, wh);
}

/* Sizes the hold texture (and its framebuffer) to w x h. */
static int hold_texture(int w, int h)
{
    if (!s_hold_tex) {
        p_glGenTextures(1, &s_hold_tex);
        if (!s_hold_tex)
            return 0;
        s_hold_tw = s_hold_th = 0;
    }
    // At an unchanged size the storage and its old picture stay. A new size leaves the contents
    // undefined, so both callers fill the texture straight after this returns.
    if (s_hold_tw != w || s_hold_th != h) {
        p_glBindTexture(GL_TEXTURE_2D, s_hold_tex);
        p_glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        s_hold_tw = w;
        s_hold_th = h;
        if (!s_hold_fbo)
            p_glGenFramebuffers(1, &s_hold_fbo);
        p_glBindFramebuffer(GL_FRAMEBUFFER, s_hold_fbo);
        p_glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s_hold_tex, 0);
        p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    return 1;
}

/* The back buffer as it is before the on-screen images. */
static void hold_capture_window(int ww, int wh)
{
    // An early return leaves the earlier hold as it was. Callers run this before the swap, because
    // the swap step draws the on-screen images and leaves the back buffer undefined.
    if (ww < 1 || wh < 1 || !p_copy_tex_sub_image || !hold_texture(ww, wh))
        return;
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    p_glBindTexture(GL_TEXTURE_2D, s_hold_tex);
    // GL copies from the bottom left corner, so the window's lowest row lands first in the
    // texture; the hold present passes capture as 1 to turn it upright.
    p_copy_tex_sub_image(GL_TEXTURE_2D, 0, 0, 0, 0, 0, ww, wh);
    s_hold_kind = HOLD_WINDOW;
    s_hold_force_4_3 = s_hold_linear = 0;
}

/* The rectangle of a source framebuffer at the internal scale, upright. */
static void hold_capture_internal(GLuint src_fbo, int x, int y, int w, int h, int force_43,
                                  int linear)
{
    const int s = s_scale > 0 ? s_scale : 1;
    if (!src_fbo || w <= 0 || h <= 0 || !hold_texture(w * s, h * s))
        return;
    // A scissor rectangle left on would clip the blit's destination.
    p_glDisable(GL_SCISSOR_TEST);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, src_fbo);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s_hold_fbo);
    // Both rectangles have the same size, so nearest filtering copies pixel for pixel. A 320 x 240
    // picture at scale 4 fills a 1280 x 960 texture, its top row first.
    p_glBlitFramebuffer(x * s, y * s, (x + w) * s, (y + h) * s, 0, 0, w * s, h * s,
                        GL_COLOR_BUFFER_BIT, GL_NEAREST);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    s_hold_kind = HOLD_INTERNAL;
    s_hold_force_4_3 = force_43;
    s_hold_linear = linear;
}

// Computes a place in window pixels, counted from the top left. Returns 0 and leaves out unwritten
// when there is nothing to show.
int gl_osd_place(int kind, int w, int h, int ww, int wh, float slide, GlOsdRect *out)
{
    if (w <= 0 || h <= 0 || ww <= 0 || wh <= 0)
        return 0;
    int k, m;
    // Small images grow by whole factors to stay crisp: 1080 rows give k 2 and a margin of 16. The
    // two outer cases keep k between 1 and 8, since 240 / 480 would be 0 and 4320 / 480 would be
    // 9.
    if (wh < 480) {
        k = 1;
        m = 8;
    } else if (wh > 4319) {
        k = 8;
        m = 64;
    } else {
        k = wh / 480;
        m = 8 * k;
    }
    GlOsdRect r;
    switch (kind) {
    case GL_OSD_MESSAGE:
        r = GlOsdRect{m, m, k * w, k * h};
        break;
    case GL_OSD_VOLUME:
        r.w = k * w;
        r.h = k * h;
        // Sits a margin away from the right edge. An image too wide for that starts at the left
        // margin, and the squeeze below trims its width.
        r.x = r.w + m >= ww ? m : ww - r.w - m;
        r.y = r.h >= wh ? m : (wh - r.h) >> 1;
        break;
    case GL_OSD_REWIND: {
        // Scales the height as if for a 480-row window: h 100 at 1080 rows gives 225. A product
        // under 3840 would come out below 8 rows, so h is then used unscaled. slide moves the
        // strip up from the bottom edge: 0 puts it at y = wh, 1 shows it in full.
        const int f = (int64_t)wh * h < 3840 ? h : (int)((int64_t)wh * h / 480);
        r = GlOsdRect{0, wh - (int)((float)f * slide + 0.5f), ww, f};
        break;
    }
    default:
        r = GlOsdRect{0, 0, ww, wh};
        break;
    }
    /* Overhanging the right or bottom edge: the whole image is squeezed
    ** into what is left, not cut. */
    if (r.x + r.w > ww)
        r.w = ww - r.x;
    // A half-raised rewind strip ends up here: with f 225 and slide 0.5 it starts at y 967 of
    // 1080, so its height becomes 113.
    if (r.y + r.h > wh)
        r.h = wh - r.y;
    // Catches a strip that has slid out entirely, where the height left is 0, and a window smaller
    // than the margin.
    if (r.w <= 0 || r.h <= 0)
        return 0;
    *out = r;
    return 1;
}

/* Draws one on-screen image into its place (top-left origin) in the window. */
static void gl_draw_osd_image(const uint32_t *pixels, int w, int h, const GlOsdRect &r, int wh)
{
    if (!pixels || !s_present_prog)
        return;
    if (!s_osd_tex) {
        p_glGenTextures(1, &s_osd_tex);
        if (!s_osd_tex)
            return;
        s_osd_tw = s_osd_th = 0;
    }
    p_glActiveTexture(GL_TEXTURE0);
    p_glBindTexture(GL_TEXTURE_2D, s_osd_tex);
    // The layers share this one texture, so two visible images of different sizes reallocate it in
    // turn within a frame. The pixels are uploaded on each draw either way.
    if (s_osd_tw != w || s_osd_th != h) {
        p_glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
        s_osd_tw = w;
        s_osd_th = h;
    } else {
        p_glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
    }
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    p_glDisable(GL_SCISSOR_TEST);
    p_glDisable(GL_STENCIL_TEST);
    p_glDisable(GL_DEPTH_TEST);
    // With blending off the image replaces what is under it; its alpha is not mixed with the
    // picture.
    p_glDisable(GL_BLEND);
    p_glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
    // The place counts from the top, glViewport from the bottom: y 16 and height 40 in a 1080-row
    // window become 1024.
    p_glViewport(r.x, wh - r.y - r.h, r.w, r.h);
    p_glUseProgram(s_present_prog);
    p_glUniform1i(s_u.present_tex, 0);
    if (s_u.present_sharp >= 0)
        p_glUniform1i(s_u.present_sharp, 0);
    present_set_scanline(0, 0, 0, 0);
    p_glUniform4f(s_u.present_uv_rect, 0.0f, 0.0f, 1.0f, 1.0f);
    draw_triangle();
}

static void composite_osd(int ww, int wh)
{
    // Table order is drawing order. Later layers cover earlier ones, so the savestate menu ends up
    // on top.
    struct {
        int (*image)(const uint32_t **, int *, int *);
        int kind;
    } const layers[] = {{host_osd_image, GL_OSD_MESSAGE},
                        {host_osd_volume_image, GL_OSD_VOLUME},
                        {psx_rewind_overlay_image, GL_OSD_REWIND},
                        {psx_savestate_menu_overlay_image, GL_OSD_MENU}};
    for (const auto &layer : layers) {
        const uint32_t *px = nullptr;
        int w = 0, h = 0;
        GlOsdRect r;
        if (layer.image(&px, &w, &h) && px &&
            gl_osd_place(layer.kind, w, h, ww, wh,
                         layer.kind == GL_OSD_REWIND ? psx_rewind_slide() : 0.0f, &r))
            gl_draw_osd_image(px, w, h, r, wh);
    }
}

/* Reads the back buffer (with the on-screen images) into the pending
** screenshot's file; 1 when written. */
static int write_screenshot(const char *path, int ww, int wh)
{
    if (ww < 1 || wh < 1)
        return 0;
    // Rows are packed without padding. A width of 1366 gives 4098 bytes, which GL's default
    // alignment of 4 would pad to 4100 and so write past the buffer; hence the pack alignment of 1
    // during the read, put back to 4 afterwards.
    const size_t row = (size_t)ww * 3;
    uint8_t *raw = (uint8_t *)malloc(row * (size_t)wh);
    uint8_t *flip = (uint8_t *)malloc(row * (size_t)wh);
    int ok = 0;
    if (raw && flip) {
        p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
        p_glPixelStorei(GL_PACK_ALIGNMENT, 1);
        p_glReadPixels(0, 0, ww, wh, GL_RGB, GL_UNSIGNED_BYTE, raw);
        p_glPixelStorei(GL_PACK_ALIGNMENT, 4);
        // GL returns the bottom row first and the image file wants the top row first.
        for (int r = 0; r < wh; r++)
            memcpy(flip + row * (size_t)r, raw + row * (size_t)(wh - 1 - r), row);
        ok = present_shot_write_png(path, flip, (unsigned)ww, (unsigned)wh);
    }
    free(raw);
    free(flip);
    return ok;
}

// The order is fixed: images first, then the screenshot that should include them, then the swap,
// after which the back buffer can no longer be read reliably.
void gl_swap_with_osd(void)
{
    int ww, wh;
    window_size(&ww, &wh);
    if (s_present_prog && s_ctx && ww >= 1 && wh >= 1)
        composite_osd(ww, wh);
    host_osd_present_done();
    char path[4096];
    // Once a request is taken its result is reported in either case, with 0 when there is no
    // context or the write fails.
    if (present_shot_take(path, (int)sizeof path))
        present_shot_done(s_ctx ? write_screenshot(path, ww, wh) : 0);
    if (s_win)
        SDL_GL_SwapWindow(s_win);
}

static void swap_and_count(void)
{
    latency_ring_mark(2);
    gl_swap_with_osd();
    latency_ring_mark(3);
    s_present_swaps++;
}

/* A present may be skipped when it would draw the same picture into the same
** window (ww x wh): a window whose size changed since holds nothing fitted
** to it. */
static int skip_allowed(int path, int x, int y, int w, int h, int ww, int wh)
{
    // Compares only where the picture came from and went to, not its contents, so callers pair it
    // with present_dirty_test. A forced present, an on-screen image that needs drawing, or another
    // owner of the frame cadence also rules a skip out.
    return gl_renderer_forced_presents() <= 0 && s_last_present_path == path && s_last_dx == x &&
           s_last_dy == y && s_last_dw == w && s_last_dh == h && s_last_ww == ww && s_last_wh == wh &&
           !host_osd_needs_present() && !psx_present_vsync_owns_cadence() && !gl_renderer_interpolation_owns_cadence();
}

static void remember_last(int path, int x, int y, int w, int h, int ww, int wh)
{
    s_last_present_path = path;
    s_last_dx = x;
    s_last_dy = y;
    s_last_dw = w;
    s_last_dh = h;
    s_last_ww = ww;
    s_last_wh = wh;
}

// Queued triangles and uploads must reach the GPU before a present samples the result, so this
// runs ahead of the skip test.
static void flush_frame(void)
{
    flush_flat_batch();
    flush_tex_batch();
    flush_cpu_upload();
}

extern "C" void gl_renderer_present_vram(int x, int y, int width, int height, int linear, int force_43)
{
    if (!present_ready() || !s_raster_ok)
        return;
    flush_frame();
    int ww, wh;
    window_size(&ww, &wh);
    // A skipped present neither swaps nor clears dirty records; the window goes on showing the
    // last swap.
    if (skip_allowed(PATH_VRAM, x, y, width, height, ww, wh) && !present_dirty_test(x, y, width, height)) {
        s_present_skips++;
        gl_perf_present_enter();
        return;
    }
    gl_perf_present_enter();
    const FitRect fit = fit_for(ww, wh, force_43);
    const int bars = fit_leaves_bars(fit, ww, wh);
    begin_window(ww, wh, bars);
    // When interpolation accepts the frame, showing it is left to interp_present_source_interval,
    // and the direct draw and swap below are passed over.
    if (interp_active() && s_hr_fbo && width > 0 && height > 0 &&
        interp_capture(s_hr_fbo, x, y, width, height, linear, force_43, PATH_VRAM)) {
        // Nothing has been drawn into the window on this route, so the hold copy comes from the
        // source framebuffer.
        hold_capture_internal(s_hr_fbo, x, y, width, height, force_43, linear);
        interp_present_source_interval();
        present_dirty_clear_rect(x, y, width, height);
        present_forced_take();
        remember_last(PATH_VRAM, x, y, width, height, ww, wh);
        return;
    }
    if (s_bezel_tex && ww >= 1 && wh >= 1 && bars)
        draw_bezel(ww, wh);
    present_target_quad(s_hr_tex, 1024, 512, x, y, width, height, linear, fit, 0);
    pres_record(PATH_VRAM, x, y, width, height, fit.x, fit.y, fit.w, fit.h);
    hold_capture_window(ww, wh);
    swap_and_count();
    present_dirty_clear_rect(x, y, width, height);
    present_forced_take();
    remember_last(PATH_VRAM, x, y, width, height, ww, wh);
    // Takes inclusive corners: x 0 and width 320 end at 319.
    coh_record(COH_PRESENT, x, y, x + width - 1, y + height - 1);
}

/* The wide surface of base_x; 0 when there is none, and the frame step
** then presents the CPU image. Dirty tests and clears take whole bands:
** the surface's margins lie outside any VRAM column range. */
extern "C" int gl_renderer_present_wide_fbo(int base_x, int y, int height, int linear)
{
    if (!present_ready() || !s_raster_ok || g_wide_w <= 0)
        return 0;
    const GLuint tex = wide_surface_texture(base_x);
    if (!tex)
        return 0;
    flush_frame();
    int ww, wh;
    window_size(&ww, &wh);
    if (skip_allowed(PATH_WIDE, base_x, y, g_wide_w, height, ww, wh) && !present_dirty_test(0, y, 1024, height)) {
        s_present_skips++;
        gl_perf_present_enter();
        // A skip counts as presented; 0 would send the caller to the CPU image.
        return 1;
    }
    gl_perf_present_enter();
    const FitRect fit = fit_for(ww, wh, 0);
    // Comes before begin_window, which binds the window's framebuffer and sets the viewport again.
    wide_blit_center(base_x);
    begin_window(ww, wh, fit_leaves_bars(fit, ww, wh));
    /* Interpolation captures the whole surface, margins included, and the
    ** held frame for pauses comes from it too (it is never forced to 4:3). */
    const GLuint fbo = wide_surface_framebuffer(base_x);
    if (interp_active() && fbo && height > 0 &&
        interp_capture(fbo, 0, y, g_wide_w, height, linear, 0, PATH_WIDE)) {
        hold_capture_internal(fbo, 0, y, g_wide_w, height, 0, linear);
        interp_present_source_interval();
        present_dirty_clear_rect(0, y, 1024, height);
        present_forced_take();
        remember_last(PATH_WIDE, base_x, y, g_wide_w, height, ww, wh);
        return 1;
    }
    // base_x only picks the surface. Its own columns start at 0, hence the source x of 0 here.
    present_target_quad(tex, g_wide_w, 512, 0, y, g_wide_w, height, linear, fit, 0);
    pres_record(PATH_WIDE, base_x, y, g_wide_w, height, fit.x, fit.y, fit.w, fit.h);
    hold_capture_window(ww, wh);
    swap_and_count();
    present_dirty_clear_rect(0, y, 1024, height);
    present_forced_take();
    remember_last(PATH_WIDE, base_x, y, g_wide_w, height, ww, wh);
    /* In surface columns: the surface is wider than any VRAM range. */
    coh_record(COH_PRESENT, 0, y, g_wide_w - 1, y + height - 1);
    return 1;
}

extern "C" void gl_renderer_present(const uint32_t *pixels, int width, int height, int linear, int force_43,
                         int active_width)
{
    if (!present_ready())
        return;
    // Frames from this path are not captured for interpolation, so the ones kept from before no
    // longer lead up to what is shown.
    interp_drop_history();
    int ww, wh;
    window_size(&ww, &wh);
    begin_window(ww, wh, 1);
    FitRect v = fit_for(ww, wh, force_43);
    // Short pictures keep the row size of a 240-row one instead of being stretched. With height
    // 160 and a fit 1080 high, 160 * 1080 / 240 gives 720 rows, moved down by 180 to stay centred.
    if (height >= 1 && height <= 191) {
        const int n = height * v.h;
        const int nh = n < 240 ? 1 : n / 240;
        v.y += (v.h - nh) / 2;
        v.h = nh;
    }
    float right = 1.0f;
    // Only the left active_width columns are shown. With 256 of 320 in a fit 1440 wide, right
    // becomes 0.8 and the viewport 1152, so pixels keep their width; v.x stays, leaving the gap on
    // the right.
    if (width > 0 && active_width > 0 && active_width < width) {
        right = (float)active_width / (float)width;
        const int vw = (int)((int64_t)active_width * v.w / width);
        v.w = vw > 1 ? vw : 1;
    }
    int m = -1;
    int filter_linear = 0;
    if (linear) {
        m = s_fmv_filter_cfg - 1;
        filter_linear = s_fmv_filter_cfg >= 1;
    }
    p_glActiveTexture(GL_TEXTURE0);
    p_glBindTexture(GL_TEXTURE_2D, s_present_tex);
    const GLint f = filter_linear ? GL_LINEAR : GL_NEAREST;
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, f);
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, f);
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Without pixels nothing is uploaded, and the draw uses what the texture already holds.
    if (pixels && width > 0 && height > 0) {
        if (width == s_cpu_tex_w && height == s_cpu_tex_h) {
            p_glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_BGRA, GL_UNSIGNED_BYTE,
                              pixels);
        } else {
            p_glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_BGRA,
                           GL_UNSIGNED_BYTE, pixels);
            s_cpu_tex_w = width;
            s_cpu_tex_h = height;
        }
    }
    p_glViewport(v.x, v.y, v.w, v.h);
    p_glUseProgram(s_present_prog);
    p_glUniform1i(s_u.present_tex, 0);
    if (s_u.present_sharp >= 0) {
        if (width > 0 && height > 0 && m > 0) {
            p_glUniform1i(s_u.present_sharp, m);
            p_glUniform2f(s_u.present_tex_size, (float)width, (float)height);
            p_glUniform2f(s_u.present_sharp_scale, (float)v.w / (float)width,
                          (float)v.h / (float)height);
        } else {
            p_glUniform1i(s_u.present_sharp, 0);
        }
    }
    present_set_scanline(height, height, v.h, 1);
    // Samples from centre to centre of the edge pixels: right 0.8 at width 320 ends at 255.5/320.
    // The other branch avoids dividing by zero.
    if (width > 0 && height > 0)
        p_glUniform4f(s_u.present_uv_rect, 0.5f / (float)width, 0.5f / (float)height,
                      right - 0.5f / (float)width, 1.0f - 0.5f / (float)height);
    else
        p_glUniform4f(s_u.present_uv_rect, 0.0f, 0.0f, 1.0f, 1.0f);
    draw_triangle();
    pres_record(PATH_CPU, 0, 0, width, height, v.x, v.y, v.w, v.h);
    hold_capture_window(ww, wh);
    swap_and_count();
    present_forced_take();
    // The path alone is enough to record: skips are tested only for the VRAM and wide paths, and
    // neither can match this one.
    s_last_present_path = PATH_CPU;
}

extern "C" void gl_renderer_present_blank(void)
{
    if (!present_ready())
        return;
    interp_drop_history();
    int ww, wh;
    window_size(&ww, &wh);
    begin_window(ww, wh, 1);
    pres_record(PATH_BLANK, 0, 0, 0, 0, 0, 0, ww, wh);
    // The black frame becomes the hold, so a later hold shows black and not the picture before it.
    hold_capture_window(ww, wh);
    swap_and_count();
    present_forced_take();
    s_last_present_path = PATH_BLANK;
}

extern "C" int gl_renderer_present_hold_last(void)
{
    // present_ready may have just dropped the objects of an old context; the kind is then
    // HOLD_NONE and the caller gets 0.
    if (!present_ready() || s_hold_kind == HOLD_NONE || !s_hold_tex)
        return 0;
    int ww, wh;
    window_size(&ww, &wh);
    if (ww < 1 || wh < 1)
        return 0;
    begin_window(ww, wh, 1);
    if (s_hold_kind == HOLD_WINDOW) {
        const int tw = s_hold_tw, th = s_hold_th;
        FitRect v = {0, 0, ww, wh};
        // Compares the two shapes by cross multiplication, with no rounding. A 1440 x 1080 copy in
        // a 1920 x 1080 window gives 1555200 against 2073600, so it is narrower and is shown 1440
        // wide at x 240. Equal shapes fill the window.
        const int64_t a = (int64_t)tw * wh, b = (int64_t)th * ww;
        if (tw > 0 && th > 0 && a < b) {
            const int64_t w = a / th;
            v.w = w > 1 ? (int)w : 1;
            v.x = (ww - v.w) / 2;
        } else if (tw > 0 && th > 0 && a > b) {
            const int64_t h = b / tw;
            v.h = h > 1 ? (int)h : 1;
            v.y = (wh - v.h) / 2;
        }
        present_target_quad(s_hold_tex, tw, th, 0, 0, tw, th, 0, v, 1);
    } else {
        const FitRect v = fit_for(ww, wh, s_hold_force_4_3);
        present_target_quad(s_hold_tex, s_hold_tw, s_hold_th, 0, 0, s_hold_tw, s_hold_th,
                            s_hold_linear, v, 0);
        // Must follow the draw, since it resizes and overwrites the very texture just sampled.
        // From here on the hold is a window copy.
        hold_capture_window(ww, wh);
    }
    swap_and_count();
    return 1;
}

/* ---- settings ---------------------------------------------------------- */

extern "C" void gl_renderer_set_display_aspect(int num, int den)
{
    if (num <= 0 || den <= 0) {
        num = 4;
        den = 3;
    }
    s_aspect_num = num;
    s_aspect_den = den;
}

extern "C" void gl_renderer_set_fmv_filter(int mode)
{
    // A value out of range is ignored and the earlier setting stays.
    if (mode >= 0 && mode <= 3)
        s_fmv_filter_cfg = mode;
}

extern "C" void gl_renderer_set_wide_fast(int on)
{
    s_wide_fast = on != 0;
}

extern "C" int gl_renderer_get_wide_fast(void)
{
    return s_wide_fast;
}

extern "C" int gl_renderer_set_bezel(const uint8_t *rgba, int width, int height)
{
    present_objects_follow_context();
    // The context check above comes first, so a name from a dead context is not deleted in the new
    // one.
    if (s_bezel_tex && s_ctx)
        p_glDeleteTextures(1, &s_bezel_tex);
    s_bezel_tex = 0;
    // A missing or empty image is the way to remove the artwork, and counts as success.
    if (!rgba || width <= 0 || height <= 0)
        return 1;
    // The old artwork is already gone at this point, and the new one is not kept for later: the
    // caller has to set it again once the context is ready.
    if (!s_ctx || !s_raster_ok)
        return 0;
    p_glGenTextures(1, &s_bezel_tex);
    if (!s_bezel_tex)
        return 0;
    p_glActiveTexture(GL_TEXTURE0);
    p_glBindTexture(GL_TEXTURE_2D, s_bezel_tex);
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    p_glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    p_glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    p_glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    return 1;
}

extern "C" int gl_renderer_has_bezel(void)
{
    present_objects_follow_context();
    return s_bezel_tex != 0;
}

/* ---- present bookkeeping ----------------------------------------------- */

extern "C" int gl_renderer_present_rect_dirty(int x, int y, int width, int height)
{
    if (!s_raster_ok || width <= 0 || height <= 0)
        return 0;
    return present_dirty_test(x, y, width, height);
}

// The next present cannot be skipped, and the hold returns 0 until a new copy is taken. The
// textures stay allocated for reuse.
void gl_present_forget_last(void)
{
    s_last_present_path = PATH_NONE;
    s_hold_kind = HOLD_NONE;
}

extern "C" void gl_renderer_restage_vram_after_savestate(void)
{
    if (!s_raster_ok || !s_vram)
        return;
    // Rectangles still queued are dropped, as the single one added below covers all of VRAM.
    s_up_nrects = 0;
    s_d24_skip_fb.valid = 0;
    // Kept at 0 while the full upload runs, and set again afterwards only if the display is in
    // 24-bit mode.
    s_depth24_skip_up = 0;
    // Corners are inclusive, so this is the full 1024 x 512.
    up_add(0, 0, 1023, 511);
    flush_cpu_upload();
    if (gpu_display_is_depth24())
        s_depth24_skip_up = 1;
    // The scaled target has just been filled from the CPU copy, so neither side is left marked as
    // newer than the other.
    if (s_cpu_auth_dual) {
        s_gpu_dirty = 0;
        s_cpu_dirty.valid = 0;
    }
}

} // namespace korvane_gl
