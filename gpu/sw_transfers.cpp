/* sw_transfers.cpp: VRAM fills, copies, single-pixel access, CPU uploads
** and downloads, and conversion of VRAM (native or at the internal scale)
** to opaque 32-bit ARGB for presentation. Every VRAM change is mirrored
** into the high-resolution buffer as s x s blocks and reported to the
** dirty-row record.
*/
#include "gpu/sw_internal.h"
#include "gpu/sw_renderer.h"

#include <stdlib.h>
#include <string.h>

// Masking wraps both coordinates, negative ones included: x = -1 lands on column VRAM_WIDTH - 1.
// This relies on both dimensions being powers of two. g_sw.vram isn't tested here, so callers do
// that first.
static inline uint16_t *vram_px(int x, int y)
{
    return &g_sw.vram[(size_t)(y & (VRAM_HEIGHT - 1)) * VRAM_WIDTH + (size_t)(x & (VRAM_WIDTH - 1))];
}

/* The s x s high-resolution block of VRAM pixel (x, y), both already wrapped. */
static void hr_block_fill(int x, int y, uint16_t value)
{
    // Callers test g_sw.hr first. At s = 2, pixel (3, 5) covers columns 6-7 of rows 10-11.
    const int s = g_sw.scale;
    for (int r = 0; r < s; r++) {
        uint16_t *row = g_sw.hr + (size_t)((y * s + r) % g_sw.hr_h) * (size_t)g_sw.hr_w;
        for (int c = 0; c < s; c++)
            row[(x * s + c) % g_sw.hr_w] = value;
    }
}

// Stores color as given: unlike sw_copy_rect, a fill consults neither mask_check_bit nor
// mask_set_bit.
void sw_fill_rect(int x, int y, int w, int h, uint16_t color)
{
    const int xw = x & (VRAM_WIDTH - 1), yw = y & (VRAM_HEIGHT - 1);
    if (w > 0 && h > 0 && g_sw.vram) {
        for (int i = 0; i < h; i++) {
            uint16_t *row = g_sw.vram + (size_t)((yw + i) & (VRAM_HEIGHT - 1)) * VRAM_WIDTH;
            for (int j = 0; j < w; j++)
                row[(xw + j) & (VRAM_WIDTH - 1)] = color;
        }
    }
    gpu_vram_dirty_mark_rect(xw, yw, w, h);
    if (g_sw.hr && w > 0 && h > 0) {
        const int s = g_sw.scale;
        // Runs in high-resolution units from the wrapped origin. A rectangle crossing the right or
        // bottom edge pushes r or c past the buffer size, and the modulo brings it back to the
        // start.
        for (int r = yw * s; r < (yw + h) * s; r++) {
            uint16_t *row = g_sw.hr + (size_t)(r % g_sw.hr_h) * (size_t)g_sw.hr_w;
            for (int c = xw * s; c < (xw + w) * s; c++)
                row[c % g_sw.hr_w] = color;
        }
    }
}

