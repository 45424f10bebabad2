/* sw_tri_texels.cpp: texel runs of textured triangles (sw_tri_texels.h):
** nearest-sampled runs straight from VRAM, per texture depth, or from a
** block of texels read once per triangle, affine or with perspective, each
** writing texels for the colour stages or, for the plain stage, the target
** row itself; filtered runs; the texel block.
*/
#include "gpu/sw_tri_texels.h"

#include <emmintrin.h>
#include <stdint.h>
#include <string.h>

namespace {

enum { TEX_BLOCK_TEXELS = 8192 };
uint16_t s_block[TEX_BLOCK_TEXELS];

/* What s_block was last read from, when its texels came from whole VRAM
** rows with no texture window and no wrap: the key and the VRAM words
** (each texture row's, then the CLUT's). Triangles that share a texture
** read it once while those words stay as they were. */
struct BlockSource {
    int valid;
    uint16_t page, clut_x, clut_y;
    int range[4];
    int row_words; /* words per texture row */
    int clut_words;
};
BlockSource s_source;
uint16_t s_source_words[TEX_BLOCK_TEXELS + 256];

/* The texels the triangle before asked for (valid set once one has). */
BlockSource s_asked;

inline bool same_texels(const BlockSource &b, uint16_t page, uint16_t clut_x, uint16_t clut_y,
                        const int range[4])
{
    return b.valid && b.page == page && b.clut_x == clut_x && b.clut_y == clut_y &&
           b.range[0] == range[0] && b.range[1] == range[1] && b.range[2] == range[2] &&
           b.range[3] == range[3];
}

/* The VRAM words of a cacheable block's texture row v (a range row). */
inline const uint16_t *source_row(const SwTexels &tx, const int range[4], int v)
{
    return tx.page + (size_t)v * VRAM_WIDTH + (range[0] >> (2 - tx.depth));
}

/* Whether n words at a and b are equal, four at a time. */
inline bool words_equal(const uint16_t *a, const uint16_t *b, int n)
{
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        uint64_t x, y;
        memcpy(&x, a + i, 8);
        memcpy(&y, b + i, 8);
        if (x != y)
            return false;
    }
    for (; i < n; i++)
        if (a[i] != b[i])
            return false;
    return true;
}

/* Whether s_block holds these texels, read from the words VRAM holds now. */
bool source_matches(const SwTexels &tx, uint16_t page, uint16_t clut_x, uint16_t clut_y,
                    const int range[4])
{
    const BlockSource &b = s_source;
    if (!same_texels(b, page, clut_x, clut_y, range))
        return false;
    const uint16_t *kept = s_source_words;
    for (int v = range[1]; v <= range[3]; v++, kept += b.row_words)
        if (!words_equal(source_row(tx, range, v), kept, b.row_words))
            return false;
    return words_equal(tx.clut, kept, b.clut_words);
}

void source_keep(const SwTexels &tx, uint16_t page, uint16_t clut_x, uint16_t clut_y,
                 const int range[4])
{
    BlockSource &b = s_source;
    const int per_word = 2 - tx.depth; /* log2 texels per word */
    b.page = page;
    b.clut_x = clut_x;
    b.clut_y = clut_y;
    for (int k = 0; k < 4; k++)
        b.range[k] = range[k];
    b.row_words = (range[2] >> per_word) - (range[0] >> per_word) + 1;
    b.clut_words = tx.depth == 0 ? 16 : tx.depth == 1 ? 256 : 0;
    uint16_t *kept = s_source_words;
    for (int v = range[1]; v <= range[3]; v++, kept += b.row_words) {
        const uint16_t *row = source_row(tx, range, v);
        for (int i = 0; i < b.row_words; i++)
            kept[i] = row[i];
    }
    for (int i = 0; i < b.clut_words; i++)
        kept[i] = tx.clut[i];
    b.valid = 1;
}

/* Span fractions (x - left) / width, four pixels at a time from x0, as
** sw_run_fractions gives them for a run of n (every lane up to a multiple
** of 8). */
struct Fractions {
    const float *p;
    alignas(16) float buf[SW_RUN_PIXELS];

    Fractions(const SwSpan &sp, int x0, int n)
        : p(sw_run_fractions(x0, (n + 7) & ~7, sp.left, sp.width, buf))
    {
    }
    inline __m128 next()
    {
        const __m128 f = _mm_loadu_ps(p);
        p += 4;
        return f;
    }
};

