/* vram.cpp: the VRAM array and its row-granular dirty record.
** Owns: `vram`, the tracking switch, the 512-bit line mask and the
** everything-dirty flag.
** Writers mark whole lines, never columns; a rectangle that wraps past line
** 511 marks lines from 0 again. While tracking is off (nothing in a normal
** run switches it on) every mark is skipped and consumers see all 512 lines
** as dirty, so they take their full-copy path.
*/
#include "gpu/vram.h"

#include <stdlib.h>
#include <string.h>

alignas(64) uint16_t vram[VRAM_PIXELS];
int32_t g_psx_vram_dirty_tracking;

static struct {
    uint64_t mask[VRAM_HEIGHT / 64];
    int32_t all;    /* every line counts as dirty regardless of the mask */
    int32_t verify; /* PSX_NET_VRAM_DIRTY_VERIFY, -1 until read */
} s_dirty = {{0}, 1, -1};

static void set_all(void)
{
    s_dirty.all = 1;
    memset(s_dirty.mask, 0xFF, sizeof s_dirty.mask);
}

static void clear_all(void)
{
    s_dirty.all = 0;
    memset(s_dirty.mask, 0, sizeof s_dirty.mask);
}

void gpu_vram_dirty_set_tracking(int on)
{
    g_psx_vram_dirty_tracking = on ? 1 : 0;
    if (on)
        set_all();
    else
        clear_all();
}

int gpu_vram_dirty_tracking(void)
{
    return g_psx_vram_dirty_tracking;
}

void gpu_vram_dirty_mark_row_impl(int y)
{
    unsigned line = (unsigned)y;
    s_dirty.mask[(line >> 6) & 7] |= 1ull << (line & 63);
}

void gpu_vram_dirty_mark_rows(int first, int count)
{
    if (!g_psx_vram_dirty_tracking || count <= 0)
        return;
    if (count >= VRAM_HEIGHT) {
        set_all();
        return;
    }
    for (int i = 0; i < count; i++)
        gpu_vram_dirty_mark_row_impl((int)(((unsigned)first + (unsigned)i) & (VRAM_HEIGHT - 1)));
}

void gpu_vram_dirty_mark_rect(int x, int y, int w, int h)
{
    (void)x; /* lines only */
    if (!g_psx_vram_dirty_tracking || w <= 0 || h <= 0)
        return;
    gpu_vram_dirty_mark_rows(y, h);
}

void gpu_vram_dirty_mark_all(void)
{
    if (g_psx_vram_dirty_tracking)
        set_all();
}

void gpu_vram_dirty_clear(void)
{
    if (g_psx_vram_dirty_tracking)
        clear_all();
}

int gpu_vram_dirty_any(void)
{
    if (!g_psx_vram_dirty_tracking || s_dirty.all)
        return 1;
    for (uint64_t word : s_dirty.mask)
        if (word)
            return 1;
    return 0;
}

int gpu_vram_dirty_row_count(void)
{
    if (!g_psx_vram_dirty_tracking || s_dirty.all)
        return VRAM_HEIGHT;
    int n = 0;
    for (uint64_t word : s_dirty.mask)
        n += __builtin_popcountll(word);
    return n;
}

const uint64_t *gpu_vram_dirty_mask(void)
{
    return s_dirty.mask;
}

int gpu_vram_dirty_verify_enabled(void)
{
    if (s_dirty.verify < 0) {
        const char *v = getenv("PSX_NET_VRAM_DIRTY_VERIFY");
        s_dirty.verify = (v && v[0] && v[0] != '0') ? 1 : 0;
    }
    return s_dirty.verify;
}

void gpu_vram_dirty_reset(void)
{
    g_psx_vram_dirty_tracking = 0;
    memset(s_dirty.mask, 0, sizeof s_dirty.mask);
    s_dirty.all = 1;
    s_dirty.verify = -1;
}
