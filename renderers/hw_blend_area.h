/* hw_blend_area.h: the area a blended batch has drawn over, which the
** OpenGL and Vulkan renderers round down to 5-bit steps after the batch at
** internal scale 1. The GPU blends in 8-bit (or finer) channels, and the
** software rasteriser keeps each result in 5 bits: without the rounding a
** later primitive would blend over a value the rasteriser never holds.
** Both renderers decide the same way which blends need it and which pixels
** it covers; each rounds them with its own program (gl_coherence.cpp,
** vk_copy.cpp).
*/
#ifndef KORVANE_RENDERERS_HW_BLEND_AREA_H
#define KORVANE_RENDERERS_HW_BLEND_AREA_H

#include <math.h>
#include <stddef.h>

/* Blend modes (-1 none, 0-3) whose results need rounding at internal scale
** `scale`: only at 1, where the renderers keep the rasteriser's words, and
** there the average and the quarter add leave fractions, and the add can pass 31
** (the GPU's channel saturates at 255, 31.875 steps); the subtraction
** stays on whole 5-bit steps. */
static inline int hw_blend_leaves_fractions(int scale, int mode)
{
    return scale == 1 && mode >= 0 && mode != 2;
}

/* The pixels that n vertices (x and y first, `stride` floats apart, in VRAM
** pixels) can cover: inclusive, the right and bottom edges left out. */
static inline void hw_vertex_bounds(const float *verts, int n, size_t stride, int *x1, int *y1, int *x2,
                                    int *y2)
{
    float lx = verts[0], hx = verts[0], ly = verts[1], hy = verts[1];
    for (int i = 1; i < n; i++) {
        const float *v = verts + (size_t)i * stride;
        lx = v[0] < lx ? v[0] : lx;
        hx = v[0] > hx ? v[0] : hx;
        ly = v[1] < ly ? v[1] : ly;
        hy = v[1] > hy ? v[1] : hy;
    }
    *x1 = (int)floorf(lx);
    *y1 = (int)floorf(ly);
    *x2 = (int)ceilf(hx) - 1;
    *y2 = (int)ceilf(hy) - 1;
}

/* Cuts the inclusive rectangle (x1, y1)-(x2, y2) to the drawing area
** (ax1, ay1)-(ax2, ay2) and to VRAM; 0 when nothing is left. */
static inline int hw_clip_to_draw_area(int *x1, int *y1, int *x2, int *y2, int ax1, int ay1, int ax2, int ay2)
{
    *x1 = *x1 > ax1 ? *x1 : ax1;
    *y1 = *y1 > ay1 ? *y1 : ay1;
    *x2 = *x2 < ax2 ? *x2 : ax2;
    *y2 = *y2 < ay2 ? *y2 : ay2;
    *x1 = *x1 > 0 ? *x1 : 0;
    *y1 = *y1 > 0 ? *y1 : 0;
    *x2 = *x2 < 1023 ? *x2 : 1023;
    *y2 = *y2 < 511 ? *y2 : 511;
    return *x2 >= *x1 && *y2 >= *y1;
}

#endif
