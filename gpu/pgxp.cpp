/* pgxp.cpp: precision geometry tracking: the shadow records, the switches,
** the GTE and memory paths and the per-vertex queries of the GPU.
**
** Records are never cleared in bulk: bumping the generation makes every
** older record stale at once; the arrays are zeroed only when the counter
** wraps. Every hook returns at once while tracking is not active.
*/
#include "gpu/pgxp.h"

#include "dispatch/interpreter_internal.h"
#include "gpu/gte_internal.h"
#include "gpu/pgxp_internal.h"

#include <stdlib.h>
#include <string.h>

namespace {

// Carries sub-pixel vertex positions alongside the integer words the guest moves around. Each
// record pairs 16.16 x and y and a depth with the word they describe. Positions enter through
// pgxp_gte_push_sxy, travel between GTE registers, CPU registers and memory through the psx_pgxp
// hooks, and leave through pgxp_get_precise_vertex, which compares the stored word with the one
// the GPU received before using them. s_enabled holds the requested state; g_pgxp_active is that
// state with suppression applied, and the instruction hooks test it.
constexpr uint32_t kRamRecords = 524288;
constexpr uint32_t kScratchRecords = 256;
// Records 0-31 shadow the general registers, 32 is HI and 33 is LO.
constexpr uint32_t kCpuRecords = 34;
constexpr uint32_t kGteRecords = 32;

PGXPValue *s_ram; /* allocated on the first enable, kept for the process */
PGXPValue s_scratch[kScratchRecords];
PGXPValue s_cpu[kCpuRecords];
PGXPValue s_gte[kGteRecords];

int s_enabled;
int s_suppress;
// Remembers an invalidation requested during suppression until pgxp_suppress_end carries it out.
int s_deferred_invalidate;
int s_cpu_mode;
float s_tolerance = 0.5f;
PGXPStats s_stats;

using pgxp_record::current;
using pgxp_record::fresh;
using pgxp_record::validate;

/* The record for a guest address: RAM (mirrors share one), scratchpad, or
** none. */
PGXPValue *memory_record(uint32_t address)
{
    // The test ignores the top three address bits, and the mask folds the 8 MB window onto 2 MB of
    // words: 0x80200010 and 0x00000010 both give record 4. Before the first enable there is no
    // array, hence the null result.
    if ((address & 0x1F800000u) == 0)
        return s_ram ? &s_ram[(address >> 2) & 0x7FFFFu] : nullptr;
    if ((address & 0x1FFFFC00u) == 0x1F800000u)
        return &s_scratch[(address >> 2) & 0xFFu];
    return nullptr;
}

// Leaves generation 0 in the records, a number the wrap in pgxp_invalidate_all skips, so zeroed
// records count as stale.
void zero_all_records(void)
{
    if (s_ram)
        memset(s_ram, 0, sizeof(PGXPValue) * kRamRecords);
    memset(s_scratch, 0, sizeof s_scratch);
    memset(s_cpu, 0, sizeof s_cpu);
    memset(s_gte, 0, sizeof s_gte);
}

// Converts the integer position to 16.16 with no depth. The shift is done unsigned because sx and
// sy may be negative: -3 becomes 0xFFFD0000. Null outputs are skipped.
void native_vertex(int32_t sx, int32_t sy, int32_t *x, int32_t *y, uint16_t *depth)
{
    if (x)
        *x = (int32_t)((uint32_t)sx << 16);
    if (y)
        *y = (int32_t)((uint32_t)sy << 16);
    if (depth)
        *depth = 0;
}

/* validate + copy from a current source, fresh otherwise. */
inline void take(PGXPValue &dst, const PGXPValue *src, uint32_t v)
{
    // A null source stands for something without a record, such as register zero or an address
    // outside RAM and scratchpad.
    if (src && current(*src)) {
        dst = *src;
        validate(dst, v);
    } else {
        dst = fresh(v);
    }
}

} // namespace

