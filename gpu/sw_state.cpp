/* sw_state.cpp: the software rasteriser's state, its setters, the internal
** scale and high-resolution buffer, the pass targets, the bilinear texel
** filter and the SW_BACKEND record.
*/
#include "gpu/render_backend.h"
#include "gpu/sw_internal.h"
#include "gpu/sw_renderer.h"
#include "gpu/sw_wide.h"

#include <math.h>
#include <stdlib.h>

// Keeps the one state record that the rasteriser's drawing code works from, and publishes the
// functions that fill it as the software backend's table. The setters draw nothing: they normalise
// or clamp their arguments and store them, so a value holds until the next call replaces it. At
// draw time sw_pass_targets turns the VRAM pointer, the scaled buffer and the wide buffer into a
// list of targets with matching clip rectangles. The bilinear filter takes its texture window and
// texel limits from the same record. Until sw_renderer_init supplies VRAM, the native target is
// left out of that list.
SwState g_sw = {
    nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, {0, 0, 255, 255}, 1,
    nullptr, 1024, 512, {0, 0, 0}, {0, 0, 0}, 0, {0, 0, 0}, 0, 0,
    0, 0, {nullptr, nullptr, nullptr, nullptr}, {-1, -1, -1, -1}, nullptr, 0, 0,
};

// Resets the drawing state only. The scale, the scaled and wide buffers, the precise and
// perspective vertex data and the triangle count keep their values.
void sw_renderer_init(uint16_t *vram_array)
{
    g_sw.vram = vram_array;
    g_sw.clip_x1 = 0;
    g_sw.clip_y1 = 0;
    g_sw.clip_x2 = VRAM_WIDTH - 1;
    g_sw.clip_y2 = VRAM_HEIGHT - 1;
    g_sw.semi_trans_enabled = 0;
    g_sw.semi_trans_mode = 0;
    g_sw.mask_set_bit = 0;
    g_sw.mask_check_bit = 0;
    g_sw.tw_mask_x = g_sw.tw_mask_y = g_sw.tw_off_x = g_sw.tw_off_y = 0;
    g_sw.mod_r = g_sw.mod_g = g_sw.mod_b = 128;
    g_sw.raw_texture = 0;
    g_sw.texture_filter = 0;
    // The filter's texel limits start as the whole page, as before any draw.
    g_sw.uv_lim[0] = g_sw.uv_lim[1] = 0;
    g_sw.uv_lim[2] = g_sw.uv_lim[3] = 255;
}

// Changing the scale discards the scaled picture: the new buffer starts zeroed and is not filled
// from VRAM here. Wide buffers are released too, because their dimensions are multiplied by the
// scale.
void sw_renderer_set_scale(int scale)
{
    free(g_sw.hr);
    g_sw.hr = nullptr;
    sw_wide_release_all();
    g_sw.scale = scale < 1 ? 1 : scale > 4 ? 4 : scale;
    // Native dimensions are set first, so scale 1 and a failed allocation both end with sizes that
    // match having no scaled buffer.
    g_sw.hr_w = VRAM_WIDTH;
    g_sw.hr_h = VRAM_HEIGHT;
    if (g_sw.scale >= 2) {
        const size_t n = (size_t)VRAM_WIDTH * g_sw.scale * (size_t)VRAM_HEIGHT * g_sw.scale;
        g_sw.hr = (uint16_t *)calloc(n, sizeof(uint16_t));
        if (g_sw.hr) {
            g_sw.hr_w = VRAM_WIDTH * g_sw.scale;
            g_sw.hr_h = VRAM_HEIGHT * g_sw.scale;
        } else {
            g_sw.scale = 1; /* no memory: native resolution only */
        }
    }
}

// May be lower than the scale asked for, after clamping to 1..4 or a failed allocation.
int sw_renderer_scale(void)
{
    return g_sw.scale;
}

void sw_test_general_paths(int on)
{
    g_sw.general_paths = on != 0;
}

void sw_perspective_triangle_count_reset(void)
{
    g_sw.perspective_triangles = 0;
}

uint64_t sw_perspective_triangle_count(void)
{
    return g_sw.perspective_triangles;
}

static void sw_set_texture_filter(int on)
{
    g_sw.texture_filter = on != 0;
}

static int sw_texture_filter(void)
{
    return g_sw.texture_filter;
}

static void sw_set_semi_transparency(int enabled, int mode)
{
    g_sw.semi_trans_enabled = enabled;
    g_sw.semi_trans_mode = mode & 3;
}

static void sw_set_mask_bits(int set, int check)
{
    g_sw.mask_set_bit = set;
    g_sw.mask_check_bit = check;
}

static void sw_set_texture_window(uint32_t value)
{
    // Four 5-bit fields in units of 8 texels. Value 0x403 gives mask 3 and offset 1 for u, so
    // sw_texels clears bits 3 and 4 and sets bit 3: u = 29 becomes 5, then 13.
    g_sw.tw_mask_x = (uint8_t)(value & 31);
    g_sw.tw_mask_y = (uint8_t)((value >> 5) & 31);
    g_sw.tw_off_x = (uint8_t)((value >> 10) & 31);
    g_sw.tw_off_y = (uint8_t)((value >> 15) & 31);
}

