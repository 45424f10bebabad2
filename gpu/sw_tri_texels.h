/* sw_tri_texels.h: texel runs of the software rasteriser's textured
** triangles (sw_tri_texels.cpp) for the triangle scan (sw_triangles.cpp).
** A run's texture coordinates are worked out four pixels at a time with the
** single-precision operations the per-pixel path does one pixel at a time,
** then its texels are read straight from VRAM or from a block of texels the
** triangle read once.
*/
#ifndef KORVANE_GPU_SW_TRI_TEXELS_H
#define KORVANE_GPU_SW_TRI_TEXELS_H

#include "gpu/sw_span.h"

/* Attributes at a fraction along an edge. */
struct SwEdgeAttr {
    float u, v, q, uq, vq; /* q, uq, vq with perspective only */
    float cf[3];
    int ci[3];
};

/* One span: pixels x_first .. x_end - 1 of row y, the unclipped left edge
** and width, and the attributes at both ends. */
struct SwSpan {
    int y, x_first, x_end, left;
    float width;
    SwEdgeAttr L, R;
};

/* A block of texels (u0 .. u0 + w - 1, v0 .. v0 + h - 1, before the texture
** window) read once for a triangle whose pixels outnumber its texels; texel
** (u, v) is texels[(v - v0) << shift | (u - u0)]. */
struct SwTexBlock {
    const uint16_t *texels;
    int u0, v0, w, h, shift;
};

/* Where one triangle's texels come from on one target. */
struct SwTriTexels {
    SwTexels tx;
    SwTexBlock block;
    uint16_t set_bit; /* the plain stage's mask-set bit */
    int report;       /* native VRAM while dirty-row tracking is on */
};

/* Nearest-sampled texels of one run of n pixels from column x0 into out (n
** rounded up to 8), for the colour stages. */
typedef int (*SwTexRun)(const SwTriTexels &src, const SwSpan &sp, int x0, int n, uint16_t *out);

/* Reads the texels range (u lo, v lo, u hi, v hi; before the texture window)
** into the block of src when it is small and the triangle covers at least
** twice as many pixels, or when the triangle before asked for the same
** texels and checking that they are unchanged costs fewer reads than the
** pixels; returns 0 when it does not. */
int sw_tri_texel_block(SwTriTexels *src, uint16_t page, uint16_t clut_x, uint16_t clut_y,
                       const int range[4], int64_t pixels);

/* The run routine: from the block or straight from VRAM (the CLUT must not
** wrap then; simple: no texture window and no page column past the VRAM
** edge), affine or with perspective. */
SwTexRun sw_tri_texel_run(const SwTriTexels &src, int perspective, int block, int simple);
/* The block routine for affine spans whose v is the same at both ends. */
SwTexRun sw_tri_texel_run_flat_v(void);

/* The plain stage over whole spans of target t: every texel that is not
** 0x0000 written with the mask-set bit, the rows reported. One call draws
** many spans, so the routine's own loops serve them all. */
typedef void (*SwTexRows)(const SwTriTexels &src, const SwSpan *spans, int count,
                          const SwRasterTarget &t);
SwTexRows sw_tri_texel_rows(const SwTriTexels &src, int perspective, int block, int simple);

/* Filtered texels of n pixels at span fractions f, the rest up to a multiple
** of 8 set to 0. */
void sw_tri_texels_filtered(const SwSpan &sp, int perspective, uint16_t page, uint16_t clut_x,
                            uint16_t clut_y, float fsnap, const float *f, int n, uint16_t *texels);

#endif
