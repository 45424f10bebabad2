/* interp_ws_hooks.cpp: which widescreen question is asked for which
** interpreted instruction, in which order, and what becomes of the answer.
** The site lists and formulas belong to the widescreen configuration; the
** code classifiers are in ws_classify.cpp. The hooks run per instruction:
** with no site configured (the quiet state) each returns at once, and the
** questions themselves are asked out of line.
*/
#include "dispatch/interp_ws_hooks.h"

#include "dispatch/ws_classify.h"
#include "enhance/ws_interp_sites.h"
#include "enhance/ws_native_hooks.h"

namespace {

// Rewrites the results of interpreted MIPS instructions so that screen-edge tests, bounds and
// backdrop positions suit a wider picture. The interpreter computes the ordinary result and passes
// it to an extern "C" entry, which hands it straight back when quiet or else calls the matching
// out-of-line function. There the first question that applies supplies the answer, so the order of
// the tests is the priority between sites. The site predicate at the end repeats those conditions
// without computing a value. The backdrop hook stands apart: it writes the destination register
// itself and replaces the instruction.
inline uint32_t rs_of(uint32_t insn) { return (insn >> 21) & 31u; }
inline uint32_t rt_of(uint32_t insn) { return (insn >> 16) & 31u; }
// Sign-extends the low half, as ADDI, ADDIU, SLTI and SLTIU do: 0xFFF0 becomes 0xFFFFFFF0, or -16.
// The unsigned type lets later sums wrap without undefined behaviour.
inline uint32_t imm_s(uint32_t insn) { return (uint32_t)(int32_t)(int16_t)insn; }
inline uint32_t imm_z(uint32_t insn) { return insn & 0xFFFFu; }

/* The automatic cull: on, a screen-width immediate, and cull code around pc. */
inline bool auto_cull(uint32_t pc, uint32_t insn)
{
    // The classifier of the surrounding code is asked last, so it runs only after the switch and
    // the immediate have both passed.
    return psx_ws_auto_cull_on() && psx_ws_is_cull_w_imm(imm_z(insn)) && ws_cull_site(pc);
}

/* The questions of each instruction, asked only when some site is configured. */
__attribute__((noinline)) uint32_t addi_at_sites(uint32_t pc, uint32_t insn, uint32_t a, uint32_t result)
{
    uint32_t out = result;
    if (psx_ws_angle_site(pc, insn, &out))
        return out;
    // The margin goes on top of the plain sum: a = 100, immediate 20 and margin 40 give 160. The
    // interpreter tested ADDI overflow on the plain sum before calling, so this addition just
    // wraps and raises nothing.
    if (psx_ws_is_cull_bias_site(pc))
        return a + imm_s(insn) + (uint32_t)psx_ws_activation_margin();
    return result;
}

__attribute__((noinline)) uint32_t addiu_at_sites(uint32_t pc, uint32_t insn, uint32_t a, uint32_t result)
{
    uint32_t out = result;
    if (psx_ws_angle_site(pc, insn, &out))
        return out;
    // With register 0 as source the instruction loads a constant, and that constant is the bound
    // to widen. A real addition must not match, since its immediate is only an offset. Destination
    // 0 is left out because the write would be lost.
    if (rs_of(insn) == 0 && rt_of(insn) != 0 && psx_ws_is_signed_x_bound_site(pc, insn))
        return (uint32_t)psx_ws_screen_x_bound((int32_t)imm_s(insn));
    if (psx_ws_is_cull_bias_site(pc))
        return a + imm_s(insn) + (uint32_t)psx_ws_activation_margin();
    return result;
}

__attribute__((noinline)) uint32_t ori_at_sites(uint32_t pc, uint32_t insn, uint32_t result)
{
    // Same constant-load test as ADDIU, but ORI zero-extends: 0x8000 is passed as 32768, not
    // -32768.
    if (rs_of(insn) == 0 && rt_of(insn) != 0 && psx_ws_is_signed_x_bound_site(pc, insn))
        return (uint32_t)psx_ws_screen_x_bound((int32_t)imm_z(insn));
    return result;
}

__attribute__((noinline)) uint32_t lui_at_sites(uint32_t pc, uint32_t insn, uint32_t result)
{
    // The bound is passed as the full register value LUI would write, so immediate 0x00A0 arrives
    // as 0x00A00000.
    if (psx_ws_is_signed_x_bound_site(pc, insn))
        return (uint32_t)psx_ws_player_x_bound((int32_t)(imm_z(insn) << 16));
    return result;
}

__attribute__((noinline)) uint32_t sub_at_sites(uint32_t pc, uint32_t insn, uint32_t b, uint32_t result)
{
    // Subtracting from register 0 is a negation, typically of a half-width. The margin is added
    // before negating, which moves the negative limit outward: b = 10 and margin 40 give -50
    // instead of -10.
    if (rs_of(insn) == 0 && psx_ws_is_cull_negsub_site(pc))
        return 0u - ((uint32_t)psx_ws_x_margin() + b);
    return result;
}

__attribute__((noinline)) uint32_t slt_at_sites(CPUState *cpu, uint32_t pc, uint32_t insn, uint32_t result)
{
    uint32_t out = result;
    if (psx_ws_aspect_cone_site(cpu, pc, insn, result, &out))
        return out;
    // Reset so that nothing the cone question may have stored carries over into the next one.
    out = result;
    if (psx_ws_cull_keep_site(pc, insn, result, &out))
        return out;
    return result;
}

__attribute__((noinline)) uint32_t sltu_at_sites(uint32_t pc, uint32_t insn, uint32_t result)
{
    uint32_t out = result;
    if (psx_ws_cull_keep_site(pc, insn, result, &out))
        return out;
    return result;
}

__attribute__((noinline)) uint32_t slti_at_sites(CPUState *cpu, uint32_t pc, uint32_t insn, uint32_t a, uint32_t result)
{
    uint32_t out = result;
    if (psx_ws_aspect_cone_site(cpu, pc, insn, result, &out))
        return out;
    out = result;
    if (psx_ws_cull_keep_site(pc, insn, result, &out))
        return out;
    // Depth comes before the width questions, so a pc listed under both gets the depth bound. It
    // takes the sign-extended immediate, while the cull formulas below receive the raw 16 bits:
    // 0xFFF0 is -16 here and 65520 there.
    if (psx_ws_is_cull_depth_site(pc))
        return (int32_t)a < psx_ws_depth_bound((int32_t)imm_s(insn));
    if (psx_ws_is_cull_slti_lower_site(pc))
        return (uint32_t)psx_ws_cull_slti_lower((int32_t)a, imm_z(insn));
    if (psx_ws_is_cull_slti_site(pc))
        return (uint32_t)psx_ws_cull_slti((int32_t)a, imm_z(insn));
    // Automatic detection comes last, so an explicitly configured site keeps its own rule.
    if (auto_cull(pc, insn))
        return (uint32_t)psx_ws_cull_slti((int32_t)a, imm_z(insn));
    return result;
}

__attribute__((noinline)) uint32_t sltiu_at_sites(uint32_t pc, uint32_t insn, uint32_t a, uint32_t result)
{
    uint32_t out = result;
    if (psx_ws_cull_keep_site(pc, insn, result, &out))
        return out;
    // The comparison is unsigned, as in SLTIU itself: a negative value counts as a huge one and
    // fails the test.
    if (psx_ws_is_cull_depth_site(pc))
        return a < (uint32_t)psx_ws_depth_bound((int32_t)imm_s(insn));
    if (psx_ws_is_cull_vxrange_site(pc))
        return (uint32_t)psx_ws_cull_vxrange(a, imm_z(insn));
    // Widens a one-compare range check by a margin on both sides. If an earlier bias site added
    // one margin to x, then with immediate 320 and margin 40 the bound is 400: x = -30 arrives as
    // 10 and passes, x = 359 arrives as 399 and passes, x = 360 arrives as 400 and fails.
    if (psx_ws_is_cull_range_site(pc))
        return a < imm_s(insn) + 2u * (uint32_t)psx_ws_activation_margin();
    if (auto_cull(pc, insn))
        return (uint32_t)psx_ws_cull_sltiu(a, imm_z(insn));
    return result;
}

__attribute__((noinline)) uint32_t lw_at_sites(uint32_t pc, uint32_t loaded)
{
    // Only the value bound for the register changes; guest memory keeps the original word.
    if (psx_ws_is_cull_plane_nx_site(pc))
        return (uint32_t)psx_ws_plane_nx((int32_t)loaded);
    if (psx_ws_is_cull_xclip_load_site(pc))
        return (uint32_t)psx_ws_xclip_bound((int32_t)loaded);
    return loaded;
}

__attribute__((noinline)) uint32_t sh_at_sites(uint32_t pc, uint32_t value)
{
    // The halfword is sign-extended for the formula, so 0xFFF0 is position -16, then cut back to
    // 16 bits for the store. The source register keeps its old value.
    if (psx_ws_is_backdrop_site(pc))
        return (uint32_t)psx_ws_backdrop_x((int32_t)(int16_t)value) & 0xFFFFu;
    return value;
}

__attribute__((noinline)) int bltz_at_sites(uint32_t pc, uint32_t insn, uint32_t a)
{
    // BLTZ has no site table, only the automatic switch. The answer is the branch condition, so
    // the tested register is not altered.
    if (psx_ws_auto_cull_on() && ws_bltz_cull_site(pc))
        return psx_ws_cull_bltz((int32_t)a) != 0;
    return (int32_t)a < 0;
}

} // namespace