/* The texture coordinates of a span, four pixels at a time, affine or with
** perspective, with the operations span_pixels does one pixel at a time. */
struct UvStep {
    __m128 lu, du, lv, dv, lq, dq, luq, duq, lvq, dvq;

    /* the perspective attributes are there only with perspective */
    UvStep(const SwSpan &sp, bool perspective)
    {
        const SwEdgeAttr &L = sp.L, &R = sp.R;
        lu = _mm_set1_ps(L.u);
        du = _mm_set1_ps(R.u - L.u);
        lv = _mm_set1_ps(L.v);
        dv = _mm_set1_ps(R.v - L.v);
        if (!perspective) {
            lq = dq = luq = duq = lvq = dvq = _mm_setzero_ps();
            return;
        }
        lq = _mm_set1_ps(L.q);
        dq = _mm_set1_ps(R.q - L.q);
        luq = _mm_set1_ps(L.uq);
        duq = _mm_set1_ps(R.uq - L.uq);
        lvq = _mm_set1_ps(L.vq);
        dvq = _mm_set1_ps(R.vq - L.vq);
    }

    template <bool PERSP>
    inline __attribute__((always_inline)) void at(__m128 f4, __m128 *u_out, __m128 *v_out) const
    {
        __m128 u = _mm_add_ps(lu, _mm_mul_ps(du, f4));
        __m128 v = _mm_add_ps(lv, _mm_mul_ps(dv, f4));
        if (PERSP) {
            const __m128 q = _mm_add_ps(lq, _mm_mul_ps(dq, f4));
            const __m128 ok = _mm_cmpgt_ps(q, _mm_set1_ps(1e-12f));
            const __m128 up = _mm_div_ps(_mm_add_ps(luq, _mm_mul_ps(duq, f4)), q);
            const __m128 vp = _mm_div_ps(_mm_add_ps(lvq, _mm_mul_ps(dvq, f4)), q);
            u = _mm_or_ps(_mm_and_ps(ok, up), _mm_andnot_ps(ok, u));
            v = _mm_or_ps(_mm_and_ps(ok, vp), _mm_andnot_ps(ok, v));
        }
        *u_out = u;
        *v_out = v;
    }

    /* nearest sampling: trunc(coordinate) AND 0xFF */
    template <bool PERSP>
    inline __attribute__((always_inline)) void texel_at(__m128 f4, __m128i *u_out,
                                                        __m128i *v_out) const
    {
        __m128 u, v;
        at<PERSP>(f4, &u, &v);
        *u_out = _mm_and_si128(_mm_cvttps_epi32(u), _mm_set1_epi32(0xFF));
        *v_out = _mm_and_si128(_mm_cvttps_epi32(v), _mm_set1_epi32(0xFF));
    }
};

/* The texels texel(i) of a run of n: into out (n rounded up to 8), or, for
** the plain stage (PUT), into the target row at out where they are not
** 0x0000, one by one for the last few. Returns whether a pixel was written. */
template <bool PUT, class F>
SW_INLINE int emit_run(uint16_t *out, int n, uint16_t set_bit, F texel)
{
    int i = 0, written = 0;
    const __m128i set = _mm_set1_epi16((short)set_bit);
    /* short runs in one loop, like the per-pixel path: a second loop
    ** whose count changes from row to row costs more than it saves */
    const int groups_end = PUT ? (n < 16 ? 0 : n & ~7) : n;
    for (; i < groups_end; i += 8) {
        const __m128i t = sw_gather8([&](int k) -> int { return texel(i + k); });
        if (PUT)
            written |= sw_put_texels8(out + i, t, set, 8);
        else
            _mm_store_si128((__m128i *)(out + i), t);
    }
    if (PUT)
        for (; i < n; i++) {
            const uint16_t t = (uint16_t)texel(i);
            if (t != 0) {
                out[i] = (uint16_t)(t | set_bit);
                written = 1;
            }
        }
    return written;
}

