/* gte_regs.cpp: the GTE register file and its transfers (MTC2, MFC2, CTC2,
** CFC2, LWC2, SWC2).
**
** Owns: the canonical stored form of every register in CPUState::gte_data
** and gte_ctrl, the read and write rules (SXYP FIFO, IRGB/ORGB, LZCR, FLAG,
** sign and zero extension), canonicalisation, and the copies between the
** register file and the working copy gte_execute computes on.
** Leaves to others: the commands (gte_projection.cpp, gte_lighting.cpp),
** precision shadows (reached through pgxp_gte_reg_written).
**
** Invariants of the canonical form (kept by every write, restored by
** canonicalisation):
**   (1) VZ0-VZ2, OTZ, SZ0-SZ3 hold 16 bits zero-extended; IR0-IR3 16 bits
**       sign-extended.
**   (2) SXYP == SXY2, RES1 == 0, IRGB == ORGB == packed colour of IR1-IR3,
**       LZCR == leading-bit count of LZCS.
**   (3) RT33, L33, LB3, H zero-extended; DQA, ZSF3, ZSF4 sign-extended.
** Reads never canonicalise: they apply the read rule to the stored word.
*/
#include "gpu/gte_internal.h"

namespace {

using Korvane::GTE::GTEState;

inline uint32_t sext16(uint32_t v) { return (uint32_t)(int32_t)(int16_t)(v & 0xFFFFu); }
inline uint32_t zext16(uint32_t v) { return v & 0xFFFFu; }
inline int16_t lo16(uint32_t v) { return (int16_t)(v & 0xFFFFu); }
inline int16_t hi16(uint32_t v) { return (int16_t)(v >> 16); }
inline uint32_t pair(int16_t a, int16_t b) { return (uint16_t)a | ((uint32_t)(uint16_t)b << 16); }

/* Number of leading bits equal to the sign bit, 1..32. */
inline uint32_t leading_bit_count(uint32_t v)
{
    if ((int32_t)v < 0)
        v = ~v;
    return v == 0 ? 32u : (uint32_t)__builtin_clz(v);
}

/* 5-bit field of one IR value: 0 for 0 or below, else min(31, ir SHR 7). */
inline uint32_t color_field(int16_t ir)
{
    if (ir <= 0)
        return 0;
    uint32_t f = (uint32_t)ir >> 7;
    return f > 31 ? 31 : f;
}

inline uint32_t packed_color(int16_t ir1, int16_t ir2, int16_t ir3)
{
    return color_field(ir1) | (color_field(ir2) << 5) | (color_field(ir3) << 10);
}

inline uint32_t packed_color_of(const uint32_t *data)
{
    return packed_color(lo16(data[GTE_IR1]), lo16(data[GTE_IR2]), lo16(data[GTE_IR3]));
}

/* Restores (1)-(3) in place; no readable value changes. */
void gte_cpu_canonicalize_backing(CPUState *cpu)
{
    uint32_t *d = cpu->gte_data;
    uint32_t *c = cpu->gte_ctrl;
    d[GTE_VZ0] = zext16(d[GTE_VZ0]);
    d[GTE_VZ1] = zext16(d[GTE_VZ1]);
    d[GTE_VZ2] = zext16(d[GTE_VZ2]);
    d[GTE_OTZ] = zext16(d[GTE_OTZ]);
    for (int i = GTE_IR0; i <= GTE_IR3; i++)
        d[i] = sext16(d[i]);
    for (int i = GTE_SZ0; i <= GTE_SZ3; i++)
        d[i] = zext16(d[i]);
    d[GTE_RES1] = 0;
    d[GTE_SXYP] = d[GTE_SXY2];
    d[GTE_IRGB] = d[GTE_ORGB] = packed_color_of(d);
    d[GTE_LZCR] = leading_bit_count(d[GTE_LZCS]);
    c[GTE_RT33] = zext16(c[GTE_RT33]);
    c[GTE_L33] = zext16(c[GTE_L33]);
    c[GTE_LB3] = zext16(c[GTE_LB3]);
    c[GTE_H] = zext16(c[GTE_H]);
    c[GTE_DQA] = sext16(c[GTE_DQA]);
    c[GTE_ZSF3] = sext16(c[GTE_ZSF3]);
    c[GTE_ZSF4] = sext16(c[GTE_ZSF4]);
}

/* A 3x3 matrix occupies five control words: four pairs and a lone element. */
void load_matrix(const uint32_t *c, int16_t m[3][3])
{
    m[0][0] = lo16(c[0]);
    m[0][1] = hi16(c[0]);
    m[0][2] = lo16(c[1]);
    m[1][0] = hi16(c[1]);
    m[1][1] = lo16(c[2]);
    m[1][2] = hi16(c[2]);
    m[2][0] = lo16(c[3]);
    m[2][1] = hi16(c[3]);
    m[2][2] = lo16(c[4]);
}

void store_matrix(const int16_t m[3][3], uint32_t *c)
{
    c[0] = pair(m[0][0], m[0][1]);
    c[1] = pair(m[0][2], m[1][0]);
    c[2] = pair(m[1][1], m[1][2]);
    c[3] = pair(m[2][0], m[2][1]);
    c[4] = (uint16_t)m[2][2];
}

/* Precision shadows follow SXY writes unless the replay sandbox is open. */
void note_sxy_written(uint32_t reg, uint32_t value)
{
    if (gte_replay_sandbox_is_open())
        return;
    if (reg == GTE_SXY2 || reg == GTE_SXYP) {
        pgxp_gte_reg_written(GTE_SXY2, value);
        pgxp_gte_reg_written(GTE_SXYP, value);
    } else {
        pgxp_gte_reg_written(reg, value);
    }
}

} // namespace

