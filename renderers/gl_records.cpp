/* gl_records.cpp: the OpenGL renderer's small records of what changed:
** the coherence ring (one entry per upload, fill, copy, primitive, pack,
** read-back and transfer) and the present-dirty tile map (32 x 32 VRAM
** pixel tiles a presenter must refresh), plus the present invalidation.
** Owns: those records. Leaves to others: who reads them (presenters and
** diagnostics).
*/
#include "renderers/gl_internal.h"
#include "renderers/gl_renderer.h"

#include <string.h>

static const uint32_t COH_RING_SIZE = 256;
static const int TILE_COLS = 32, TILE_ROWS = 16;

typedef struct CohRecord {
    uint32_t frame;
    int kind;
    int x1, y1, x2, y2;
} CohRecord;

static CohRecord s_coh_ring[COH_RING_SIZE];
static uint32_t s_coh_next;
static uint32_t s_coh_frame;
static uint32_t s_present_dirty[TILE_ROWS]; /* bit c of row r: tile (c, r) */
static int s_forced_presents;

void coh_record(int kind, int x1, int y1, int x2, int y2)
{
    CohRecord &r = s_coh_ring[s_coh_next % COH_RING_SIZE];
    r = CohRecord{s_coh_frame, kind, x1, y1, x2, y2};
    s_coh_next++;
    if (kind == COH_UPLOAD || kind == COH_FILL || kind == COH_COPY_DST || kind == COH_PRIM)
        present_dirty_mark(x1, y1, x2, y2);
}

int gl_coh_last(int *x1, int *y1, int *x2, int *y2)
{
    if (s_coh_next == 0)
        return 0;
    const CohRecord &r = s_coh_ring[(s_coh_next - 1) % COH_RING_SIZE];
    *x1 = r.x1;
    *y1 = r.y1;
    *x2 = r.x2;
    *y2 = r.y2;
    return r.kind;
}

int gl_coh_count_kind(int kind, int *x1, int *y1, int *x2, int *y2)
{
    int count = 0;
    const uint32_t n = s_coh_next < COH_RING_SIZE ? s_coh_next : COH_RING_SIZE;
    for (uint32_t i = 0; i < n; i++) {
        const CohRecord &r = s_coh_ring[(s_coh_next - n + i) % COH_RING_SIZE];
        if (r.kind != kind)
            continue;
        count++;
        if (x1) {
            *x1 = r.x1;
            *y1 = r.y1;
            *x2 = r.x2;
            *y2 = r.y2;
        }
    }
    return count;
}

void gl_coh_clear(void)
{
    memset(s_coh_ring, 0, sizeof s_coh_ring);
    s_coh_next = 0;
}

void present_dirty_mark(int x1, int y1, int x2, int y2)
{
    if (x1 < 0)
        x1 = 0;
    if (y1 < 0)
        y1 = 0;
    if (x2 > 1023)
        x2 = 1023;
    if (y2 > 511)
        y2 = 511;
    if (x2 < x1 || y2 < y1)
        return;
    const int c1 = x1 / 32, c2 = x2 / 32;
    const uint32_t bits = (c2 - c1 == 31) ? 0xFFFFFFFFu : (((1u << (c2 - c1 + 1)) - 1u) << c1);
    for (int r = y1 / 32; r <= y2 / 32; r++)
        s_present_dirty[r] |= bits;
}

void present_dirty_mark_all(void)
{
    for (int r = 0; r < TILE_ROWS; r++)
        s_present_dirty[r] = 0xFFFFFFFFu;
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
}

/* What a presenter must redo after the image changed kind: every tile, and
** eight presents even if the guest presents nothing new. */
void gl_renderer_invalidate_present(void)
{
    s_forced_presents = 8;
    present_dirty_mark_all();
    gl_present_forget_last();
}

int gl_renderer_forced_presents(void)
{
    return s_forced_presents;
}

/* Clamps the rectangle to VRAM; 0 when nothing is left. */
static int clamp_tiles(int x, int y, int w, int h, int *c1, int *c2, int *r1, int *r2)
{
    const int x0 = x > 0 ? x : 0, y0 = y > 0 ? y : 0;
    const int x1 = x + w - 1 < 1023 ? x + w - 1 : 1023;
    const int y1 = y + h - 1 < 511 ? y + h - 1 : 511;
    if (x1 < x0 || y1 < y0)
        return 0;
    *c1 = x0 / 32;
    *c2 = x1 / 32;
    *r1 = y0 / 32;
    *r2 = y1 / 32;
    return 1;
}

static uint32_t tile_bits(int c1, int c2)
{
    return (c2 - c1 == 31) ? 0xFFFFFFFFu : (((1u << (c2 - c1 + 1)) - 1u) << c1);
}

int present_dirty_test(int x, int y, int w, int h)
{
    int c1, c2, r1, r2;
    if (!clamp_tiles(x, y, w, h, &c1, &c2, &r1, &r2))
        return 0;
    const uint32_t bits = tile_bits(c1, c2);
    for (int r = r1; r <= r2; r++)
        if (s_present_dirty[r] & bits)
            return 1;
    return 0;
}

void present_dirty_clear_rect(int x, int y, int w, int h)
{
    int c1, c2, r1, r2;
    if (!clamp_tiles(x, y, w, h, &c1, &c2, &r1, &r2))
        return;
    const uint32_t bits = tile_bits(c1, c2);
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