// Copies one row at a time, top to bottom, reading each row whole before writing it, so a sideways
// overlap within a row copies correctly. When the destination overlaps the source from below,
// later rows read what earlier ones wrote: copying rows 0-2 to rows 1-3 leaves row 0 in all of
// them.
void sw_copy_rect(int src_x, int src_y, int dst_x, int dst_y, int w, int h)
{
    if (!g_sw.vram || w <= 0 || h <= 0)
        return;
    if (w > VRAM_WIDTH)
        w = VRAM_WIDTH; /* the line buffer holds one VRAM row */
    const int s = g_sw.scale;
    uint16_t line[VRAM_WIDTH];
    uint16_t *scratch = nullptr;
    // Room for one VRAM row at the internal scale, s rows of w * s pixels, reused for each r.
    if (g_sw.hr)
        scratch = (uint16_t *)malloc((size_t)s * s * (size_t)w * sizeof(uint16_t));
    const uint16_t set = g_sw.mask_set_bit ? 0x8000 : 0;
    for (int r = 0; r < h; r++) {
        const int sy = (src_y + r) & (VRAM_HEIGHT - 1), dy = (dst_y + r) & (VRAM_HEIGHT - 1);
        for (int j = 0; j < w; j++)
            line[j] = *vram_px(src_x + j, sy);
        if (scratch) {
            /* scratch row k (0..s-1) holds w * s pixels of high-resolution row sy * s + k */
            for (int k = 0; k < s; k++) {
                const uint16_t *hrow = g_sw.hr + (size_t)((sy * s + k) % g_sw.hr_h) * (size_t)g_sw.hr_w;
                for (int j = 0; j < w; j++) {
                    // Wrapping before scaling keeps the s columns of a block together when the
                    // source crosses the right edge.
                    const int cx = ((src_x + j) & (VRAM_WIDTH - 1)) * s;
                    for (int c = 0; c < s; c++)
                        scratch[(size_t)k * w * s + (size_t)j * s + c] = hrow[(cx + c) % g_sw.hr_w];
                }
            }
        }
        for (int j = 0; j < w; j++) {
            const int dx = (dst_x + j) & (VRAM_WIDTH - 1);
            uint16_t *dst = vram_px(dx, dy);
            // The native pixel's top bit decides for its whole block, so both buffers keep or
            // replace a pixel together.
            if (g_sw.mask_check_bit && (*dst & 0x8000))
                continue;
            *dst = line[j] | set;
            // Carries over the source's own high-resolution pixels, where hr_block_fill would
            // flatten each block to one colour.
            if (scratch) {
                for (int k = 0; k < s; k++) {
                    uint16_t *hrow = g_sw.hr + (size_t)((dy * s + k) % g_sw.hr_h) * (size_t)g_sw.hr_w;
                    for (int c = 0; c < s; c++)
                        hrow[(dx * s + c) % g_sw.hr_w] =
                            scratch[(size_t)k * w * s + (size_t)j * s + c] | set;
                }
            }
        }
        // Marks the row even if the mask check skipped every pixel in it.
        if (g_psx_vram_dirty_tracking)
            gpu_vram_dirty_mark_row_impl(dy);
    }
    free(scratch);
}

void sw_vram_write(int x, int y, uint16_t value)
{
    if (!g_sw.vram)
        return;
    *vram_px(x, y) = value;
    if (g_psx_vram_dirty_tracking)
        gpu_vram_dirty_mark_row_impl(y & (VRAM_HEIGHT - 1));
    if (g_sw.hr)
        hr_block_fill(x & (VRAM_WIDTH - 1), y & (VRAM_HEIGHT - 1), value);
}

uint16_t sw_vram_read(int x, int y)
{
    return g_sw.vram ? *vram_px(x, y) : 0;
}

// Expects pixels packed with no gap between rows, w words each, and stores them without applying
// the mask bits.
void sw_vram_transfer_in(int x, int y, int w, int h, const uint16_t *pixels)
{
    if (!pixels || !g_sw.vram || w <= 0 || h <= 0)
        return;
    if (x == 0 && y == 0 && w == VRAM_WIDTH && h == VRAM_HEIGHT) {
        // The caller may pass g_sw.vram itself after changing it in place; the copy is then
        // skipped, but the marking and the high-resolution rebuild still run.
        if (pixels != g_sw.vram)
            memmove(g_sw.vram, pixels, VRAM_BYTES);
        gpu_vram_dirty_mark_all();
        if (g_sw.hr)
            for (int r = 0; r < VRAM_HEIGHT; r++)
                for (int c = 0; c < VRAM_WIDTH; c++)
                    hr_block_fill(c, r, g_sw.vram[r * VRAM_WIDTH + c]);
        return;
    }
    const int xw = x & (VRAM_WIDTH - 1), yw = y & (VRAM_HEIGHT - 1);
    // Tested on wrapped coordinates, so x = -16 with w = 16 still qualifies: it ends exactly at
    // VRAM_WIDTH. A high-resolution buffer forces the per-pixel path, which also fills the blocks.
    if (!g_sw.hr && xw + w <= VRAM_WIDTH && yw + h <= VRAM_HEIGHT) {
        for (int i = 0; i < h; i++)
            memmove(g_sw.vram + (size_t)(yw + i) * VRAM_WIDTH + xw, pixels + (size_t)i * w,
                    (size_t)w * sizeof(uint16_t));
        gpu_vram_dirty_mark_rect(xw, yw, w, h);
        return;
    }
    for (int i = 0; i < h; i++) {
        const int ry = (y + i) & (VRAM_HEIGHT - 1);
        for (int j = 0; j < w; j++) {
            const int rx = (x + j) & (VRAM_WIDTH - 1);
            const uint16_t value = pixels[(size_t)i * w + j];
            g_sw.vram[(size_t)ry * VRAM_WIDTH + rx] = value;
            if (g_sw.hr)
                hr_block_fill(rx, ry, value);
        }
        if (g_psx_vram_dirty_tracking)
            gpu_vram_dirty_mark_row_impl(ry);
    }
}

