/* ws_cone.cpp: angle sites and the aspect cone.
** Owns: the angle sites with their statistics; the cone sites, settings and
** counters; the 512-entry object memory that keeps recently visible objects.
** Leaves to others: the margin M (ws_state.cpp), the interpreter's choice of
** instruction (dispatch/interp_ws_hooks.cpp).
**
** Some of the game's visibility tests are angle tests in the world: an
** object is kept while it lies inside the camera's view cone. A wider
** picture needs a wider cone, but widening alone would keep objects that
** were never on screen before and may fill the game's object queues, so the
** decision (psx_ws_aspect_cone_result) runs in stages:
**
**     vanilla keep ......... the game keeps it anyway
**     visible keep ......... inside the cone widened by M - guard pixels
**     guard keep ........... inside the cone widened by M
**     hysteresis keep ...... kept last time, inside M + hysteresis pixels
**     outside reject ....... none of these
**     queue reject ......... a guard or hysteresis keep whose queue is
**                            within `queue_reserve` slots of full
**
** The object memory belongs to one widened period: the first call in a frame
** shown 4:3 empties it. Entries expire after 120 frames, so the table never
** needs emptying while widening lasts.
*/
#include "enhance/ws_cone.h"
#include "enhance/ws_interp_sites.h"
#include "enhance/ws_internal.h"
#include "enhance/ws_native_hooks.h"
#include "enhance/ws_setup.h"

#include "core/memory.h"

#include <math.h>
#include <string.h>

namespace {

constexpr uint32_t kPhysMask = 0x1FFFFFFFu;
constexpr int kSitesMax = 64;
constexpr uint32_t kMemoryEntries = 512;
constexpr uint32_t kProbes = 8;
constexpr uint32_t kExpireFrames = 120;
constexpr double kPi = 3.14159265358979323846;

struct AngleSite {
    uint32_t pc, expected;
};

struct AngleStats {
    uint64_t calls, identity_43;
    uint32_t max_vanilla, max_widened;
};

enum Count { CALLS, IDENTITY_43, VANILLA_KEEP, VISIBLE_KEEP, GUARD_KEEP, HYSTERESIS_KEEP, OUTSIDE_REJECT,
             QUEUE_REJECT, COUNT_KINDS };

struct ConeSite {
    uint32_t pc, expected;
    int32_t threshold; /* cosine, Q10 */
    uint8_t object_reg, x_reg, z_reg, y_reg;
    uint8_t queue_guard;
    uint64_t counts[COUNT_KINDS];
};

struct ConeSettings {
    uint32_t forward_addr, type_offset;
    int32_t hysteresis, reserve;
    uint32_t count_addr[3];
    int32_t capacity[3];
    uint32_t type_mask[3];
};

struct Remembered {
    uint32_t site_pc, object, last_frame;
    uint8_t kept;
};

struct Cone {
    AngleSite angle[kSitesMax];
    int angle_n;
    AngleStats angle_stats;
    ConeSite site[kSitesMax];
    int site_n;
    ConeSettings cfg;
    Remembered memory[kMemoryEntries];
    int wide_latched;
    uint64_t counts[COUNT_KINDS];
    uint32_t highwater[3];
};

Cone s_cone;

inline int32_t s16(uint32_t v)
{
    return (int32_t)(int16_t)(v & 0xFFFFu);
}

void note_angles(uint32_t vanilla, uint32_t widened)
{
    AngleStats &a = s_cone.angle_stats;
    if (vanilla > a.max_vanilla)
        a.max_vanilla = vanilla;
    if (widened > a.max_widened)
        a.max_widened = widened;
}

/* The vanilla angle, or its widening while a margin applies; counts it. */
uint32_t widen_counted(uint32_t angle)
{
    AngleStats &a = s_cone.angle_stats;
    a.calls++;
    const int m = psx_ws_x_margin();
    if (m <= 0) {
        a.identity_43++;
        return angle;
    }
    const uint32_t widened = psx_ws_widen_angle_q12(angle, m);
    note_angles(angle, widened);
    return widened;
}

ConeSite *find_site(uint32_t pc, uint32_t insn)
{
    const uint32_t p = pc & kPhysMask;
    for (int i = 0; i < s_cone.site_n; i++)
        if (s_cone.site[i].pc == p && (insn == 0 || s_cone.site[i].expected == insn))
            return &s_cone.site[i];
    return nullptr;
}

void count(ConeSite *site, Count kind)
{
    s_cone.counts[kind]++;
    site->counts[kind]++;
}

/* The object's entry: its own when remembered, else a free or expired one,
** else the probed entry seen longest ago (kept flag 0 for a new owner). */
Remembered &remember(uint32_t site_pc, uint32_t object)
{
    const uint32_t now = ws_frame_now();
    const uint32_t h0 = ((object >> 2) * 0x9E3779B1u) ^ ((site_pc >> 2) * 0x85EBCA77u);
    for (uint32_t j = 0; j < kProbes; j++) {
        Remembered &e = s_cone.memory[(h0 + j) % kMemoryEntries];
        if (e.object != 0 && e.site_pc == site_pc && e.object == object) {
            e.last_frame = now;
            return e;
        }
    }
    Remembered *take = nullptr;
    for (uint32_t j = 0; j < kProbes && !take; j++) {
        Remembered &e = s_cone.memory[(h0 + j) % kMemoryEntries];
        if (e.object == 0 || now - e.last_frame > kExpireFrames)
            take = &e;
    }
    if (!take) {
        take = &s_cone.memory[h0 % kMemoryEntries];
        for (uint32_t j = 1; j < kProbes; j++) {
            Remembered &e = s_cone.memory[(h0 + j) % kMemoryEntries];
            if (now - e.last_frame > now - take->last_frame)
                take = &e;
        }
    }
    *take = Remembered{site_pc, object, now, 0};
    return *take;
}

/* 1 when the object's queue is within the reserve of full. */
int queue_full(uint32_t object)
{
    const ConeSettings &c = s_cone.cfg;
    const uint32_t type = psx_read_byte(object + c.type_offset) & 0xFFu;
    if (type > 31)
        return 0;
    for (int q = 0; q < 3; q++) {
        if (!(c.type_mask[q] & (1u << type)))
            continue;
        if (c.capacity[q] == 0 || c.count_addr[q] == 0)
            return 0;
        const int32_t filled = (int32_t)(psx_read_half(c.count_addr[q]) & 0xFFFFu);
        return c.reserve >= c.capacity[q] || filled >= c.capacity[q] - c.reserve;
    }
    return 0;
}

} // namespace

