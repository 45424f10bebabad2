/* sw_span.cpp: the run routines of the software rasteriser (sw_span.h): one
** write routine per blend mode and mask test, modulation of a run of texels,
** and the test whether a primitive can change its own texels.
**
** Packed forms of the pixel stage, eight 16-bit pixels per register:
**   mode 0, (B + F) >> 1 per channel: (B AND F) + ((B XOR F) AND 0x7BDE) >> 1,
**           the low bit of each channel cleared so the shift keeps to it;
**   modes 1-3: each channel in its own lanes, saturated with min / subs;
**   modulation: (channel x m) >> 7 is at most 31 x 255, inside 16 bits.
*/
#include "gpu/sw_span.h"

namespace {

template <int SH>
inline __m128i channel(__m128i p)
{
    return _mm_and_si128(_mm_srli_epi16(p, SH), _mm_set1_epi16(31));
}

template <int MODE, int SH>
inline __m128i blend_channel(__m128i b, __m128i f)
{
    const __m128i bc = channel<SH>(b), fc = channel<SH>(f), m31 = _mm_set1_epi16(31);
    __m128i c;
    if (MODE == 1)
        c = _mm_min_epi16(_mm_add_epi16(bc, fc), m31);
    else if (MODE == 2)
        c = _mm_subs_epu16(bc, fc);
    else
        c = _mm_min_epi16(_mm_add_epi16(bc, _mm_srli_epi16(fc, 2)), m31);
    return _mm_slli_epi16(c, SH);
}

/* sw_blend of eight pixels; bit 15 of the result is clear. */
template <int MODE>
inline __m128i blend8(__m128i b, __m128i f)
{
    if (MODE == 0) {
        const __m128i low = _mm_set1_epi16(0x7FFF);
        b = _mm_and_si128(b, low);
        f = _mm_and_si128(f, low);
        return _mm_add_epi16(
            _mm_and_si128(b, f),
            _mm_srli_epi16(_mm_and_si128(_mm_xor_si128(b, f), _mm_set1_epi16(0x7BDE)), 1));
    }
    return _mm_or_si128(_mm_or_si128(blend_channel<MODE, 0>(b, f), blend_channel<MODE, 5>(b, f)),
                        blend_channel<MODE, 10>(b, f));
}

/* The pixel stage over a run: TEX textured, SEMI the blend mode (-1 none),
** CHECK the mask test. Eight pixels at a time, the rest one by one. */
template <bool TEX, int SEMI, bool CHECK>
int write_run(uint16_t *dst, const uint16_t *src, const uint16_t *drawn, int n, uint16_t set_bit)
{
    const __m128i set = _mm_set1_epi16((short)set_bit);
    __m128i any = _mm_setzero_si128();
    int i = 0;
    if (!TEX && SEMI < 0 && !CHECK) {
        for (; i + 8 <= n; i += 8)
            _mm_storeu_si128((__m128i *)(dst + i),
                             _mm_or_si128(_mm_loadu_si128((const __m128i *)(src + i)), set));
        for (; i < n; i++)
            dst[i] = (uint16_t)(src[i] | set_bit);
        return n > 0;
    }
    if (TEX && SEMI < 0 && !CHECK) {
        /* the target is read only where a texel is transparent: a load of
        ** the target row would wait for memory the stores never wait for */
        int written = 0;
        for (; i + 8 <= n; i += 8) {
            const __m128i w = _mm_loadu_si128((const __m128i *)(drawn + i));
            const int lanes = _mm_movemask_epi8(w);
            if (lanes == 0xFFFF) {
                _mm_storeu_si128((__m128i *)(dst + i),
                                 _mm_or_si128(_mm_loadu_si128((const __m128i *)(src + i)), set));
                written = 1;
            } else if (lanes != 0) {
                for (int k = i; k < i + 8; k++)
                    if (drawn[k])
                        dst[k] = (uint16_t)(src[k] | set_bit);
                written = 1;
            }
        }
        for (; i < n; i++)
            if (drawn[i]) {
                dst[i] = (uint16_t)(src[i] | set_bit);
                written = 1;
            }
        return written;
    }
    for (; i + 8 <= n; i += 8) {
        const __m128i s = _mm_loadu_si128((const __m128i *)(src + i));
        const __m128i d = _mm_loadu_si128((const __m128i *)(dst + i));
        __m128i w = TEX ? _mm_loadu_si128((const __m128i *)(drawn + i)) : _mm_set1_epi16(-1);
        if (CHECK)
            w = _mm_andnot_si128(_mm_srai_epi16(d, 15), w);
        __m128i c = s;
        if (SEMI >= 0) {
            const __m128i mixed = blend8<SEMI>(d, s);
            if (!TEX) {
                c = mixed;
            } else {
                /* only texels with bit 15 blend, and they keep it */
                const __m128i semi = _mm_srai_epi16(s, 15);
                c = _mm_or_si128(
                    _mm_and_si128(semi, _mm_or_si128(mixed, _mm_set1_epi16((short)0x8000))),
                    _mm_andnot_si128(semi, s));
            }
        }
        c = _mm_or_si128(c, set);
        _mm_storeu_si128((__m128i *)(dst + i),
                         _mm_or_si128(_mm_and_si128(w, c), _mm_andnot_si128(w, d)));
        any = _mm_or_si128(any, w);
    }
    int written = _mm_movemask_epi8(any) != 0;
    for (; i < n; i++) {
        if (TEX && !drawn[i])
            continue;
        const uint16_t d = dst[i];
        if (CHECK && (d & 0x8000))
            continue;
        uint16_t c = src[i];
        if (SEMI >= 0 && (!TEX || (c & 0x8000)))
            c = (uint16_t)(sw_blend(d, c, SEMI) | (c & (TEX ? 0x8000 : 0)));
        dst[i] = (uint16_t)(c | set_bit);
        written = 1;
    }
    return written;
}

template <bool TEX, bool CHECK>
SwRunWrite write_for_mode(int semi, int mode)
{
    if (!semi)
        return write_run<TEX, -1, CHECK>;
    switch (mode & 3) {
    case 0: return write_run<TEX, 0, CHECK>;
    case 1: return write_run<TEX, 1, CHECK>;
    case 2: return write_run<TEX, 2, CHECK>;
    default: return write_run<TEX, 3, CHECK>;
    }
}

/* Modulated colour of eight texels: raw, or each channel times m >> 7, at
** most 31; bit 15 the texel's. */
inline __m128i modulate8(__m128i t, int raw, __m128i mr, __m128i mg, __m128i mb)
{
    const __m128i top = _mm_and_si128(t, _mm_set1_epi16((short)0x8000));
    if (raw)
        return t;
    const __m128i m31 = _mm_set1_epi16(31);
    const __m128i r = _mm_min_epi16(_mm_srli_epi16(_mm_mullo_epi16(channel<0>(t), mr), 7), m31);
    const __m128i g = _mm_min_epi16(_mm_srli_epi16(_mm_mullo_epi16(channel<5>(t), mg), 7), m31);
    const __m128i b = _mm_min_epi16(_mm_srli_epi16(_mm_mullo_epi16(channel<10>(t), mb), 7), m31);
    return _mm_or_si128(_mm_or_si128(r, top),
                        _mm_or_si128(_mm_slli_epi16(g, 5), _mm_slli_epi16(b, 10)));
}

inline __m128i drawn8(__m128i t)
{
    return _mm_xor_si128(_mm_cmpeq_epi16(t, _mm_setzero_si128()), _mm_set1_epi16(-1));
}

/* Whether [a0, a1] (a1 - a0 below the period) taken modulo the period meets
** [b0, b1] (inside 0 .. period - 1). */
int wrapped_meets(int a0, int a1, int b0, int b1, int period)
{
    if (b0 > b1)
        return 0;
    if (a1 - a0 + 1 >= period)
        return 1;
    const int start = a0 & (period - 1), end = start + (a1 - a0);
    if (start <= b1 && end >= b0)
        return 1;
    return end >= period && end - period >= b0;
}

} // namespace

