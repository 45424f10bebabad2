/* vk_backend.cpp: VK_BACKEND, the Vulkan renderer's record in the renderer
** backend table, and its state slots.
** Fills, transfers and pixel access live in vk_backend_transfer.cpp, copies
** in vk_copy.cpp. The drawing slots live in vk_draw.cpp and append to the
** vertex batches.
** The state slots keep the values the GPU front sets (the batches compare
** them when the next primitive arrives); display conversion reads GPU-drawn
** VRAM back first.
** The native-wide slots live in vk_wide.cpp; the last slot (the full wide
** dump) is empty, which the front checks for.
*/
#include "renderers/hw_backends.h"
#include "renderers/vk_draw.h"
#include "renderers/vk_internal.h"
#include "renderers/vk_wide_internal.h"

#include "gpu/sw_renderer.h"

/* State slots, with the values a fresh renderer starts from. */
int s_texfilter = 0;
int s_semi_en = 0, s_semi_mode = 0;
int s_mask_set = 0, s_mask_check = 0;
int s_tw_mask_x = 0, s_tw_mask_y = 0, s_tw_off_x = 0, s_tw_off_y = 0;
int s_mod_r = 128, s_mod_g = 128, s_mod_b = 128, s_mod_raw = 0;
float s_pc_x[3], s_pc_y[3];
int s_pc_valid = 0;
float s_pq[3];
int s_pq_valid = 0;
int s_da_x1 = 0, s_da_y1 = 0, s_da_x2 = 1023, s_da_y2 = 511;

static void vkb_init(uint16_t *vram)
{
    s_vram = vram;
    sw_renderer_init(vram);
}

/* The scaled VRAM image, its stencil and scratch images and every wide
** surface are made at the scale in force and kept; a new scale while they
** exist would draw and clear beyond them at the size they do not have. So
** the scale is chosen before vk_renderer_init_context, and a change while
** the images exist is refused until vk_renderer_shutdown. */
static void vkb_set_scale(int scale)
{
    if (scale < 1 || scale > 4 || scale == s_scale)
        return;
    if (s_vram_img) {
        vk_log("internal scale kept while the renderer runs; it changes after a restart");
        return;
    }
    s_scale = scale;
}

static int vkb_scale(void) { return s_scale; }

/* The software copy still honours the mask bits, so every state slot is
** passed on to the rasteriser as well as stored here. */
static void vkb_set_texture_filter(int on)
{
    s_texfilter = on ? 1 : 0;
    SW_BACKEND.set_texture_filter(on);
}

static int vkb_texture_filter(void) { return s_texfilter; }

static void vkb_set_semi_transparency(int enabled, int mode)
{
    s_semi_en = enabled ? 1 : 0;
    s_semi_mode = mode & 3;
    SW_BACKEND.set_semi_transparency(enabled, mode);
}

static void vkb_set_mask_bits(int set_mask, int check_mask)
{
    s_mask_set = set_mask ? 1 : 0;
    s_mask_check = check_mask ? 1 : 0;
    SW_BACKEND.set_mask_bits(set_mask, check_mask);
}

static void vkb_set_texture_window(uint32_t window)
{
    s_tw_mask_x = (int)(window & 31);
    s_tw_mask_y = (int)((window >> 5) & 31);
    s_tw_off_x = (int)((window >> 10) & 31);
    s_tw_off_y = (int)((window >> 15) & 31);
    SW_BACKEND.set_texture_window(window);
}

static void vkb_set_color_modulation(int r, int g, int b, int raw)
{
    s_mod_r = r;
    s_mod_g = g;
    s_mod_b = b;
    s_mod_raw = raw ? 1 : 0;
    SW_BACKEND.set_color_modulation(r, g, b, raw);
}

/* Positions arrive in 16.16 fixed point and serve the next triangle only. */
static void vkb_set_precise_triangle(int on, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    s_pc_valid = on ? 1 : 0;
    if (on) {
        s_pc_x[0] = (float)x0 / 65536.0f;
        s_pc_y[0] = (float)y0 / 65536.0f;
        s_pc_x[1] = (float)x1 / 65536.0f;
        s_pc_y[1] = (float)y1 / 65536.0f;
        s_pc_x[2] = (float)x2 / 65536.0f;
        s_pc_y[2] = (float)y2 / 65536.0f;
    }
    SW_BACKEND.set_precise_triangle(on, x0, y0, x1, y1, x2, y2);
}

