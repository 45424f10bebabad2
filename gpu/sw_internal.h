/* sw_internal.h: state and per-pixel stage shared by the software
** rasteriser's files. Pixels are 16-bit BGR555 with bit 15 the mask bit
** (also a texel's semi-transparency flag). Drawing goes into up to three
** targets per primitive: native VRAM, the high-resolution buffer (VRAM at
** the internal scale) and the current wide surface. Texels always come from
** native VRAM.
*/
#ifndef KORVANE_GPU_SW_INTERNAL_H
#define KORVANE_GPU_SW_INTERNAL_H

#include "gpu/vram.h"

#include <stddef.h>
#include <stdint.h>

/* The per-pixel routines run in every scan loop: keep them inlined. */
#define SW_INLINE static inline __attribute__((always_inline))

/* One drawing target, built on the stack per call. */
struct SwRasterTarget {
    uint16_t *pixels;
    int width; /* also the row stride */
    int height;
    int pixel_scale; /* target pixels per VRAM pixel */
    int clip_x1, clip_y1, clip_x2, clip_y2; /* inclusive, target pixels */
};

struct SwState {
    uint16_t *vram; /* 1024 x 512, bound by init */
    int clip_x1, clip_y1, clip_x2, clip_y2; /* draw area, inclusive */
    int semi_trans_enabled;
    int semi_trans_mode; /* 0-3 */
    int mask_set_bit, mask_check_bit;
    uint8_t tw_mask_x, tw_mask_y, tw_off_x, tw_off_y; /* units of 8 texels */
    uint8_t mod_r, mod_g, mod_b; /* command colour, 128 is 1.0 */
    int raw_texture;
    int texture_filter;
    int uv_lim[4]; /* u min, v min, u max, v max of the bilinear filter */
    int scale;     /* 1-4 */
    uint16_t *hr;  /* present only above scale 1 */
    int hr_w, hr_h;
    int precise_x16[3], precise_y16[3]; /* 16.16, one-shot */
    int precise_valid;
    float perspective_q[3]; /* one-shot */
    int perspective_valid;
    uint64_t perspective_triangles;
    /* wide surfaces */
    int wide_w, wide_off;
    uint16_t *wide_surf[4];
    int wide_base[4];
    uint16_t *wide_cur;
    int wide_cur_base;
    int general_paths; /* test seam: per-pixel paths only */
};

extern SwState g_sw;

/* Up to three targets for the current primitive: [0] native (when VRAM is
** bound), then high-resolution, then wide. Returns how many; kinds[i] says
** which (0 native, 1 high-resolution, 2 wide). */
enum { SW_PASS_NATIVE = 0, SW_PASS_HIRES = 1, SW_PASS_WIDE = 2 };
int sw_pass_targets(SwRasterTarget out[3], int kinds[3]);

/* Nearest and filtered texel fetch from native VRAM. */
SW_INLINE uint16_t texel_fetch(int u, int v, uint16_t page, uint16_t clut_x, uint16_t clut_y)
{
    const SwState &s = g_sw;
    if (s.tw_mask_x | s.tw_mask_y) {
        u = (u & ~(s.tw_mask_x * 8)) | ((s.tw_off_x & s.tw_mask_x) * 8);
        v = (v & ~(s.tw_mask_y * 8)) | ((s.tw_off_y & s.tw_mask_y) * 8);
    }
    const int row = (((page >> 4) & 1) * 256 + v) & 0x1FF;
    const int xbase = (page & 0xF) * 64;
    const uint16_t *line = s.vram + row * VRAM_WIDTH;
    int index;
    switch ((page >> 7) & 3) {
    case 0:
        index = (line[(xbase + u / 4) & 0x3FF] >> ((u & 3) * 4)) & 0xF;
        break;
    case 1:
        index = (line[(xbase + u / 2) & 0x3FF] >> ((u & 1) * 8)) & 0xFF;
        break;
    default:
        return line[(xbase + u) & 0x3FF];
    }
    return s.vram[(clut_y & 0x1FF) * VRAM_WIDTH + ((clut_x + index) & 0x3FF)];
}

uint16_t texel_fetch_bilinear(uint16_t page, uint16_t clut_x, uint16_t clut_y, float u, float v);

/* Offset added to filtered sample coordinates on a target of scale p. */
static inline float sw_filter_offset(int p)
{
    return 0.5f / (float)(p < 1 ? 1 : p) - 0.015625f;
}

/* A modulated texel: each channel (texel x colour) >> 7, at most 31, so a
** command colour of 128 leaves the texel as it is. */
static inline uint16_t sw_modulate(uint16_t texel, int mr, int mg, int mb)
{
    const int r = ((texel & 31) * mr) >> 7, g = (((texel >> 5) & 31) * mg) >> 7,
              b = (((texel >> 10) & 31) * mb) >> 7;
    return (uint16_t)((r > 31 ? 31 : r) | (g > 31 ? 31 : g) << 5 | (b > 31 ? 31 : b) << 10);
}

