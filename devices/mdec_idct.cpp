/* mdec_idct.cpp: the MDEC's arithmetic: the inverse transform, the colour
** conversion, and the start-up self-test that holds the fast forms to the
** reference forms bit for bit.
** Owns: the zig-zag table, both transforms, the colour conversions.
** Leaves to others: run-length decoding and output layout (mdec_decode.cpp).
**
** The transform is two passes of 8x8 products with M = the uploaded table:
**   tmp[k*8 + r] = low16((sum_v C[r*8 + v] * M[k*8 + v] + 0x4000) >> 15)
**   out[k*8 + x] = clamp(sign9((sum_r tmp[k*8 + r] * M[x*8 + r] + 0x4000) >> 15))
** The fast form takes whole rows with 16-bit multiplies and 32-bit sums
** (pmaddwd), skips zero rows, and treats a block with only the first
** coefficient on its own. Every sum fits 32 bits: |C| <= 32,768 and
** |M| <= 4,096 (an uploaded entry >> 3).
*/
#include "devices/mdec_internal.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

/* The transpose of the common JPEG zig-zag order. */
const uint8_t zigzag_to_linear[64] = {
    0,  8,  1,  2,  9,  16, 24, 17, 10, 3,  4,  11, 18, 25, 32, 40, 33, 26, 19, 12, 5,  6,
    13, 20, 27, 34, 41, 48, 56, 49, 42, 35, 28, 21, 14, 7,  15, 22, 29, 36, 43, 50, 57, 58,
    51, 44, 37, 30, 23, 31, 38, 45, 52, 59, 60, 53, 46, 39, 47, 54, 61, 62, 55, 63,
};

// Wraps to nine signed bits: 255 stays 255, 256 becomes -256 and 300 becomes -212. Callers wrap
// before they clamp, so 300 ends at -128, not 127; swapping the two steps would change the output.
static inline int32_t sign9(int32_t v)
{
    return ((v & 0x1FF) ^ 0x100) - 0x100;
}

static inline int32_t clamp_s8(int32_t v)
{
    return v < -128 ? -128 : v > 127 ? 127 : v;
}

/* ---- inverse transform -------------------------------------------------------- */

static inline int16_t low16(int32_t v)
{
    // Keeps the low 16 bits with wraparound, not saturation: 32768 becomes -32768. The vector form
    // has to match this.
    return (int16_t)(uint16_t)((uint32_t)v & 0xFFFF);
}

// The first pass writes its result transposed, so both passes can run along rows of the table.
// Each pass rounds by adding half of 2^15 before its shift and wraps separately, so merging the
// passes would change results.
void mdec_idct_reference(const int16_t *coef, const int16_t *m, int8_t *out)
{
    int32_t tmp[64];
    for (int r = 0; r < 8; r++)
        for (int k = 0; k < 8; k++) {
            int32_t sum = 0;
            for (int v = 0; v < 8; v++)
                sum += coef[r * 8 + v] * m[k * 8 + v];
            tmp[k * 8 + r] = low16((sum + 0x4000) >> 15);
        }
    for (int k = 0; k < 8; k++)
        for (int x = 0; x < 8; x++) {
            int32_t sum = 0;
            for (int r = 0; r < 8; r++)
                sum += tmp[k * 8 + r] * m[x * 8 + r];
            out[k * 8 + x] = (int8_t)clamp_s8(sign9((sum + 0x4000) >> 15));
        }
}

// With coefficient 0 alone, only column 0 of tmp can be nonzero, so each sum in either pass
// shrinks to one product. That takes 72 multiplications, yet both roundings and both wraps stay as
// in the reference.
static void idct_first_only(int32_t c0, const int16_t *m, int8_t *out)
{
    int32_t col[8];
    for (int k = 0; k < 8; k++)
        col[k] = low16((c0 * m[k * 8] + 0x4000) >> 15);
    for (int k = 0; k < 8; k++)
        for (int x = 0; x < 8; x++)
            out[k * 8 + x] = (int8_t)clamp_s8(sign9((col[k] * m[x * 8] + 0x4000) >> 15));
}

static int only_first(const int16_t *coef)
{
    uint64_t any = 0;
    uint64_t w;
    // On a little-endian host coefficient 0 sits in the low 16 bits of this word; the mask drops
    // it, so its value does not matter and an all-zero block passes too. memcpy avoids alignment
    // and aliasing trouble.
    memcpy(&w, coef, 8);
    any |= w & ~(uint64_t)0xFFFF; /* coefficients 1..3 */
    for (int i = 1; i < 16; i++) {
        memcpy(&w, coef + i * 4, 8);
        any |= w;
    }
    return any == 0;
}