const float *g_sw_fraction_rows[SW_FRACTION_WIDTHS + 1];

const float *sw_fraction_row_fill(int w)
{
    /* row w starts after rows 1 .. w - 1 of w + 8 fractions each */
    static float fractions[SW_FRACTION_WIDTHS * (SW_FRACTION_WIDTHS + 1) / 2 +
                           8 * SW_FRACTION_WIDTHS + 8];
    float *row = fractions + (size_t)(w - 1) * (size_t)w / 2 + 8 * (size_t)(w - 1);
    const __m128 sp = _mm_set1_ps((float)w);
    alignas(16) float four[4];
    for (int d = 0; d < w + 8; d += 4) {
        _mm_store_ps(four, _mm_div_ps(_mm_cvtepi32_ps(_mm_add_epi32(_mm_set1_epi32(d),
                                                                    _mm_set_epi32(3, 2, 1, 0))),
                                      sp));
        for (int k = 0; k < 4 && d + k < w + 8; k++)
            row[d + k] = four[k];
    }
    g_sw_fraction_rows[w] = row;
    return row;
}

SwRunStage sw_run_stage(const SwRasterTarget &t, int textured)
{
    SwRunStage st;
    const int semi = g_sw.semi_trans_enabled != 0, mode = g_sw.semi_trans_mode;
    if (textured)
        st.write = g_sw.mask_check_bit ? write_for_mode<true, true>(semi, mode)
                                       : write_for_mode<true, false>(semi, mode);
    else
        st.write = g_sw.mask_check_bit ? write_for_mode<false, true>(semi, mode)
                                       : write_for_mode<false, false>(semi, mode);
    st.set_bit = g_sw.mask_set_bit ? 0x8000 : 0;
    st.report = t.pixels == g_sw.vram && g_psx_vram_dirty_tracking;
    return st;
}

