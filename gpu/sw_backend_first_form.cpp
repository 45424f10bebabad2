/* sw_backend_first_form.cpp: SW_BACKEND until the software rasteriser exists.
** Owns: the binding to the VRAM array and the few operations the GPU core
** and the savestate container need from any backend: VRAM pixel access,
** uploads and downloads, fills, copies and a plain 15-bit display fetch.
** Primitives draw nothing and state setters only remember what is needed to
** answer the getters. The rasteriser replaces this whole file.
** Rectangles wrap around VRAM (x modulo 1024, y modulo 512), like the GPU.
*/
#include "gpu/render_backend.h"
#include "gpu/sw_renderer.h"
#include "gpu/vram.h"

#include <string.h>

static struct {
    uint16_t *vram; /* bound by init */
    int scale;
    int texture_filter;
    int draw_area[4];
} s_sw = {vram, 1, 0, {0, 0, 0, 0}};

static inline uint16_t *px(int x, int y)
{
    return &s_sw.vram[((unsigned)y & (VRAM_HEIGHT - 1)) * VRAM_WIDTH + ((unsigned)x & (VRAM_WIDTH - 1))];
}

static void mark_rows(int y, int h)
{
    if (g_psx_vram_dirty_tracking)
        gpu_vram_dirty_mark_rect(0, y, 1, h);
}

void sw_renderer_init(uint16_t *vram_array)
{
    s_sw.vram = vram_array;
    s_sw.draw_area[0] = s_sw.draw_area[1] = s_sw.draw_area[2] = s_sw.draw_area[3] = 0;
}

void sw_renderer_set_scale(int scale)
{
    s_sw.scale = scale < 1 ? 1 : scale > 4 ? 4 : scale;
}

int sw_renderer_scale(void)
{
    return s_sw.scale;
}

void sw_fill_rect(int x, int y, int w, int h, uint16_t color)
{
    for (int r = 0; r < h; r++)
        for (int c = 0; c < w; c++)
            *px(x + c, y + r) = color;
    mark_rows(y, h);
}

void sw_copy_rect(int src_x, int src_y, int dst_x, int dst_y, int w, int h)
{
    for (int r = 0; r < h; r++)
        for (int c = 0; c < w; c++)
            *px(dst_x + c, dst_y + r) = *px(src_x + c, src_y + r);
    mark_rows(dst_y, h);
}

void sw_vram_write(int x, int y, uint16_t pixel)
{
    *px(x, y) = pixel;
    mark_rows(y, 1);
}

uint16_t sw_vram_read(int x, int y)
{
    return *px(x, y);
}

void sw_vram_transfer_in(int x, int y, int w, int h, const uint16_t *pixels)
{
    /* The GPU core stages its uploads out of the same array; whole-VRAM
    ** restores arrive from a separate buffer. Both are plain copies. */
    if (!pixels || !s_sw.vram || w <= 0 || h <= 0)
        return;
    for (int r = 0; r < h; r++)
        for (int c = 0; c < w; c++)
            *px(x + c, y + r) = pixels[(size_t)r * (size_t)w + (size_t)c];
    mark_rows(y, h);
}

void sw_vram_transfer_out(int x, int y, int w, int h, uint16_t *pixels)
{
    if (!pixels || !s_sw.vram || w <= 0 || h <= 0)
        return;
    for (int r = 0; r < h; r++)
        for (int c = 0; c < w; c++)
            pixels[(size_t)r * (size_t)w + (size_t)c] = *px(x + c, y + r);
}

int sw_render_display(uint32_t *out, int pitch_bytes, int vram_x, int vram_y, int w, int h)
{
    if (!out || w <= 0 || h <= 0)
        return 0;
    for (int r = 0; r < h; r++) {
        uint32_t *row = (uint32_t *)((uint8_t *)out + (size_t)r * (size_t)pitch_bytes);
        for (int c = 0; c < w; c++) {
            uint16_t p = *px(vram_x + c, vram_y + r);
            /* 5-bit channels widened by bit replication */
            const uint32_t r5 = p & 31u, g5 = (p >> 5) & 31u, b5 = (p >> 10) & 31u;
            row[c] = 0xFF000000u | (r5 << 3 | r5 >> 2) << 16 | (g5 << 3 | g5 >> 2) << 8 |
                     (b5 << 3 | b5 >> 2);
        }
    }
    return w * h;
}