namespace Korvane::GTE {

void gte_state_load(const CPUState *cpu, GTEState &g)
{
    const uint32_t *d = cpu->gte_data;
    const uint32_t *c = cpu->gte_ctrl;
    for (int i = 0; i < 3; i++) {
        g.V[i].x = lo16(d[GTE_VXY0 + 2 * i]);
        g.V[i].y = hi16(d[GTE_VXY0 + 2 * i]);
        g.V[i].z = lo16(d[GTE_VZ0 + 2 * i]);
    }
    g.SXY[0] = d[GTE_SXY0];
    g.SXY[1] = d[GTE_SXY1];
    g.SXY[2] = d[GTE_SXY2];
    g.SXY[3] = d[GTE_SXY2];
    for (int i = 0; i < 4; i++)
        g.SZ[i] = (uint16_t)d[GTE_SZ0 + i];
    g.RGBC = d[GTE_RGBC];
    for (int i = 0; i < 3; i++)
        g.RGB[i] = d[GTE_RGB0 + i];
    load_matrix(c + GTE_RT11_RT12, g.RT);
    load_matrix(c + GTE_L11_L12, g.LLM);
    load_matrix(c + GTE_LR1_LR2, g.LCM);
    for (int i = 0; i < 3; i++) {
        g.TR[i] = (int32_t)c[GTE_TRX + i];
        g.BK[i] = (int32_t)c[GTE_RBK + i];
        g.FC[i] = (int32_t)c[GTE_RFC + i];
    }
    g.OFX = (int32_t)c[GTE_OFX];
    g.OFY = (int32_t)c[GTE_OFY];
    g.H = (uint16_t)c[GTE_H];
    g.DQA = lo16(c[GTE_DQA]);
    g.DQB = (int32_t)c[GTE_DQB];
    g.ZSF3 = lo16(c[GTE_ZSF3]);
    g.ZSF4 = lo16(c[GTE_ZSF4]);
    for (int i = 0; i < 4; i++) {
        g.IR[i] = lo16(d[GTE_IR0 + i]);
        g.MAC[i] = (int32_t)d[GTE_MAC0 + i];
    }
    g.OTZ = (uint16_t)d[GTE_OTZ];
    g.LZCS = d[GTE_LZCS];
    g.LZCR = leading_bit_count(g.LZCS);
    g.FLAG = c[GTE_FLAG] & 0x7FFFF000u;
}

/* Writes every register in its canonical form, (1)-(3). */
void gte_state_store(const GTEState &g, CPUState *cpu)
{
    uint32_t *d = cpu->gte_data;
    uint32_t *c = cpu->gte_ctrl;
    for (int i = 0; i < 3; i++) {
        d[GTE_VXY0 + 2 * i] = pair(g.V[i].x, g.V[i].y);
        d[GTE_VZ0 + 2 * i] = (uint16_t)g.V[i].z;
    }
    d[GTE_RGBC] = g.RGBC;
    d[GTE_OTZ] = g.OTZ;
    for (int i = 0; i < 4; i++) {
        d[GTE_IR0 + i] = (uint32_t)(int32_t)g.IR[i];
        d[GTE_SZ0 + i] = g.SZ[i];
        d[GTE_MAC0 + i] = (uint32_t)g.MAC[i];
    }
    for (int i = 0; i < 4; i++)
        d[GTE_SXY0 + i] = g.SXY[i];
    for (int i = 0; i < 3; i++)
        d[GTE_RGB0 + i] = g.RGB[i];
    d[GTE_RES1] = 0;
    d[GTE_IRGB] = d[GTE_ORGB] = packed_color(g.IR[1], g.IR[2], g.IR[3]);
    d[GTE_LZCS] = g.LZCS;
    d[GTE_LZCR] = g.LZCR;

    store_matrix(g.RT, c + GTE_RT11_RT12);
    store_matrix(g.LLM, c + GTE_L11_L12);
    store_matrix(g.LCM, c + GTE_LR1_LR2);
    for (int i = 0; i < 3; i++) {
        c[GTE_TRX + i] = (uint32_t)g.TR[i];
        c[GTE_RBK + i] = (uint32_t)g.BK[i];
        c[GTE_RFC + i] = (uint32_t)g.FC[i];
    }
    c[GTE_OFX] = (uint32_t)g.OFX;
    c[GTE_OFY] = (uint32_t)g.OFY;
    c[GTE_H] = g.H;
    c[GTE_DQA] = (uint32_t)(int32_t)g.DQA;
    c[GTE_DQB] = (uint32_t)g.DQB;
    c[GTE_ZSF3] = (uint32_t)(int32_t)g.ZSF3;
    c[GTE_ZSF4] = (uint32_t)(int32_t)g.ZSF4;
    c[GTE_FLAG] = g.FLAG;
}

/* The working copy has no IRGB/ORGB words: IRGB writes go to IR1-IR3 and
** both read as the packed colour. */
void gte_mtc2(GTEState &g, uint32_t reg, uint32_t value)
{
    reg &= 0xFFu;
    switch (reg) {
    case GTE_VXY0: case GTE_VXY1: case GTE_VXY2:
        g.V[reg / 2].x = lo16(value);
        g.V[reg / 2].y = hi16(value);
        break;
    case GTE_VZ0: case GTE_VZ1: case GTE_VZ2:
        g.V[reg / 2].z = lo16(value);
        break;
    case GTE_RGBC: g.RGBC = value; break;
    case GTE_OTZ: g.OTZ = (uint16_t)value; break;
    case GTE_IR0: case GTE_IR1: case GTE_IR2: case GTE_IR3:
        g.IR[reg - GTE_IR0] = lo16(value);
        break;
    case GTE_SXY0: case GTE_SXY1:
        g.SXY[reg - GTE_SXY0] = value;
        break;
    case GTE_SXY2:
        g.SXY[2] = g.SXY[3] = value;
        break;
    case GTE_SXYP:
        g.SXY[0] = g.SXY[1];
        g.SXY[1] = g.SXY[2];
        g.SXY[2] = g.SXY[3] = value;
        break;
    case GTE_SZ0: case GTE_SZ1: case GTE_SZ2: case GTE_SZ3:
        g.SZ[reg - GTE_SZ0] = (uint16_t)value;
        break;
    case GTE_RGB0: case GTE_RGB1: case GTE_RGB2:
        g.RGB[reg - GTE_RGB0] = value;
        break;
    case GTE_MAC0: case GTE_MAC1: case GTE_MAC2: case GTE_MAC3:
        g.MAC[reg - GTE_MAC0] = (int32_t)value;
        break;
    case GTE_IRGB:
        g.IR[1] = (int16_t)((value << 7) & 0xF80u);
        g.IR[2] = (int16_t)((value << 2) & 0xF80u);
        g.IR[3] = (int16_t)((value >> 3) & 0xF80u);
        break;
    case GTE_LZCS:
        g.LZCS = value;
        g.LZCR = leading_bit_count(value);
        break;
    default: /* RES1, ORGB, LZCR and indexes past 31 ignore the value */
        break;
    }
}

uint32_t gte_mfc2(const GTEState &g, uint32_t reg)
{
    reg &= 0xFFu;
    switch (reg) {
    case GTE_VXY0: case GTE_VXY1: case GTE_VXY2:
        return pair(g.V[reg / 2].x, g.V[reg / 2].y);
    case GTE_VZ0: case GTE_VZ1: case GTE_VZ2:
        return (uint16_t)g.V[reg / 2].z;
    case GTE_RGBC: return g.RGBC;
    case GTE_OTZ: return g.OTZ;
    case GTE_IR0: case GTE_IR1: case GTE_IR2: case GTE_IR3:
        return (uint32_t)(int32_t)g.IR[reg - GTE_IR0];
    case GTE_SXY0: case GTE_SXY1: case GTE_SXY2:
        return g.SXY[reg - GTE_SXY0];
    case GTE_SXYP: return g.SXY[2];
    case GTE_SZ0: case GTE_SZ1: case GTE_SZ2: case GTE_SZ3:
        return g.SZ[reg - GTE_SZ0];
    case GTE_RGB0: case GTE_RGB1: case GTE_RGB2:
        return g.RGB[reg - GTE_RGB0];
    case GTE_MAC0: case GTE_MAC1: case GTE_MAC2: case GTE_MAC3:
        return (uint32_t)g.MAC[reg - GTE_MAC0];
    case GTE_IRGB: case GTE_ORGB:
        return packed_color(g.IR[1], g.IR[2], g.IR[3]);
    case GTE_LZCS: return g.LZCS;
    case GTE_LZCR: return leading_bit_count(g.LZCS);
    default: return 0; /* RES1 and indexes past 31 */
    }
}

void gte_ctc2(GTEState &g, uint32_t reg, uint32_t value)
{
    reg &= 0xFFu;
    if (reg > 31)
        return;
    /* Matrices: route through the packed layout so pairs split the same way. */
    int16_t(*m)[3] = nullptr;
    uint32_t base = 0;
    if (reg <= GTE_RT33) {
        m = g.RT;
        base = GTE_RT11_RT12;
    } else if (reg >= GTE_L11_L12 && reg <= GTE_L33) {
        m = g.LLM;
        base = GTE_L11_L12;
    } else if (reg >= GTE_LR1_LR2 && reg <= GTE_LB3) {
        m = g.LCM;
        base = GTE_LR1_LR2;
    }
    if (m) {
        uint32_t words[5];
        store_matrix(m, words);
        words[reg - base] = value;
        load_matrix(words, m);
        return;
    }
    switch (reg) {
    case GTE_TRX: case GTE_TRY: case GTE_TRZ: g.TR[reg - GTE_TRX] = (int32_t)value; break;
    case GTE_RBK: case GTE_GBK: case GTE_BBK: g.BK[reg - GTE_RBK] = (int32_t)value; break;
    case GTE_RFC: case GTE_GFC: case GTE_BFC: g.FC[reg - GTE_RFC] = (int32_t)value; break;
    case GTE_OFX: g.OFX = (int32_t)value; break;
    case GTE_OFY: g.OFY = (int32_t)value; break;
    case GTE_H: g.H = (uint16_t)value; break;
    case GTE_DQA: g.DQA = lo16(value); break;
    case GTE_DQB: g.DQB = (int32_t)value; break;
    case GTE_ZSF3: g.ZSF3 = lo16(value); break;
    case GTE_ZSF4: g.ZSF4 = lo16(value); break;
    default: g.FLAG = value & 0x7FFFF000u; break; /* GTE_FLAG */
    }
}

uint32_t gte_cfc2(const GTEState &g, uint32_t reg)
{
    reg &= 0xFFu;
    if (reg > 31)
        return 0;
    uint32_t words[5];
    if (reg <= GTE_RT33) {
        store_matrix(g.RT, words);
        return words[reg - GTE_RT11_RT12];
    }
    if (reg >= GTE_L11_L12 && reg <= GTE_L33) {
        store_matrix(g.LLM, words);
        return words[reg - GTE_L11_L12];
    }
    if (reg >= GTE_LR1_LR2 && reg <= GTE_LB3) {
        store_matrix(g.LCM, words);
        return words[reg - GTE_LR1_LR2];
    }
    switch (reg) {
    case GTE_TRX: case GTE_TRY: case GTE_TRZ: return (uint32_t)g.TR[reg - GTE_TRX];
    case GTE_RBK: case GTE_GBK: case GTE_BBK: return (uint32_t)g.BK[reg - GTE_RBK];
    case GTE_RFC: case GTE_GFC: case GTE_BFC: return (uint32_t)g.FC[reg - GTE_RFC];
    case GTE_OFX: return (uint32_t)g.OFX;
    case GTE_OFY: return (uint32_t)g.OFY;
    case GTE_H: return g.H;
    case GTE_DQA: return (uint32_t)(int32_t)g.DQA;
    case GTE_DQB: return (uint32_t)g.DQB;
    case GTE_ZSF3: return (uint32_t)(int32_t)g.ZSF3;
    case GTE_ZSF4: return (uint32_t)(int32_t)g.ZSF4;
    default: return g.FLAG; /* GTE_FLAG */
    }
}

} // namespace Korvane::GTE