#if defined(__SSE2__)
/* Sums of row . m[k] for k = k0..k0+3, as four 32-bit lanes; pmaddwd
** multiplies 16-bit pairs and adds neighbours in 32 bits. */
static inline __m128i dot4(__m128i row, const __m128i *m, int k0)
{
    __m128i p0 = _mm_madd_epi16(row, m[k0]);
    __m128i p1 = _mm_madd_epi16(row, m[k0 + 1]);
    __m128i p2 = _mm_madd_epi16(row, m[k0 + 2]);
    __m128i p3 = _mm_madd_epi16(row, m[k0 + 3]);
    // Each product register holds four partial sums for one table row. Interleaving and adding
    // twice folds them, so lane j ends as the full sum for row k0 + j.
    __m128i t0 = _mm_add_epi32(_mm_unpacklo_epi32(p0, p1), _mm_unpackhi_epi32(p0, p1));
    __m128i t1 = _mm_add_epi32(_mm_unpacklo_epi32(p2, p3), _mm_unpackhi_epi32(p2, p3));
    return _mm_add_epi32(_mm_unpacklo_epi64(t0, t1), _mm_unpackhi_epi64(t0, t1));
}

/* (sum + 0x4000) >> 15 in each lane. */
static inline __m128i round15(__m128i v)
{
    return _mm_srai_epi32(_mm_add_epi32(v, _mm_set1_epi32(0x4000)), 15);
}

/* The low 16 bits of each 32-bit lane, packed: sign-extend, then pack. */
static inline __m128i pack_low16(__m128i lo, __m128i hi)
{
    // The pack saturates, so an unextended lane of 32768 would become 32767; shifting up and back
    // first turns it into -32768, as low16 does.
    lo = _mm_srai_epi32(_mm_slli_epi32(lo, 16), 16);
    hi = _mm_srai_epi32(_mm_slli_epi32(hi, 16), 16);
    return _mm_packs_epi32(lo, hi);
}

// Transposes 8x8 words by interleaving 16-, 32- and then 64-bit units; after the second stage b0
// holds columns 0 and 1 of rows 0 to 3. All rows are read into a0..a7 before r is written, so r
// can be both input and output.
static inline void transpose8(__m128i r[8])
{
    __m128i a0 = _mm_unpacklo_epi16(r[0], r[1]), a1 = _mm_unpackhi_epi16(r[0], r[1]);
    __m128i a2 = _mm_unpacklo_epi16(r[2], r[3]), a3 = _mm_unpackhi_epi16(r[2], r[3]);
    __m128i a4 = _mm_unpacklo_epi16(r[4], r[5]), a5 = _mm_unpackhi_epi16(r[4], r[5]);
    __m128i a6 = _mm_unpacklo_epi16(r[6], r[7]), a7 = _mm_unpackhi_epi16(r[6], r[7]);
    __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
    __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
    __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
    __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
    r[0] = _mm_unpacklo_epi64(b0, b4);
    r[1] = _mm_unpackhi_epi64(b0, b4);
    r[2] = _mm_unpacklo_epi64(b1, b5);
    r[3] = _mm_unpackhi_epi64(b1, b5);
    r[4] = _mm_unpacklo_epi64(b2, b6);
    r[5] = _mm_unpackhi_epi64(b2, b6);
    r[6] = _mm_unpacklo_epi64(b3, b7);
    r[7] = _mm_unpackhi_epi64(b3, b7);
}

