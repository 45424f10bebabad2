/* sw_color_lut.cpp: the display colour table. Maps each of the 32768
** console colours to the 8-bit sRGB (or Display P3) triple a chosen kind of
** television would show: its phosphor gamut converted to the target gamut,
** its display gamma, gain and raised black level. Kind 0 ("raw") is the
** identity table, flagged as pass-through so the display path can drop it.
*/
#include "gpu/color_lut.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

// A table index is the 15-bit colour itself: red in bits 0-4, green in bits 5-9, blue in bits
// 10-14. color_lut_create does all the floating-point work once, so color_lut_map555 only has to
// index.
#define LUT_ENTRIES 32768
#define LUT_BYTES (LUT_ENTRIES * 3 + 1) /* last byte: pass-through flag */

struct ColorLut {
    uint8_t bytes[LUT_BYTES];
};

namespace {

/* x, y chromaticity of red, green, blue and white. */
struct ColorPrimaries {
    double rx, ry, gx, gy, bx, by, wx, wy;
};

struct Mat3 {
    double m[3][3];
};

const ColorPrimaries kSrgb = {0.64, 0.33, 0.30, 0.60, 0.15, 0.06, 0.3127, 0.329};
const ColorPrimaries kDisplayP3 = {0.68, 0.32, 0.265, 0.69, 0.15, 0.06, 0.3127, 0.329};

struct ScreenKind {
    ColorPrimaries primaries;
    double gamma;        /* strength below 0 */
    int strength_gamma;  /* strength 0 or more gives min(2.4 + 0.4 s, 2.8) */
    double gain;
    double black_lift;
};

// Indexed by kind, so the row order must match k_names in screen_kind_from_name. Row 0 must not
// reach rgb_to_xyz, whose divisions by y would be by zero.
const ScreenKind kKinds[4] = {
    {{0, 0, 0, 0, 0, 0, 0, 0}, 1.0, 0, 1.0, 0.0}, /* raw: never modelled */
    {{0.63, 0.34, 0.31, 0.595, 0.155, 0.07, 0.3127, 0.329}, 2.4, 1, 0.92, 0.004},
    {{0.63, 0.34, 0.31, 0.595, 0.155, 0.07, 0.3127, 0.329}, 2.5, 1, 0.9, 0.012},
    {{0.625, 0.34, 0.28, 0.595, 0.155, 0.07, 0.3127, 0.329}, 2.35, 0, 0.95, 0.002},
};

// Cofactors over the determinant. The matrix must be invertible, which for primaries means three
// points not on one line.
Mat3 mat_inverse(const Mat3 &a)
{
    const double(*m)[3] = a.m;
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    Mat3 r;
    r.m[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) / det;
    r.m[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det;
    r.m[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det;
    r.m[1][0] = (m[1][2] * m[2][0] - m[1][0] * m[2][2]) / det;
    r.m[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det;
    r.m[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det;
    r.m[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) / det;
    r.m[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det;
    r.m[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det;
    return r;
}

Mat3 mat_mul(const Mat3 &a, const Mat3 &b)
{
    Mat3 r;
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j];
    return r;
}

// Each column starts as one primary's XYZ at Y = 1. Solving for the white point then gives the
// scale per column that makes RGB (1, 1, 1) land on white with Y = 1.
Mat3 rgb_to_xyz(const ColorPrimaries &p)
{
    const double xy[3][2] = {{p.rx, p.ry}, {p.gx, p.gy}, {p.bx, p.by}};
    Mat3 prim;
    for (int c = 0; c < 3; c++) {
        prim.m[0][c] = xy[c][0] / xy[c][1];
        prim.m[1][c] = 1.0;
        prim.m[2][c] = (1.0 - xy[c][0] - xy[c][1]) / xy[c][1];
    }
    const double white[3] = {p.wx / p.wy, 1.0, (1.0 - p.wx - p.wy) / p.wy};
    const Mat3 inv = mat_inverse(prim);
    Mat3 r = prim;
    for (int c = 0; c < 3; c++) {
        const double sc = inv.m[c][0] * white[0] + inv.m[c][1] * white[1] + inv.m[c][2] * white[2];
        for (int row = 0; row < 3; row++)
            r.m[row][c] = prim.m[row][c] * sc;
    }
    return r;
}

// Encodes linear light with the sRGB curve and rounds to nearest: 0.5 becomes about 0.7354, then
// 188.
uint8_t encode_byte(double v)
{
    const double e = v <= 0.0031308 ? 12.92 * v : 1.055 * pow(v, 1.0 / 2.4) - 0.055;
    if (e < 0.0)
        return 0;
    if (e > 1.0)
        return 255;
    return (uint8_t)(int)(e * 255.0 + 0.5);
}

} // namespace

// The match is exact and case-sensitive; on failure *kind is left untouched.
int screen_kind_from_name(const char *name, int *kind)
{
    static const char *const k_names[4] = {"raw", "crt", "composite", "trinitron"};
    if (!name || !kind)
        return 0;
    for (int i = 0; i < 4; i++) {
        if (strcmp(name, k_names[i]) == 0) {
            *kind = i;
            return 1;
        }
    }
    return 0;
}

ColorLut *color_lut_create(const ColorLutParams *params)
{
    // Zeroed memory leaves the pass-through flag at 0 for the modelled kinds. The caller releases
    // the table with color_lut_destroy.
    ColorLut *lut = (ColorLut *)calloc(1, sizeof(ColorLut));
    if (!lut)
        return nullptr;
    if (!params || params->kind < 1 || params->kind > 3) {
        /* identity: 5-bit channels widened by bit replication */
        for (int i = 0; i < LUT_ENTRIES; i++)
            for (int c = 0; c < 3; c++) {
                const unsigned c5 = ((unsigned)i >> (5 * c)) & 31u;
                // Replication reaches both ends of the range: 0 gives 0, 16 gives 128 | 4 = 132
                // and 31 gives 255.
                lut->bytes[3 * i + c] = (uint8_t)(c5 << 3 | c5 >> 2);
            }
        lut->bytes[LUT_BYTES - 1] = 1;
        return lut;
    }
    const ScreenKind &k = kKinds[params->kind];
    double gamma = k.gamma;
    // Strength 0.5 gives 2.6, and 1 or more stays at 2.8. A negative strength, or a kind without
    // strength_gamma, keeps the kind's own gamma.
    if (params->strength >= 0.0 && k.strength_gamma)
        gamma = fmin(2.4 + 0.4 * params->strength, 2.8);
    const ColorPrimaries &target = params->gamut == 1 ? kDisplayP3 : kSrgb;
    // The right-hand factor applies first: screen RGB to XYZ, then XYZ to target RGB. Swapping
    // them would give a different matrix.
    const Mat3 m = mat_mul(mat_inverse(rgb_to_xyz(target)), rgb_to_xyz(k.primaries));
    double linear[32];
    // Only 32 levels exist per channel, so pow runs here and not for each of the 32768 entries.
    for (int c5 = 0; c5 < 32; c5++)
        linear[c5] = fmin(pow((double)c5 / 31.0, gamma) * k.gain, 1.0);
    for (int i = 0; i < LUT_ENTRIES; i++) {
        const double in[3] = {linear[i & 31], linear[(i >> 5) & 31], linear[(i >> 10) & 31]};
        for (int c = 0; c < 3; c++) {
            double v = m.m[c][0] * in[0] + m.m[c][1] * in[1] + m.m[c][2] * in[2];
            // Colours outside the target gamut come out below 0 or above 1. Clamping before the
            // lift keeps the result between black_lift and 1.
            v = v < 0.0 ? 0.0 : v > 1.0 ? 1.0 : v;
            // White stays at 1 while black rises: with a lift of 0.012, black encodes to 29.
            v = v * (1.0 - k.black_lift) + k.black_lift;
            lut->bytes[3 * i + c] = encode_byte(v);
        }
    }
    return lut;
}

void color_lut_destroy(ColorLut *lut)
{
    free(lut);
}

int color_lut_is_passthrough(const ColorLut *lut)
{
    return lut ? lut->bytes[LUT_BYTES - 1] : 0;
}

void color_lut_map555(const ColorLut *lut, uint16_t color, uint8_t *r, uint8_t *g, uint8_t *b)
{
    // Dropping bit 15 keeps the largest offset at 3 * 32767 + 2 = 98303, just below the flag byte.
    // The table and all three outputs must be non-null.
    const unsigned i = color & 0x7FFFu;
    *r = lut->bytes[3 * i];
    *g = lut->bytes[3 * i + 1];
    *b = lut->bytes[3 * i + 2];
}