/* ---- Transfers on the context record -------------------------------------- */

extern "C" {

uint32_t gte_read_data(CPUState *cpu, uint32_t reg)
{
    reg &= 0xFFu;
    const uint32_t *d = cpu->gte_data;
    switch (reg) {
    case GTE_SXYP: return d[GTE_SXY2];
    case GTE_RES1: return 0;
    case GTE_IRGB: case GTE_ORGB: return packed_color_of(d);
    case GTE_LZCR: return leading_bit_count(d[GTE_LZCS]);
    default: return reg < 32 ? d[reg] : 0;
    }
}

void gte_write_data(CPUState *cpu, uint32_t reg, uint32_t value)
{
    reg &= 0xFFu;
    if (reg > 31)
        return;
    gte_cpu_canonicalize_backing(cpu);
    uint32_t *d = cpu->gte_data;
    switch (reg) {
    case GTE_VZ0: case GTE_VZ1: case GTE_VZ2: case GTE_OTZ:
    case GTE_SZ0: case GTE_SZ1: case GTE_SZ2: case GTE_SZ3:
        d[reg] = zext16(value);
        break;
    case GTE_IR0:
        d[reg] = sext16(value);
        break;
    case GTE_IR1: case GTE_IR2: case GTE_IR3:
        d[reg] = sext16(value);
        d[GTE_IRGB] = d[GTE_ORGB] = packed_color_of(d);
        break;
    case GTE_SXY0: case GTE_SXY1:
        d[reg] = value;
        note_sxy_written(reg, value);
        break;
    case GTE_SXY2:
        d[GTE_SXY2] = d[GTE_SXYP] = value;
        note_sxy_written(reg, value);
        break;
    case GTE_SXYP:
        /* FIFO push; the shadows of SXY0 and SXY1 are not shifted. */
        d[GTE_SXY0] = d[GTE_SXY1];
        d[GTE_SXY1] = d[GTE_SXY2];
        d[GTE_SXY2] = d[GTE_SXYP] = value;
        note_sxy_written(reg, value);
        break;
    case GTE_RES1:
        d[reg] = 0;
        break;
    case GTE_IRGB:
        d[GTE_IR1] = (value << 7) & 0xF80u;
        d[GTE_IR2] = (value << 2) & 0xF80u;
        d[GTE_IR3] = (value >> 3) & 0xF80u;
        d[GTE_IRGB] = d[GTE_ORGB] = value & 0x7FFFu;
        break;
    case GTE_ORGB: /* read-only: canonicalisation already recomputed it */
    case GTE_LZCR:
        break;
    case GTE_LZCS:
        d[GTE_LZCS] = value;
        d[GTE_LZCR] = leading_bit_count(value);
        break;
    default: /* VXY, RGBC, RGB0-2, MAC0-3 */
        d[reg] = value;
        break;
    }
}

uint32_t gte_read_ctrl(CPUState *cpu, uint32_t reg)
{
    reg &= 0xFFu;
    if (reg > 31)
        return 0;
    uint32_t v = cpu->gte_ctrl[reg];
    switch (reg) {
    case GTE_RT33: case GTE_L33: case GTE_LB3: case GTE_H: return zext16(v);
    case GTE_DQA: case GTE_ZSF3: case GTE_ZSF4: return sext16(v);
    default: return v;
    }
}

void gte_write_ctrl(CPUState *cpu, uint32_t reg, uint32_t value)
{
    reg &= 0xFFu;
    if (reg > 31)
        return;
    gte_cpu_canonicalize_backing(cpu);
    uint32_t *c = cpu->gte_ctrl;
    switch (reg) {
    case GTE_RT33: case GTE_L33: case GTE_LB3: case GTE_H: c[reg] = zext16(value); break;
    case GTE_DQA: case GTE_ZSF3: case GTE_ZSF4: c[reg] = sext16(value); break;
    /* Bit 31 is a summary the commands compute; a write never sets it. */
    case GTE_FLAG: c[reg] = value & 0x7FFFF000u; break;
    default: c[reg] = value; break;
    }
}

void gte_canonicalize_cpu_state(CPUState *cpu)
{
    gte_cpu_canonicalize_backing(cpu);
    gte_precision_timeline_invalidate();
}

} // extern "C"
