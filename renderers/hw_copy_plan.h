/* hw_copy_plan.h: a VRAM-to-VRAM copy as the hardware renderers carry it
** out, so that it ends exactly as the software rasteriser's copy does: the
** coordinates wrap at the VRAM edges, every source row is read whole before
** it is written, and rows are copied from the top, so a copy onto rows below
** its source that it overlaps rereads the rows it has already written.
**
** The copy is cut into bands of rows: no row of a band reads a row written
** by the same band. Each band is cut where its source or its destination
** wraps, into at most nine rectangles that wrap nowhere. A renderer takes a
** snapshot of every source piece of a band and then draws the band's pieces
** from it, band after band.
*/
#ifndef KORVANE_RENDERERS_HW_COPY_PLAN_H
#define KORVANE_RENDERERS_HW_COPY_PLAN_H

typedef struct CopyPiece {
    int sx, sy, dx, dy, w, h; /* inside VRAM, w and h at least 1 */
} CopyPiece;

enum { COPY_PLAN_MAX_PIECES = 9 };

/* One band of a copy: its first row (from the copy's first row) and its
** pieces. */
typedef struct CopyBand {
    int row;
    int n;
    CopyPiece piece[COPY_PLAN_MAX_PIECES];
} CopyBand;

/* The bands of a copy of w x h pixels from (sx, sy) to (dx, dy), any
** coordinates (they wrap); w is cut to 1024 and h to 512 as the software
** copy cuts them. Calls fn for each band in order; nothing for an empty
** size. */
typedef void (*CopyBandFn)(void *ctx, const CopyBand *band);
void copy_plan(int sx, int sy, int dx, int dy, int w, int h, CopyBandFn fn, void *ctx);

#endif