extern "C" {

/* ---- angles --------------------------------------------------------------- */

uint32_t psx_ws_widen_angle_q12(uint32_t angle, int32_t margin)
{
    if (margin <= 0 || angle == 0)
        return angle;
    if (angle >= 1024)
        return 1023;
    const double turn = 2.0 * kPi / 4096.0;
    const long r = lround(atan((margin + 160.0) / 160.0 * tan(angle * turn)) / turn);
    return r <= 0 ? 1 : r >= 1024 ? 1023 : (uint32_t)r;
}

void gpu_ws_set_angle_sites(const uint32_t *pcs, const uint32_t *expected, int count)
{
    const int n = pcs && expected && count > 0 ? (count > kSitesMax ? kSitesMax : count) : 0;
    for (int i = 0; i < n; i++)
        s_cone.angle[i] = AngleSite{pcs[i] & kPhysMask, expected[i]};
    s_cone.angle_n = n;
    s_cone.angle_stats = AngleStats{};
    ws_sites_rearm();
}

int psx_ws_angle_site(uint32_t pc, uint32_t insn, uint32_t *out)
{
    const uint32_t p = pc & kPhysMask;
    for (int i = 0; i < s_cone.angle_n; i++) {
        if (s_cone.angle[i].pc != p || s_cone.angle[i].expected != insn)
            continue;
        if (out)
            *out = widen_counted((uint32_t)s16(insn));
        return 1;
    }
    return 0;
}

int32_t psx_ws_angle_widen(int32_t angle)
{
    return (int32_t)widen_counted((uint32_t)angle);
}

/* ---- the cone ------------------------------------------------------------- */

int psx_ws_aspect_cone_contains(int32_t x, int32_t z, int32_t y, int32_t fx, int32_t fz, int32_t fy,
                                int32_t threshold, int32_t margin)
{
    if (threshold <= 0 || threshold >= 1024 || margin < 0)
        return 0;
    const double h = hypot((double)fx, (double)fz);
    if (h < 1.0)
        return 0;
    const double depth = ((double)fx * x + (double)fz * z + (double)fy * y) / 4096.0;
    if (depth <= 0.0)
        return 0; /* behind the camera */
    const double k = threshold / 1024.0;
    const double tan_half = sqrt((1.0 - k * k) / (k * k));
    const double up = ((double)fx * fy * x - (double)y * h * h + (double)fy * fz * z) / (4096.0 * h);
    if (fabs(up) > tan_half * depth)
        return 0; /* the vertical half-angle stays the game's */
    const double lateral = fabs(((double)fz * x - (double)fx * z) / h);
    return (margin + 160.0) / 160.0 * tan_half * depth >= lateral;
}

void gpu_ws_set_aspect_cone(const uint32_t *pcs, const uint32_t *expected, const int32_t *cosines,
                            const int32_t *object_regs, const int32_t *x_regs, const int32_t *z_regs,
                            const int32_t *y_regs, const int32_t *queue_guards, int count, uint32_t forward_addr,
                            uint32_t object_type_offset, int32_t hysteresis_pixels, int32_t queue_reserve,
                            const uint32_t *queue_count_addrs, const int32_t *queue_capacities,
                            const uint32_t *queue_type_masks)
{
    memset(s_cone.site, 0, sizeof s_cone.site);
    const int n = pcs && expected && count > 0 ? (count > kSitesMax ? kSitesMax : count) : 0;
    for (int i = 0; i < n; i++) {
        ConeSite &s = s_cone.site[i];
        s.pc = pcs[i] & kPhysMask;
        s.expected = expected[i];
        s.threshold = cosines ? cosines[i] : 0;
        s.object_reg = (uint8_t)(object_regs ? object_regs[i] & 31 : 0);
        s.x_reg = (uint8_t)(x_regs ? x_regs[i] & 31 : 0);
        s.z_reg = (uint8_t)(z_regs ? z_regs[i] & 31 : 0);
        s.y_reg = (uint8_t)(y_regs ? y_regs[i] & 31 : 0);
        s.queue_guard = queue_guards ? queue_guards[i] != 0 : 1;
    }
    s_cone.site_n = n;
    ConeSettings &c = s_cone.cfg;
    c = ConeSettings{forward_addr, object_type_offset, hysteresis_pixels, queue_reserve, {}, {}, {}};
    for (int q = 0; q < 3; q++) {
        c.count_addr[q] = queue_count_addrs ? queue_count_addrs[q] : 0;
        c.capacity[q] = queue_capacities ? queue_capacities[q] : 0;
        c.type_mask[q] = queue_type_masks ? queue_type_masks[q] : 0;
    }
    s_cone.wide_latched = 0;
    memset(s_cone.memory, 0, sizeof s_cone.memory);
    memset(s_cone.counts, 0, sizeof s_cone.counts);
    memset(s_cone.highwater, 0, sizeof s_cone.highwater);
    ws_sites_rearm();
}

int psx_ws_aspect_cone_result(uint32_t pc, int32_t vanilla_result, uint32_t object, int32_t x, int32_t z,
                              int32_t y)
{
    ConeSite *site = find_site(pc, 0);
    if (!site)
        return vanilla_result;
    count(site, CALLS);
    const int m = psx_ws_x_margin();
    if (m <= 0) {
        count(site, IDENTITY_43);
        if (s_cone.wide_latched) {
            s_cone.wide_latched = 0;
            memset(s_cone.memory, 0, sizeof s_cone.memory);
        }
        return vanilla_result;
    }
    s_cone.wide_latched = 1;
    const ConeSettings &c = s_cone.cfg;
    for (int q = 0; q < 3; q++) {
        if (c.count_addr[q] == 0)
            continue;
        const uint32_t filled = psx_read_half(c.count_addr[q]) & 0xFFFFu;
        if (filled > s_cone.highwater[q])
            s_cone.highwater[q] = filled;
    }

    Remembered &e = remember(site->pc, object);
    if (vanilla_result == 0) {
        count(site, VANILLA_KEEP);
        e.kept = 1;
        return 0;
    }
    const int32_t fx = s16(psx_read_half(c.forward_addr));
    const int32_t fz = s16(psx_read_half(c.forward_addr + 2));
    const int32_t fy = s16(psx_read_half(c.forward_addr + 4));
    const int guard = ws_cull_guard();
    if (psx_ws_aspect_cone_contains(x, z, y, fx, fz, fy, site->threshold, guard >= m ? 0 : m - guard)) {
        count(site, VISIBLE_KEEP);
        e.kept = 1;
        return 0;
    }
    Count keep;
    if (psx_ws_aspect_cone_contains(x, z, y, fx, fz, fy, site->threshold, m)) {
        keep = GUARD_KEEP;
    } else if (e.kept &&
               psx_ws_aspect_cone_contains(x, z, y, fx, fz, fy, site->threshold, ws_sat32((int64_t)m + c.hysteresis))) {
        keep = HYSTERESIS_KEEP;
    } else {
        count(site, OUTSIDE_REJECT);
        e.kept = 0;
        return 1;
    }
    if (site->queue_guard && (object == 0 || queue_full(object))) {
        count(site, QUEUE_REJECT);
        e.kept = 0;
        return 1;
    }
    count(site, keep);
    e.kept = 1;
    return 0;
}

int psx_ws_aspect_cone_site(CPUState *cpu, uint32_t pc, uint32_t insn, uint32_t result, uint32_t *out)
{
    const ConeSite *site = find_site(pc, insn);
    if (!site)
        return 0;
    if (out) {
        const uint32_t *r = cpu->gpr;
        *out = (uint32_t)psx_ws_aspect_cone_result(pc, (int32_t)result, r[site->object_reg], s16(r[site->x_reg]),
                                                   s16(r[site->z_reg]), s16(r[site->y_reg]));
    }
    return 1;
}

int gpu_ws_get_aspect_cone_site_debug(uint32_t pc, GpuWsAspectConeSiteDebug *out)
{
    const ConeSite *site = out ? find_site(pc, 0) : nullptr;
    if (!site)
        return 0;
    const uint64_t *n = site->counts;
    *out = GpuWsAspectConeSiteDebug{site->pc | 0x80000000u, n[CALLS], n[IDENTITY_43], n[VANILLA_KEEP],
                                    n[VISIBLE_KEEP], n[GUARD_KEEP], n[HYSTERESIS_KEEP], n[OUTSIDE_REJECT],
                                    n[QUEUE_REJECT]};
    return 1;
}

} // extern "C"