extern "C" {

uint32_t interp_ws_addi(uint32_t pc, uint32_t insn, uint32_t a, uint32_t result)
{
    return psx_ws_interp_sites_quiet() ? result : addi_at_sites(pc, insn, a, result);
}

uint32_t interp_ws_addiu(uint32_t pc, uint32_t insn, uint32_t a, uint32_t result)
{
    return psx_ws_interp_sites_quiet() ? result : addiu_at_sites(pc, insn, a, result);
}

uint32_t interp_ws_ori(uint32_t pc, uint32_t insn, uint32_t result)
{
    return psx_ws_interp_sites_quiet() ? result : ori_at_sites(pc, insn, result);
}

uint32_t interp_ws_lui(uint32_t pc, uint32_t insn, uint32_t result)
{
    return psx_ws_interp_sites_quiet() ? result : lui_at_sites(pc, insn, result);
}

uint32_t interp_ws_sub(uint32_t pc, uint32_t insn, uint32_t b, uint32_t result)
{
    return psx_ws_interp_sites_quiet() ? result : sub_at_sites(pc, insn, b, result);
}

uint32_t interp_ws_slt(CPUState *cpu, uint32_t pc, uint32_t insn, uint32_t result)
{
    return psx_ws_interp_sites_quiet() ? result : slt_at_sites(cpu, pc, insn, result);
}

uint32_t interp_ws_sltu(uint32_t pc, uint32_t insn, uint32_t result)
{
    return psx_ws_interp_sites_quiet() ? result : sltu_at_sites(pc, insn, result);
}

uint32_t interp_ws_slti(CPUState *cpu, uint32_t pc, uint32_t insn, uint32_t a, uint32_t result)
{
    return psx_ws_interp_sites_quiet() ? result : slti_at_sites(cpu, pc, insn, a, result);
}

uint32_t interp_ws_sltiu(uint32_t pc, uint32_t insn, uint32_t a, uint32_t result)
{
    return psx_ws_interp_sites_quiet() ? result : sltiu_at_sites(pc, insn, a, result);
}

uint32_t interp_ws_lw(uint32_t pc, uint32_t loaded)
{
    return psx_ws_interp_sites_quiet() ? loaded : lw_at_sites(pc, loaded);
}

uint32_t interp_ws_sh(uint32_t pc, uint32_t value)
{
    return psx_ws_interp_sites_quiet() ? value : sh_at_sites(pc, value);
}

// Unlike the other hooks this one receives no computed result, so its quiet path must form the
// plain a < 0 condition itself.
int interp_ws_bltz(uint32_t pc, uint32_t insn, uint32_t a)
{
    return psx_ws_interp_sites_quiet() ? (int32_t)a < 0 : bltz_at_sites(pc, insn, a);
}

// Must stay in step with the functions above: a question added to a hook but not here would make
// this answer 0 for an instruction that hook can still change. A 1 means only that an adjustment
// is possible.
int interp_ws_site_named(uint32_t pc, uint32_t insn)
{
    if (psx_ws_interp_sites_quiet())
        return 0;
    const uint32_t op = insn >> 26, rs = rs_of(insn), rt = rt_of(insn);
    // A zero result and a null output are passed because only the yes or no matters here.
    auto keep = [&] { return psx_ws_cull_keep_site(pc, insn, 0, nullptr) != 0; };
    auto cone = [&] { return psx_ws_aspect_cone_site(nullptr, pc, insn, 0, nullptr) != 0; };
    auto angle = [&] { return psx_ws_angle_site(pc, insn, nullptr) != 0; };
    auto bound = [&] { return psx_ws_is_signed_x_bound_site(pc, insn) != 0; };
    // Leaves out the check of the surrounding code that auto_cull makes, so this can say yes where
    // the hook then keeps the plain result.
    auto auto_w = [&] { return psx_ws_auto_cull_on() && psx_ws_is_cull_w_imm(imm_z(insn)); };
    if (op == 0) {
        switch (insn & 63u) {
        case 0x22: case 0x23: return rs == 0 && psx_ws_is_cull_negsub_site(pc); /* SUB, SUBU */
        case 0x2A: return cone() || keep();                                     /* SLT */
        case 0x2B: return keep();                                               /* SLTU */
        default: return 0;
        }
    }
    switch (op) {
    // Opcode 1 covers several branches and rt = 0 selects BLTZ. The code classifier is again left
    // out, so with the switch on every BLTZ counts.
    case 0x01: return rt == 0 && psx_ws_auto_cull_on(); /* BLTZ */
    case 0x08: return angle() || psx_ws_is_cull_bias_site(pc);
    case 0x09: return angle() || (rs == 0 && rt != 0 && bound()) || psx_ws_is_cull_bias_site(pc);
    case 0x0A:
        return cone() || keep() || psx_ws_is_cull_depth_site(pc) || psx_ws_is_cull_slti_lower_site(pc) ||
               psx_ws_is_cull_slti_site(pc) || auto_w();
    case 0x0B:
        return keep() || psx_ws_is_cull_depth_site(pc) || psx_ws_is_cull_vxrange_site(pc) ||
               psx_ws_is_cull_range_site(pc) || auto_w();
    case 0x0D: return rs == 0 && rt != 0 && bound(); /* ORI */
    case 0x0F: return bound();                       /* LUI */
    case 0x23: return psx_ws_is_cull_plane_nx_site(pc) || psx_ws_is_cull_xclip_load_site(pc); /* LW */
    case 0x29: return psx_ws_is_backdrop_site(pc);   /* SH */
    default: return 0;
    }
}

// Returning 0 leaves registers untouched and the interpreter executes the instruction normally.
// Returning 1 ends the step at once, so ordinary execution, including ADDI's overflow check, is
// skipped.
int interp_ws_backdrop(CPUState *cpu, uint32_t pc, uint32_t insn)
{
    int16_t magnitude = 0;
    int kind = ws_backdrop_kind(pc, &magnitude);
    if (kind != 1 && kind != 2)
        return 0;
    uint32_t *r = cpu->gpr;
    uint32_t op = insn >> 26, rs = rs_of(insn), rt = rt_of(insn);
    uint32_t v, dest;
    if (op == 0x08 || op == 0x09) {
        v = r[rs] + imm_s(insn);
        dest = rt;
    } else {
        // ADDU and OR are treated as register copies: the source is rt, or rs when rt is register
        // 0. No sum is formed.
        v = rt ? r[rt] : r[rs];
        dest = (insn >> 11) & 31u;
    }
    g_ws_bd_from_interp = 1;
    uint32_t nv = (uint32_t)psx_ws_backdrop_value((int32_t)v, kind == 2, magnitude).value;
    r[dest] = nv;
    // The destination may be register 0, and the interpreter's own reset is not reached after a 1.
    r[0] = 0;
    /* The game's column state: scratchpad count word, R16 record, R20 table,
    ** R23 column count. */
    uint32_t scratch = cpu->read32(0x1F800174u);
    // Fetches the byte at r16 + 3 through its aligned word. With r16 = 0x80010002 the address is
    // 0x80010005, so the word at 0x80010004 is read and shifted right by 8.
    uint32_t byte_word = cpu->read32((r[16] + 3u) & ~3u);
    uint32_t byte = (byte_word >> (((r[16] + 3u) & 3u) * 8)) & 0xFFu;
    int32_t count = (int16_t)r[23];
    psx_ws_backdrop_ring_note(pc, kind, magnitude, v, nv, count, (int16_t)(scratch >> 16), byte, r[20], r[16]);
    // The count indexes guest memory, so a value outside 1 to 256 leaves the previous range in
    // place. With count 3, the word at r20 + 12 is an offset from r20; if it holds 0x200, the
    // range ends at r20 + 0x600.
    if (count >= 1 && count <= 256) {
        g_ws_backdrop_lo = r[20];
        g_ws_backdrop_hi = r[20] + cpu->read32(r[20] + 4u * (uint32_t)count) + 0x400u;
    }
    return 1;
}

} // extern "C"