static void sw_set_color_modulation(int r, int g, int b, int raw)
{
    /* the 8-bit command colour as it is: 128 is neutral */
    g_sw.mod_r = (uint8_t)r;
    g_sw.mod_g = (uint8_t)g;
    g_sw.mod_b = (uint8_t)b;
    g_sw.raw_texture = raw;
}

static void sw_set_precise_triangle(int valid, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                                    int32_t x2, int32_t y2)
{
    // Coordinates are stored even when valid is 0, so a reader must test precise_valid first.
    g_sw.precise_x16[0] = x0;
    g_sw.precise_y16[0] = y0;
    g_sw.precise_x16[1] = x1;
    g_sw.precise_y16[1] = y1;
    g_sw.precise_x16[2] = x2;
    g_sw.precise_y16[2] = y2;
    g_sw.precise_valid = valid != 0;
}

static void sw_set_perspective_triangle(int valid, float q0, float q1, float q2)
{
    g_sw.perspective_q[0] = q0;
    g_sw.perspective_q[1] = q1;
    g_sw.perspective_q[2] = q2;
    // All three weights must be positive; a NaN fails the comparisons and also turns perspective
    // off. The count rises here, when weights are accepted, not when pixels are drawn.
    if (valid != 0 && q0 > 0.0f && q1 > 0.0f && q2 > 0.0f) {
        g_sw.perspective_valid = 1;
        g_sw.perspective_triangles++;
    } else {
        g_sw.perspective_valid = 0;
    }
}

static int clampi(int v, int lo, int hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}

static void sw_set_draw_area(int x1, int y1, int x2, int y2)
{
    /* not reordered: x2 < x1 leaves nothing drawable */
    g_sw.clip_x1 = clampi(x1, 0, VRAM_WIDTH - 1);
    g_sw.clip_y1 = clampi(y1, 0, VRAM_HEIGHT - 1);
    g_sw.clip_x2 = clampi(x2, 0, VRAM_WIDTH - 1);
    g_sw.clip_y2 = clampi(y2, 0, VRAM_HEIGHT - 1);
}

// Gives back the clamped corners, which can differ from those passed in. A null pointer skips that
// value.
static void sw_get_draw_area(int *x1, int *y1, int *x2, int *y2)
{
    if (x1) *x1 = g_sw.clip_x1;
    if (y1) *y1 = g_sw.clip_y1;
    if (x2) *x2 = g_sw.clip_x2;
    if (y2) *y2 = g_sw.clip_y2;
}

static void sw_set_draw_offset(int, int)
{
    /* the GPU core adds the offset to every vertex before calling */
}

// Entries are packed without gaps, so an index does not tell the kind of target; kinds does. The
// return value is the number filled, 0 to 3.
int sw_pass_targets(SwRasterTarget out[3], int kinds[3])
{
    int n = 0;
    const int s = g_sw.scale;
    if (g_sw.vram) {
        out[n] = {g_sw.vram, VRAM_WIDTH, VRAM_HEIGHT, 1,
                  g_sw.clip_x1, g_sw.clip_y1, g_sw.clip_x2, g_sw.clip_y2};
        kinds[n++] = SW_PASS_NATIVE;
    }
    if (g_sw.hr) {
        // Clip corners are inclusive, so the far edge must take in all s subpixels of its last
        // native pixel: at s = 2, clip_x2 = 319 becomes 639.
        out[n] = {g_sw.hr, g_sw.hr_w, g_sw.hr_h, s,
                  g_sw.clip_x1 * s, g_sw.clip_y1 * s, g_sw.clip_x2 * s + s - 1,
                  g_sw.clip_y2 * s + s - 1};
        kinds[n++] = SW_PASS_HIRES;
    }
    // The wide target keeps the draw area's rows but opens every column, so the horizontal clip
    // does not cut off its margins.
    if (g_sw.wide_cur && g_sw.wide_w > 0) {
        out[n] = {g_sw.wide_cur, g_sw.wide_w * s, VRAM_HEIGHT * s, s,
                  0, g_sw.clip_y1 * s, g_sw.wide_w * s - 1, g_sw.clip_y2 * s + s - 1};
        kinds[n++] = SW_PASS_WIDE;
    }
    return n;
}

void sw_uv_limit_axis(int lo, int hi, int direction, int *out_min, int *out_max)
{
    // The end that the direction excludes is dropped, so 0..64 with direction 1 gives 0..63. Equal
    // ends are left alone, as moving one would invert the range.
    if (lo < hi) {
        if (direction > 0)
            hi--;
        else if (direction < 0)
            lo++;
    }
    // Limits are usable only within one 256-texel repeat: 256..319 becomes 0..63, while 240..271
    // crosses a boundary and opens the whole page.
    if ((lo >> 8) == (hi >> 8)) {
        *out_min = lo & 0xFF;
        *out_max = hi & 0xFF;
    } else {
        *out_min = 0;
        *out_max = 255;
    }
}