static void idct_rows(const int16_t *coef, const int16_t *m, int8_t *out)
{
    __m128i mr[8], t[8];
    for (int k = 0; k < 8; k++)
        mr[k] = _mm_loadu_si128((const __m128i *)(const void *)(m + k * 8));
    /* Pass 1: row r of C gives column r of tmp, held as t[r] until the transpose. */
    const __m128i zero = _mm_setzero_si128();
    for (int r = 0; r < 8; r++) {
        __m128i row = _mm_loadu_si128((const __m128i *)(const void *)(coef + r * 8));
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(row, zero)) == 0xFFFF) {
            t[r] = zero; /* (0 + 0x4000) >> 15 = 0 */
            continue;
        }
        t[r] = pack_low16(round15(dot4(row, mr, 0)), round15(dot4(row, mr, 4)));
    }
    transpose8(t);
    /* Pass 2: row k of tmp against the rows of M; sign9 by shifting, the clamp by saturation. */
    for (int k = 0; k < 8; k += 2) {
        __m128i v[4];
        for (int j = 0; j < 2; j++) {
            __m128i lo = round15(dot4(t[k + j], mr, 0));
            __m128i hi = round15(dot4(t[k + j], mr, 4));
            v[j * 2] = _mm_srai_epi32(_mm_slli_epi32(lo, 23), 23);
            v[j * 2 + 1] = _mm_srai_epi32(_mm_slli_epi32(hi, 23), 23);
        }
        // After the nine-bit wrap the lanes lie in -256..255, so the 32-to-16 pack loses nothing
        // and the 16-to-8 pack does the clamp: -212 becomes -128. One store writes rows k and k +
        // 1, 16 bytes.
        __m128i rows = _mm_packs_epi16(_mm_packs_epi32(v[0], v[1]), _mm_packs_epi32(v[2], v[3]));
        _mm_storeu_si128((__m128i *)(void *)(out + k * 8), rows);
    }
}
#else
// Without SSE2 the general case is the reference itself, so the self-test then compares different
// code only for blocks with the first coefficient alone.
static void idct_rows(const int16_t *coef, const int16_t *m, int8_t *out)
{
    mdec_idct_reference(coef, m, out);
}
#endif

void mdec_idct_fast(const int16_t *coef, const int16_t *m, int8_t *out)
{
    if (only_first(coef))
        idct_first_only(coef[0], m, out);
    else
        idct_rows(coef, m, out);
}

/* ---- colour conversion ------------------------------------------------------------ */

void mdec_rgb_pixel(int y, int cr, int cb, int *r, int *g, int *b)
{
    // Fixed-point factors in 256ths: 359 is about 1.402 and 454 about 1.773. With cr = 100, 35900
    // + 128 shifts down to 140.
    int32_t dr = (cr * 359 + 128) >> 8;
    // The masks round each green product down to a multiple of 32 or 8 before the sum. With cb =
    // cr = 1, -88 becomes -96 and -183 becomes -184, so dg = (-280 + 128) >> 8 = -1.
    int32_t dg = (((cb * -88) & ~0x1F) + ((cr * -183) & ~7) + 128) >> 8;
    int32_t db = (cb * 454 + 128) >> 8;
    *r = clamp_s8(sign9(y + dr)) + 128;
    *g = clamp_s8(sign9(y + dg)) + 128;
    *b = clamp_s8(sign9(y + db)) + 128;
}

/* The eight-pixel form computes R, G and B (0..255) for a row at once. */
#if defined(__SSE2__)
/* (a * c + 128) >> 8 in 32 bits, packed back to 16 (the results fit). */
static inline __m128i products32_lo(__m128i a, __m128i k)
{
    // Interleaving the low and high halves of the 16-bit products rebuilds full signed 32-bit
    // products for lanes 0 to 3. 16 bits are not enough: 127 * 359 is 45593.
    return _mm_unpacklo_epi16(_mm_mullo_epi16(a, k), _mm_mulhi_epi16(a, k));
}

static inline __m128i products32_hi(__m128i a, __m128i k)
{
    return _mm_unpackhi_epi16(_mm_mullo_epi16(a, k), _mm_mulhi_epi16(a, k));
}

static inline __m128i round8_pack(__m128i lo, __m128i hi)
{
    // Results stay within -227..225, so the pack never saturates; lo must hold lanes 0 to 3 to
    // keep the pixel order.
    const __m128i half = _mm_set1_epi32(128);
    return _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(lo, half), 8), _mm_srai_epi32(_mm_add_epi32(hi, half), 8));
}

static inline __m128i load_s8x8(const int8_t *p)
{
    __m128i v = _mm_loadl_epi64((const __m128i *)(const void *)p);
    // Doubling each byte puts a copy in the upper half of a word, and the arithmetic shift by 8
    // then sign-extends it: 0x80 becomes 0x8080, then -128.
    return _mm_srai_epi16(_mm_unpacklo_epi8(v, v), 8);
}

/* clamp(sign9(y + d), -128, 127) + 128 in 16-bit lanes. */
static inline __m128i finish(__m128i y, __m128i d)
{
    // Shifting up and back by 7 keeps nine signed bits of each word, as sign9 does, and must
    // precede the clamp.
    __m128i v = _mm_srai_epi16(_mm_slli_epi16(_mm_add_epi16(y, d), 7), 7);
    v = _mm_min_epi16(_mm_max_epi16(v, _mm_set1_epi16(-128)), _mm_set1_epi16(127));
    return _mm_add_epi16(v, _mm_set1_epi16(128));
}