/* A weight of zero or below would divide by zero in the interpolation. */
static void vkb_set_perspective_triangle(int on, float w0, float w1, float w2)
{
    s_pq_valid = (on && w0 > 0.0f && w1 > 0.0f && w2 > 0.0f) ? 1 : 0;
    s_pq[0] = w0;
    s_pq[1] = w1;
    s_pq[2] = w2;
    SW_BACKEND.set_perspective_triangle(on, w0, w1, w2);
}

static int vkb_render_display(uint32_t *out, int pitch_bytes, int vram_x, int vram_y, int w, int h)
{
    vk_read_back();
    return sw_render_display(out, pitch_bytes, vram_x, vram_y, w, h);
}

static int vkb_render_display_hires(uint32_t *out, int pitch_bytes, int vram_x, int vram_y, int w, int h)
{
    vk_read_back();
    return sw_render_display_hires(out, pitch_bytes, vram_x, vram_y, w, h);
}

static void vkb_set_draw_area(int left, int top, int right, int bottom)
{
    if (left != s_da_x1 || top != s_da_y1 || right != s_da_x2 || bottom != s_da_y2) {
        /* Batched primitives were clipped to the old area. */
        flush_tex_batch();
        flush_geometry();
    }
    s_da_x1 = left;
    s_da_y1 = top;
    s_da_x2 = right;
    s_da_y2 = bottom;
    SW_BACKEND.set_draw_area(left, top, right, bottom);
}

static void vkb_get_draw_area(int *left, int *top, int *right, int *bottom)
{
    if (left)
        *left = s_da_x1;
    if (top)
        *top = s_da_y1;
    if (right)
        *right = s_da_x2;
    if (bottom)
        *bottom = s_da_y2;
}

static void vkb_set_draw_offset(int x, int y)
{
    (void)x;
    (void)y;
}

extern const GpuRenderBackend VK_BACKEND;
const GpuRenderBackend VK_BACKEND = {
    "vulkan",
    vkb_init,
    vkb_set_scale,
    vkb_scale,
    vkb_set_texture_filter,
    vkb_texture_filter,
    vkb_set_semi_transparency,
    vkb_set_mask_bits,
    vkb_set_texture_window,
    vkb_set_color_modulation,
    vkb_set_precise_triangle,
    vkb_set_perspective_triangle,
    vkb_fill_rect,
    vkb_copy_rect,
    vkb_draw_flat_triangle,
    vkb_draw_gouraud_triangle,
    vkb_draw_textured_triangle,
    vkb_draw_shaded_textured_triangle,
    vkb_draw_flat_rect,
    vkb_draw_textured_rect,
    vkb_draw_textured_rect_scaled,
    vkb_draw_line,
    vkb_draw_shaded_line,
    vkb_render_display,
    vkb_render_display_hires,
    vkb_vram_write,
    vkb_vram_read,
    vkb_vram_transfer_in,
    vkb_vram_transfer_out,
    vkb_set_draw_area,
    vkb_get_draw_area,
    vkb_set_draw_offset,
    vkb_wide_configure,
    vkb_wide_set_target,
    vkb_wide_disable_target,
    vkb_wide_clear,
    vkb_wide_clear_margins,
    vkb_render_wide_display,
    nullptr, /* wide_dump_full: not offered by this renderer */
};

const GpuRenderBackend *vk_backend_get(void)
{
    return &VK_BACKEND;
}

void vk_backend_reset_state(void)
{
    s_texfilter = 0;
    s_semi_en = s_semi_mode = 0;
    s_mask_set = s_mask_check = 0;
    s_tw_mask_x = s_tw_mask_y = s_tw_off_x = s_tw_off_y = 0;
    s_mod_r = s_mod_g = s_mod_b = 128;
    s_mod_raw = 0;
    s_pc_valid = 0;
    s_pq_valid = 0;
    s_da_x1 = s_da_y1 = 0;
    s_da_x2 = 1023;
    s_da_y2 = 511;
    s_vram = nullptr;
    s_scale = 1;
    vk_transfer_reset_state();
    vk_wide_reset_state();
}
