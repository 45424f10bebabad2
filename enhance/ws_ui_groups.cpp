/* ws_ui_groups.cpp: UI groups of the automatic UI squash: which HUD pieces
** belong together and where each group is anchored.
** Owns: the union-find over one prepass's pieces and the third-of-screen
** anchor rule. Leaves to others: finding the pieces (ws_ui_prepass.cpp).
**
** Join rules, for each item A = i - 1 and each later item B (j >= i):
**   x ranges overlap      vertical gap < 5, or equal keys
**   x ranges apart        equal keys and horizontal gap <= 24, or B next in
**                         draw order with gaps <= 24 across and <= 4 down
** Gaps are distances between the nearest edges (0 when overlapping).
*/
#include "enhance/ws_ui_groups.h"

#include <algorithm>

#include <stdlib.h>

namespace {

uint32_t find(uint32_t *parent, uint32_t i)
{
    while (parent[i] != i) {
        parent[i] = parent[parent[i]];
        i = parent[i];
    }
    return i;
}

void join(uint32_t *parent, uint32_t a, uint32_t b)
{
    a = find(parent, a);
    b = find(parent, b);
    if (a != b)
        parent[a < b ? b : a] = a < b ? a : b;
}

int64_t gap(int64_t lo_a, int64_t len_a, int64_t lo_b, int64_t len_b)
{
    const int64_t hi_a = lo_a + len_a, hi_b = lo_b + len_b;
    const int64_t g = (lo_a > lo_b ? lo_a : lo_b) - (hi_a < hi_b ? hi_a : hi_b);
    return g > 0 ? g : 0;
}

int overlap(int64_t lo_a, int64_t len_a, int64_t lo_b, int64_t len_b)
{
    return lo_a < lo_b + len_b && lo_b < lo_a + len_a;
}

int joins(const WsUiItem &a, const WsUiItem &b, int next_in_order)
{
    const int64_t h = gap(a.x, a.width, b.x, b.width), v = gap(a.y, a.height, b.y, b.height);
    if (overlap(a.x, a.width, b.x, b.width))
        return v < 5 || a.key == b.key;
    return (a.key == b.key && h <= WS_UI_JOIN_GAP) || (next_in_order && h <= WS_UI_JOIN_GAP && v <= 4);
}

int32_t anchor_of_sum(int64_t left_plus_right, int64_t w)
{
    const int64_t t = 3 * left_plus_right;
    return t < 2 * w ? 0 : t > 4 * w ? (int32_t)w : (int32_t)(w / 2);
}

} // namespace

extern "C" {

int32_t ws_ui_anchor_for_bounds(int32_t x, int32_t width, int32_t display_w)
{
    const int64_t t = 6 * (int64_t)x + 3 * (int64_t)width, w = display_w;
    return t < 2 * w ? 0 : t > 4 * w ? display_w : display_w / 2;
}

void ws_ui_group_assign(WsUiItem *items, int count, int32_t display_w, int dense)
{
    if (!items || count <= 0)
        return;
    if (dense) {
        for (int i = 0; i < count; i++) {
            items[i].anchor = display_w / 2;
            items[i].root = (uint32_t)i;
        }
        return;
    }
    /* One allocation: each root's group extent, the parent array and the
    ** items in x order. */
    void *block = malloc((2 * sizeof(uint32_t) + 2 * sizeof(int64_t)) * (size_t)count);
    if (!block) {
        /* Without memory every item is its own group. */
        for (int i = 0; i < count; i++) {
            items[i].anchor = anchor_of_sum(2 * (int64_t)items[i].x + items[i].width, display_w);
            items[i].root = (uint32_t)i;
        }
        return;
    }
    int64_t *left = (int64_t *)block, *right = left + count;
    uint32_t *parent = (uint32_t *)(right + count), *by_x = parent + count;
    int64_t widest = 0;
    for (int i = 0; i < count; i++) {
        parent[i] = (uint32_t)i;
        by_x[i] = (uint32_t)i;
        left[i] = INT64_MAX;
        right[i] = INT64_MIN;
        widest = items[i].width > widest ? items[i].width : widest;
    }
    /* Apart from the next item in draw order, a pair joins only within
    ** 24 pixels across: only the items whose x lies in that window of A's
    ** range are tested. The groups (and their least-index roots) do not
    ** depend on the order of the joins. */
    std::sort(by_x, by_x + count, [items](uint32_t a, uint32_t b) { return items[a].x < items[b].x; });
    for (int a = 0; a + 1 < count; a++) {
        const WsUiItem &item = items[a];
        if (joins(item, items[a + 1], 1))
            join(parent, (uint32_t)a, (uint32_t)(a + 1));
        const int64_t lo = (int64_t)item.x - WS_UI_JOIN_GAP - widest;
        const int64_t hi = (int64_t)item.x + item.width + WS_UI_JOIN_GAP;
        const uint32_t *first = std::lower_bound(by_x, by_x + count, lo,
                                                 [items](uint32_t i, int64_t x) { return items[i].x < x; });
        for (const uint32_t *p = first; p < by_x + count && items[*p].x <= hi; p++)
            if ((int)*p > a + 1 && joins(item, items[*p], 0))
                join(parent, (uint32_t)a, *p);
    }
    for (int i = 0; i < count; i++) {
        const uint32_t r = find(parent, (uint32_t)i);
        const int64_t l = items[i].x, rr = (int64_t)items[i].x + items[i].width;
        left[r] = l < left[r] ? l : left[r];
        right[r] = rr > right[r] ? rr : right[r];
    }
    for (int i = 0; i < count; i++) {
        const uint32_t r = find(parent, (uint32_t)i);
        items[i].anchor = anchor_of_sum(left[r] + right[r], display_w);
        items[i].root = r;
    }
    free(block);
}

} // extern "C"
