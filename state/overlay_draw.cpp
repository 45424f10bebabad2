/* overlay_draw.cpp: rectangles, text, button glyphs and thumbnails for the
** savestate menu and the rewind strip (overlay_draw_internal.h). The font is
** the on-screen display's font8x8 table; only 32..90 are used here.
*/
#include "state/overlay_draw_internal.h"

#include "frontend/host_osd_font.h"

#include <stdlib.h>

// Paints shapes, text and thumbnails into a caller-owned array whose rows are exactly width pixels
// apart. Outlines, letters, lines and bars go through overlay_fill, which clips a rectangle once;
// discs and thumbnails go through plot, which tests every pixel. Colours overwrite without
// blending, so later calls cover earlier ones. Clipping relies on the canvas width and height
// matching the array.
static void plot(const OverlayCanvas *c, int x, int y, uint32_t argb)
{
    if (x >= 0 && y >= 0 && x < c->width && y < c->height)
        c->pixels[y * c->width + x] = argb;
}

void overlay_fill(const OverlayCanvas *c, int x0, int y0, int x1, int y1, uint32_t argb)
{
    // A rectangle wholly outside ends with its start past its end, so the loops do not run: at
    // width 640, 700..710 becomes 700..639.
    if (x0 < 0)
        x0 = 0;
    if (y0 < 0)
        y0 = 0;
    if (x1 >= c->width)
        x1 = c->width - 1;
    if (y1 >= c->height)
        y1 = c->height - 1;
    for (int y = y0; y <= y1; y++)
        for (int x = x0; x <= x1; x++)
            c->pixels[y * c->width + x] = argb;
}

void overlay_outline(const OverlayCanvas *c, int x0, int y0, int x1, int y1, uint32_t argb)
{
    // Each side is clipped by itself, so a side that lies off the image vanishes instead of
    // sliding to the border.
    overlay_fill(c, x0, y0, x1, y0, argb);
    overlay_fill(c, x0, y1, x1, y1, argb);
    overlay_fill(c, x0, y0, x0, y1, argb);
    overlay_fill(c, x1, y0, x1, y1, argb);
}

static unsigned char font_char(char ch)
{
    // As unsigned values, bytes from 128 up exceed 90 and become "?", one for each byte of a
    // multi-byte character.
    unsigned char u = (unsigned char)ch;
    if (u >= 'a' && u <= 'z')
        u = (unsigned char)(u - 'a' + 'A');
    return (u < 32 || u > 90) ? '?' : u;
}

void overlay_text(const OverlayCanvas *c, int x, int y, const char *text, uint32_t argb, int scale)
{
    for (int i = 0; text[i]; i++) {
        const uint8_t *glyph = host_osd_glyph(font_char(text[i]));
        // Cells are 8 * scale wide: at scale 2 the third character starts at x + 32. A newline
        // does not move down; it is drawn as "?".
        const int left = x + i * 8 * scale;
        for (int row = 0; row < 8; row++)
            for (int bit = 0; bit < 8; bit++) {
                // Bit 0 is the leftmost pixel of a font row.
                if (!(glyph[row] >> bit & 1))
                    continue;
                overlay_fill(c, left + bit * scale, y + row * scale, left + bit * scale + scale - 1,
                             y + row * scale + scale - 1, argb);
            }
    }
}

void overlay_glyph_dpad(const OverlayCanvas *c, int x, int row, uint32_t argb)
{
    // Two bars, 5 x 15 and 15 x 5, cross at the centre (x + 9, row + 5).
    overlay_fill(c, x + 7, row - 2, x + 11, row + 12, argb);
    overlay_fill(c, x + 2, row + 3, x + 16, row + 7, argb);
}

/* Bresenham's line; each point paints the 2 x 2 block up and left of it. */
static void thick_line(const OverlayCanvas *c, int x0, int y0, int x1, int y1, uint32_t argb)
{
    const int dx = abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
    const int dy = -abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
    int err = dx + dy;
    for (;;) {
        overlay_fill(c, x0 - 1, y0 - 1, x0, y0, argb);
        // Tested after painting, so the end point is included and a line of zero length still
        // paints one block.
        if (x0 == x1 && y0 == y1)
            break;
        // Both tests need the error from before this step, hence the copy. With dx 10 and dy -10,
        // e2 starts at 0 and passes both, giving a diagonal step.
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x0 += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y0 += sy;
        }
    }
}

void overlay_glyph_cross(const OverlayCanvas *c, int x, int row, uint32_t argb)
{
    thick_line(c, x + 4, row, x + 14, row + 10, argb);
    thick_line(c, x + 14, row, x + 4, row + 10, argb);
}

void overlay_glyph_square(const OverlayCanvas *c, int x, int row, uint32_t argb)
{
    // A 13 x 13 square around (x + 9, row + 5), with sides two pixels thick.
    const int x0 = x + 3, x1 = x + 15, y0 = row - 1, y1 = row + 11;
    overlay_fill(c, x0, y0, x1, y0 + 1, argb);
    overlay_fill(c, x0, y1 - 1, x1, y1, argb);
    overlay_fill(c, x0, y0, x0 + 1, y1, argb);
    overlay_fill(c, x1 - 1, y0, x1, y1, argb);
}

static void disc(const OverlayCanvas *c, int cx, int cy, int radius_sq, uint32_t argb)
{
    // The scan reaches 8 pixels each way, so radius_sq above 64 would be cut off.
    for (int dy = -8; dy <= 8; dy++)
        for (int dx = -8; dx <= 8; dx++)
            if (dx * dx + dy * dy <= radius_sq)
                plot(c, cx + dx, cy + dy, argb);
}

void overlay_glyph_circle(const OverlayCanvas *c, int x, int row, uint32_t argb)
{
    // The order matters: the radius 5 disc is painted over the radius 8 one to leave a ring.
    disc(c, x + 9, row + 5, 64, argb);
    disc(c, x + 9, row + 5, 25, OVERLAY_FOOTER_ARGB);
}

void overlay_thumb(const OverlayCanvas *c, const uint32_t *thumb, int x, int y, int width, int height,
                   int force_alpha)
{
    const uint32_t alpha = force_alpha ? 0xFF000000u : 0;
    for (int ty = 0; ty < height; ty++) {
        // Multiplying before dividing keeps the fraction: at height 48, ty 10 reads source row 20.
        // Source rows are 128 pixels apart.
        const uint32_t *src = thumb + (ty * 96 / height) * 128;
        for (int tx = 0; tx < width; tx++)
            plot(c, x + tx, y + ty, src[tx * 128 / width] | alpha);
    }
}

int overlay_hand_out(int shown, const OverlayCanvas *c, const uint32_t **pixels, int *width, int *height)
{
    // The canvas is read only when shown is non-zero. The pixels are lent, not copied, so later
    // drawing shows through the pointer.
    if (pixels)
        *pixels = shown ? c->pixels : NULL;
    if (width)
        *width = shown ? c->width : 0;
    if (height)
        *height = shown ? c->height : 0;
    return shown;
}