/* Texels straight from VRAM, DEPTH as texel_fetch reads it, the CLUT not
** wrapping. SIMPLE: no texture window and no page column past the VRAM
** edge, so a key is the word's offset from the page's first word. */
template <int DEPTH, bool PERSP, bool SIMPLE, bool PUT>
SW_INLINE int tex_direct(const SwTriTexels &src, const SwSpan &sp, int x0, int n, uint16_t *out)
{
    const UvStep uv(sp, PERSP);
    Fractions f(sp, x0, n);
    const SwTexels &tx = src.tx;
    /* the plain stage reads only the run's own keys */
    const int n_keys = PUT ? (n + 3) & ~3 : (n + 7) & ~7;
    alignas(16) int32_t keys[SW_RUN_PIXELS];
    for (int i = 0; i < n_keys; i += 4) {
        __m128i u, v;
        uv.texel_at<PERSP>(f.next(), &u, &v);
        __m128i key;
        if (!SIMPLE) {
            key = sw_texel_keys<DEPTH>(tx, u, v);
        } else if (DEPTH == 2) {
            key = _mm_or_si128(_mm_slli_epi32(v, 10), u);
        } else {
            const int per_word = DEPTH == 0 ? 2 : 1;
            const __m128i word = _mm_or_si128(_mm_slli_epi32(v, 10), _mm_srli_epi32(u, per_word));
            const __m128i shift =
                _mm_slli_epi32(_mm_and_si128(u, _mm_set1_epi32((1 << per_word) - 1)), 4 - per_word);
            key = _mm_or_si128(_mm_slli_epi32(word, 4), shift);
        }
        _mm_store_si128((__m128i *)(keys + i), key);
    }
    const uint16_t *page = tx.page;
    return emit_run<PUT>(out, n, src.set_bit, [&](int i) -> int {
        const int32_t key = keys[i];
        if (!SIMPLE)
            return sw_texel_of_key<DEPTH>(tx, key);
        if (DEPTH == 2)
            return page[key];
        return tx.clut[(page[key >> 4] >> (key & 15)) & (DEPTH == 0 ? 0xF : 0xFF)];
    });
}

/* Texels from the triangle's block. Coordinates stay inside the block
** (the triangle scan leaves slack for rounding); the clamp only keeps every
** read inside it. FLAT_V: v does not change along the span (affine, equal
** at both ends), so its row is worked out once. */
template <bool PERSP, bool FLAT_V, bool PUT>
SW_INLINE int tex_block(const SwTriTexels &src, const SwSpan &sp, int x0, int n, uint16_t *out)
{
    const UvStep uv(sp, PERSP);
    Fractions f(sp, x0, n);
    const SwTexBlock &b = src.block;
    const __m128i u0 = _mm_set1_epi16((short)b.u0), v0 = _mm_set1_epi16((short)b.v0);
    const __m128i u_max = _mm_set1_epi16((short)(b.w - 1)),
                  v_max = _mm_set1_epi16((short)(b.h - 1));
    const __m128i zero = _mm_setzero_si128(), shift = _mm_cvtsi32_si128(b.shift);
    const int n8 = (n + 7) & ~7;
    const uint16_t *texels = b.texels;
    if (FLAT_V) {
        int row = ((int)sp.L.v & 0xFF) - b.v0;
        row = row < 0 ? 0 : row > b.h - 1 ? b.h - 1 : row;
        texels += row << b.shift;
    }
    alignas(16) uint16_t index[SW_RUN_PIXELS];
    for (int i = 0; i < n8; i += 8) {
        __m128i ua, va, ub, vb;
        if (FLAT_V) {
            const __m128i byte = _mm_set1_epi32(0xFF);
            ua = _mm_and_si128(_mm_cvttps_epi32(_mm_add_ps(uv.lu, _mm_mul_ps(uv.du, f.next()))),
                               byte);
            ub = _mm_and_si128(_mm_cvttps_epi32(_mm_add_ps(uv.lu, _mm_mul_ps(uv.du, f.next()))),
                               byte);
        } else {
            uv.texel_at<PERSP>(f.next(), &ua, &va);
            uv.texel_at<PERSP>(f.next(), &ub, &vb);
        }
        __m128i index8 =
            _mm_min_epi16(_mm_max_epi16(_mm_sub_epi16(_mm_packs_epi32(ua, ub), u0), zero), u_max);
        if (!FLAT_V) {
            const __m128i v = _mm_min_epi16(
                _mm_max_epi16(_mm_sub_epi16(_mm_packs_epi32(va, vb), v0), zero), v_max);
            index8 = _mm_or_si128(_mm_sll_epi16(v, shift), index8);
        }
        _mm_store_si128((__m128i *)(index + i), index8);
    }
    return emit_run<PUT>(out, n, src.set_bit, [&](int i) -> int { return texels[index[i]]; });
}

