/* gte_internal.h: what the GTE's files share.
**
** Owns: the working copy of the register file (`Korvane::GTE::GTEState`), the
** command functions that run on it, the fixed-point rules every command
** uses (IR and colour saturation, the colour FIFO, the FLAG summary), and the
** hooks through which the widescreen and precision extras enter the
** projection.
**
** The one idea: gte_execute never computes on CPUState. It copies the
** register file into a GTEState on the stack, runs one command there, and
** writes the copy back in canonical form (gte_regs.cpp owns both copies).
*/
#ifndef KORVANE_GPU_GTE_INTERNAL_H
#define KORVANE_GPU_GTE_INTERNAL_H

#include "gpu/gte.h"

#include <stdint.h>

namespace Korvane::GTE {

struct GteVector {
    int16_t x, y, z;
};

/* Field order follows the coprocessor's register list. Arrays stand for
** numbered registers: V[0..2] = V0..V2, SXY[3] = SXYP, IR[0] = IR0,
** MAC[0] = MAC0; matrices are row by row (RT[0][2] = RT13); TR, BK, FC are
** (TRX, TRY, TRZ), (RBK, GBK, BBK), (RFC, GFC, BFC). */
struct GTEState {
    GteVector V[3];
    uint32_t SXY[4];
    uint16_t SZ[4];
    uint32_t RGBC;
    uint32_t RGB[3];
    int16_t RT[3][3];
    int32_t TR[3];
    int16_t LLM[3][3];
    int32_t BK[3];
    int16_t LCM[3][3];
    int32_t FC[3];
    int32_t OFX, OFY;
    uint16_t H;
    int16_t DQA;
    int32_t DQB;
    int16_t ZSF3, ZSF4;
    int16_t IR[4];
    int32_t MAC[4];
    uint16_t OTZ;
    uint32_t LZCS, LZCR;
    uint32_t FLAG;
};

/* One command on the working copy; `command` is the 25-bit operand. Each
** starts from FLAG = 0 and ends with the summary bit. */
using GteCommandFn = void (*)(GTEState &g, uint32_t command);

/* Register file <-> working copy (gte_regs.cpp). */
void gte_state_load(const CPUState *cpu, GTEState &g);
void gte_state_store(const GTEState &g, CPUState *cpu);

/* Register moves on a working copy: the transfer rules without the
** precision-shadow calls and without the IRGB/ORGB words. */
void gte_mtc2(GTEState &g, uint32_t reg, uint32_t value);
uint32_t gte_mfc2(const GTEState &g, uint32_t reg);
void gte_ctc2(GTEState &g, uint32_t reg, uint32_t value);
uint32_t gte_cfc2(const GTEState &g, uint32_t reg);

/* Projection and depth (gte_projection.cpp). */
void gte_rtps(GTEState &g, uint32_t command);
void gte_rtpt(GTEState &g, uint32_t command);
void gte_nclip(GTEState &g, uint32_t command);
void gte_avsz3(GTEState &g, uint32_t command);
void gte_avsz4(GTEState &g, uint32_t command);

/* Lighting, colour and vector commands (gte_lighting.cpp). */
void gte_ncs(GTEState &g, uint32_t command);
void gte_nct(GTEState &g, uint32_t command);
void gte_nccs(GTEState &g, uint32_t command);
void gte_ncct(GTEState &g, uint32_t command);
void gte_ncds(GTEState &g, uint32_t command);
void gte_ncdt(GTEState &g, uint32_t command);
void gte_cc(GTEState &g, uint32_t command);
void gte_cdp(GTEState &g, uint32_t command);
void gte_dpcs(GTEState &g, uint32_t command);
void gte_dpct(GTEState &g, uint32_t command);
void gte_dpcl(GTEState &g, uint32_t command);
void gte_intpl(GTEState &g, uint32_t command);
void gte_mvmva(GTEState &g, uint32_t command);
void gte_op(GTEState &g, uint32_t command);
void gte_sqr(GTEState &g, uint32_t command);
void gte_gpf(GTEState &g, uint32_t command);
void gte_gpl(GTEState &g, uint32_t command);

/* Reciprocal used by RTPS/RTPT: H / z as 1.16 fixed point, at most 0x1FFFF.
** Sets the divide-overflow flag in *flag when H >= 2 z. */
uint32_t gte_divide(uint32_t h, uint32_t z, uint32_t *flag);
uint8_t gte_div_table_entry(uint32_t index); /* 0..256 */

/* ---- Command-word fields -------------------------------------------------- */

inline uint32_t gte_cmd_function(uint32_t command) { return command & 0x3Fu; }
/* Right shift of results: 12 with sf set, 0 without. */
inline int gte_cmd_shift(uint32_t command) { return (command & (1u << 19)) ? 12 : 0; }
/* Lower IR saturation bound: 0 with lm set, -0x8000 without. */
inline int32_t gte_cmd_ir_floor(uint32_t command) { return (command & (1u << 10)) ? 0 : -0x8000; }
inline uint32_t gte_cmd_mx(uint32_t command) { return (command >> 17) & 3u; }
inline uint32_t gte_cmd_v(uint32_t command) { return (command >> 15) & 3u; }
inline uint32_t gte_cmd_cv(uint32_t command) { return (command >> 13) & 3u; }

/* ---- Fixed-point rules shared by the commands ---------------------------- */

/* IR saturation of component i (1..3) from a MAC value (signed 32 bits). */
inline int16_t gte_sat_ir(GTEState &g, int i, int32_t mac, int32_t floor)
{
    if (mac < floor) {
        g.FLAG |= GTE_FLAG_IR_SAT(i);
        return (int16_t)floor;
    }
    if (mac > 0x7FFF) {
        g.FLAG |= GTE_FLAG_IR_SAT(i);
        return 0x7FFF;
    }
    return (int16_t)mac;
}

/* Colour saturation of component i (1..3): MAC SAR 4 into 0..255. */
inline uint32_t gte_sat_color(GTEState &g, int i, int32_t mac)
{
    int32_t c = mac >> 4;
    if (c < 0) {
        g.FLAG |= GTE_FLAG_COLOR_SAT(i);
        return 0;
    }
    if (c > 255) {
        g.FLAG |= GTE_FLAG_COLOR_SAT(i);
        return 255;
    }
    return (uint32_t)c;
}

/* Colour FIFO push of the colour saturations of MAC1-MAC3; CODE from RGBC. */
inline void gte_push_color_from_mac(GTEState &g)
{
    uint32_t r = gte_sat_color(g, 1, g.MAC[1]);
    uint32_t gr = gte_sat_color(g, 2, g.MAC[2]);
    uint32_t b = gte_sat_color(g, 3, g.MAC[3]);
    g.RGB[0] = g.RGB[1];
    g.RGB[1] = g.RGB[2];
    g.RGB[2] = r | (gr << 8) | (b << 16) | (g.RGBC & 0xFF000000u);
}

inline void gte_flag_finish(GTEState &g)
{
    if (g.FLAG & GTE_FLAG_ERROR_MASK)
        g.FLAG |= GTE_FLAG_ERROR;
}

} // namespace Korvane::GTE