static inline void rgb_row8(const int8_t *y8, const int8_t *cr8, const int8_t *cb8, __m128i *r, __m128i *g,
                            __m128i *b)
{
    __m128i y = load_s8x8(y8), cr = load_s8x8(cr8), cb = load_s8x8(cb8);
    __m128i k359 = _mm_set1_epi16(359), k454 = _mm_set1_epi16(454);
    __m128i k88 = _mm_set1_epi16(-88), k183 = _mm_set1_epi16(-183);
    __m128i dr = round8_pack(products32_lo(cr, k359), products32_hi(cr, k359));
    __m128i db = round8_pack(products32_lo(cb, k454), products32_hi(cb, k454));
    __m128i m32 = _mm_set1_epi32(~0x1F), m8 = _mm_set1_epi32(~7);
    __m128i glo = _mm_add_epi32(_mm_and_si128(products32_lo(cb, k88), m32), _mm_and_si128(products32_lo(cr, k183), m8));
    __m128i ghi = _mm_add_epi32(_mm_and_si128(products32_hi(cb, k88), m32), _mm_and_si128(products32_hi(cr, k183), m8));
    __m128i dg = round8_pack(glo, ghi);
    *r = finish(y, dr);
    *g = finish(y, dg);
    *b = finish(y, db);
}

void mdec_rgb24_row8(const int8_t *y, const int8_t *cr, const int8_t *cb, int is_signed, uint8_t *out)
{
    __m128i rv, gv, bv;
    rgb_row8(y, cr, cb, &rv, &gv, &bv);
    uint16_t r[8], g[8], b[8];
    _mm_storeu_si128((__m128i *)(void *)r, rv);
    _mm_storeu_si128((__m128i *)(void *)g, gv);
    _mm_storeu_si128((__m128i *)(void *)b, bv);
    // Flipping the top bit subtracts 128 modulo 256, so 0..255 becomes a two's complement byte:
    // 128 gives 0 and 255 gives 127.
    uint8_t flip = is_signed ? 0x80 : 0;
    for (int i = 0; i < 8; i++) {
        out[i * 3 + 0] = (uint8_t)(r[i] ^ flip);
        out[i * 3 + 1] = (uint8_t)(g[i] ^ flip);
        out[i * 3 + 2] = (uint8_t)(b[i] ^ flip);
    }
}

void mdec_rgb15_row8(const int8_t *y, const int8_t *cr, const int8_t *cb, int mask, int is_signed, uint8_t *out)
{
    __m128i r, g, b;
    rgb_row8(y, cr, cb, &r, &g, &b);
    // Rounds to five bits as to5 does; the minimum is needed because 252..255 round up to 32.
    const __m128i four = _mm_set1_epi16(4), top = _mm_set1_epi16(31);
    r = _mm_min_epi16(_mm_srli_epi16(_mm_add_epi16(r, four), 3), top);
    g = _mm_min_epi16(_mm_srli_epi16(_mm_add_epi16(g, four), 3), top);
    b = _mm_min_epi16(_mm_srli_epi16(_mm_add_epi16(b, four), 3), top);
    __m128i px = _mm_or_si128(r, _mm_or_si128(_mm_slli_epi16(g, 5), _mm_slli_epi16(b, 10)));
    // Red fills bits 0-4, green 5-9 and blue 10-14. 0x4210 is the top bit of each field, so signed
    // output flips all three at once, and bit 15 is clear before the mask flips it.
    int16_t flip = (int16_t)((mask ? 0x8000 : 0) ^ (is_signed ? 0x4210 : 0));
    px = _mm_xor_si128(px, _mm_set1_epi16(flip));
    _mm_storeu_si128((__m128i *)(void *)out, px);
}
#else
void mdec_rgb24_row8(const int8_t *y, const int8_t *cr, const int8_t *cb, int is_signed, uint8_t *out)
{
    uint8_t flip = is_signed ? 0x80 : 0;
    for (int i = 0; i < 8; i++) {
        int r, g, b;
        mdec_rgb_pixel(y[i], cr[i], cb[i], &r, &g, &b);
        out[i * 3 + 0] = (uint8_t)(r ^ flip);
        out[i * 3 + 1] = (uint8_t)(g ^ flip);
        out[i * 3 + 2] = (uint8_t)(b ^ flip);
    }
}

void mdec_rgb15_row8(const int8_t *y, const int8_t *cr, const int8_t *cb, int mask, int is_signed, uint8_t *out)
{
    for (int i = 0; i < 8; i++) {
        int r, g, b;
        mdec_rgb_pixel(y[i], cr[i], cb[i], &r, &g, &b);
        uint16_t px = mdec_rgb15(r, g, b, mask, is_signed);
        out[i * 2] = (uint8_t)px;
        out[i * 2 + 1] = (uint8_t)(px >> 8);
    }
}
#endif

