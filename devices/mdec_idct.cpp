/* mdec_idct.cpp: the MDEC's arithmetic: the inverse transform, the colour
** conversion, and the start-up self-test that holds the fast forms to the
** reference forms bit for bit.
** Owns: the zig-zag table, both transforms, both colour conversions.
** Leaves to others: run-length decoding and output layout (mdec_decode.cpp).
**
** The transform is two passes of 8x8 products with M = the uploaded table:
**   tmp[k*8 + r] = low16((sum_v C[r*8 + v] * M[k*8 + v] + 0x4000) >> 15)
**   out[k*8 + x] = clamp(sign9((sum_r tmp[k*8 + r] * M[x*8 + r] + 0x4000) >> 15))
** The fast form computes the same sums as "scalar times table row"
** accumulations over 8 lanes (which the compiler vectorises), skips zero
** inputs and zero rows, and treats a block with only the first coefficient
** on its own. Every sum fits 32 bits: |C| <= 32,768 and |M| <= 4,096.
*/
#include "devices/mdec_internal.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* The transpose of the common JPEG zig-zag order. */
const uint8_t zigzag_to_linear[64] = {
    0,  8,  1,  2,  9,  16, 24, 17, 10, 3,  4,  11, 18, 25, 32, 40, 33, 26, 19, 12, 5,  6,
    13, 20, 27, 34, 41, 48, 56, 49, 42, 35, 28, 21, 14, 7,  15, 22, 29, 36, 43, 50, 57, 58,
    51, 44, 37, 30, 23, 31, 38, 45, 52, 59, 60, 53, 46, 39, 47, 54, 61, 62, 55, 63,
};

static inline int32_t sign9(int32_t v)
{
    return ((v & 0x1FF) ^ 0x100) - 0x100;
}

static inline int32_t clamp_s8(int32_t v)
{
    return v < -128 ? -128 : v > 127 ? 127 : v;
}

/* ---- inverse transform -------------------------------------------------------- */

void mdec_idct_reference(const int32_t *coef, const int16_t *m, int8_t *out)
{
    int32_t tmp[64];
    for (int r = 0; r < 8; r++)
        for (int k = 0; k < 8; k++) {
            int32_t sum = 0;
            for (int v = 0; v < 8; v++)
                sum += coef[r * 8 + v] * m[k * 8 + v];
            tmp[k * 8 + r] = (int16_t)(uint16_t)((uint32_t)((sum + 0x4000) >> 15) & 0xFFFF);
        }
    for (int k = 0; k < 8; k++)
        for (int x = 0; x < 8; x++) {
            int32_t sum = 0;
            for (int r = 0; r < 8; r++)
                sum += tmp[k * 8 + r] * m[x * 8 + r];
            out[k * 8 + x] = (int8_t)clamp_s8(sign9((sum + 0x4000) >> 15));
        }
}

/* mt[v*8 + k] = m[k*8 + v]: each accumulation step reads one row of mt. */
static void transpose(const int16_t *m, int32_t *mt)
{
    for (int k = 0; k < 8; k++)
        for (int v = 0; v < 8; v++)
            mt[v * 8 + k] = m[k * 8 + v];
}

static void idct_first_only(int32_t c0, const int16_t *m, int8_t *out)
{
    int32_t col[8];
    for (int k = 0; k < 8; k++)
        col[k] = (int16_t)(uint16_t)((uint32_t)((c0 * m[k * 8] + 0x4000) >> 15) & 0xFFFF);
    for (int k = 0; k < 8; k++)
        for (int x = 0; x < 8; x++)
            out[k * 8 + x] = (int8_t)clamp_s8(sign9((col[k] * m[x * 8] + 0x4000) >> 15));
}

