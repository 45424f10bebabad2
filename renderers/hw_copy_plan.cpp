/* hw_copy_plan.cpp: see hw_copy_plan.h. */
#include "renderers/hw_copy_plan.h"

/* Splits n positions starting at a (source) and b (destination), both in
** 0 .. size - 1, where either reaches size; returns the number of segments
** (at most three), each as an offset from the start and a length. */
static int wrap_segments(int a, int b, int n, int size, int start[3], int length[3])
{
    int cuts[2], ncuts = 0;
    const int ca = size - a, cb = size - b;
    if (ca < n)
        cuts[ncuts++] = ca;
    if (cb < n && cb != ca)
        cuts[ncuts++] = cb;
    if (ncuts == 2 && cuts[1] < cuts[0]) {
        const int t = cuts[0];
        cuts[0] = cuts[1];
        cuts[1] = t;
    }
    int at = 0, count = 0;
    for (int i = 0; i <= ncuts; i++) {
        const int end = i < ncuts ? cuts[i] : n;
        start[count] = at;
        length[count] = end - at;
        count++;
        at = end;
    }
    return count;
}

void copy_plan(int sx, int sy, int dx, int dy, int w, int h, CopyBandFn fn, void *ctx)
{
    if (w <= 0 || h <= 0)
        return;
    w = w > 1024 ? 1024 : w;
    h = h > 512 ? 512 : h;
    sx &= 1023;
    dx &= 1023;
    sy &= 511;
    dy &= 511;
    /* Row r reads source row sy + r, which row r - k wrote when k = dy - sy
    ** (mod 512) lies in 1 .. h - 1: bands of k rows read nothing they wrote. */
    const int k = (dy - sy) & 511;
    const int band_rows = k > 0 && k < h ? k : h;
    int col_start[3], col_len[3];
    const int ncols = wrap_segments(sx, dx, w, 1024, col_start, col_len);
    for (int row = 0; row < h; row += band_rows) {
        const int rows = h - row < band_rows ? h - row : band_rows;
        const int bsy = (sy + row) & 511, bdy = (dy + row) & 511;
        int row_start[3], row_len[3];
        const int nrows = wrap_segments(bsy, bdy, rows, 512, row_start, row_len);
        CopyBand band;
        band.row = row;
        band.n = 0;
        for (int r = 0; r < nrows; r++)
            for (int c = 0; c < ncols; c++) {
                CopyPiece &p = band.piece[band.n++];
                p.sx = (sx + col_start[c]) & 1023;
                p.dx = (dx + col_start[c]) & 1023;
                p.sy = (bsy + row_start[r]) & 511;
                p.dy = (bdy + row_start[r]) & 511;
                p.w = col_len[c];
                p.h = row_len[r];
            }
        fn(ctx, &band);
    }
}