/* Texels of one run for the colour stages. */
template <int DEPTH, bool PERSP, bool SIMPLE, bool BLOCK, bool FLAT_V>
int tex_run(const SwTriTexels &src, const SwSpan &sp, int x0, int n, uint16_t *out)
{
    if (BLOCK)
        return tex_block<PERSP, FLAT_V, false>(src, sp, x0, n, out);
    return tex_direct<DEPTH, PERSP, SIMPLE, false>(src, sp, x0, n, out);
}

/* The plain stage over whole spans (SwTexRows). */
template <int DEPTH, bool PERSP, bool SIMPLE, bool BLOCK>
void tex_rows(const SwTriTexels &src, const SwSpan *spans, int count, const SwRasterTarget &t)
{
    for (int r = 0; r < count; r++) {
        const SwSpan &sp = spans[r];
        uint16_t *row = t.pixels + (size_t)sp.y * (size_t)t.width;
        if (r + 2 < count) {
            /* the stores of the row after next find their lines in the cache */
            const SwSpan &next = spans[r + 2];
            const uint16_t *ahead = t.pixels + (size_t)next.y * (size_t)t.width;
            _mm_prefetch((const char *)(ahead + next.x_first), _MM_HINT_T0);
            _mm_prefetch((const char *)(ahead + next.x_end - 1), _MM_HINT_T0);
        }
        const bool flat_v = BLOCK && !PERSP && sp.L.v == sp.R.v;
        int written = 0;
        for (int x0 = sp.x_first; x0 < sp.x_end; x0 += SW_RUN_PIXELS) {
            const int n = sp.x_end - x0 < SW_RUN_PIXELS ? sp.x_end - x0 : SW_RUN_PIXELS;
            if (!BLOCK)
                written |= tex_direct<DEPTH, PERSP, SIMPLE, true>(src, sp, x0, n, row + x0);
            else if (flat_v)
                written |= tex_block<PERSP, true, true>(src, sp, x0, n, row + x0);
            else
                written |= tex_block<PERSP, false, true>(src, sp, x0, n, row + x0);
        }
        if (written && src.report)
            gpu_vram_dirty_mark_row_impl(sp.y);
    }
}

template <bool PERSP>
SwTexRun tex_run_for(const SwTexels &tx, int block, int simple)
{
    if (block)
        return tex_run<0, PERSP, false, true, false>;
    if (simple)
        return tx.depth == 0   ? tex_run<0, PERSP, true, false, false>
               : tx.depth == 1 ? tex_run<1, PERSP, true, false, false>
                               : tex_run<2, PERSP, true, false, false>;
    return tx.depth == 0   ? tex_run<0, PERSP, false, false, false>
           : tx.depth == 1 ? tex_run<1, PERSP, false, false, false>
                           : tex_run<2, PERSP, false, false, false>;
}

template <bool PERSP>
SwTexRows tex_rows_for(const SwTexels &tx, int block, int simple)
{
    if (block)
        return tex_rows<0, PERSP, false, true>;
    if (simple)
        return tx.depth == 0   ? tex_rows<0, PERSP, true, false>
               : tx.depth == 1 ? tex_rows<1, PERSP, true, false>
                               : tex_rows<2, PERSP, true, false>;
    return tx.depth == 0   ? tex_rows<0, PERSP, false, false>
           : tx.depth == 1 ? tex_rows<1, PERSP, false, false>
                           : tex_rows<2, PERSP, false, false>;
}

template <int DEPTH>
void read_block(const SwTexels &tx, const int range[4], int shift)
{
    const int w = range[2] - range[0] + 1;
    alignas(16) int32_t keys[256];
    for (int v = range[1]; v <= range[3]; v++) {
        uint16_t *row = s_block + ((v - range[1]) << shift);
        const __m128i v4 = _mm_set1_epi32(v);
        for (int i = 0; i < w; i += 4) {
            const __m128i u4 =
                _mm_add_epi32(_mm_set1_epi32(range[0] + i), _mm_set_epi32(3, 2, 1, 0));
            _mm_store_si128((__m128i *)(keys + i), sw_texel_keys<DEPTH>(tx, u4, v4));
        }
        for (int i = 0; i < w; i++)
            row[i] = sw_texel_of_key<DEPTH>(tx, keys[i]);
    }
}

} // namespace

