/* line_steps.cpp: see line_steps.h. */
#include "gpu/line_steps.h"

#include <stdlib.h>

// Splits a line into horizontal or vertical pixel runs and blends its two end colours along the
// walk. line_walk_runs produces the geometry, while line_step_count supplies the divisor
// line_shade needs, which is at least 1 even for a single point.
int line_is_steep(int x0, int y0, int x1, int y1)
{
    return abs(y1 - y0) > abs(x1 - x0);
}

int line_step_count(int x0, int y0, int x1, int y1)
{
    const int dx = abs(x1 - x0), dy = abs(y1 - y0);
    return dx > dy ? dx : dy > 0 ? dy : 1;
}

void line_walk_runs(int x0, int y0, int x1, int y1, LineRunFn fn, void *ctx)
{
    const int dx = abs(x1 - x0), dy = abs(y1 - y0);
    const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    const int steep = dy > dx;
    int err = dx - dy, x = x0, y = y0;
    int run_x = x, run_y = y, length = 0;
    for (;;) {
        if (length > 0 && (steep ? x != run_x : y != run_y)) {
            if (steep)
                fn(ctx, run_x, sy > 0 ? run_y : run_y - length + 1, length);
            else
                fn(ctx, sx > 0 ? run_x : run_x - length + 1, run_y, length);
            run_x = x;
            run_y = y;
            length = 0;
        }
        length++;
        if (x == x1 && y == y1)
            break;
        // Ties pass both tests. From (0,0) to (2,1), err 1 gives e2 2, so x and y step together
        // and the runs are (0,0) length 1, then (1,1) length 2.
        const int e2 = 2 * err;
        if (e2 >= -dy) {
            err -= dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
    if (steep)
        fn(ctx, run_x, sy > 0 ? run_y : run_y - length + 1, length);
    else
        fn(ctx, sx > 0 ? run_x : run_x - length + 1, run_y, length);
}

uint16_t line_shade(uint16_t c0, uint16_t c1, int k, int steps)
{
    uint16_t color = 0;
    for (int sh = 0; sh < 15; sh += 5) {
        // Truncation makes direction matter: halfway from 0 to 31 gives 15, halfway from 31 to 0
        // gives 16.
        const int a = (c0 >> sh) & 31, b = (c1 >> sh) & 31;
        color |= (uint16_t)((a + k * (b - a) / steps) << sh);
    }
    return color;
}
