/* gte_lighting.cpp: the GTE's lighting, colour and vector commands.
**
** Owns: NCS/NCT, NCCS/NCCT, NCDS/NCDT, CC, CDP (normal lighting), DPCS,
** DPCT, DPCL, INTPL (depth cue and interpolation toward the far colour),
** MVMVA, OP, SQR, GPF, GPL (matrix and vector arithmetic).
** Leaves to others: the register copies and projection (gte_regs.cpp,
** gte_projection.cpp).
**
** Map of the lighting commands, built from five steps:
**   LT  light transform   IR = sat(LLM x V SAR 12)
**   LC  light colour      IR = sat((BK x 0x1000 + LCM x IR) SAR 12)
**   DQ  depth cue on IR   t = clamp((FC - IR) x 0x1000 SAR s)
**                         IR = sat((IR x 0x1000 + IR0 x t) SAR s)
**   CO  colour output     IR = sat(RGBC x IR SAR 8), colour FIFO push
**   CI  interpolation     t = clamp((FC x 0x1000 - c) SAR s)
**                         IR = sat((c + IR0 x t) SAR s), colour FIFO push
**   NCS = LT LC push      NCCS = LT LC CO      NCDS = LT LC DQ CO
**   CC  = LC CO           CDP  = LC DQ CO      (the -T forms: V0, V1, V2)
** Deviations this system keeps: LT and LC always shift by 12, whatever sf
** says; only DQ and the colour and vector commands honour sf. The far colour
** is interpolated into the lit intensities before they meet RGBC, not into
** the product. Every step reads the IR values the previous step left.
*/
#include "gpu/gte_internal.h"