SwTexels sw_texels(uint16_t page, uint16_t clut_x, uint16_t clut_y)
{
    SwTexels tx;
    const SwState &s = g_sw;
    tx.vram = s.vram;
    tx.clut_line = s.vram + (clut_y & 0x1FF) * VRAM_WIDTH;
    tx.clut_x = clut_x;
    tx.clut = clut_x <= 0x3FF ? tx.clut_line + clut_x : nullptr;
    tx.page = s.vram + ((page >> 4) & 1) * 256 * VRAM_WIDTH + (page & 0xF) * 64;
    /* a mask of 0 leaves the coordinate as it is */
    tx.and_u = ~(s.tw_mask_x * 8);
    tx.or_u = (s.tw_off_x & s.tw_mask_x) * 8;
    tx.and_v = ~(s.tw_mask_y * 8);
    tx.or_v = (s.tw_off_y & s.tw_mask_y) * 8;
    tx.page_row = ((page >> 4) & 1) * 256;
    tx.xbase = (page & 0xF) * 64;
    const int depth = (page >> 7) & 3;
    tx.depth = depth > 2 ? 2 : depth;
    return tx;
}

int sw_write_texels(uint16_t *dst, const uint16_t *texels, int n, uint16_t set_bit)
{
    const __m128i set = _mm_set1_epi16((short)set_bit);
    int written = 0;
    for (int i = 0; i < n; i += 8)
        written |=
            sw_put_texels8(dst + i, _mm_loadu_si128((const __m128i *)(texels + i)), set, n - i);
    return written;
}

void sw_modulate_run(const uint16_t *texels, int n, int mr, int mg, int mb, int raw, uint16_t *src,
                     uint16_t *drawn)
{
    raw = raw || (mr == 128 && mg == 128 && mb == 128);
    const __m128i r = _mm_set1_epi16((short)mr), g = _mm_set1_epi16((short)mg),
                  b = _mm_set1_epi16((short)mb);
    for (int i = 0; i < n; i += 8) {
        const __m128i t = _mm_loadu_si128((const __m128i *)(texels + i));
        _mm_storeu_si128((__m128i *)(src + i), modulate8(t, raw, r, g, b));
        _mm_storeu_si128((__m128i *)(drawn + i), drawn8(t));
    }
}

void sw_modulate_run_each(const uint16_t *texels, int n, const uint16_t *mr, const uint16_t *mg,
                          const uint16_t *mb, int raw, uint16_t *src, uint16_t *drawn)
{
    for (int i = 0; i < n; i += 8) {
        const __m128i t = _mm_loadu_si128((const __m128i *)(texels + i));
        const __m128i c = modulate8(t, raw, _mm_loadu_si128((const __m128i *)(mr + i)),
                                    _mm_loadu_si128((const __m128i *)(mg + i)),
                                    _mm_loadu_si128((const __m128i *)(mb + i)));
        _mm_storeu_si128((__m128i *)(src + i), c);
        _mm_storeu_si128((__m128i *)(drawn + i), drawn8(t));
    }
}

int sw_texels_may_change(const SwRasterTarget &t, int x0, int y0, int x1, int y1, uint16_t page,
                         uint16_t clut_x, uint16_t clut_y, int u_lo, int u_hi, int v_lo, int v_hi)
{
    if (t.pixels != g_sw.vram || x0 > x1 || y0 > y1)
        return 0;
    if (g_sw.tw_mask_x | g_sw.tw_mask_y) {
        u_lo = v_lo = 0;
        u_hi = v_hi = 255;
    }
    const int depth = (page >> 7) & 3;
    const int per_word = depth == 0 ? 2 : depth == 1 ? 1 : 0; /* log2 texels per word */
    const int page_row = ((page >> 4) & 1) * 256, xbase = (page & 0xF) * 64;
    if (page_row + v_hi >= y0 && page_row + v_lo <= y1 &&
        wrapped_meets(xbase + (u_lo >> per_word), xbase + (u_hi >> per_word), x0, x1, VRAM_WIDTH))
        return 1;
    if (depth >= 2)
        return 0;
    const int row = clut_y & 0x1FF;
    return row >= y0 && row <= y1 &&
           wrapped_meets(clut_x, clut_x + (depth == 0 ? 15 : 255), x0, x1, VRAM_WIDTH);
}
