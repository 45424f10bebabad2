/* ws_cull.cpp: the widened screen tests at guest-code sites, and the
** recognisers of screen-cull code.
** Owns: one hook per kind of site: the guest's own comparison, bound or
** loaded value with the x margin M added where the game assumed a 320-pixel
** screen. The hooks keep no state.
** Leaves to others: M and the activation margin (ws_state.cpp), which PCs are
** sites (ws_sites.cpp), which hook runs for which instruction (the
** interpreter's dispatch/interp_ws_hooks.cpp; generated code and native
** overlays call the hooks at their own sites).
**
** What must hold: while M is 0 every hook returns exactly what the guest
** instruction gives, so a site is harmless at 4:3.
*/
#include "enhance/ws_interp_sites.h"
#include "enhance/ws_internal.h"
#include "enhance/ws_native_hooks.h"

namespace {

inline int32_t s16(uint32_t v)
{
    return (int32_t)(int16_t)(v & 0xFFFFu);
}

inline uint32_t op_of(uint32_t w) { return w >> 26; }
inline uint32_t rs_of(uint32_t w) { return (w >> 21) & 31u; }
inline uint32_t rt_of(uint32_t w) { return (w >> 16) & 31u; }
inline uint32_t rd_of(uint32_t w) { return (w >> 11) & 31u; }
inline bool special(uint32_t w, uint32_t fn) { return op_of(w) == 0 && (w & 63u) == fn; }
inline bool is_slti_or_sltiu(uint32_t w) { return op_of(w) == 0x0A || op_of(w) == 0x0B; }
inline bool width_test(uint32_t w) { return is_slti_or_sltiu(w) && psx_ws_is_cull_w_imm(w & 0xFFFFu); }

/* v mul / div in 64 bits, rounded half away from zero. */
int32_t scale_rounded(int32_t v, int64_t mul, int64_t div)
{
    return ws_sat32(ws_div_round((int64_t)v * mul, div));
}

} // namespace

extern "C" {

int psx_ws_cull_bltz(int32_t value)
{
    return (int64_t)value < -(int64_t)psx_ws_x_margin();
}

/* The immediate is SLTI's, sign-extended from its low 16 bits whether the
** caller passes it zero- or sign-extended. */
int psx_ws_cull_slti(int32_t value, uint32_t imm)
{
    return (int64_t)value < (int64_t)s16(imm) + psx_ws_x_margin();
}

int psx_ws_cull_slti_lower(int32_t value, uint32_t imm)
{
    return (int64_t)value < (int64_t)s16(imm) - psx_ws_x_margin();
}

/* Without a margin SLTIU's own result, (u32) v < (u32) s16(imm). The widened
** form tests s16(v) + M < imm + 2 M, so values a little left of the screen
** (negative as 16 bits) still count as inside. */
int psx_ws_cull_sltiu(uint32_t value, uint32_t imm)
{
    const int m = psx_ws_x_margin();
    if (m == 0)
        return value < (uint32_t)s16(imm);
    return (uint32_t)(s16(value) + m) < imm + 2u * (uint32_t)m;
}

/* As SLTIU without a margin; widened, only the low 16 bits of the value
** count. */
int psx_ws_cull_vxrange(uint32_t value, uint32_t imm)
{
    const int m = psx_ws_x_margin();
    if (m == 0)
        return value < (uint32_t)s16(imm);
    return ((value + (uint32_t)m) & 0xFFFFu) < (uint32_t)s16(imm) + 2u * (uint32_t)m;
}

int32_t psx_ws_xclip_bound(int32_t value)
{
    return psx_ws_x_margin() > 0 ? INT32_MAX : value;
}

int psx_ws_cull_keep_result(int32_t vanilla_result, int32_t kept)
{
    return psx_ws_x_margin() > 0 ? kept != 0 : vanilla_result;
}

int32_t psx_ws_player_x_bound(int32_t value)
{
    const int m = psx_ws_x_margin();
    if (m <= 0)
        return value;
    return ws_sat32((2 * (int64_t)m + 320) * value / 320);
}

int32_t psx_ws_screen_x_bound(int32_t value)
{
    const int m = psx_ws_x_margin();
    if (value == 0)
        return 0;
    return ws_sat32(value < 0 ? (int64_t)value - m : (int64_t)value + m);
}

int32_t psx_ws_depth_bound(int32_t value)
{
    int num, den;
    ws_cfg_aspect(&num, &den);
    if (psx_ws_x_margin() <= 0 || den <= 0)
        return value;
    return scale_rounded(value, 3 * (int64_t)num, 4 * (int64_t)den);
}

int32_t psx_ws_plane_nx(int32_t value)
{
    int num, den;
    ws_cfg_aspect(&num, &den);
    if (psx_ws_x_margin() <= 0 || num <= 0)
        return value;
    return scale_rounded(value, 4 * (int64_t)den, 3 * (int64_t)num);
}

/* Both kinds of screen test seen, in any order: a width and a height
** immediate on SLTI or SLTIU. */
int psx_ws_func_has_screen_cull(const uint32_t *words, uint32_t count)
{
    bool width = false, height = false;
    for (uint32_t i = 0; words && i < count; i++) {
        const uint32_t w = words[i];
        if (!is_slti_or_sltiu(w))
            continue;
        if (psx_ws_is_cull_w_imm(w & 0xFFFFu))
            width = true;
        else if (ws_is_cull_h_imm(w & 0xFFFFu))
            height = true;
        if (width && height)
            return 1;
    }
    return 0;
}

/* A BLTZ is a screen cull when its delay slot holds the width test, or when
** it tests an ADDU's sum and a SUBU of the same operands shortly after is
** followed by the width test:
**     addu  rd, a, b          (word i-1)
**     bltz  rd, ...           (word i)
**     ...   subu  x, a, b     (words i+1..i+4)
**     slti  y, x, 320         (one of the two words after the subu)
*/
int psx_ws_cull_bltz_at(const uint32_t *words, uint32_t count, int index)
{
    if (!words || index < 0 || (uint32_t)index >= count)
        return 0;
    const uint32_t i = (uint32_t)index, w = words[i];
    if (op_of(w) != 1 || rt_of(w) != 0)
        return 0;
    if (i + 1 < count && width_test(words[i + 1]))
        return 1;
    if (i == 0)
        return 0;
    const uint32_t add = words[i - 1];
    if (!special(add, 0x21) || rd_of(add) != rs_of(w))
        return 0;
    for (uint32_t k = i + 1; k <= i + 4 && k < count; k++) {
        const uint32_t sub = words[k];
        if (!special(sub, 0x23) || rs_of(sub) != rs_of(add) || rt_of(sub) != rt_of(add))
            continue;
        for (uint32_t j = k + 1; j <= k + 2 && j < count; j++)
            if (width_test(words[j]))
                return 1;
    }
    return 0;
}

} // extern "C"
