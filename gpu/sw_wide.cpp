/* sw_wide.cpp: wide surfaces of the software rasteriser. Up to four
** off-screen pictures, one per framebuffer x base, each wider than the 4:3
** framebuffer by a margin on both sides; while one is current every
** primitive is drawn into it too (shifted by margin - base, no horizontal
** draw-area clip). Also the backdrop stretch of the wide pass.
** Before a surface is read its 4:3 centre is copied from VRAM (at the
** internal scale): uploads, copies and fills reach only VRAM, and neither
** does whatever was drawn before the surface became current, so the centre
** is VRAM's and the margins are what the wide pass drew there.
*/
#include "gpu/sw_wide.h"
#include "enhance/ws_backdrop_stretch_hooks.h"
#include "gpu/sw_internal.h"

#include <stdlib.h>
#include <string.h>

#define WIDE_SLOTS 4

void sw_wide_release_all(void)
{
    for (int i = 0; i < WIDE_SLOTS; i++) {
        free(g_sw.wide_surf[i]);
        g_sw.wide_surf[i] = nullptr;
        g_sw.wide_base[i] = -1;
    }
    g_sw.wide_cur = nullptr;
}

static int surface_w(void)
{
    return g_sw.wide_w * g_sw.scale;
}

static int surface_h(void)
{
    return VRAM_HEIGHT * g_sw.scale;
}

/* The slot of the existing surface for `base`, -1 when none (or width 0). */
static int find_existing(int base)
{
    if (g_sw.wide_w <= 0)
        return -1;
    for (int i = 0; i < WIDE_SLOTS; i++)
        if (g_sw.wide_surf[i] && g_sw.wide_base[i] == base)
            return i;
    return -1;
}

/* The slot of the surface for `base`, created in the lowest empty slot when
** missing; -1 when width is 0, all four slots hold other bases or memory
** runs out. */
static int find_or_create(int base)
{
    const int found = find_existing(base);
    if (found >= 0 || g_sw.wide_w <= 0)
        return found;
    for (int i = 0; i < WIDE_SLOTS; i++) {
        if (g_sw.wide_surf[i])
            continue;
        g_sw.wide_surf[i] =
            (uint16_t *)calloc((size_t)surface_w() * (size_t)surface_h(), sizeof(uint16_t));
        if (!g_sw.wide_surf[i])
            return -1;
        g_sw.wide_base[i] = base;
        return i;
    }
    return -1;
}

void sw_wide_configure(int width, int margin)
{
    if (width <= 0) {
        sw_wide_release_all();
        g_sw.wide_w = 0;
        g_sw.wide_off = 0;
        return;
    }
    if (width != g_sw.wide_w)
        sw_wide_release_all();
    g_sw.wide_w = width;
    g_sw.wide_off = margin;
}

void *sw_wide_set_target(int base)
{
    g_sw.wide_cur_base = base;
    g_sw.wide_cur = nullptr;
    const int slot = find_or_create(base);
    if (slot >= 0)
        g_sw.wide_cur = g_sw.wide_surf[slot];
    return g_sw.wide_cur;
}

void sw_wide_disable_target(void)
{
    g_sw.wide_cur = nullptr;
}

int sw_wide_width(void)
{
    return g_sw.wide_w;
}

static void fill_rows(uint16_t *surf, int y, int h, int col0, int cols, uint16_t color)
{
    const int s = g_sw.scale, w = surface_w();
    const int r0 = y * s > 0 ? y * s : 0;
    const int r1 = (y + h) * s < surface_h() ? (y + h) * s : surface_h();
    for (int r = r0; r < r1; r++)
        for (int c = col0; c < col0 + cols; c++)
            surf[(size_t)r * w + c] = color;
}

void sw_wide_clear(int base, int y, int h, uint16_t color)
{
    const int slot = find_or_create(base);
    if (slot >= 0)
        fill_rows(g_sw.wide_surf[slot], y, h, 0, surface_w(), color);
}

void sw_wide_clear_margins(int base, int y, int h, uint16_t color, int flags)
{
    const int slot = find_or_create(base);
    if (slot < 0)
        return;
    const int m = g_sw.wide_off * g_sw.scale, w = surface_w();
    if (m <= 0 || 2 * m >= w)
        return;
    if (flags & 1)
        fill_rows(g_sw.wide_surf[slot], y, h, 0, m, color);
    if (flags & 2)
        fill_rows(g_sw.wide_surf[slot], y, h, w - m, m, color);
}

