/* sw_span.h: run routines of the software rasteriser, the fast form of its
** pixel stage. A run is up to SW_RUN_PIXELS pixels of one target row. Its
** colours are worked out first (texels gathered, modulated, Gouraud channels
** interpolated; eight pixels at a time in packed arithmetic), then one write
** routine applies the mask test, blending and the mask-set bit to the whole
** run. Each routine gives, pixel for pixel, what sw_put_plain and
** sw_put_texel give; the scan routines pick them once per primitive
** (sw_run_stage), so the loops over pixels test no state.
**
** Gathering a run's texels before writing it is exact only while the
** primitive cannot write a VRAM word it reads texels or CLUT entries from:
** sw_texels_may_change says when it can, and the scan routine then takes its
** per-pixel path, which reads each texel just before the pixel it colours.
*/
#ifndef KORVANE_GPU_SW_SPAN_H
#define KORVANE_GPU_SW_SPAN_H

#include "gpu/sw_internal.h"

#include <emmintrin.h>

enum { SW_RUN_PIXELS = 64 };

/* Writes n pixels at dst. src holds the colours: untextured, the colour as
** the pixel stage takes it (bit 15 included); textured, the modulated colour
** with the texel's bit 15. drawn (textured only) is 0xFFFF where the texel is
** not 0x0000. Returns whether any pixel was written. */
typedef int (*SwRunWrite)(uint16_t *dst, const uint16_t *src, const uint16_t *drawn, int n,
                          uint16_t set_bit);

/* The pixel stage of one primitive on one target. */
struct SwRunStage {
    SwRunWrite write;
    uint16_t set_bit;
    int report; /* native VRAM while dirty-row tracking is on */
};

/* The stage the current state gives an untextured (textured = 0) or textured
** primitive on target t. */
SwRunStage sw_run_stage(const SwRasterTarget &t, int textured);

/* Writes a run of row y starting at column x and reports the row when a pixel
** was written and the target asks for it. */
SW_INLINE void sw_run_store(const SwRunStage &st, const SwRasterTarget &t, int x, int y,
                            const uint16_t *src, const uint16_t *drawn, int n)
{
    uint16_t *dst = t.pixels + (size_t)y * (size_t)t.width + (size_t)x;
    if (st.write(dst, src, drawn, n, st.set_bit) && st.report)
        gpu_vram_dirty_mark_row_impl(y);
}

/* Span fractions d / w for d from 0 to w + 7 of every span width w up to
** SW_FRACTION_WIDTHS, each worked out once by the packed division the
** per-pixel path does, so a run reads the very values it would divide. */
enum { SW_FRACTION_WIDTHS = 512 };
extern const float *g_sw_fraction_rows[SW_FRACTION_WIDTHS + 1];
const float *sw_fraction_row_fill(int w);

/* The table's fractions of width w, null outside 1 .. SW_FRACTION_WIDTHS. */
SW_INLINE const float *sw_fraction_row(int w)
{
    if ((unsigned)(w - 1) >= (unsigned)SW_FRACTION_WIDTHS)
        return nullptr;
    const float *row = g_sw_fraction_rows[w];
    return row ? row : sw_fraction_row_fill(w);
}

/* Span fractions (x - left) / width of n pixels from x (n rounded up to 4),
** four at a time: packed conversion and division round exactly like the
** scalar forms, so every fraction equals the per-pixel value. */
SW_INLINE void sw_divide_fractions(float *out, int x, int n, int left, float width)
{
    const __m128 sp = _mm_set1_ps(width);
    const __m128i step = _mm_set_epi32(3, 2, 1, 0);
    for (int i = 0; i < n; i += 4) {
        const __m128i d = _mm_add_epi32(_mm_set1_epi32(x + i - left), step);
        _mm_storeu_ps(out + i, _mm_div_ps(_mm_cvtepi32_ps(d), sp));
    }
}

/* Span fractions (x - left) / width of n pixels from x0 (n rounded up to 8):
** from the table, or divided into buf (SW_RUN_PIXELS floats) for a wider
** span. width is the span's integer width as a float. */
SW_INLINE const float *sw_run_fractions(int x0, int n, int left, float width, float *buf)
{
    const float *row = sw_fraction_row((int)width);
    if (row)
        return row + (x0 - left);
    sw_divide_fractions(buf, x0, n, left, width);
    return buf;
}

/* Where a primitive's texels come from: the texture page, CLUT and texture
** window as texel_fetch applies them. */
struct SwTexels {
    const uint16_t *vram;
    const uint16_t *page; /* the page's first word */
    const uint16_t *clut; /* first CLUT entry, when it does not wrap */
    const uint16_t *clut_line; /* CLUT row */
    int clut_x;
    int and_u, or_u, and_v, or_v; /* texture window */
    int page_row;                 /* first VRAM row of the page */
    int xbase;                    /* first VRAM column of the page */
    int depth; /* 0 4-bit, 1 8-bit, 2 15-bit */
};

SwTexels sw_texels(uint16_t page, uint16_t clut_x, uint16_t clut_y);