/* ---- for the other widescreen files --------------------------------------- */

int ws_cone_sites_configured(void)
{
    return s_cone.angle_n > 0 || s_cone.site_n > 0;
}

void ws_cone_debug(GpuWsDebug *out)
{
    const uint64_t *n = s_cone.counts;
    out->cone_calls = n[CALLS];
    out->cone_identity_43 = n[IDENTITY_43];
    out->cone_vanilla_keep = n[VANILLA_KEEP];
    out->cone_visible_keep = n[VISIBLE_KEEP];
    out->cone_guard_keep = n[GUARD_KEEP];
    out->cone_hysteresis_keep = n[HYSTERESIS_KEEP];
    out->cone_outside_reject = n[OUTSIDE_REJECT];
    out->cone_queue_reject = n[QUEUE_REJECT];
    for (int q = 0; q < 3; q++)
        out->cone_queue_highwater[q] = s_cone.highwater[q];
    out->angle_calls = s_cone.angle_stats.calls;
    out->angle_identity_43 = s_cone.angle_stats.identity_43;
    out->angle_max_vanilla = s_cone.angle_stats.max_vanilla;
    out->angle_max_widened = s_cone.angle_stats.max_widened;
}

void ws_cone_reset(void)
{
    memset(&s_cone, 0, sizeof s_cone);
    ws_sites_rearm();
}
