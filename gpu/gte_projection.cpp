/* gte_projection.cpp: the GTE's perspective and depth commands: RTPS, RTPT,
** NCLIP, AVSZ3, AVSZ4, and the reciprocal division they use.
**
** Owns: the projection of one vertex (rotate, translate, SZ and SXY FIFOs,
** divide, offset, screen saturation, depth cue), the unsigned Newton-Raphson
** division with its 257-byte seed table, winding and average-Z.
** Leaves to others: the widescreen squash of projected X, the precision
** shadows and the geometry-correction record (gte_internal.h extras).
**
** All arithmetic is 64-bit; "s" is the sf shift (12 or 0), "floor" the lm
** lower bound of IR (0 or -0x8000). FLAG starts at 0 in every command and
** the summary bit is set last.
*/
#include "gpu/gte_internal.h"

#include <array>

namespace Korvane::GTE {

namespace {

constexpr std::array<uint8_t, 257> make_div_table()
{
    std::array<uint8_t, 257> t{};
    for (int i = 0; i <= 256; i++) {
        int v = ((0x40000 / (i + 0x100)) + 1) / 2 - 0x101;
        t[(size_t)i] = (uint8_t)(v > 0 ? v : 0);
    }
    return t;
}

/* Seeds of the reciprocal, by the top bits of the normalised divisor. Built
** at compile time, so it exists before the first projection needs it. */
constexpr std::array<uint8_t, 257> s_gte_div_table = make_div_table();
static_assert(s_gte_div_table[0] == 0xFF && s_gte_div_table[254] == 0 && s_gte_div_table[256] == 0);

inline int32_t clamp32(int64_t v, int64_t lo, int64_t hi)
{
    return (int32_t)(v < lo ? lo : v > hi ? hi : v);
}

/* Depth cue of the last vertex: IR0 from DQA x n + DQB. */
void depth_cue(GTEState &g, uint32_t n)
{
    int64_t p = (int64_t)g.DQA * n + g.DQB;
    g.MAC[0] = (int32_t)p;
    if (p > 0x7FFFFFFF) {
        g.FLAG |= GTE_FLAG_MAC0_POS | GTE_FLAG_IR0_SAT;
        g.IR[0] = 0x1000;
    } else if (p < -0x80000000LL) {
        g.FLAG |= GTE_FLAG_MAC0_NEG | GTE_FLAG_IR0_SAT;
        g.IR[0] = 0;
    } else {
        int64_t q = p >> 12;
        if (q < 0) {
            g.IR[0] = 0;
            g.FLAG |= GTE_FLAG_IR0_SAT;
        } else if (q > 0x1000) {
            g.IR[0] = 0x1000;
            g.FLAG |= GTE_FLAG_IR0_SAT;
        } else {
            g.IR[0] = (int16_t)q;
        }
    }
}

/* One vertex of RTPS/RTPT. */
void project_vertex(GTEState &g, const GteVector &v, int s, int32_t floor, bool last)
{
    int64_t sum[3];
    for (int i = 0; i < 3; i++)
        sum[i] = (int64_t)g.TR[i] * 0x1000 + (int64_t)g.RT[i][0] * v.x + (int64_t)g.RT[i][1] * v.y +
                 (int64_t)g.RT[i][2] * v.z;
    for (int i = 0; i < 3; i++)
        g.MAC[i + 1] = (int32_t)(sum[i] >> s);
    /* The depth is always taken at 12 bits, whatever sf says. */
    int32_t raw3 = (int32_t)(sum[2] >> 12);

    g.IR[1] = gte_sat_ir(g, 1, g.MAC[1], floor);
    g.IR[2] = gte_sat_ir(g, 2, g.MAC[2], floor);
    /* IR3's flag follows raw3 alone, independently of lm and of the clamp. */
    g.IR[3] = (int16_t)clamp32(g.MAC[3], floor, 0x7FFF);
    if (raw3 < -0x8000 || raw3 > 0x7FFF)
        g.FLAG |= GTE_FLAG_IR_SAT(3);

    g.SZ[0] = g.SZ[1];
    g.SZ[1] = g.SZ[2];
    g.SZ[2] = g.SZ[3];
    if (raw3 < 0 || raw3 > 0xFFFF)
        g.FLAG |= GTE_FLAG_SZ3_OTZ_SAT;
    g.SZ[3] = (uint16_t)clamp32(raw3, 0, 0xFFFF);

    uint32_t n = gte_divide(g.H, g.SZ[3], &g.FLAG);

    int64_t x = (int64_t)g.IR[1] * n;
    x = gte_ws_widen_projected_x(x, g.SZ[3]);
    x += g.OFX;
    int64_t y = (int64_t)g.IR[2] * n + g.OFY;

    int64_t sx = x >> 16, sy = y >> 16;
    if (sx < -0x400 || sx > 0x3FF)
        g.FLAG |= GTE_FLAG_SX2_SAT;
    if (sy < -0x400 || sy > 0x3FF)
        g.FLAG |= GTE_FLAG_SY2_SAT;
    uint32_t sxy = ((uint32_t)clamp32(sx, -0x400, 0x3FF) & 0xFFFFu) | ((uint32_t)clamp32(sy, -0x400, 0x3FF) << 16);
    g.SXY[0] = g.SXY[1];
    g.SXY[1] = g.SXY[2];
    g.SXY[2] = g.SXY[3] = sxy;

    if (!gte_replay_sandbox_is_open()) {
        pgxp_gte_push_sxy(clamp32(x, -0x10000000, 0x0FFFFFFF), clamp32(y, -0x10000000, 0x0FFFFFFF), g.SZ[3], sxy);
        gte_geometry_correction_record(sxy, (int32_t)x, (int32_t)y);
    }

    if (last)
        depth_cue(g, n);
}

int64_t average_z(GTEState &g, int64_t p)
{
    g.MAC[0] = (int32_t)p;
    if (p > 0x7FFFFFFF) {
        g.FLAG |= GTE_FLAG_MAC0_POS | GTE_FLAG_SZ3_OTZ_SAT;
        return 0xFFFF;
    }
    if (p < -0x80000000LL) {
        g.FLAG |= GTE_FLAG_MAC0_NEG | GTE_FLAG_SZ3_OTZ_SAT;
        return 0;
    }
    /* OTZ comes from the full product, not from the truncated MAC0. */
    int64_t q = p >> 12;
    if (q < 0) {
        g.FLAG |= GTE_FLAG_SZ3_OTZ_SAT;
        return 0;
    }
    if (q > 0xFFFF) {
        g.FLAG |= GTE_FLAG_SZ3_OTZ_SAT;
        return 0xFFFF;
    }
    return q;
}

} // namespace

uint8_t gte_div_table_entry(uint32_t index)
{
    return index < s_gte_div_table.size() ? s_gte_div_table[index] : 0;
}

/* Unsigned H / z in 1.16: normalise z to 0x8000..0xFFFF, seed from the
** table, two Newton-Raphson steps, then scale the numerator. */
uint32_t gte_divide(uint32_t h, uint32_t z, uint32_t *flag)
{
    if (h >= 2 * z) { /* also every z = 0 */
        *flag |= GTE_FLAG_DIV_OVERFLOW;
        return 0x1FFFF;
    }
    int k = __builtin_clz(z) - 16;
    int64_t d = (int64_t)z << k;
    uint64_t num = (uint64_t)h << k;
    int64_t u = (int64_t)s_gte_div_table[(size_t)((d - 0x7FC0) >> 7)] + 0x101;
    int64_t d1 = (0x2000080 - d * u) >> 8;
    int64_t d2 = (0x80 + d1 * u) >> 8;
    uint64_t n = (num * (uint64_t)d2 + 0x8000) >> 16;
    return n > 0x1FFFF ? 0x1FFFFu : (uint32_t)n;
}

void gte_rtps(GTEState &g, uint32_t command)
{
    g.FLAG = 0;
    project_vertex(g, g.V[0], gte_cmd_shift(command), gte_cmd_ir_floor(command), true);
    gte_flag_finish(g);
}

void gte_rtpt(GTEState &g, uint32_t command)
{
    int s = gte_cmd_shift(command);
    int32_t floor = gte_cmd_ir_floor(command);
    g.FLAG = 0;
    project_vertex(g, g.V[0], s, floor, false);
    project_vertex(g, g.V[1], s, floor, false);
    project_vertex(g, g.V[2], s, floor, true);
    gte_flag_finish(g);
}

void gte_nclip(GTEState &g, uint32_t command)
{
    g.FLAG = 0;
    int64_t x0 = (int16_t)g.SXY[0], y0 = (int16_t)(g.SXY[0] >> 16);
    int64_t x1 = (int16_t)g.SXY[1], y1 = (int16_t)(g.SXY[1] >> 16);
    int64_t x2 = (int16_t)g.SXY[2], y2 = (int16_t)(g.SXY[2] >> 16);
    int64_t p = x0 * (y1 - y2) + x1 * (y2 - y0) + x2 * (y0 - y1);
    if (p > 0x7FFFFFFF)
        g.FLAG |= GTE_FLAG_MAC0_POS;
    else if (p < -0x80000000LL)
        g.FLAG |= GTE_FLAG_MAC0_NEG;
    g.MAC[0] = (int32_t)p;
    gte_nclip_note_winding(g.MAC[0], g.SXY[0], g.SXY[1], g.SXY[2]);
    gte_flag_finish(g);
}

void gte_avsz3(GTEState &g, uint32_t command)
{
    g.FLAG = 0;
    int64_t p = (int64_t)g.ZSF3 * ((int64_t)g.SZ[1] + g.SZ[2] + g.SZ[3]);
    g.OTZ = (uint16_t)average_z(g, p);
    gte_flag_finish(g);
}

void gte_avsz4(GTEState &g, uint32_t command)
{
    g.FLAG = 0;
    int64_t p = (int64_t)g.ZSF4 * ((int64_t)g.SZ[0] + g.SZ[1] + g.SZ[2] + g.SZ[3]);
    g.OTZ = (uint16_t)average_z(g, p);
    gte_flag_finish(g);
}

} // namespace Korvane::GTE