/* The VRAM word of four texels (u, v from 0 to 255, before the window) of a
** texture of DEPTH (0 4-bit, 1 8-bit, 2 15-bit), shifted left by 4, with the
** bit position of an indexed texel's CLUT index in the low 4 bits. */
template <int DEPTH>
SW_INLINE __m128i sw_texel_keys(const SwTexels &tx, __m128i u, __m128i v)
{
    u = _mm_or_si128(_mm_and_si128(u, _mm_set1_epi32(tx.and_u)), _mm_set1_epi32(tx.or_u));
    v = _mm_or_si128(_mm_and_si128(v, _mm_set1_epi32(tx.and_v)), _mm_set1_epi32(tx.or_v));
    const __m128i line = _mm_slli_epi32(
        _mm_and_si128(_mm_add_epi32(_mm_set1_epi32(tx.page_row), v), _mm_set1_epi32(0x1FF)), 10);
    __m128i col, shift;
    if (DEPTH == 0) {
        col = _mm_srli_epi32(u, 2);
        shift = _mm_slli_epi32(_mm_and_si128(u, _mm_set1_epi32(3)), 2);
    } else if (DEPTH == 1) {
        col = _mm_srli_epi32(u, 1);
        shift = _mm_slli_epi32(_mm_and_si128(u, _mm_set1_epi32(1)), 3);
    } else {
        col = u;
        shift = _mm_setzero_si128();
    }
    col = _mm_and_si128(_mm_add_epi32(_mm_set1_epi32(tx.xbase), col), _mm_set1_epi32(0x3FF));
    return _mm_or_si128(_mm_slli_epi32(_mm_or_si128(line, col), 4), shift);
}

/* The texel of a key (sw_texel_keys) when the CLUT does not wrap around
** its VRAM row (sw_clut_wraps). */
template <int DEPTH>
SW_INLINE uint16_t sw_texel_of_key(const SwTexels &tx, int32_t key)
{
    const uint16_t word = tx.vram[key >> 4];
    if (DEPTH == 2)
        return word;
    return tx.clut[(word >> (key & 15)) & (DEPTH == 0 ? 0xF : 0xFF)];
}

SW_INLINE int sw_clut_wraps(const SwTexels &tx)
{
    return tx.depth < 2 && tx.clut_x + (tx.depth == 0 ? 0xF : 0xFF) > 0x3FF;
}

/* Eight 16-bit values texel(0) .. texel(7) gathered into one register, so
** that vector reads of them do not wait for eight narrow stores to retire. */
template <class F>
SW_INLINE __m128i sw_gather8(F texel)
{
    __m128i t = _mm_cvtsi32_si128(texel(0));
    t = _mm_insert_epi16(t, texel(1), 1);
    t = _mm_insert_epi16(t, texel(2), 2);
    t = _mm_insert_epi16(t, texel(3), 3);
    t = _mm_insert_epi16(t, texel(4), 4);
    t = _mm_insert_epi16(t, texel(5), 5);
    t = _mm_insert_epi16(t, texel(6), 6);
    return _mm_insert_epi16(t, texel(7), 7);
}

/* Whether a textured primitive with this modulation and raw flag has the
** plain stage in the current state: no blending, no mask test, texels
** written as they are (raw or neutral modulation) with the mask-set bit. */
SW_INLINE int sw_plain_texels(int raw, int mr, int mg, int mb)
{
    return !g_sw.semi_trans_enabled && !g_sw.mask_check_bit &&
           (raw || (mr == 128 && mg == 128 && mb == 128));
}

/* The plain textured stage for eight texels t, of which the first count
** are inside the run: each that is not 0x0000 is written with the mask-set
** bit. The target is never read, also where a texel is transparent: a
** load of it would wait for memory the stores never wait for. Returns
** whether a pixel was written. */
SW_INLINE int sw_put_texels8(uint16_t *dst, __m128i t, __m128i set, int count)
{
    const int clear = _mm_movemask_epi8(_mm_cmpeq_epi16(t, _mm_setzero_si128()));
    if (count >= 8 && clear == 0) {
        _mm_storeu_si128((__m128i *)dst, _mm_or_si128(t, set));
        return 1;
    }
    if (clear == 0xFFFF)
        return 0;
    alignas(16) uint16_t px[8];
    _mm_store_si128((__m128i *)px, _mm_or_si128(t, set));
    int written = 0;
    for (int k = 0; k < 8 && k < count; k++)
        if (!(clear & 1 << 2 * k)) {
            dst[k] = px[k];
            written = 1;
        }
    return written;
}

/* sw_put_texels8 over a run of n texels. */
int sw_write_texels(uint16_t *dst, const uint16_t *texels, int n, uint16_t set_bit);

/* Modulated colours and drawn flags of n texels (rounded up to 8) for the
** writers: raw gives the texel as it is; otherwise each channel is
** (texel x modulation) >> 7, at most 31, and bit 15 the texel's. */
void sw_modulate_run(const uint16_t *texels, int n, int mr, int mg, int mb, int raw, uint16_t *src,
                     uint16_t *drawn);
/* The same with a modulation per pixel (red, green, blue arrays). */
void sw_modulate_run_each(const uint16_t *texels, int n, const uint16_t *mr, const uint16_t *mg,
                          const uint16_t *mb, int raw, uint16_t *src, uint16_t *drawn);

/* Whether drawing into columns x0..x1, rows y0..y1 of target t (inclusive)
** can change a VRAM word that texels u_lo..u_hi, v_lo..v_hi (0-255, before
** the window) of the page, or the CLUT, are read from. Only the native pass
** draws into VRAM. */
int sw_texels_may_change(const SwRasterTarget &t, int x0, int y0, int x1, int y1, uint16_t page,
                         uint16_t clut_x, uint16_t clut_y, int u_lo, int u_hi, int v_lo, int v_hi);

#endif