/* Surface rows [r0, r1) of the slot's centre from VRAM's columns base ..
** base + centre - 1 (those inside VRAM). */
static void copy_centre(int slot, int r0, int r1)
{
    const int s = g_sw.scale, w = surface_w(), base = g_sw.wide_base[slot];
    const int centre = g_sw.wide_w - 2 * g_sw.wide_off;
    const int cols = base + centre > VRAM_WIDTH ? VRAM_WIDTH - base : centre;
    if (!g_sw.vram || centre <= 0 || base < 0 || cols <= 0)
        return;
    uint16_t *surf = g_sw.wide_surf[slot];
    for (int r = r0 < 0 ? 0 : r0; r < r1 && r < surface_h(); r++) {
        uint16_t *dst = surf + (size_t)r * w + (size_t)g_sw.wide_off * s;
        if (s == 1) {
            memcpy(dst, g_sw.vram + (size_t)r * VRAM_WIDTH + base, (size_t)cols * sizeof(uint16_t));
        } else if (g_sw.hr) {
            memcpy(dst, g_sw.hr + (size_t)r * g_sw.hr_w + (size_t)base * s, (size_t)cols * s * sizeof(uint16_t));
        } else {
            const uint16_t *src = g_sw.vram + (size_t)(r / s) * VRAM_WIDTH + base;
            for (int j = 0; j < cols * s; j++)
                dst[j] = src[j / s];
        }
    }
}

int sw_render_wide_display(uint32_t *out, int pitch_bytes, int base, int y, int h)
{
    const int slot = find_existing(base);
    if (slot < 0 || !out)
        return 0;
    const int s = g_sw.scale, w = surface_w(), sh = surface_h();
    copy_centre(slot, y * s, (y + h) * s);
    int n = 0;
    for (int k = 0; k < h * s; k++) {
        int r = y * s + k;
        r = r < 0 ? 0 : r > sh - 1 ? sh - 1 : r;
        const uint16_t *src = g_sw.wide_surf[slot] + (size_t)r * w;
        uint32_t *row = (uint32_t *)((uint8_t *)out + (size_t)k * (size_t)pitch_bytes);
        for (int j = 0; j < w; j++)
            row[j] = sw_argb_from_555(src[j]);
        n += w;
    }
    return n;
}

int sw_wide_dump_full(uint32_t *out, int capacity_px, int *width, int *height, int base)
{
    const int slot = find_existing(base);
    if (slot < 0 || !out)
        return 0;
    const int w = surface_w(), h = surface_h();
    if ((int64_t)capacity_px < (int64_t)w * h)
        return 0;
    copy_centre(slot, 0, h);
    const uint16_t *src = g_sw.wide_surf[slot];
    for (size_t i = 0; i < (size_t)w * h; i++)
        out[i] = sw_argb_from_555(src[i]);
    if (width)
        *width = w;
    if (height)
        *height = h;
    return w * h;
}

int sw_wide_shift(void)
{
    return g_sw.wide_off - g_sw.wide_cur_base;
}

int sw_wide_stretch_active(void)
{
    const int w43 = g_sw.wide_w - 2 * g_sw.wide_off;
    return g_ws_bd_stretch_on != 0 && g_sw.wide_w > 0 && w43 > 0 && psx_ws_prim_in_backdrop() != 0;
}

int sw_wide_stretch_x(int x)
{
    const int w43 = g_sw.wide_w - 2 * g_sw.wide_off;
    const float f = g_ws_bd_stretch_pct > 0 ? (float)g_ws_bd_stretch_pct / 100.0f
                                            : (float)g_sw.wide_w / (float)w43;
    const float c = (float)g_sw.wide_cur_base + (float)w43 * 0.5f;
    const float v = ((float)x - c) * f + c;
    return (int)(v < 0.0f ? v - 0.5f : v + 0.5f);
}

void sw_wide_emit_tile(int top, int x, int y, int u, int v, uint16_t clut_x, uint16_t clut_y,
                       uint16_t page, uint32_t color, int semi_on, int semi_mode, int raw)
{
    if (!g_sw.wide_cur)
        return;
    g_sw.mod_r = (uint8_t)(color & 0xFF);
    g_sw.mod_g = (uint8_t)((color >> 8) & 0xFF);
    g_sw.mod_b = (uint8_t)((color >> 16) & 0xFF);
    g_sw.raw_texture = raw != 0;
    g_sw.semi_trans_enabled = semi_on != 0;
    g_sw.semi_trans_mode = semi_mode & 3;
    const int s = g_sw.scale, d = sw_wide_shift();
    const SwRasterTarget t = {g_sw.wide_cur, surface_w(), surface_h(), s,
                              0, top * s, surface_w() - 1, (top + 240) * s - 1};
    raster_textured_rect(t, s * (x + d), s * y, 16 * s, 16 * s, u, v, clut_x, clut_y, page);
}