uint16_t texel_fetch_bilinear(uint16_t page, uint16_t clut_x, uint16_t clut_y, float u, float v)
{
    const float fu = floorf(u), fv = floorf(v);
    const int iu = (int)fu, iv = (int)fv;
    const int fx = (int)((u - fu) * 256.0f), fy = (int)((v - fv) * 256.0f);
    int sx, wx, sy, wy;
    // Texel centres lie at 128, so the neighbour is on the side the fraction leans to and its
    // weight is the distance from the centre: 192 gives the next texel with 64, 64 the previous
    // one with 64.
    if (fx >= 128) { sx = 1; wx = fx - 128; } else { sx = -1; wx = 128 - fx; }
    if (fy >= 128) { sy = 1; wy = fy - 128; } else { sy = -1; wy = 128 - fy; }
    if (wx > 128) wx = 128;
    if (wy > 128) wy = 128;
    int u0 = iu & 0xFF, v0 = iv & 0xFF;
    int u1 = (u0 + sx) & 0xFF, v1 = (v0 + sy) & 0xFF;
    // Clamping keeps neighbours from outside the primitive's texels from bleeding in. It is
    // skipped under a texture window, which remaps the coordinates itself.
    if (!(g_sw.tw_mask_x | g_sw.tw_mask_y)) {
        u0 = clampi(u0, g_sw.uv_lim[0], g_sw.uv_lim[2]);
        u1 = clampi(u1, g_sw.uv_lim[0], g_sw.uv_lim[2]);
        v0 = clampi(v0, g_sw.uv_lim[1], g_sw.uv_lim[3]);
        v1 = clampi(v1, g_sw.uv_lim[1], g_sw.uv_lim[3]);
    }
    const uint16_t t00 = texel_fetch(u0, v0, page, clut_x, clut_y);
    if (t00 == 0)
        return 0; /* a transparent texel stays transparent */
    const uint16_t tex[4] = {t00, texel_fetch(u1, v0, page, clut_x, clut_y),
                             texel_fetch(u0, v1, page, clut_x, clut_y),
                             texel_fetch(u1, v1, page, clut_x, clut_y)};
    // The weights add up to 65536, and the nearest texel holds at least 128 x 128 = 16384 of it,
    // so the divisor n cannot reach zero.
    int w[4] = {(256 - wx) * (256 - wy), wx * (256 - wy), (256 - wx) * wy, wx * wy};
    int n = 0, sum[3] = {0, 0, 0}, semi = 0;
    for (int i = 0; i < 4; i++) {
        // Transparent neighbours lose their weight and n shrinks to match; counted as black, they
        // would darken the edges of a cut-out.
        if (i > 0 && tex[i] == 0)
            w[i] = 0;
        n += w[i];
        for (int c = 0; c < 3; c++)
            sum[c] += ((tex[i] >> (5 * c)) & 31) * w[i];
        if (tex[i] & 0x8000)
            semi += w[i];
    }
    uint16_t out = (uint16_t)(sum[0] / n | (sum[1] / n) << 5 | (sum[2] / n) << 10);
    // Bit 15 cannot be averaged, so it is set when texels carrying it hold at least half of the
    // remaining weight.
    if (2 * semi >= n)
        out |= 0x8000;
    return out;
}

/* Operations defined by the other rasteriser files. */
void sw_draw_flat_triangle(int, int, int, int, int, int, uint16_t);
void sw_draw_gouraud_triangle(int, int, uint16_t, int, int, uint16_t, int, int, uint16_t);
void sw_draw_textured_triangle(int, int, int, int, int, int, int, int, int, int, int, int,
                               uint16_t, uint16_t, uint16_t);
void sw_draw_shaded_textured_triangle(int, int, int, int, uint32_t, int, int, int, int, uint32_t,
                                      int, int, int, int, uint32_t, uint16_t, uint16_t, uint16_t,
                                      int);
void sw_draw_flat_rect(int, int, int, int, uint16_t);
void sw_draw_textured_rect(int, int, int, int, int, int, uint16_t, uint16_t, uint16_t);
void sw_draw_textured_rect_scaled(int, int, int, int, int, int, int, int, uint16_t, uint16_t,
                                  uint16_t);
void sw_draw_line(int, int, int, int, uint16_t);
void sw_draw_shaded_line(int, int, uint16_t, int, int, uint16_t);

// Entries are matched by position, so their order must follow the fields of GpuRenderBackend. Some
// neighbours, such as the two display functions, share a signature, and swapping them would still
// compile.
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
    sw_set_precise_triangle,
    sw_set_perspective_triangle,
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
    sw_wide_configure,
    sw_wide_set_target,
    sw_wide_disable_target,
    sw_wide_clear,
    sw_wide_clear_margins,
    sw_render_wide_display,
    sw_wide_dump_full,
};
