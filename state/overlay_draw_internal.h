/* overlay_draw_internal.h: the drawing the savestate menu and the rewind
** strip share: rectangles, the 8 x 8 font, the controller-button glyphs and
** nearest-neighbour thumbnails, into a 0xAARRGGBB image. Everything is
** clipped to the image. */
#ifndef KORVANE_STATE_OVERLAY_DRAW_INTERNAL_H
#define KORVANE_STATE_OVERLAY_DRAW_INTERNAL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The footer colour, also the hole of the Circle glyph. */
#define OVERLAY_FOOTER_ARGB 0xFF171B25u

typedef struct OverlayCanvas {
    uint32_t *pixels;
    int width, height;
} OverlayCanvas;

/* Inclusive corners. */
void overlay_fill(const OverlayCanvas *c, int x0, int y0, int x1, int y1, uint32_t argb);
/* The four one-pixel sides of the inclusive rectangle. */
void overlay_outline(const OverlayCanvas *c, int x0, int y0, int x1, int y1, uint32_t argb);
/* Text from its top-left corner; scale 2 draws each font bit as 2 x 2.
** Lower case is drawn in upper case; anything else outside 32..90 as "?". */
void overlay_text(const OverlayCanvas *c, int x, int y, const char *text, uint32_t argb, int scale);

/* Button glyphs in a cell starting at x; row is the glyph row's top (428 on
** the menu's footer). */
void overlay_glyph_dpad(const OverlayCanvas *c, int x, int row, uint32_t argb);
void overlay_glyph_cross(const OverlayCanvas *c, int x, int row, uint32_t argb);
void overlay_glyph_square(const OverlayCanvas *c, int x, int row, uint32_t argb);
void overlay_glyph_circle(const OverlayCanvas *c, int x, int row, uint32_t argb);

/* A 128 x 96 thumbnail scaled to width x height at (x, y), nearest
** neighbour; force_alpha sets every drawn pixel's alpha to 0xFF. */
void overlay_thumb(const OverlayCanvas *c, const uint32_t *thumb, int x, int y, int width, int height,
                   int force_alpha);

/* Hands an image out when shown (the canvas and its size), else null and
** 0 x 0; each out-pointer may be null. Returns shown. */
int overlay_hand_out(int shown, const OverlayCanvas *c, const uint32_t **pixels, int *width, int *height);

#ifdef __cplusplus
}
#endif

#endif