static int to5(int c)
{
    int v = (c + 4) >> 3;
    return v > 31 ? 31 : v;
}

uint16_t mdec_rgb15(int r, int g, int b, int mask, int is_signed)
{
    uint16_t p = (uint16_t)(to5(r) | (to5(g) << 5) | (to5(b) << 10));
    if (mask)
        p ^= 0x8000;
    if (is_signed)
        p ^= 0x4210;
    return p;
}

/* ---- self-test ------------------------------------------------------------------------ */

static uint32_t lcg(uint32_t *x)
{
    *x = *x * 1664525u + 1013904223u;
    // The sequence wraps modulo 2^32 and depends only on the seed, so a reported case number names
    // the same inputs on every run.
    return *x;
}

static void fail(const char *what, int index)
{
    fprintf(stderr, "korvane: MDEC self-test failed: %s differs from the reference (case %d)\n", what, index);
    fflush(stderr);
    abort();
}

static void test_transform(void)
{
    int16_t m[64];
    // Entries run from -1024 to 1024, inside the +-4096 bound the transforms need. Adding 9 before
    // the second remainder keeps a negative c - r in range: r = 1, c = 0 gives 8, then 4 * 256 =
    // 1024.
    for (int r = 0; r < 8; r++)
        for (int c = 0; c < 8; c++)
            m[r * 8 + c] = (int16_t)(256 * ((((c - r) % 9) + 9) % 9 - 4));
    memcpy(mdec.idct, m, sizeof m);
    uint32_t x = 0xC0FFEE;
    for (int i = 0; i < 512; i++) {
        int16_t coef[64] = {0};
        // The first eight cases set coefficient 0 alone, from 0 to 700, to reach idct_first_only;
        // the rest draw all 64 from the int16_t range to exercise idct_rows.
        if (i < 8) {
            coef[0] = (int16_t)(i * 100);
        } else {
            for (int k = 0; k < 64; k++)
                coef[k] = (int16_t)((int32_t)(lcg(&x) >> 16) - 0x8000);
        }
        int8_t fast[64], ref[64];
        mdec_idct_fast(coef, mdec.idct, fast);
        mdec_idct_reference(coef, mdec.idct, ref);
        if (memcmp(fast, ref, sizeof fast) != 0)
            fail("the transform", i);
    }
}

static void test_colour(void)
{
    uint32_t x = 0xBADC0DEEu;
    mdec.out_depth = MDEC_DEPTH_24BIT;
    for (int row = 0; row < 256 + 64; row++) {
        // Rows 0 to 255 test unsigned output and the last 64 signed output, while the mask bit
        // alternates with the row number.
        int is_signed = row >= 256;
        mdec.out_signed = (uint8_t)is_signed;
        int8_t y[8], cr[8], cb[8];
        for (int i = 0; i < 8; i++) {
            y[i] = (int8_t)((int)(lcg(&x) % 255) - 128);
            cr[i] = (int8_t)((int)(lcg(&x) % 255) - 128);
            cb[i] = (int8_t)((int)(lcg(&x) % 255) - 128);
        }
        uint8_t fast[24], fast15[16];
        mdec_rgb24_row8(y, cr, cb, is_signed, fast);
        mdec_rgb15_row8(y, cr, cb, row & 1, is_signed, fast15);
        for (int i = 0; i < 8; i++) {
            int r, g, b;
            mdec_rgb_pixel(y[i], cr[i], cb[i], &r, &g, &b);
            uint8_t flip = is_signed ? 0x80 : 0;
            if (fast[i * 3] != (uint8_t)(r ^ flip) || fast[i * 3 + 1] != (uint8_t)(g ^ flip) ||
                fast[i * 3 + 2] != (uint8_t)(b ^ flip))
                fail("the 24-bit row conversion", row);
            uint16_t px = mdec_rgb15(r, g, b, row & 1, is_signed);
            if (fast15[i * 2] != (uint8_t)px || fast15[i * 2 + 1] != (uint8_t)(px >> 8))
                fail("the 15-bit row conversion", row);
        }
    }
}

void mdec_self_test(void)
{
    test_transform();
    test_colour();
    // The tests wrote their own table and output format into the shared state, so both are reset
    // here. Running this after a table upload would lose that table.
    memset(mdec.idct, 0, sizeof mdec.idct);
    mdec.out_signed = 0;
    mdec.out_depth = MDEC_DEPTH_15BIT;
}