int sw_render_display_hires(uint32_t *out, int pitch_bytes, int vram_x, int vram_y, int w, int h)
{
    return sw_render_display(out, pitch_bytes, vram_x, vram_y, w, h);
}

uint64_t sw_perspective_triangle_count(void)
{
    return 0; /* nothing is rasterised yet */
}

static void sw_set_texture_filter(int mode) { s_sw.texture_filter = mode; }
static int sw_texture_filter(void) { return s_sw.texture_filter; }
static void sw_set_semi_transparency(int, int) {}
static void sw_set_mask_bits(int, int) {}
static void sw_set_texture_window(uint32_t) {}
static void sw_set_color_modulation(int, int, int, int) {}
static void sw_draw_flat_triangle(int, int, int, int, int, int, uint16_t) {}
static void sw_draw_gouraud_triangle(int, int, uint16_t, int, int, uint16_t, int, int, uint16_t) {}
static void sw_draw_textured_triangle(int, int, int, int, int, int, int, int, int, int, int, int,
                                      uint16_t, uint16_t, uint16_t) {}
static void sw_draw_shaded_textured_triangle(int, int, int, int, uint32_t, int, int, int, int,
                                             uint32_t, int, int, int, int, uint32_t, uint16_t,
                                             uint16_t, uint16_t, int) {}
static void sw_draw_flat_rect(int, int, int, int, uint16_t) {}
static void sw_draw_textured_rect(int, int, int, int, int, int, uint16_t, uint16_t, uint16_t) {}
static void sw_draw_textured_rect_scaled(int, int, int, int, int, int, int, int, uint16_t, uint16_t,
                                         uint16_t) {}
static void sw_draw_line(int, int, int, int, uint16_t) {}
static void sw_draw_shaded_line(int, int, uint16_t, int, int, uint16_t) {}

static void sw_set_draw_area(int left, int top, int right, int bottom)
{
    s_sw.draw_area[0] = left;
    s_sw.draw_area[1] = top;
    s_sw.draw_area[2] = right;
    s_sw.draw_area[3] = bottom;
}

static void sw_get_draw_area(int *left, int *top, int *right, int *bottom)
{
    if (left) *left = s_sw.draw_area[0];
    if (top) *top = s_sw.draw_area[1];
    if (right) *right = s_sw.draw_area[2];
    if (bottom) *bottom = s_sw.draw_area[3];
}

static void sw_set_draw_offset(int, int) {}

const GpuRenderBackend SW_BACKEND = {
    "software",
    sw_renderer_init,
    sw_renderer_set_scale,
    sw_renderer_scale,
    sw_set_texture_filter,
    sw_texture_filter,
    sw_set_semi_transparency,
    sw_set_mask_bits,
    sw_set_texture_window,
    sw_set_color_modulation,
    nullptr, /* set_precise_triangle */
    nullptr, /* set_perspective_triangle */
    sw_fill_rect,
    sw_copy_rect,
    sw_draw_flat_triangle,
    sw_draw_gouraud_triangle,
    sw_draw_textured_triangle,
    sw_draw_shaded_textured_triangle,
    sw_draw_flat_rect,
    sw_draw_textured_rect,
    sw_draw_textured_rect_scaled,
    sw_draw_line,
    sw_draw_shaded_line,
    sw_render_display,
    sw_render_display_hires,
    sw_vram_write,
    sw_vram_read,
    sw_vram_transfer_in,
    sw_vram_transfer_out,
    sw_set_draw_area,
    sw_get_draw_area,
    sw_set_draw_offset,
    nullptr, /* wide_configure */
    nullptr, /* wide_set_target */
    nullptr, /* wide_disable_target */
    nullptr, /* wide_clear */
    nullptr, /* wide_clear_margins */
    nullptr, /* render_wide_display */
    nullptr, /* wide_dump_full */
};