namespace Korvane::GTE {

namespace {

inline uint32_t color_byte(uint32_t word, int i) { return (word >> (8 * i)) & 0xFFu; }

/* Clamp of the interpolation distance to the IR range; flags whatever lm. */
inline int64_t clamp_distance(GTEState &g, int i, int64_t t)
{
    if (t < -0x8000) {
        g.FLAG |= GTE_FLAG_IR_SAT(i);
        return -0x8000;
    }
    if (t > 0x7FFF) {
        g.FLAG |= GTE_FLAG_IR_SAT(i);
        return 0x7FFF;
    }
    return t;
}

/* Multiplies a matrix by a vector of three, adds translation x 0x1000. */
inline void matrix_sums(const int16_t m[3][3], const int32_t t[3], int64_t w0, int64_t w1, int64_t w2,
                        int64_t sum[3])
{
    for (int i = 0; i < 3; i++)
        sum[i] = (int64_t)t[i] * 0x1000 + m[i][0] * w0 + m[i][1] * w1 + m[i][2] * w2;
}

inline void set_mac_ir(GTEState &g, const int64_t sum[3], int s, int32_t floor)
{
    for (int i = 0; i < 3; i++)
        g.MAC[i + 1] = (int32_t)(sum[i] >> s);
    for (int i = 1; i <= 3; i++)
        g.IR[i] = gte_sat_ir(g, i, g.MAC[i], floor);
}

const int32_t k_no_translation[3] = {0, 0, 0};

void light_transform(GTEState &g, const GteVector &v, int32_t floor)
{
    int64_t sum[3];
    matrix_sums(g.LLM, k_no_translation, v.x, v.y, v.z, sum);
    set_mac_ir(g, sum, 12, floor);
}

void light_color(GTEState &g, int32_t floor)
{
    int64_t sum[3];
    matrix_sums(g.LCM, g.BK, g.IR[1], g.IR[2], g.IR[3], sum);
    set_mac_ir(g, sum, 12, floor);
}

void depth_cue_from_ir(GTEState &g, int s, int32_t floor)
{
    for (int i = 1; i <= 3; i++) {
        int64_t t = clamp_distance(g, i, ((int64_t)g.FC[i - 1] * 0x1000 - (int64_t)g.IR[i] * 0x1000) >> s);
        g.MAC[i] = (int32_t)(((int64_t)g.IR[i] * 0x1000 + g.IR[0] * t) >> s);
        g.IR[i] = gte_sat_ir(g, i, g.MAC[i], floor);
    }
}

void color_output(GTEState &g, int32_t floor)
{
    for (int i = 1; i <= 3; i++) {
        g.MAC[i] = (int32_t)(((int64_t)color_byte(g.RGBC, i - 1) * g.IR[i]) >> 8);
        g.IR[i] = gte_sat_ir(g, i, g.MAC[i], floor);
    }
    gte_push_color_from_mac(g);
}

/* Interpolates the 12-bit-scaled values c toward the far colour by IR0. */
void color_interpolate(GTEState &g, const int64_t c[3], int s, int32_t floor)
{
    for (int i = 1; i <= 3; i++) {
        int64_t t = clamp_distance(g, i, ((int64_t)g.FC[i - 1] * 0x1000 - c[i - 1]) >> s);
        g.MAC[i] = (int32_t)((c[i - 1] + g.IR[0] * t) >> s);
        g.IR[i] = gte_sat_ir(g, i, g.MAC[i], floor);
    }
    gte_push_color_from_mac(g);
}

/* One vertex of NCS/NCT, NCCS/NCCT, NCDS/NCDT; only the depth cue uses s. */
void gte_ncs_internal(GTEState &g, const GteVector &v, int s, int32_t floor)
{
    light_transform(g, v, floor);
    light_color(g, floor);
    gte_push_color_from_mac(g);
}

void gte_nccs_internal(GTEState &g, const GteVector &v, int s, int32_t floor)
{
    light_transform(g, v, floor);
    light_color(g, floor);
    color_output(g, floor);
}

void gte_ncds_internal(GTEState &g, const GteVector &v, int s, int32_t floor)
{
    light_transform(g, v, floor);
    light_color(g, floor);
    depth_cue_from_ir(g, s, floor);
    color_output(g, floor);
}

using VertexStep = void (*)(GTEState &g, const GteVector &v, int s, int32_t floor);

/* A single-vector command lights V0; its triple form V0, V1, V2 in turn,
** each vertex starting from the IR values the previous one left. */
template <VertexStep step>
void light_vertices(GTEState &g, uint32_t command, int vertex_count)
{
    int s = gte_cmd_shift(command);
    int32_t floor = gte_cmd_ir_floor(command);
    g.FLAG = 0;
    for (int i = 0; i < vertex_count; i++)
        step(g, g.V[i], s, floor);
    gte_flag_finish(g);
}

} // namespace

/* ---- Normal lighting ------------------------------------------------------ */

void gte_ncs(GTEState &g, uint32_t command) { light_vertices<gte_ncs_internal>(g, command, 1); }
void gte_nct(GTEState &g, uint32_t command) { light_vertices<gte_ncs_internal>(g, command, 3); }
void gte_nccs(GTEState &g, uint32_t command) { light_vertices<gte_nccs_internal>(g, command, 1); }
void gte_ncct(GTEState &g, uint32_t command) { light_vertices<gte_nccs_internal>(g, command, 3); }
void gte_ncds(GTEState &g, uint32_t command) { light_vertices<gte_ncds_internal>(g, command, 1); }
void gte_ncdt(GTEState &g, uint32_t command) { light_vertices<gte_ncds_internal>(g, command, 3); }

void gte_cc(GTEState &g, uint32_t command)
{
    int32_t floor = gte_cmd_ir_floor(command);
    g.FLAG = 0;
    light_color(g, floor);
    color_output(g, floor);
    gte_flag_finish(g);
}

void gte_cdp(GTEState &g, uint32_t command)
{
    int32_t floor = gte_cmd_ir_floor(command);
    g.FLAG = 0;
    light_color(g, floor);
    depth_cue_from_ir(g, gte_cmd_shift(command), floor);
    color_output(g, floor);
    gte_flag_finish(g);
}

/* ---- Depth cue and interpolation ------------------------------------------ */

void gte_dpcs(GTEState &g, uint32_t command)
{
    g.FLAG = 0;
    int64_t c[3];
    for (int i = 0; i < 3; i++)
        c[i] = (int64_t)color_byte(g.RGBC, i) << 16;
    color_interpolate(g, c, gte_cmd_shift(command), gte_cmd_ir_floor(command));
    gte_flag_finish(g);
}

/* Three passes over RGB0: each push shifts the FIFO, so the passes read the
** three entries in order. */
void gte_dpct(GTEState &g, uint32_t command)
{
    g.FLAG = 0;
    for (int pass = 0; pass < 3; pass++) {
        int64_t c[3];
        for (int i = 0; i < 3; i++)
            c[i] = (int64_t)color_byte(g.RGB[0], i) << 16;
        color_interpolate(g, c, gte_cmd_shift(command), gte_cmd_ir_floor(command));
    }
    gte_flag_finish(g);
}

void gte_dpcl(GTEState &g, uint32_t command)
{
    bool lm = gte_cmd_ir_floor(command) == 0;
    g.FLAG = 0;
    int64_t c[3];
    for (int i = 1; i <= 3; i++) {
        int64_t p = ((int64_t)color_byte(g.RGBC, i - 1) * g.IR[i]) >> 8;
        if (lm && p < 0) {
            p = 0;
            g.FLAG |= GTE_FLAG_IR_SAT(i);
        }
        c[i - 1] = p * 0x1000;
    }
    color_interpolate(g, c, gte_cmd_shift(command), gte_cmd_ir_floor(command));
    gte_flag_finish(g);
}

void gte_intpl(GTEState &g, uint32_t command)
{
    g.FLAG = 0;
    int64_t c[3];
    for (int i = 0; i < 3; i++)
        c[i] = (int64_t)g.IR[i + 1] * 0x1000;
    color_interpolate(g, c, gte_cmd_shift(command), gte_cmd_ir_floor(command));
    gte_flag_finish(g);
}

/* ---- Matrix and vector arithmetic ----------------------------------------- */

void gte_mvmva(GTEState &g, uint32_t command)
{
    static const int16_t k_zero_matrix[3][3] = {};
    g.FLAG = 0;
    const int16_t(*m)[3];
    switch (gte_cmd_mx(command)) {
    case 0: m = g.RT; break;
    case 1: m = g.LLM; break;
    case 2: m = g.LCM; break;
    default: m = k_zero_matrix; break;
    }
    int64_t w[3];
    uint32_t v = gte_cmd_v(command);
    if (v == 3) {
        w[0] = g.IR[1], w[1] = g.IR[2], w[2] = g.IR[3];
    } else {
        w[0] = g.V[v].x, w[1] = g.V[v].y, w[2] = g.V[v].z;
    }
    const int32_t *t;
    switch (gte_cmd_cv(command)) {
    case 0: t = g.TR; break;
    case 1: t = g.BK; break;
    case 2: t = g.FC; break;
    default: t = k_no_translation; break;
    }
    int64_t sum[3];
    matrix_sums(m, t, w[0], w[1], w[2], sum);
    int s = gte_cmd_shift(command);
    if (s == 0) {
        /* Overflow is judged at 36 bits, not at the 44-bit accumulator. */
        for (int i = 1; i <= 3; i++) {
            if (sum[i - 1] > 0x7FFFFFFFFLL)
                g.FLAG |= GTE_FLAG_MAC_POS(i);
            else if (sum[i - 1] < -0x800000000LL)
                g.FLAG |= GTE_FLAG_MAC_NEG(i);
        }
    }
    set_mac_ir(g, sum, s, gte_cmd_ir_floor(command));
    gte_flag_finish(g);
}

/* Cross product of the RT diagonal (as a vector) with IR. */
void gte_op(GTEState &g, uint32_t command)
{
    int s = gte_cmd_shift(command);
    int64_t d1 = g.RT[0][0], d2 = g.RT[1][1], d3 = g.RT[2][2];
    int64_t ir1 = g.IR[1], ir2 = g.IR[2], ir3 = g.IR[3];
    g.FLAG = 0;
    int64_t sum[3] = {d2 * ir3 - d3 * ir2, d3 * ir1 - d1 * ir3, d1 * ir2 - d2 * ir1};
    set_mac_ir(g, sum, s, gte_cmd_ir_floor(command));
    gte_flag_finish(g);
}

void gte_sqr(GTEState &g, uint32_t command)
{
    g.FLAG = 0;
    int64_t sum[3];
    for (int i = 0; i < 3; i++)
        sum[i] = (int64_t)g.IR[i + 1] * g.IR[i + 1];
    set_mac_ir(g, sum, gte_cmd_shift(command), gte_cmd_ir_floor(command));
    gte_flag_finish(g);
}

void gte_gpf(GTEState &g, uint32_t command)
{
    g.FLAG = 0;
    int64_t sum[3];
    for (int i = 0; i < 3; i++)
        sum[i] = (int64_t)g.IR[0] * g.IR[i + 1];
    set_mac_ir(g, sum, gte_cmd_shift(command), gte_cmd_ir_floor(command));
    gte_push_color_from_mac(g);
    gte_flag_finish(g);
}

void gte_gpl(GTEState &g, uint32_t command)
{
    int s = gte_cmd_shift(command);
    g.FLAG = 0;
    int64_t sum[3];
    for (int i = 0; i < 3; i++)
        sum[i] = ((int64_t)g.MAC[i + 1] << s) + (int64_t)g.IR[0] * g.IR[i + 1];
    set_mac_ir(g, sum, s, gte_cmd_ir_floor(command));
    gte_push_color_from_mac(g);
    gte_flag_finish(g);
}

} // namespace Korvane::GTE