// Reads native VRAM alone, so detail held in the high-resolution buffer doesn't reach the caller.
void sw_vram_transfer_out(int x, int y, int w, int h, uint16_t *pixels)
{
    if (!pixels || !g_sw.vram || w <= 0 || h <= 0)
        return;
    if (x == 0 && y == 0 && w == VRAM_WIDTH && h == VRAM_HEIGHT) {
        memmove(pixels, g_sw.vram, VRAM_BYTES);
        return;
    }
    const int xw = x & (VRAM_WIDTH - 1), yw = y & (VRAM_HEIGHT - 1);
    // A negative origin takes the per-pixel path even where the wrapped rectangle would fit; the
    // result is the same.
    const bool wraps = x < 0 || y < 0 || xw + w > VRAM_WIDTH || yw + h > VRAM_HEIGHT;
    for (int i = 0; i < h; i++) {
        if (!wraps) {
            memmove(pixels + (size_t)i * w, g_sw.vram + (size_t)(yw + i) * VRAM_WIDTH + xw,
                    (size_t)w * sizeof(uint16_t));
            continue;
        }
        for (int j = 0; j < w; j++)
            pixels[(size_t)i * w + j] = *vram_px(x + j, y + i);
    }
}

// Returns the number of pixels written, or 0 if there was nothing to draw. The pitch is in bytes,
// hence the row address is computed through a byte pointer.
int sw_render_display(uint32_t *out, int pitch_bytes, int x, int y, int w, int h)
{
    if (!out || !g_sw.vram || w <= 0 || h <= 0)
        return 0;
    for (int k = 0; k < h; k++) {
        uint32_t *row = (uint32_t *)((uint8_t *)out + (size_t)k * (size_t)pitch_bytes);
        const uint16_t *src = g_sw.vram + (size_t)((y + k) & (VRAM_HEIGHT - 1)) * VRAM_WIDTH;
        for (int j = 0; j < w; j++)
            row[j] = sw_argb_from_555(src[(x + j) & (VRAM_WIDTH - 1)]);
    }
    return w * h;
}

// C's remainder takes the sign of v, so -3 % 1024 is -3 and becomes 1021. A mask wouldn't do,
// since a scaled size need not be a power of two.
static int wrap_mod(int v, int m)
{
    const int r = v % m;
    return r < 0 ? r + m : r;
}

// Takes the rectangle in native VRAM units but writes w * s by h * s pixels, so out and the pitch
// must be sized for that. A 320 x 240 area at s = 2 returns 307200.
int sw_render_display_hires(uint32_t *out, int pitch_bytes, int x, int y, int w, int h)
{
    const int s = g_sw.scale;
    // Falls back to native output, whose w * h return value tells the caller which size was
    // written.
    if (!g_sw.hr || s <= 1)
        return sw_render_display(out, pitch_bytes, x, y, w, h);
    if (!out || w * s <= 0 || h * s <= 0)
        return 0;
    for (int k = 0; k < h * s; k++) {
        uint32_t *row = (uint32_t *)((uint8_t *)out + (size_t)k * (size_t)pitch_bytes);
        const uint16_t *src = g_sw.hr + (size_t)wrap_mod(y * s + k, g_sw.hr_h) * (size_t)g_sw.hr_w;
        for (int j = 0; j < w * s; j++)
            row[j] = sw_argb_from_555(src[wrap_mod(x * s + j, g_sw.hr_w)]);
    }
    return w * s * h * s;
}