int sw_tri_texel_block(SwTriTexels *src, uint16_t page, uint16_t clut_x, uint16_t clut_y,
                       const int range[4], int64_t pixels)
{
    const SwTexels &tx = src->tx;
    SwTexBlock *b = &src->block;
    const int w = range[2] - range[0] + 1, h = range[3] - range[1] + 1;
    int shift = 0;
    while ((1 << shift) < w)
        shift++;
    if (((int64_t)h << shift) > TEX_BLOCK_TEXELS)
        return 0;
    /* whole rows of one page: no window, no column past the VRAM edge */
    const bool keep = !(g_sw.tw_mask_x | g_sw.tw_mask_y) && !sw_clut_wraps(tx) &&
                      tx.xbase + (range[2] >> (2 - tx.depth)) <= 0x3FF;
    const bool repeat = same_texels(s_asked, page, clut_x, clut_y, range);
    s_asked.valid = 1;
    s_asked.page = page;
    s_asked.clut_x = clut_x;
    s_asked.clut_y = clut_y;
    for (int k = 0; k < 4; k++)
        s_asked.range[k] = range[k];
    if (2 * (int64_t)w * h > pixels) {
        /* a run of triangles with one texture shares a block while checking
        ** its words costs less than the pixels */
        const int per_word = 2 - tx.depth;
        const int64_t check = (int64_t)((range[2] >> per_word) - (range[0] >> per_word) + 1) * h +
                              (tx.depth == 0 ? 16 : tx.depth == 1 ? 256 : 0);
        if (!keep || !repeat || check > pixels)
            return 0;
    }
    const bool kept = keep && source_matches(tx, page, clut_x, clut_y, range);
    if (kept) {
        /* s_block holds these texels */
    } else if (sw_clut_wraps(tx)) {
        for (int v = 0; v < h; v++)
            for (int u = 0; u < w; u++)
                s_block[v << shift | u] =
                    texel_fetch(range[0] + u, range[1] + v, page, clut_x, clut_y);
    } else if (tx.depth == 0) {
        read_block<0>(tx, range, shift);
    } else if (tx.depth == 1) {
        read_block<1>(tx, range, shift);
    } else {
        read_block<2>(tx, range, shift);
    }
    if (!keep)
        s_source.valid = 0;
    else if (!kept)
        source_keep(tx, page, clut_x, clut_y, range);
    b->texels = s_block;
    b->u0 = range[0];
    b->v0 = range[1];
    b->w = w;
    b->h = h;
    b->shift = shift;
    return 1;
}

void sw_tri_texels_filtered(const SwSpan &sp, int perspective, uint16_t page, uint16_t clut_x,
                            uint16_t clut_y, float fsnap, const float *f, int n, uint16_t *texels)
{
    const UvStep uv(sp, perspective);
    alignas(16) float us[SW_RUN_PIXELS], vs[SW_RUN_PIXELS];
    for (int i = 0; i < n; i += 4) {
        __m128 u, v;
        if (perspective)
            uv.at<true>(_mm_loadu_ps(f + i), &u, &v);
        else
            uv.at<false>(_mm_loadu_ps(f + i), &u, &v);
        _mm_store_ps(us + i, u);
        _mm_store_ps(vs + i, v);
    }
    for (int i = 0; i < n; i++)
        texels[i] = texel_fetch_bilinear(page, clut_x, clut_y, us[i] + fsnap, vs[i] + fsnap);
    for (int i = n; i < ((n + 7) & ~7); i++)
        texels[i] = 0;
}

SwTexRun sw_tri_texel_run(const SwTriTexels &src, int perspective, int block, int simple)
{
    return perspective ? tex_run_for<true>(src.tx, block, simple)
                       : tex_run_for<false>(src.tx, block, simple);
}

SwTexRun sw_tri_texel_run_flat_v(void)
{
    return tex_run<0, false, false, true, true>;
}

SwTexRows sw_tri_texel_rows(const SwTriTexels &src, int perspective, int block, int simple)
{
    return perspective ? tex_rows_for<true>(src.tx, block, simple)
                       : tex_rows_for<false>(src.tx, block, simple);
}