/* ---- Extras around the standard commands --------------------------------- */
/* The widescreen squash, the precision shadows, the geometry-correction
** table, the precise NCLIP winding and the replay sandbox enter the command
** flow only through these calls. Their first forms (widescreen off,
** precision tracking off) are in gte_precision_first_form.cpp. */

extern "C" {

/* Non-zero while the replay sandbox is open: projections are not counted,
** and precision shadows and correction entries are left alone. */
int gte_replay_sandbox_is_open(void);

/* X = IR1 x n of a projection (before OFX), widened for the display;
** sz3 is the projection's new SZ3. */
int64_t gte_ws_widen_projected_x(int64_t x, uint32_t sz3);

/* After the precision push of a projection: x, y are the 16.16 screen
** position after the offset (low 32 bits), sxy2 the new SXY2 word. */
void gte_geometry_correction_record(uint32_t sxy2, int32_t x, int32_t y);

/* After NCLIP computed MAC0 from the three SXY words. Never changes a
** register. */
void gte_nclip_note_winding(int32_t mac0, uint32_t sxy0, uint32_t sxy1, uint32_t sxy2);

/* Precision shadows of the GTE data registers. */
void pgxp_gte_reg_written(uint32_t index, uint32_t value);
void pgxp_gte_push_sxy(int32_t x, int32_t y, uint32_t sz3, uint32_t sxy_word);

void gte_precision_timeline_invalidate(void);

/* The table entry for an SXY word: 1 with its 16.16 position, else 0. */
int gte_geometry_correction_lookup(uint32_t word, int32_t *x, int32_t *y);

} // extern "C"

#endif
