/* spu_reverb.cpp: the reverb, run by the mixer every other frame.
** Owns: the work-area addressing and one reverb step (reflections, four
** combs, two all-pass stages). The work area lies in sound RAM from BASE * 8
** to the end; rev_cur walks through it two bytes per step and every register
** address is relative to it.
** Leaves to others: the half-rate rhythm and the mix (spu_mix.cpp).
** Products of a volume register and a sample are shifted right by 15; they
** are formed in 64 bits so no input can overflow them.
*/
#include "devices/spu_internal.h"

static inline int32_t vmul(int32_t vol, int32_t sample)
{
    return (int32_t)(((int64_t)vol * sample) >> 15);
}

static inline int32_t reg_s(uint32_t r)
{
    return (int16_t)s_spu.regs[r];
}

/* Byte address of register r's slot, offset_bytes from the current step. */
static uint32_t rev_addr(uint32_t r, int32_t offset_bytes)
{
    int64_t base = (int64_t)s_spu.regs[SPU_R_BASE] * 8;
    int64_t size = 0x80000 - base;
    int64_t rel = (int64_t)s_spu.rev_cur - base + (int64_t)s_spu.regs[r] * 8 + offset_bytes;
    /* Nearly always within one size of the range: no division then. */
    if (rel >= size && rel < 2 * size)
        rel -= size;
    else if (rel < 0 && rel >= -size)
        rel += size;
    else if (rel < 0 || rel >= size) {
        rel %= size;
        if (rel < 0)
            rel += size;
    }
    return (uint32_t)(base + rel) & 0x7FFFEu;
}

static int32_t rev_read(uint32_t r, int32_t offset_bytes, uint16_t ctrl)
{
    uint32_t a = rev_addr(r, offset_bytes);
    if (ctrl & SPU_CTRL_IRQ_ENABLE)
        spu_irq_check(a, 2);
    return spu_ram_read16(a);
}

static void rev_write(uint32_t r, int32_t value, uint16_t ctrl)
{
    uint32_t a = rev_addr(r, 0);
    if (ctrl & SPU_CTRL_IRQ_ENABLE)
        spu_irq_check(a, 2);
    spu_ram_write16(a, spu_clamp16(value));
}

/* One reflection: h + ((d * WALL + in - h) * IIR), written to dst. */
static void reflect(uint32_t dst, uint32_t src, int32_t in, int write, uint16_t ctrl)
{
    int32_t h = rev_read(dst, -2, ctrl);
    int32_t d = rev_read(src, 0, ctrl);
    if (write)
        rev_write(dst, h + vmul(reg_s(SPU_R_IIR), vmul(reg_s(SPU_R_WALL), d) + in - h), ctrl);
}

void spu_reverb_step(int32_t in_l, int32_t in_r, int write, uint16_t ctrl)
{
    const int32_t apf1 = reg_s(SPU_R_APF1), apf2 = reg_s(SPU_R_APF2);
    const int32_t apf1_ofs = -(int32_t)s_spu.regs[SPU_R_APF1_OFS] * 8;
    const int32_t apf2_ofs = -(int32_t)s_spu.regs[SPU_R_APF2_OFS] * 8;
    const int32_t li = vmul(in_l, reg_s(SPU_R_IN_L));
    const int32_t ri = vmul(in_r, reg_s(SPU_R_IN_R));

    reflect(SPU_R_SAME_L, SPU_R_DSAME_L, li, write, ctrl);
    reflect(SPU_R_SAME_R, SPU_R_DSAME_R, ri, write, ctrl);
    reflect(SPU_R_DIFF_L, SPU_R_DDIFF_R, li, write, ctrl);
    reflect(SPU_R_DIFF_R, SPU_R_DDIFF_L, ri, write, ctrl);

    static const uint32_t comb_l[4] = {SPU_R_COMB1_L, SPU_R_COMB2_L, SPU_R_COMB3_L, SPU_R_COMB4_L};
    static const uint32_t comb_r[4] = {SPU_R_COMB1_R, SPU_R_COMB2_R, SPU_R_COMB3_R, SPU_R_COMB4_R};
    int32_t l = 0, rs = 0;
    for (int k = 0; k < 4; k++)
        l += vmul(reg_s(SPU_R_COMB1 + k), rev_read(comb_l[k], 0, ctrl));
    for (int k = 0; k < 4; k++)
        rs += vmul(reg_s(SPU_R_COMB1 + k), rev_read(comb_r[k], 0, ctrl));
    l -= vmul(apf1, rev_read(SPU_R_APF1_L, apf1_ofs, ctrl));

    /* First all-pass stage. */
    int32_t lo = vmul(apf1, spu_clamp16(l));
    if (write)
        rev_write(SPU_R_APF1_L, l, ctrl);
    lo += rev_read(SPU_R_APF1_L, apf1_ofs, ctrl);
    rs -= vmul(apf1, rev_read(SPU_R_APF1_R, apf1_ofs, ctrl));
    if (write)
        rev_write(SPU_R_APF1_R, rs, ctrl);

    /* Second all-pass stage. */
    int32_t t = rev_read(SPU_R_APF1_R, apf1_ofs, ctrl);
    lo -= vmul(apf2, rev_read(SPU_R_APF2_L, apf2_ofs, ctrl));
    int32_t ro = t + vmul(apf1, spu_clamp16(rs));
    int32_t q = vmul(apf2, spu_clamp16(lo));
    if (write)
        rev_write(SPU_R_APF2_L, lo, ctrl);
    q += rev_read(SPU_R_APF2_L, apf2_ofs, ctrl);
    ro -= vmul(apf2, rev_read(SPU_R_APF2_R, apf2_ofs, ctrl));
    if (write)
        rev_write(SPU_R_APF2_R, ro, ctrl);

    int32_t u = rev_read(SPU_R_APF2_R, apf2_ofs, ctrl);
    s_spu.rev_out_l = vmul(spu_clamp16(q), reg_s(SPU_R_OUT_L));
    s_spu.rev_out_r = vmul(spu_clamp16(u + vmul(apf2, spu_clamp16(ro))), reg_s(SPU_R_OUT_R));

    uint32_t base = (uint32_t)s_spu.regs[SPU_R_BASE] * 8;
    uint32_t next = (s_spu.rev_cur + 2) & 0x7FFFEu;
    s_spu.rev_cur = next > base ? next : base;
}
