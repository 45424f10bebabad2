/* pgxp_cpu.cpp: precision shadows carried through the CPU's register
** arithmetic: moves, LUI and ORI halves, offsets added to a position, and
** positions split into or joined from halves. Moves and LUI are followed
** whenever tracking runs; arithmetic only in CPU mode. Anything not
** recognised leaves the destination with a fresh record (no precision).
**
** A half is 16.16: the register's halfword as a signed integer part over a
** fraction. Sums and differences of halves are taken modulo 2^32, as the
** halfword itself wraps: 0x7FF8 + 8 is 0x8000, which reads as -32768.
*/
#include "gpu/pgxp.h"

#include "dispatch/interpreter_internal.h"
#include "gpu/pgxp_internal.h"

namespace {

// Follows guest ALU instructions one at a time, keeping a shadow record for each destination
// register. psx_pgxp_alu picks the destination's record and hands it to alu_register or
// alu_immediate; true means they filled it in, false makes the caller store a fresh one, so a
// refused instruction cannot leave old precision behind. The decoders take a precise half only
// from a current record whose bits match the operand. HI and LO have records of their own, at
// these two indices after the 32 general registers.
constexpr uint32_t kHi = 32;
constexpr uint32_t kLo = 33;

using pgxp_record::current;
using pgxp_record::fresh;
using pgxp_record::validate;

// The addition goes through uint32_t because signed overflow is undefined in C++, while unsigned
// arithmetic wraps as the halfword does.
inline int32_t half_sum(int32_t a, int32_t b)
{
    return (int32_t)((uint32_t)a + (uint32_t)b);
}

inline int32_t half_difference(int32_t a, int32_t b)
{
    return (int32_t)((uint32_t)a - (uint32_t)b);
}

/* Register 0 has no record. */
inline const PGXPValue *record_of(uint32_t reg)
{
    return reg ? pgxp_cpu_record(reg) : nullptr;
}

// The low half counts on its own: a record made for 0x00500020 still matches 0x00600020 here,
// though high_matching refuses it. A null record, as register 0 gives, never matches.
inline bool low_matching(const PGXPValue *r, uint32_t v)
{
    return r && current(*r) && (r->flags & PGXP_X_VALID) && ((r->value ^ v) & 0xFFFFu) == 0;
}

inline bool high_matching(const PGXPValue *r, uint32_t v)
{
    return r && current(*r) && (r->flags & PGXP_Y_VALID) && ((r->value ^ v) & 0xFFFF0000u) == 0;
}

// Without a precise half the operand's own halfword serves as a whole number: 0x0020 becomes
// 0x00200000, which is 32.0 in 16.16.
inline int32_t clean_low(const PGXPValue *r, uint32_t v)
{
    return low_matching(r, v) ? r->x : (int32_t)(v << 16);
}

inline int32_t clean_high(const PGXPValue *r, uint32_t v)
{
    return high_matching(r, v) ? r->y : (int32_t)(v & 0xFFFF0000u);
}

// One matching half is enough; the clean_* helpers fill in the other as an integer. With neither
// matching there is no precision worth carrying.
inline bool usable(const PGXPValue *r, uint32_t v)
{
    return low_matching(r, v) || high_matching(r, v);
}

/* dest takes a validated copy of a current source; false when there is none. */
inline bool copy_from(PGXPValue &dest, const PGXPValue *src, uint32_t result)
{
    if (!src || !current(*src))
        return false;
    // Validation works on a copy, so the source record keeps its own word and flags, and source
    // and destination may be the same record.
    PGXPValue r = *src;
    validate(r, result);
    dest = r;
    return true;
}

// Both halves are marked valid but the depth is not, since a computed position no longer has a
// known projection depth.
inline PGXPValue two_halves(int32_t x, int32_t y, uint32_t result)
{
    return PGXPValue{x, y, 0, PGXP_X_VALID | PGXP_Y_VALID, result, g_pgxp_generation};
}

/* Immediate forms; false leaves the destination to be invalidated. */
bool alu_immediate(PGXPValue &dest, uint32_t insn, uint32_t result, uint32_t a)
{
    uint32_t op = insn >> 26;
    uint32_t rs = (insn >> 21) & 31u;
    const PGXPValue *src = record_of(rs);
    int cpu_mode = pgxp_cpu_mode();
    switch (op) {
    case 0x08:
    case 0x09: {
        int32_t k = (int16_t)(insn & 0xFFFFu);
        // Adding zero is a register move, so it is followed even outside CPU mode, and copy_from
        // keeps the depth where the word is unchanged.
        if (k == 0)
            return copy_from(dest, src, result);
        // The low halfword must absorb the offset by itself. With a = 0x00100020 and k = -8 the
        // sum is 0x18, so y stays untouched and a precise x of 32.5 becomes 24.5. A sum outside 0
        // to 0xFFFF would carry into or borrow from the high half, and is refused.
        int32_t low = (int32_t)(a & 0xFFFFu) + k;
        if (!cpu_mode || low < 0 || low > 0xFFFF || !usable(src, a))
            return false;
        dest = two_halves(half_sum(clean_low(src, a), (int32_t)((uint32_t)k << 16)), clean_high(src, a), result);
        return true;
    }
    case 0x0D: {
        uint32_t m = insn & 0xFFFFu;
        if (m == 0) {
            if (!rs)
                return false;
            dest = fresh(result);
            if (high_matching(src, a)) {
                dest.y = src->y;
                dest.flags |= PGXP_Y_VALID;
            }
            if (low_matching(src, a)) {
                dest.x = src->x;
                dest.flags |= PGXP_X_VALID;
            }
            return true;
        }
        // The immediate can stand for the whole low half only if that half was zero before;
        // otherwise the OR would mix bits of two values.
        if (!cpu_mode || (a & 0xFFFFu) != 0)
            return false;
        dest = fresh(result);
        dest.x = (int32_t)(m << 16);
        dest.flags = PGXP_X_VALID;
        if (high_matching(src, a)) {
            dest.y = src->y;
            dest.flags |= PGXP_Y_VALID;
        }
        return true;
    }
    case 0x0F:
        // LUI sets both halves exactly: x is 0 and y is the immediate as an integer. It needs no
        // source record and no CPU mode.
        dest = two_halves(0, (int32_t)(result & 0xFFFF0000u), result);
        return true;
    default:
        return false;
    }
}

/* A shift by 16 moves one precise half into the other. */
bool alu_shift16(PGXPValue &dest, uint32_t rt, bool left, uint32_t result, uint32_t rt_value)
{
    const PGXPValue *src = record_of(rt);
    if (!src || !current(*src))
        return false;
    // The source is copied before dest is overwritten, so a shift whose source and destination are
    // the same register still sees its old halves.
    PGXPValue r = *src;
    validate(r, rt_value);
    dest = fresh(result);
    if (left) {
        if (r.flags & PGXP_X_VALID) {
            dest.y = r.x;
            dest.flags |= PGXP_Y_VALID;
        }
        // A left shift by 16 brings in zero bits, so x is exactly 0 whatever the source record
        // held.
        dest.x = 0;
        dest.flags |= PGXP_X_VALID;
    } else {
        if (r.flags & PGXP_Y_VALID) {
            dest.x = r.y;
            dest.flags |= PGXP_X_VALID;
        }
        // Taken from the result so that logical and arithmetic shifts share this path: 0xFFF00010
        // shifted arithmetically gives 0xFFFFFFF0, whose high half reads as -1, while a logical
        // shift leaves 0.
        dest.y = (int32_t)(result & 0xFFFF0000u);
        dest.flags |= PGXP_Y_VALID;
    }
    return true;
}

/* OR of two values with no common bits: each half from the register that
** owns it. */
void alu_or_merge(PGXPValue &dest, uint32_t rs, uint32_t rt, uint32_t result, uint32_t a, uint32_t b)
{
    dest = fresh(result);
    const PGXPValue *low_owner = (a & 0xFFFFu) ? record_of(rs) : record_of(rt);
    uint32_t low_value = (a & 0xFFFFu) ? a : b;
    const PGXPValue *high_owner = a > 0xFFFFu ? record_of(rs) : record_of(rt);
    uint32_t high_value = a > 0xFFFFu ? a : b;
    if (low_matching(low_owner, low_value)) {
        dest.x = low_owner->x;
        dest.flags |= PGXP_X_VALID;
    } else if ((result & 0xFFFFu) == 0) {
        // dest.x is already 0 from fresh, so an all-zero low halfword needs only its flag to count
        // as an exact 0.
        dest.flags |= PGXP_X_VALID;
    }
    if (high_matching(high_owner, high_value)) {
        dest.y = high_owner->y;
        dest.flags |= PGXP_Y_VALID;
    } else if (result <= 0xFFFFu) {
        dest.flags |= PGXP_Y_VALID;
    }
}

bool alu_register(PGXPValue &dest, uint32_t insn, uint32_t result, uint32_t a, uint32_t b)
{
    uint32_t fn = insn & 0x3Fu;
    uint32_t rs = (insn >> 21) & 31u;
    uint32_t rt = (insn >> 16) & 31u;
    int cpu_mode = pgxp_cpu_mode();
    switch (fn) {
    case 0x00:
    case 0x02:
    case 0x03:
        // For shifts the operand a is read as the value of rt, and in the variable forms below b
        // is the count. Counts other than 16 would split a coordinate across halves and are
        // refused.
        return cpu_mode && ((insn >> 6) & 31u) == 16 && alu_shift16(dest, rt, fn == 0x00, result, a);
    case 0x04:
    case 0x06:
    case 0x07:
        return cpu_mode && (b & 31u) == 16 && alu_shift16(dest, rt, fn == 0x04, result, a);
    case 0x10:
        // The HI record may be older than the HI value; copy_from compares it with the result and
        // drops the halves that differ.
        return cpu_mode && copy_from(dest, pgxp_cpu_record(kHi), result);
    case 0x12:
        return cpu_mode && copy_from(dest, pgxp_cpu_record(kLo), result);
    case 0x20:
    case 0x21:
    case 0x25:
        // Adding or ORing register 0 is a move, so these two tests come before the CPU mode check.
        if (rt == 0)
            return copy_from(dest, record_of(rs), result);
        if (rs == 0)
            return copy_from(dest, record_of(rt), result);
        if (!cpu_mode)
            return false;
        if (fn == 0x25) {
            if (a & b)
                return false;
            alu_or_merge(dest, rs, rt, result, a, b);
            return true;
        }
        // A carry out of the low half would add one to the high half, which the separate sums
        // below cannot express: 0x0000FFF8 + 0x00000010 is refused.
        if ((a & 0xFFFFu) + (b & 0xFFFFu) > 0xFFFFu || result != a + b)
            return false;
        if (!usable(record_of(rs), a) && !usable(record_of(rt), b))
            return false;
        dest = two_halves(half_sum(clean_low(record_of(rs), a), clean_low(record_of(rt), b)),
                          half_sum(clean_high(record_of(rs), a), clean_high(record_of(rt), b)), result);
        return true;
    case 0x22:
    case 0x23:
        // The same rule for a borrow: 0x00300040 - 0x00100010 passes and gives halves 0x20 and
        // 0x30, but a low half smaller than the one subtracted is refused.
        if (!cpu_mode || (int32_t)(a & 0xFFFFu) - (int32_t)(b & 0xFFFFu) < 0 || result != a - b)
            return false;
        if (!usable(record_of(rs), a) && !usable(record_of(rt), b))
            return false;
        dest = two_halves(half_difference(clean_low(record_of(rs), a), clean_low(record_of(rt), b)),
                          half_difference(clean_high(record_of(rs), a), clean_high(record_of(rt), b)), result);
        return true;
    default:
        return false;
    }
}

} // namespace

