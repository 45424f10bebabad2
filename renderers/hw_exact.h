/* hw_exact.h: the per-primitive data with which the hardware renderers'
** shaders choose, at native scale, the texel and the shade the software
** rasteriser chooses for the same pixel (gpu/sw_triangles.cpp,
** gpu/sw_rects_lines.cpp, gpu/line_steps.h).
**
** Every vertex of a primitive carries the same ten floats, all of them small
** whole numbers a float holds exactly, so whichever vertex the GPU takes the
** flat values from gives the same primitive:
**
**   kind   a[1..3]                   b[0..2]                c[0..2]
**   0      (none: interpolated attributes apply)
**   1      packed vertex positions   textured: u + 256 v    textured: 24-bit colours
**          (triangle)                Gouraud: 15-bit colours
**   2      packed end points (line)  c0, c1 (15-bit)        -
**   3      packed origin, packed     u0, v0 (rectangle)     u1, v1
**          width and height
**   4      as kind 1, a textured triangle modulated by one 24-bit colour (c[0])
**
** The vertices keep the order of the draw call: the rasteriser sorts them by
** y keeping that order among equal rows, and the shaders sort them alike.
** Geometry vertices carry a and b only.
**
** A packed position is (x + 2048) + 4096 (y + 2048).
** The shaders use the data only in passes over VRAM; triangles and
** rectangles carry it only at internal scale 1, lines at every scale.
*/
#ifndef KORVANE_RENDERERS_HW_EXACT_H
#define KORVANE_RENDERERS_HW_EXACT_H

#include <stdint.h>

enum {
    HW_EXACT_NONE = 0,
    HW_EXACT_TRIANGLE = 1,
    HW_EXACT_LINE = 2,
    HW_EXACT_RECT = 3,
    HW_EXACT_TRIANGLE_ONE_COLOUR = 4
};

/* At internal scale 1 the drawing viewport reaches this many VRAM pixels
** past VRAM on each side (8192 in all, a power of two so the mapping stays
** exact), so that no vertex the console can send (within +-2048) is clipped:
** a clipped triangle's new vertices are rounded, and its edges would then
** no longer meet pixel centres where the rasteriser's edges meet them. */
enum { HW_GUARD_X = 3584, HW_GUARD_Y = 3840 };

typedef struct HwExact {
    float a[4]; /* kind, then three values */
    float b[3];
    float c[3];
} HwExact;

static inline float hw_exact_pos(int x, int y)
{
    return (float)((x + 2048) + 4096 * (y + 2048));
}

static inline HwExact hw_exact_none(void)
{
    HwExact e = {};
    return e;
}

/* A textured triangle at integer positions with its texel coordinates and
** 24-bit vertex colours: shaded (each vertex its own colour, cut to 5-bit
** channels) or modulated by one colour as it is. */
static inline HwExact hw_exact_triangle(const int x[3], const int y[3], const int u[3], const int v[3],
                                        const uint32_t colour[3], int shaded)
{
    HwExact e = {};
    e.a[0] = (float)(shaded ? HW_EXACT_TRIANGLE : HW_EXACT_TRIANGLE_ONE_COLOUR);
    for (int i = 0; i < 3; i++) {
        e.a[1 + i] = hw_exact_pos(x[i], y[i]);
        e.b[i] = (float)((u[i] & 255) + 256 * (v[i] & 255));
        e.c[i] = (float)(colour[i] & 0xFFFFFFu);
    }
    return e;
}

/* A Gouraud triangle at integer positions with its 15-bit vertex colours. */
static inline HwExact hw_exact_gouraud(const int x[3], const int y[3], const uint16_t colour[3])
{
    HwExact e = {};
    e.a[0] = (float)HW_EXACT_TRIANGLE;
    for (int i = 0; i < 3; i++) {
        e.a[1 + i] = hw_exact_pos(x[i], y[i]);
        e.b[i] = (float)(colour[i] & 0x7FFF);
    }
    return e;
}

static inline HwExact hw_exact_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1)
{
    HwExact e = {};
    e.a[0] = (float)HW_EXACT_LINE;
    e.a[1] = hw_exact_pos(x0, y0);
    e.a[2] = hw_exact_pos(x1, y1);
    e.b[0] = (float)(c0 & 0x7FFF);
    e.b[1] = (float)(c1 & 0x7FFF);
    return e;
}

static inline HwExact hw_exact_rect(int x, int y, int w, int h, int u0, int v0, int u1, int v1)
{
    HwExact e = {};
    e.a[0] = (float)HW_EXACT_RECT;
    e.a[1] = hw_exact_pos(x, y);
    e.a[2] = hw_exact_pos(w, h);
    e.b[0] = (float)u0;
    e.b[1] = (float)v0;
    e.c[0] = (float)u1;
    e.c[1] = (float)v1;
    return e;
}

#endif