extern "C" {

int g_pgxp_active;
uint32_t g_pgxp_generation = 1;

/* ---- switches ------------------------------------------------------------ */

void pgxp_invalidate_all(void)
{
    if (s_suppress) {
        s_deferred_invalidate = 1;
        return;
    }
    // After a wrap, old records could match a reused number and come back to life, so they are
    // zeroed before counting restarts at 1.
    if (++g_pgxp_generation == 0) {
        zero_all_records();
        g_pgxp_generation = 1;
    }
}

// Switching in either direction invalidates, because the hooks do not follow register and memory
// changes while tracking is off. Repeating the present state changes nothing, and if the RAM array
// cannot be allocated tracking stays off.
void pgxp_set_enabled(int on)
{
    on = on != 0;
    if (on) {
        if (!s_ram) {
            s_ram = static_cast<PGXPValue *>(calloc(kRamRecords, sizeof(PGXPValue)));
            if (!s_ram) {
                if (!s_enabled)
                    return;
                on = 0;
            }
        }
        if (on && s_enabled)
            return;
    }
    if (!on && !s_enabled)
        return;
    s_enabled = on;
    // Under suppression the new state is recorded but takes effect in pgxp_suppress_end, which
    // reads s_enabled.
    if (s_suppress) {
        s_deferred_invalidate = 1;
        g_pgxp_active = 0;
        return;
    }
    pgxp_invalidate_all();
    g_pgxp_active = on;
}

int pgxp_enabled(void)
{
    return s_enabled;
}

void pgxp_set_cpu_mode(int on)
{
    s_cpu_mode = on != 0;
}

int pgxp_cpu_mode(void)
{
    return s_cpu_mode;
}

void pgxp_set_tolerance(float t)
{
    s_tolerance = t;
}

float pgxp_tolerance(void)
{
    return s_tolerance;
}

int pgxp_suppress_begin(void)
{
    ++s_suppress;
    g_pgxp_active = 0;
    return g_pgxp_active;
}

void pgxp_suppress_end(void)
{
    if (s_suppress == 0)
        return;
    // Sections nest, so tracking resumes when the outermost one ends. The depth must reach 0
    // before pgxp_invalidate_all is called, or that call would merely defer itself again.
    if (--s_suppress == 0) {
        if (s_deferred_invalidate) {
            s_deferred_invalidate = 0;
            pgxp_invalidate_all();
        }
        g_pgxp_active = s_enabled;
    }
}

void pgxp_get_stats(PGXPStats *out)
{
    if (out)
        *out = s_stats;
}

/* ---- instruction hooks ----------------------------------------------------- */

void psx_pgxp_load(CPUState *cpu, uint32_t insn, uint32_t address, uint32_t value)
{
    (void)cpu;
    if (!g_pgxp_active)
        return;
    uint32_t rt = (insn >> 16) & 31u;
    if (rt == 0)
        return;
    uint32_t op = insn >> 26;
    PGXPValue &dst = s_cpu[rt];
    PGXPValue *m = memory_record(address);
    // LW: the whole word moves, so both coordinates and the depth can follow it.
    if (op == 0x23) {
        take(dst, m, value);
    } else if (op == 0x21 || op == 0x25) {
        // LH and LHU: the loaded half lands in the register's low half, which is x. The upper half
        // is just sign or zero extension, so y is known exactly: for 0xFFFFFFF6 it is -1.0 in
        // 16.16.
        dst = PGXPValue{0, (int32_t)(value & 0xFFFF0000u), 0, PGXP_Y_VALID, value, g_pgxp_generation};
        if (m && current(*m)) {
            bool high = (address & 2u) != 0;
            uint16_t half = (uint16_t)value;
            // With memory word 0x00640032, a load at offset 2 compares against 0x0064 and takes
            // the record's y as the register's x. A mismatch means the record no longer describes
            // memory, and x stays invalid.
            uint16_t held = high ? (uint16_t)(m->value >> 16) : (uint16_t)m->value;
            uint16_t bit = high ? PGXP_Y_VALID : PGXP_X_VALID;
            if ((m->flags & bit) && held == half) {
                dst.x = high ? m->y : m->x;
                dst.flags = PGXP_X_VALID | PGXP_Y_VALID;
            }
        }
    } else {
        // Other loads, such as bytes or unaligned parts, cannot carry a coordinate.
        dst = fresh(value);
    }
}

void psx_pgxp_store(CPUState *cpu, uint32_t insn, uint32_t address, uint32_t value)
{
    (void)cpu;
    if (!g_pgxp_active)
        return;
    PGXPValue *m = memory_record(address);
    if (!m)
        return;
    uint32_t rt = (insn >> 16) & 31u;
    uint32_t op = insn >> 26;
    if (op == 0x2B) {
        take(*m, rt ? &s_cpu[rt] : nullptr, value);
    } else if (op == 0x29) {
        // SH replaces one half and leaves the other half's precision alone, so two stores can
        // assemble a vertex: 0x0032 at offset 0, then 0x0064 at offset 2, give the word 0x00640032
        // with both coordinates valid if both source registers had a valid x. Depth is dropped
        // because it belonged to the former pair.
        uint32_t h = value & 0xFFFFu;
        bool high = (address & 2u) != 0;
        uint16_t bit = high ? PGXP_Y_VALID : PGXP_X_VALID;
        if (current(*m)) {
            m->value = high ? ((m->value & 0xFFFFu) | (h << 16)) : ((m->value & 0xFFFF0000u) | h);
            m->flags &= ~(bit | PGXP_W_VALID);
            m->w = 0;
        } else {
            *m = PGXPValue{0, 0, 0, 0, high ? h << 16 : h, g_pgxp_generation};
        }
        const PGXPValue &src = s_cpu[rt];
        // The low-half comparison rejects a register record left behind by a change that did not
        // update it. Register zero has no precision to offer.
        if (rt && current(src) && (src.flags & PGXP_X_VALID) && (src.value & 0xFFFFu) == h) {
            if (high)
                m->y = src.x;
            else
                m->x = src.x;
            m->flags |= bit;
        }
    } else if (op == 0x28) {
        if (!current(*m))
            return;
        // SB keeps the recorded word in step but spoils the coordinate it touches: offset 2 shifts
        // by 16 and drops y, while x survives. A stale record needs no patching.
        uint32_t shift = (address & 3u) * 8;
        m->value = (m->value & ~(0xFFu << shift)) | ((value & 0xFFu) << shift);
        m->flags &= (address & 2u) ? ~(PGXP_Y_VALID | PGXP_W_VALID) : ~(PGXP_X_VALID | PGXP_W_VALID);
        m->w = 0;
    } else {
        // Other stores change the word in ways not followed here, so the record is made stale.
        m->generation = 0;
    }
}

void psx_pgxp_cop2(CPUState *cpu, uint32_t insn, uint32_t value, uint32_t address)
{
    (void)cpu;
    if (!g_pgxp_active)
        return;
    uint32_t op = insn >> 26;
    uint32_t rt = (insn >> 16) & 31u;
    uint32_t rd = (insn >> 11) & 31u;
    if (op == 0x32) {
        take(s_gte[rt], memory_record(address), value);
    } else if (op == 0x3A) {
        PGXPValue *m = memory_record(address);
        if (m)
            take(*m, &s_gte[rt], value);
    } else if (op == 0x12) {
        // GTE commands have bit 25 set, so this field is 16 or more and they reach the default
        // case, as does CTC2, whose target has no record.
        switch ((insn >> 21) & 31u) {
        case 0: /* MFC2 */
            if (rt)
                take(s_cpu[rt], &s_gte[rd], value);
            break;
        case 2: /* CFC2 */
            // Control registers have no shadows, so the CPU register starts over from the plain
            // value.
            if (rt)
                s_cpu[rt] = fresh(value);
            break;
        case 4: /* MTC2 */
            take(s_gte[rd], rt ? &s_cpu[rt] : nullptr, value);
            break;
        default:
            break;
        }
    }
}

void psx_pgxp_muldiv(CPUState *cpu, uint32_t insn, uint32_t hi, uint32_t lo)
{
    (void)cpu;
    (void)insn;
    if (!g_pgxp_active)
        return;
    // Products and quotients carry no coordinates, so HI and LO restart from their integer values.
    s_cpu[32] = fresh(hi);
    s_cpu[33] = fresh(lo);
}

PGXPValue *pgxp_cpu_record(uint32_t reg)
{
    return reg < kCpuRecords ? &s_cpu[reg] : nullptr;
}

/* ---- GTE side ---------------------------------------------------------------- */

/* Register writes keep their shadows in step even while tracking is off, so
** an enable never trusts a record older than the register it shadows. */
void pgxp_gte_reg_written(uint32_t index, uint32_t value)
{
    if (s_suppress || index > 31)
        return;
    s_gte[index] = fresh(value);
}

void pgxp_gte_push_sxy(int32_t x, int32_t y, uint32_t sz3, uint32_t sxy_word)
{
    if (!g_pgxp_active)
        return;
    s_stats.produced += 1;
    // Follows the SXY FIFO in registers 12-14. The oldest entry must be overwritten first, or its
    // successor would be lost; record 15 then mirrors the newest entry, as SXYP does. A zero sz3
    // leaves the depth flag clear.
    s_gte[12] = s_gte[13];
    s_gte[13] = s_gte[14];
    s_gte[14] = PGXPValue{x, y, (uint16_t)sz3,
                          (uint16_t)(sz3 ? PGXP_X_VALID | PGXP_Y_VALID | PGXP_W_VALID
                                         : PGXP_X_VALID | PGXP_Y_VALID),
                          sxy_word, g_pgxp_generation};
    s_gte[15] = s_gte[14];
}

void pgxp_store_gte_reg(uint32_t address, uint32_t index)
{
    if (!g_pgxp_active)
        return;
    PGXPValue *m = memory_record(address);
    if (!m)
        return;
    const PGXPValue &g = s_gte[index & 31u];
    // A stale shadow leaves the memory record as it was.
    if (current(g)) {
        *m = g;
        s_stats.swc2_stores += 1;
    }
}

// Indexes 0-3 select SXY0, SXY1, SXY2 and SXYP. Both coordinates must be valid; value is compared
// only when check is nonzero. On failure x and y are left unwritten.
int pgxp_get_gte_sxy_checked(int index, uint32_t value, int check, int32_t *x, int32_t *y)
{
    if (index < 0 || index > 3)
        return 0;
    const PGXPValue &r = s_gte[12 + index];
    if (!current(r) || (r.flags & (PGXP_X_VALID | PGXP_Y_VALID)) != (PGXP_X_VALID | PGXP_Y_VALID))
        return 0;
    if (check && r.value != value)
        return 0;
    if (x)
        *x = r.x;
    if (y)
        *y = r.y;
    return 1;
}

int pgxp_get_gte_sxy(int index, int32_t *x, int32_t *y)
{
    return pgxp_get_gte_sxy_checked(index, 0, 0, x, y);
}

/* ---- GPU side ---------------------------------------------------------------- */

int pgxp_get_precise_vertex(uint32_t address, uint32_t word, int32_t sx, int32_t sy, int32_t *x,
                            int32_t *y, uint16_t *depth)
{
    s_stats.lookups += 1;
    int source = 0;
    int32_t cx = 0, cy = 0;
    uint16_t cw = 0;
    // Tests s_enabled rather than g_pgxp_active, so lookups still use the records during
    // suppression. The address 0xFFFFFFFF skips the memory path.
    if (s_enabled && address != 0xFFFFFFFFu) {
        const PGXPValue *r = memory_record(address);
        if (r && current(*r) && (r->flags & (PGXP_X_VALID | PGXP_Y_VALID))) {
            if (r->value == word &&
                (r->flags & (PGXP_X_VALID | PGXP_Y_VALID)) == (PGXP_X_VALID | PGXP_Y_VALID)) {
                cx = r->x;
                cy = r->y;
                cw = (r->flags & PGXP_W_VALID) ? r->w : 0;
                source = 2;
            } else {
                // A mismatch is counted but not final: the lookup by word below still gets its
                // turn. It supplies no depth, hence source 1 with cw 0.
                s_stats.value_mismatch += 1;
            }
        }
    }
    if (!source) {
        if (!gte_geometry_correction_lookup(word, &cx, &cy)) {
            s_stats.native += 1;
            native_vertex(sx, sy, x, y, depth);
            return 0;
        }
        cw = 0;
        source = 1;
    }
    // The precise position must floor to the pixel the guest asked for. The arithmetic shift
    // rounds down, so -10.25 belongs to pixel -11.
    if ((cx >> 16) != sx || (cy >> 16) != sy) {
        s_stats.trunc_reject += 1;
        s_stats.native += 1;
        native_vertex(sx, sy, x, y, depth);
        return 0;
    }
    // The fractions are never negative here, since the whole parts already match, so no absolute
    // value is needed. With tolerance 0.5, x 10.5 on pixel 10 passes and 10.75 is rejected. A
    // negative tolerance turns the check off.
    if (s_tolerance >= 0.0f) {
        const float scale = 1.0f / 65536.0f;
        float fx = (float)(int32_t)((uint32_t)cx - ((uint32_t)sx << 16)) * scale;
        float fy = (float)(int32_t)((uint32_t)cy - ((uint32_t)sy << 16)) * scale;
        if (fx > s_tolerance || fy > s_tolerance) {
            s_stats.tolerance_reject += 1;
            s_stats.native += 1;
            native_vertex(sx, sy, x, y, depth);
            return 0;
        }
    }
    // Each lookup ends as exactly one of native, dataflow_hit or fallback_hit.
    if (source == 2)
        s_stats.dataflow_hit += 1;
    else
        s_stats.fallback_hit += 1;
    if (cw)
        s_stats.w_valid += 1;
    if (x)
        *x = cx;
    if (y)
        *y = cy;
    if (depth)
        *depth = cw;
    return source;
}

int pgxp_load_precise_word(uint32_t address, uint32_t word, int32_t *x, int32_t *y,
                           uint16_t *depth)
{
    if (!s_enabled)
        return 0;
    const PGXPValue *r = memory_record(address);
    if (!r || !current(*r) || r->value != word ||
        (r->flags & (PGXP_X_VALID | PGXP_Y_VALID)) != (PGXP_X_VALID | PGXP_Y_VALID))
        return 0;
    if (x)
        *x = r->x;
    if (y)
        *y = r->y;
    uint16_t w = (r->flags & PGXP_W_VALID) ? r->w : 0;
    if (depth)
        *depth = w;
    // The result reports depth, not success: a matching record without depth still fills x and y
    // but returns 0.
    return w != 0;
}

/* ---- debug views and test seams --------------------------------------------- */

int pgxp_test_suppress_depth(void)
{
    return s_suppress;
}

int pgxp_test_active(void)
{
    return g_pgxp_active;
}

uint32_t pgxp_test_generation(void)
{
    return g_pgxp_generation;
}

// Setting 0xFFFFFFFF makes the next unsuppressed invalidation take the wrap path.
void pgxp_test_set_generation(uint32_t g)
{
    g_pgxp_generation = g;
}

void pgxp_test_seed_gte_sxy(int index, uint32_t word, int32_t x, int32_t y, uint16_t w, int current)
{
    if (index < 0 || index > 3)
        return;
    // A zero w seeds a record without depth, and a zero current seeds a stale one through
    // generation 0.
    s_gte[12 + index] = PGXPValue{x, y, w,
                                  (uint16_t)(w ? PGXP_X_VALID | PGXP_Y_VALID | PGXP_W_VALID
                                               : PGXP_X_VALID | PGXP_Y_VALID),
                                  word, current ? g_pgxp_generation : 0u};
}

void pgxp_test_get_gte_sxy(int index, uint32_t *word, int32_t *x, int32_t *y, uint16_t *w,
                           int *valid)
{
    if (index < 0 || index > 3)
        return;
    const PGXPValue &r = s_gte[12 + index];
    if (word)
        *word = r.value;
    if (x)
        *x = r.x;
    if (y)
        *y = r.y;
    if (w)
        *w = r.w;
    // One valid coordinate is enough here, unlike in pgxp_get_gte_sxy_checked, which wants both.
    if (valid)
        *valid = current(r) && (r.flags & (PGXP_X_VALID | PGXP_Y_VALID)) != 0;
}

void pgxp_test_reset(void)
{
    g_pgxp_generation = 1;
    s_enabled = 0;
    s_suppress = 0;
    g_pgxp_active = 0;
    s_deferred_invalidate = 0;
    s_cpu_mode = 0;
    s_tolerance = 0.5f;
    s_stats = PGXPStats{};
    // Clears the RAM records but keeps their array, so a later enable need not allocate again.
    zero_all_records();
}

} // extern "C"