extern "C" void psx_pgxp_alu(CPUState *cpu, uint32_t insn, uint32_t result, uint32_t a, uint32_t b)
{
    (void)cpu;
    if (!g_pgxp_active)
        return;
    uint32_t op = insn >> 26;
    if (op == 0) {
        uint32_t fn = insn & 0x3Fu;
        // Tested before rd is looked at, because these encodings carry rd as 0 and would otherwise
        // leave through the register 0 exit.
        if (fn == 0x11 || fn == 0x13) {
            /* MTHI / MTLO write the HI or LO record, never a register. */
            uint32_t rs = (insn >> 21) & 31u;
            PGXPValue &target = *pgxp_cpu_record(fn == 0x11 ? kHi : kLo);
            if (!(pgxp_cpu_mode() && copy_from(target, record_of(rs), result)))
                target = fresh(result);
            return;
        }
        uint32_t rd = (insn >> 11) & 31u;
        // Writes to register 0 are discarded by the CPU, and it has no record to update.
        if (rd == 0)
            return;
        PGXPValue &dest = *pgxp_cpu_record(rd);
        if (!alu_register(dest, insn, result, a, b))
            dest = fresh(result);
        return;
    }
    // Immediate forms name their destination in rt, not rd.
    uint32_t rt = (insn >> 16) & 31u;
    if (rt == 0)
        return;
    PGXPValue &dest = *pgxp_cpu_record(rt);
    if (!alu_immediate(dest, insn, result, a))
        dest = fresh(result);
}