void mdec_idct_fast(const int32_t *coef, const int16_t *m, int8_t *out)
{
    int nonzero_after_first = 0;
    for (int i = 1; i < 64; i++)
        nonzero_after_first |= coef[i];
    if (!nonzero_after_first) {
        idct_first_only(coef[0], m, out);
        return;
    }

    int32_t mt[64];
    transpose(m, mt);
    /* Pass 1, row r of C gives column r of tmp (stored as tmp_t[r*8 + k]). */
    int32_t tmp_t[64];
    for (int r = 0; r < 8; r++) {
        const int32_t *row = coef + r * 8;
        int32_t acc[8] = {0, 0, 0, 0, 0, 0, 0, 0};
        for (int v = 0; v < 8; v++) {
            int32_t c = row[v];
            if (!c)
                continue;
            const int32_t *mrow = mt + v * 8;
            for (int k = 0; k < 8; k++)
                acc[k] += c * mrow[k];
        }
        for (int k = 0; k < 8; k++)
            tmp_t[r * 8 + k] = (int16_t)(uint16_t)((uint32_t)((acc[k] + 0x4000) >> 15) & 0xFFFF);
    }
    /* Pass 2, row k of tmp: out[k*8 + x] = sum_r tmp[k*8 + r] * mt[r*8 + x]. */
    for (int k = 0; k < 8; k++) {
        int32_t acc[8] = {0, 0, 0, 0, 0, 0, 0, 0};
        for (int r = 0; r < 8; r++) {
            int32_t t = tmp_t[r * 8 + k];
            if (!t)
                continue;
            const int32_t *mrow = mt + r * 8;
            for (int x = 0; x < 8; x++)
                acc[x] += t * mrow[x];
        }
        for (int x = 0; x < 8; x++)
            out[k * 8 + x] = (int8_t)clamp_s8(sign9((acc[x] + 0x4000) >> 15));
    }
}

/* ---- colour conversion ------------------------------------------------------------ */

void mdec_rgb_pixel(int y, int cr, int cb, int *r, int *g, int *b)
{
    int32_t dr = (cr * 359 + 128) >> 8;
    int32_t dg = (((cb * -88) & ~0x1F) + ((cr * -183) & ~7) + 128) >> 8;
    int32_t db = (cb * 454 + 128) >> 8;
    *r = clamp_s8(sign9(y + dr)) + 128;
    *g = clamp_s8(sign9(y + dg)) + 128;
    *b = clamp_s8(sign9(y + db)) + 128;
}

void mdec_rgb24_row8(const int8_t *y, const int8_t *cr, const int8_t *cb, int is_signed, uint8_t *out)
{
    int32_t r[8], g[8], b[8];
    for (int i = 0; i < 8; i++) {
        int32_t dr = (cr[i] * 359 + 128) >> 8;
        int32_t dg = (((cb[i] * -88) & ~0x1F) + ((cr[i] * -183) & ~7) + 128) >> 8;
        int32_t db = (cb[i] * 454 + 128) >> 8;
        r[i] = clamp_s8(sign9(y[i] + dr)) + 128;
        g[i] = clamp_s8(sign9(y[i] + dg)) + 128;
        b[i] = clamp_s8(sign9(y[i] + db)) + 128;
    }
    uint8_t flip = is_signed ? 0x80 : 0;
    for (int i = 0; i < 8; i++) {
        out[i * 3 + 0] = (uint8_t)(r[i] ^ flip);
        out[i * 3 + 1] = (uint8_t)(g[i] ^ flip);
        out[i * 3 + 2] = (uint8_t)(b[i] ^ flip);
    }
}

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
    for (int r = 0; r < 8; r++)
        for (int c = 0; c < 8; c++)
            m[r * 8 + c] = (int16_t)(256 * ((((c - r) % 9) + 9) % 9 - 4));
    memcpy(mdec.idct, m, sizeof m);
    uint32_t x = 0xC0FFEE;
    for (int i = 0; i < 512; i++) {
        int32_t coef[64] = {0};
        if (i < 8) {
            coef[0] = i * 100;
        } else {
            for (int k = 0; k < 64; k++)
                coef[k] = (int32_t)(lcg(&x) >> 16) - 0x8000;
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
        int is_signed = row >= 256;
        mdec.out_signed = (uint8_t)is_signed;
        int8_t y[8], cr[8], cb[8];
        for (int i = 0; i < 8; i++) {
            y[i] = (int8_t)((int)(lcg(&x) % 255) - 128);
            cr[i] = (int8_t)((int)(lcg(&x) % 255) - 128);
            cb[i] = (int8_t)((int)(lcg(&x) % 255) - 128);
        }
        uint8_t fast[24];
        mdec_rgb24_row8(y, cr, cb, is_signed, fast);
        for (int i = 0; i < 8; i++) {
            int r, g, b;
            mdec_rgb_pixel(y[i], cr[i], cb[i], &r, &g, &b);
            uint8_t flip = is_signed ? 0x80 : 0;
            if (fast[i * 3] != (uint8_t)(r ^ flip) || fast[i * 3 + 1] != (uint8_t)(g ^ flip) ||
                fast[i * 3 + 2] != (uint8_t)(b ^ flip))
                fail("the 24-bit row conversion", row);
        }
    }
}

void mdec_self_test(void)
{
    test_transform();
    test_colour();
    memset(mdec.idct, 0, sizeof mdec.idct);
    mdec.out_signed = 0;
    mdec.out_depth = MDEC_DEPTH_15BIT;
}
