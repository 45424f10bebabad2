/* gl_records.cpp: the present-dirty tile map (16 x 16 VRAM pixel tiles a
** presenter must refresh, 32 bands of 64 bits), the forced-present counter
** and the present invalidation.
** Owns: those records. Leaves to others: who marks the tiles (the coherence
** events of gl_diag_rings.cpp) and who reads them (the presenters).
*/
#include "renderers/gl_internal.h"
#include "renderers/gl_renderer.h"

#include <string.h>

namespace korvane_gl {

static const int TILE = 16, TILE_COLS = 64, TILE_ROWS = 32;

static uint64_t s_present_dirty[TILE_ROWS]; /* bit c of band r: tile (c, r) */
static int s_forced_presents;

/* Clamps the inclusive rectangle to VRAM and gives its tile columns as a
** mask and its bands; 0 when nothing is left. */
static int tiles_of(int x1, int y1, int x2, int y2, uint64_t *bits, int *r1, int *r2)
{
    x1 = x1 > 0 ? x1 : 0;
    y1 = y1 > 0 ? y1 : 0;
    x2 = x2 < 1023 ? x2 : 1023;
    y2 = y2 < 511 ? y2 : 511;
    if (x2 < x1 || y2 < y1)
        return 0;
    const int c1 = x1 / TILE, c2 = x2 / TILE;
    *bits = (c2 - c1 == TILE_COLS - 1) ? ~0ull : (((1ull << (c2 - c1 + 1)) - 1ull) << c1);
    *r1 = y1 / TILE;
    *r2 = y2 / TILE;
    return 1;
}

int present_dirty_mark(int x1, int y1, int x2, int y2)
{
    uint64_t bits;
    int r1, r2;
    if (!tiles_of(x1, y1, x2, y2, &bits, &r1, &r2))
        return 0;
    for (int r = r1; r <= r2; r++)
        s_present_dirty[r] |= bits;
    return 1;
}

void present_dirty_mark_all(void)
{
    for (int r = 0; r < TILE_ROWS; r++)
        s_present_dirty[r] = ~0ull;
}

int gl_present_dirty_tile(int col, int row)
{
    if (col < 0 || col >= TILE_COLS || row < 0 || row >= TILE_ROWS)
        return 0;
    return (int)((s_present_dirty[row] >> col) & 1u);
}

void gl_present_dirty_clear(void)
{
    memset(s_present_dirty, 0, sizeof s_present_dirty);
}

void present_state_reset(void)
{
    s_forced_presents = 0;
    gl_present_forget_objects();
    interp_drop_history();
}

/* What a presenter must redo after the image changed kind: every tile, and
** eight presents even if the guest presents nothing new. */
extern "C" void gl_renderer_invalidate_present(void)
{
    s_forced_presents = 8;
    present_dirty_mark_all();
    gl_present_forget_last();
    interp_drop_history();
}

extern "C" int gl_renderer_forced_presents(void)
{
    return s_forced_presents;
}

int present_dirty_test(int x, int y, int w, int h)
{
    uint64_t bits;
    int r1, r2;
    if (w <= 0 || h <= 0 || !tiles_of(x, y, x + w - 1, y + h - 1, &bits, &r1, &r2))
        return 0;
    for (int r = r1; r <= r2; r++)
        if (s_present_dirty[r] & bits)
            return 1;
    return 0;
}

void present_dirty_clear_rect(int x, int y, int w, int h)
{
    uint64_t bits;
    int r1, r2;
    if (w <= 0 || h <= 0 || !tiles_of(x, y, x + w - 1, y + h - 1, &bits, &r1, &r2))
        return;
    for (int r = r1; r <= r2; r++)
        s_present_dirty[r] &= ~bits;
}

int present_forced_take(void)
{
    const int forced = s_forced_presents > 0;
    if (forced)
        s_forced_presents--;
    return forced;
}

} // namespace korvane_gl