static inline uint16_t sw_blend(uint16_t b, uint16_t f, int mode)
{
    uint16_t out = 0;
    for (int sh = 0; sh < 15; sh += 5) {
        const int bc = (b >> sh) & 31, fc = (f >> sh) & 31;
        int c;
        switch (mode) {
        case 0: c = (bc + fc) >> 1; break;
        case 1: c = bc + fc > 31 ? 31 : bc + fc; break;
        case 2: c = bc - fc < 0 ? 0 : bc - fc; break;
        default: c = bc + (fc >> 2) > 31 ? 31 : bc + (fc >> 2); break;
        }
        out |= (uint16_t)(c << sh);
    }
    return out;
}

/* The pixel-stage state one scan needs, copied out of the module state so
** that pixel stores cannot force it to be reloaded. */
struct SwPixelCtx {
    uint16_t *pixels;
    int width;
    int mask_check;
    int semi, semi_mode;
    uint16_t set_bit; /* 0x8000 when the mask-set bit is on */
    int report;       /* native VRAM while dirty-row tracking is on */
};

SW_INLINE SwPixelCtx sw_pixel_ctx(const SwRasterTarget &t)
{
    SwPixelCtx c;
    c.pixels = t.pixels;
    c.width = t.width;
    c.mask_check = g_sw.mask_check_bit;
    c.semi = g_sw.semi_trans_enabled;
    c.semi_mode = g_sw.semi_trans_mode;
    c.set_bit = g_sw.mask_set_bit ? 0x8000 : 0;
    c.report = t.pixels == g_sw.vram && g_psx_vram_dirty_tracking;
    return c;
}

/* Untextured pixel stage; (x, y) already inside target and clip. */
SW_INLINE void sw_put_plain(const SwPixelCtx &k, int x, int y, uint16_t color)
{
    uint16_t *p = k.pixels + (size_t)y * (size_t)k.width + (size_t)x;
    if (k.mask_check && (*p & 0x8000))
        return;
    uint16_t c = color;
    if (k.semi)
        c = sw_blend(*p, c, k.semi_mode);
    *p = c | k.set_bit;
    if (k.report)
        gpu_vram_dirty_mark_row_impl(y);
}

/* Textured pixel stage with modulation (mr, mg, mb) on the 128-is-1.0
** scale. The written mask bit is the texel's own bit 15 or the mask-set bit. */
SW_INLINE void sw_put_texel(const SwPixelCtx &k, int x, int y, uint16_t texel, int mr, int mg,
                            int mb, int raw)
{
    if (texel == 0)
        return;
    uint16_t *p = k.pixels + (size_t)y * (size_t)k.width + (size_t)x;
    if (k.mask_check && (*p & 0x8000))
        return;
    uint16_t c;
    if (raw || (mr == 128 && mg == 128 && mb == 128))
        c = texel & 0x7FFF;
    else
        c = sw_modulate(texel, mr, mg, mb);
    if (k.semi && (texel & 0x8000))
        c = sw_blend(*p, c, k.semi_mode);
    *p = c | (texel & 0x8000) | k.set_bit;
    if (k.report)
        gpu_vram_dirty_mark_row_impl(y);
}

/* Effective inclusive clip of a target: its clip rectangle cut to its size. */
static inline void sw_clip_bounds(const SwRasterTarget &t, int *x1, int *y1, int *x2, int *y2)
{
    *x1 = t.clip_x1 < 0 ? 0 : t.clip_x1;
    *y1 = t.clip_y1 < 0 ? 0 : t.clip_y1;
    *x2 = t.clip_x2 > t.width - 1 ? t.width - 1 : t.clip_x2;
    *y2 = t.clip_y2 > t.height - 1 ? t.height - 1 : t.clip_y2;
}

/* Nearest rounding of a 16.16 position times the scale (halves away from 0). */
static inline int sw_round_precise(int v16, int s)
{
    const int64_t p = (int64_t)v16 * s;
    return p >= 0 ? (int)((p + 0x8000) >> 16) : -(int)((0x8000 - p) >> 16);
}

/* Texel limits of the filter along one axis (rectangles and triangles). */
void sw_uv_limit_axis(int lo, int hi, int direction, int *out_min, int *out_max);

/* Opaque ARGB of a 15-bit pixel, channels widened by bit replication. */
static inline uint32_t sw_argb_from_555(uint16_t pixel)
{
    const uint32_t r = pixel & 31u, g = (pixel >> 5) & 31u, b = (pixel >> 10) & 31u;
    return 0xFF000000u | (r << 3 | r >> 2) << 16 | (g << 3 | g >> 2) << 8 | (b << 3 | b >> 2);
}

/* Wide pass helpers. */
int sw_wide_stretch_active(void);
int sw_wide_stretch_x(int x);
int sw_wide_shift(void);

/* Scan routines shared between the passes. */
void raster_flat_rect(const SwRasterTarget &t, int x, int y, int w, int h, uint16_t color);
void raster_textured_rect(const SwRasterTarget &t, int x, int y, int w, int h, int u, int v,
                          uint16_t clut_x, uint16_t clut_y, uint16_t page);
void raster_textured_rect_scaled(const SwRasterTarget &t, int x, int y, int w, int h, int u0,
                                 int v0, int u1, int v1, uint16_t clut_x, uint16_t clut_y,
                                 uint16_t page);

#endif
