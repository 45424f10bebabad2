/* gl_backend.cpp: GL_BACKEND, the OpenGL instance of the renderer backend
** record, with its state setters and readers.
** Owns: the drawing state the batches read (blending, mask bits, texture
** window, modulation, precise and perspective triangles, draw area).
** Leaves to others: drawing (gl_draw.cpp), fills, copies and transfers
** (gl_vram_ops.cpp), coherence (gl_coherence.cpp).
** Every setter also forwards to the software rasteriser, which stays bound
** to the same VRAM array: it draws alone until the pipeline is ready, and
** beside the GPU in dual-raster mode.
*/
#include "renderers/gl_backend_ops.h"
#include "renderers/gl_internal.h"
#include "renderers/gl_wide.h"
#include "renderers/hw_backends.h"

#include "gpu/sw_renderer.h"

namespace korvane_gl {

int s_semi_en, s_semi_mode, s_mask_set, s_mask_check;
int s_tw_mask_x, s_tw_mask_y, s_tw_off_x, s_tw_off_y;
int s_mod_r = 128, s_mod_g = 128, s_mod_b = 128, s_mod_raw;
int s_tex_filter;
float s_pc_x[3], s_pc_y[3];
int s_pc_valid;
float s_pq[3];
int s_pq_valid;
int s_area_x1 = 0, s_area_y1 = 0, s_area_x2 = 1023, s_area_y2 = 511;

void reset_drawing_state(void)
{
    s_semi_en = s_semi_mode = s_mask_set = s_mask_check = 0;
    s_tw_mask_x = s_tw_mask_y = s_tw_off_x = s_tw_off_y = 0;
    s_mod_r = s_mod_g = s_mod_b = 128;
    s_mod_raw = 0;
    s_pc_valid = s_pq_valid = 0;
    s_area_x1 = s_area_y1 = 0;
    s_area_x2 = 1023;
    s_area_y2 = 511;
}

/* Slot 1. A reset with the pipeline ready (the GPU core clears the array
** first on a hard reset) restages all of VRAM: whatever the GPU held is
** stale, and reading it back later would undo the reset. */
static void glb_init(uint16_t *vram)
{
    s_vram = vram;
    SW_BACKEND.init(vram);
    reset_drawing_state();
    if (s_raster_ok) {
        drop_batches();
        coherence_reset_full_upload();
    }
}

static void glb_set_scale(int scale)
{
    s_req_scale = scale <= 0 ? 1 : scale > 4 ? 4 : scale;
    sw_renderer_set_scale(1);
}

static int glb_scale(void)
{
    return s_scale;
}

static void glb_set_texture_filter(int on)
{
    s_tex_filter = on != 0;
    SW_BACKEND.set_texture_filter(on);
}

static int glb_texture_filter(void)
{
    return s_tex_filter;
}

static void glb_set_semi_transparency(int enabled, int mode)
{
    s_semi_en = enabled;
    s_semi_mode = mode & 3;
    SW_BACKEND.set_semi_transparency(enabled, mode);
}

/* A batch is drawn with the mask-check flag in force when it is flushed, so
** both batches are drawn before the flag changes either way: primitives
** keep the checking they were issued under. */
static void glb_set_mask_bits(int set, int check)
{
    if ((check != 0) != (s_mask_check != 0)) {
        flush_flat_batch();
        flush_tex_batch();
    }
    if (check && !s_mask_check) {
        if (s_raster_ok) {
            if (s_up_nrects > 0)
                flush_cpu_upload();
            if (!s_stencil_valid) {
                rebuild_target_stencil(s_hr_fbo, 1024 * s_scale, 512 * s_scale);
                wide_rebuild_stencils();
            }
            s_stencil_valid = 1;
        }
    }
    s_mask_check = check != 0;
    s_mask_set = set != 0;
    SW_BACKEND.set_mask_bits(set, check);
}

static void glb_set_texture_window(uint32_t value)
{
    s_tw_mask_x = (int)(value & 31u);
    s_tw_mask_y = (int)((value >> 5) & 31u);
    s_tw_off_x = (int)((value >> 10) & 31u);
    s_tw_off_y = (int)((value >> 15) & 31u);
    SW_BACKEND.set_texture_window(value);
}

static void glb_set_color_modulation(int r, int g, int b, int raw)
{
    s_mod_r = r;
    s_mod_g = g;
    s_mod_b = b;
    s_mod_raw = raw;
    SW_BACKEND.set_color_modulation(r, g, b, raw);
}

static void glb_set_precise_triangle(int valid, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                                     int32_t x2, int32_t y2)
{
    s_pc_valid = valid != 0;
    if (s_pc_valid) {
        const float k = 1.0f / 65536.0f;
        s_pc_x[0] = (float)x0 * k;
        s_pc_y[0] = (float)y0 * k;
        s_pc_x[1] = (float)x1 * k;
        s_pc_y[1] = (float)y1 * k;
        s_pc_x[2] = (float)x2 * k;
        s_pc_y[2] = (float)y2 * k;
    }
    if (SW_BACKEND.set_precise_triangle)
        SW_BACKEND.set_precise_triangle(valid, x0, y0, x1, y1, x2, y2);
}

static void glb_set_perspective_triangle(int valid, float w0, float w1, float w2)
{
    s_pq[0] = w0;
    s_pq[1] = w1;
    s_pq[2] = w2;
    s_pq_valid = valid != 0 && w0 > 0.0f && w1 > 0.0f && w2 > 0.0f;
    if (SW_BACKEND.set_perspective_triangle)
        SW_BACKEND.set_perspective_triangle(valid, w0, w1, w2);
}

static int glb_render_display(uint32_t *out, int pitch_bytes, int x, int y, int w, int h)
{
    sync_gate();
    return sw_render_display(out, pitch_bytes, x, y, w, h);
}

static int glb_render_display_hires(uint32_t *out, int pitch_bytes, int x, int y, int w, int h)
{
    sync_gate();
    return sw_render_display_hires(out, pitch_bytes, x, y, w, h);
}

static uint16_t glb_vram_read(int x, int y)
{
    sync_gate();
    return sw_vram_read(x, y);
}

static void glb_vram_transfer_out(int x, int y, int w, int h, uint16_t *pixels)
{
    sync_gate();
    sw_vram_transfer_out(x, y, w, h, pixels);
}

static void glb_set_draw_area(int x1, int y1, int x2, int y2)
{
    flush_flat_batch();
    flush_tex_batch();
    s_area_x1 = x1;
    s_area_y1 = y1;
    s_area_x2 = x2;
    s_area_y2 = y2;
    SW_BACKEND.set_draw_area(x1, y1, x2, y2);
}

static void glb_get_draw_area(int *x1, int *y1, int *x2, int *y2)
{
    SW_BACKEND.get_draw_area(x1, y1, x2, y2);
}

static void glb_set_draw_offset(int x, int y)
{
    flush_flat_batch();
    flush_tex_batch();
    SW_BACKEND.set_draw_offset(x, y);
}

static const GpuRenderBackend GL_BACKEND = {
    "opengl",
    glb_init,
    glb_set_scale,
    glb_scale,
    glb_set_texture_filter,
    glb_texture_filter,
    glb_set_semi_transparency,
    glb_set_mask_bits,
    glb_set_texture_window,
    glb_set_color_modulation,
    glb_set_precise_triangle,
    glb_set_perspective_triangle,
    glb_fill_rect,
    glb_copy_rect,
    glb_draw_flat_triangle,
    glb_draw_gouraud_triangle,
    glb_draw_textured_triangle,
    glb_draw_shaded_textured_triangle,
    glb_draw_flat_rect,
    glb_draw_textured_rect,
    glb_draw_textured_rect_scaled,
    glb_draw_line,
    glb_draw_shaded_line,
    glb_render_display,
    glb_render_display_hires,
    glb_vram_write,
    glb_vram_read,
    glb_vram_transfer_in,
    glb_vram_transfer_out,
    glb_set_draw_area,
    glb_get_draw_area,
    glb_set_draw_offset,
    glb_wide_configure,
    glb_wide_set_target,
    glb_wide_disable_target,
    glb_wide_clear,
    glb_wide_clear_margins,
    glb_render_wide_display,
    glb_wide_dump_full,
};

extern "C" const GpuRenderBackend *gl_backend_get(void)
{
    return &GL_BACKEND;
}

} // namespace korvane_gl
