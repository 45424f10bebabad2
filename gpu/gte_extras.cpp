/* gte_extras.cpp: what this system's GTE does beyond the console's: the
** widescreen squash of projected X with dome expansion of far geometry,
** far-depth statistics and probe, the geometry-correction table of precise
** screen positions, the precision timeline with its speculative spans, the
** replay sandbox and the precise NCLIP winding.
**
** All of it enters the command flow through the hooks of gte_internal.h;
** with the start values (ratio 1/1, correction off, sandbox closed) the
** commands compute exactly the console's results.
*/
#include "gpu/gte_extras.h"

#include "enhance/gte_ws_hooks.h"
#include "gpu/gpu.h"
#include "gpu/gte_internal.h"
#include "gpu/pgxp.h"

#include <stdlib.h>
#include <string.h>

namespace {

constexpr int kMaxDomeSites = 32;
constexpr int kProbeRecords = 48;
// Signed 11-bit screen coordinates run from -1024 to 1023, so 2048 columns by 2048 rows give every
// such pair its own entry.
constexpr int kGeomSide = 2048;

// A count of zero marks the slot as free, so no separate flag is needed.
struct DomeProbeRecord {
    uint32_t address, count, largest;
};

// An entry counts only while its generation equals s_geom_generation, so the whole table can be
// emptied by one increment. The ambiguous mark means that two different precise positions landed
// on the same screen pixel, and neither can be trusted.
struct GeomEntry {
    int32_t x, y;
    uint32_t generation;
    uint32_t ambiguous;
};

int s_ws_xnum = 1, s_ws_xden = 1;
int s_ws_suppress;
uint32_t s_ws_far_threshold = 900;
int s_ws_dome_on, s_ws_dome_num = 1, s_ws_dome_den = 1;
uint32_t s_ws_dome_call_sites[kMaxDomeSites];
int s_ws_dome_call_sites_n;
uint32_t s_gte_caller_ra;
uint32_t s_ws_sz_min = 0x7FFFFFFF, s_ws_sz_max, s_ws_sz_n, s_ws_sz_far;
int s_dome_probe_on;
uint32_t s_dome_probe_thr = 4000;
DomeProbeRecord s_dome_probe[kProbeRecords];

int s_geom_enabled;
GeomEntry *s_geom_cache; /* 64 MiB, allocated on the first enable and kept */
// Zeroed entries carry generation 0, so the current generation must never be 0; otherwise
// untouched entries would look recorded.
uint32_t s_geom_generation = 1;
uint32_t s_geom_lookups, s_geom_hits, s_geom_miss_unrec, s_geom_miss_ambig;

// The depth counts nested speculative spans. The flag remembers that an invalidation arrived
// during one, so the table is emptied when the outermost span ends.
int s_speculative_depth, s_speculative_timeline_invalidated;
int s_gte_replay_sandbox;
uint32_t s_gte_replay_saved_caller_ra;

// The native MAC0 is kept as the key by which a later sign test recognises that it is asking about
// this same NCLIP result.
int32_t s_nclip_last_native;
int s_nclip_last_precise_valid, s_nclip_last_precise_sign;
uint64_t s_nclip_precise_hits, s_nclip_fallbacks, s_nclip_disagreements;

uint32_t s_nd_wood_code, s_nd_wood_glow, s_nd_wood_box, s_nd_wood_last, s_nd_sibling;

// Euclid's algorithm. For 36 and 48 the pair becomes (48, 36), (36, 12), (12, 0), giving 12. The
// result is nonzero as long as one argument is, which the caller needs because it divides by it.
uint64_t gcd(uint64_t a, uint64_t b)
{
    while (b) {
        uint64_t t = a % b;
        a = b;
        b = t;
    }
    return a;
}

void geom_generation_bump(void)
{
    // When the counter wraps to 0, entries from long-past generations could match again, so the
    // table is wiped and counting restarts at 1.
    if (++s_geom_generation == 0) {
        if (s_geom_cache)
            memset(s_geom_cache, 0, sizeof(GeomEntry) * kGeomSide * kGeomSide);
        s_geom_generation = 1;
    }
}

// Minimum, maximum and far count accumulate until gte_ws_get_sz_stats reads them. Replayed
// commands are left out so that they are not counted as additional vertices.
void record_sz_stats(uint32_t z)
{
    if (s_gte_replay_sandbox)
        return;
    if (z < s_ws_sz_min)
        s_ws_sz_min = z;
    if (z > s_ws_sz_max)
        s_ws_sz_max = z;
    s_ws_sz_n += 1;
    if (z >= s_ws_far_threshold)
        s_ws_sz_far += 1;
}

// Keeps one record per caller address: how many projections reached the probe threshold and the
// largest depth among them.
void note_far_projection(uint32_t z)
{
    if (s_gte_replay_sandbox || !s_dome_probe_on || z < s_dome_probe_thr)
        return;
    DomeProbeRecord *slot = nullptr;
    // Used slots are searched before a free one is taken, so an address does not occupy two slots.
    for (DomeProbeRecord &r : s_dome_probe) {
        if (r.count != 0 && r.address == s_gte_caller_ra) {
            slot = &r;
            break;
        }
    }
    if (!slot) {
        for (DomeProbeRecord &r : s_dome_probe) {
            if (r.count == 0) {
                slot = &r;
                break;
            }
        }
    }
    // With all slots taken, new addresses are dropped while those already listed go on counting.
    if (!slot)
        return;
    slot->address = s_gte_caller_ra;
    slot->count += 1;
    if (z > slot->largest)
        slot->largest = z;
}

// The list holds addresses with the top three bits cleared, so the argument must be masked in the
// same way or it will not match.
bool is_dome_site(uint32_t site)
{
    for (int i = 0; i < s_ws_dome_call_sites_n; i++)
        if (s_ws_dome_call_sites[i] == site)
            return true;
    return false;
}

int write_empty_json(char *buffer, size_t size)
{
    if (buffer && size)
        buffer[0] = '\0';
    return 0;
}

} // namespace

extern "C" {

/* ---- widescreen squash ----------------------------------------------------- */

/* The squash serves the display aspects the rest of the system accepts,
** 4:3 (ratio 1/1) through 32:9 (3/8); terms are multiplied in 64 bits, so
** 3840:2160 squashes exactly as 16:9 does. Terms outside that range, or whose
** reduced ratio does not fit an int, are refused and change nothing. */
void gte_set_display_aspect(int num, int den)
{
    if (num <= 0 || den <= 0) {
        s_ws_xnum = s_ws_xden = 1;
        return;
    }
    // The squash is (4/3) / (num/den) = 4*den / (3*num). For 16:9 that is 36/48, reduced to 3/4;
    // 3840:2160 gives 8640/11520 and also ends at 3/4.
    const uint64_t n = 4u * (uint64_t)den, d = 3u * (uint64_t)num;
    // The first test refuses aspects narrower than 4:3, the second those wider than 32:9. At
    // exactly 32:9, n is 36 and d is 96, so 288 < 288 fails and the aspect is accepted.
    if (n > d || 8u * n < 3u * d)
        return;
    const uint64_t g = gcd(n, d);
    // Checking the denominator is enough, because n is not larger than d here.
    if (d / g > INT32_MAX)
        return;
    s_ws_xnum = (int)(n / g);
    s_ws_xden = (int)(d / g);
}

void gte_ws_get_ratio(int *num, int *den)
{
    if (num)
        *num = s_ws_xnum;
    if (den)
        *den = s_ws_xden;
}

void gte_ws_configure_dome_sites(const uint32_t *sites, int count)
{
    // A negative count or a null list empties the table; entries past its capacity are ignored.
    if (count < 0 || !sites)
        count = 0;
    if (count > kMaxDomeSites)
        count = kMaxDomeSites;
    // Clearing the top three bits makes the segment mirrors of one address compare equal:
    // 0x80012340 and 0xA0012340 both become 0x00012340.
    for (int i = 0; i < count; i++)
        s_ws_dome_call_sites[i] = sites[i] & 0x1FFFFFFFu;
    s_ws_dome_call_sites_n = count;
}

void gte_ws_set_dome_expand(int on, int num, int den)
{
    s_ws_dome_on = on != 0;
    // The expansion is the inverse of the squash, left unreduced: 16:9 gives 48/36, so an X of 90
    // becomes 120. Aspects of 4:3 or narrower, a non-positive den and terms too large for an int
    // fall back to 1/1, which disables the expansion even when the switch is on.
    int64_t wide = 3 * (int64_t)num, narrow = 4 * (int64_t)den;
    if (narrow > 0 && narrow < wide && wide <= 0x7FFFFFFF) {
        s_ws_dome_num = (int)wide;
        s_ws_dome_den = (int)narrow;
    } else {
        s_ws_dome_num = s_ws_dome_den = 1;
    }
}

void gte_ws_get_dome_ratio(int *num, int *den)
{
    if (num)
        *num = s_ws_dome_num;
    if (den)
        *den = s_ws_dome_den;
}

void gte_ws_set_far_threshold(uint32_t t)
{
    s_ws_far_threshold = t;
}

uint32_t gte_ws_get_far_threshold(void)
{
    return s_ws_far_threshold;
}

void gte_ws_set_suppress(int on)
{
    s_ws_suppress = on != 0;
}

void gte_ws_get_sz_stats(uint32_t *min, uint32_t *max, uint32_t *count, uint32_t *far)
{
    // With no samples the minimum still holds its start value, so 0 is reported instead.
    if (min)
        *min = s_ws_sz_n ? s_ws_sz_min : 0;
    if (max)
        *max = s_ws_sz_max;
    if (count)
        *count = s_ws_sz_n;
    if (far)
        *far = s_ws_sz_far;
    // Reading also restarts the statistics, so each call covers the vertices since the previous
    // one. The far threshold is kept.
    s_ws_sz_min = 0x7FFFFFFF;
    s_ws_sz_max = s_ws_sz_n = s_ws_sz_far = 0;
}

void gte_dome_probe(int on, uint32_t threshold)
{
    // A threshold of 0 keeps the current one. Switching on clears old records; switching off keeps
    // them so they can still be dumped.
    if (threshold > 0)
        s_dome_probe_thr = threshold;
    s_dome_probe_on = on != 0;
    if (on)
        memset(s_dome_probe, 0, sizeof s_dome_probe);
}

int gte_dome_probe_dump(uint32_t *addresses, uint32_t *counts, uint32_t *largest, int capacity)
{
    int n = 0;
    // Free slots are skipped, so the output is packed and the return value is the number of
    // records written. Any of the output arrays may be null.
    for (int i = 0; i < kProbeRecords && n < capacity; i++) {
        const DomeProbeRecord &r = s_dome_probe[i];
        if (r.count == 0)
            continue;
        if (addresses)
            addresses[n] = r.address;
        if (counts)
            counts[n] = r.count;
        if (largest)
            largest[n] = r.largest;
        n++;
    }
    return n;
}

/* Squash toward the centre for a wide display; far vertices may instead be
** expanded (dome) so distant scenery still fills the width. */
int64_t gte_ws_widen_projected_x(int64_t x, uint32_t z)
{
    // A MIPS call returns to the instruction after its delay slot, 8 bytes past the call, so
    // subtracting 8 gives the call itself: a return address of 0x80012348 yields site 0x00012340.
    const uint32_t site = (s_gte_caller_ra - 8u) & 0x1FFFFFFFu;
    // A vertex can pass through both blocks below; this flag keeps it from entering the depth
    // statistics twice.
    bool recorded = false;
    bool dome = true;
    // Listed dome sites skip the squash but stay eligible for the expansion below.
    if (s_ws_xnum != s_ws_xden && !gpu_ws_present_native_43() && !is_dome_site(site)) {
        dome = false;
        if (!s_ws_suppress) {
            // Multiplying before dividing keeps the precision, and the division truncates toward
            // zero: at 3/4, -101 becomes -303 / 4 = -75.
            x = x * s_ws_xnum / s_ws_xden;
        } else {
            record_sz_stats(z);
            recorded = true;
            // With suppression on, only vertices nearer than the threshold are squashed. Farther
            // ones keep their X and, if the dome is on, are expanded below.
            if (z < s_ws_far_threshold)
                x = x * s_ws_xnum / s_ws_xden;
            else
                dome = s_ws_dome_on != 0;
        }
    }
    if (dome && s_ws_dome_on && s_ws_dome_num != s_ws_dome_den && !gpu_ws_present_native_43()) {
        // Near vertices are recorded here too, although only far ones are scaled, so the
        // statistics show the whole depth range.
        if (!recorded)
            record_sz_stats(z);
        if (z >= s_ws_far_threshold)
            x = x * s_ws_dome_num / s_ws_dome_den;
    }
    note_far_projection(z);
    return x;
}

/* ---- geometry-correction table ---------------------------------------------- */

void gte_geometry_correction_set(int on)
{
    s_geom_lookups = s_geom_hits = s_geom_miss_unrec = s_geom_miss_ambig = 0;
    s_geom_enabled = on != 0;
    // The table is allocated once and reused. If the allocation fails the feature stays off, and
    // gte_geometry_correction_enabled reports that.
    if (s_geom_enabled && !s_geom_cache) {
        s_geom_cache = static_cast<GeomEntry *>(calloc((size_t)kGeomSide * kGeomSide, sizeof(GeomEntry)));
        if (!s_geom_cache)
            s_geom_enabled = 0;
    }
    // Positions recorded before the switch must not be found afterwards, so each call makes the
    // existing entries stale.
    geom_generation_bump();
    gpu_pgxp_rederive_enable();
}

int gte_geometry_correction_enabled(void)
{
    return s_geom_enabled;
}

void gte_geometry_correction_stats(uint32_t *lookups, uint32_t *hits, uint32_t *miss_unrecorded,
                                   uint32_t *miss_ambiguous)
{
    if (lookups)
        *lookups = s_geom_lookups;
    if (hits)
        *hits = s_geom_hits;
    if (miss_unrecorded)
        *miss_unrecorded = s_geom_miss_unrec;
    if (miss_ambiguous)
        *miss_ambiguous = s_geom_miss_ambig;
}

uint32_t gte_geometry_correction_hits(void)
{
    return s_geom_hits;
}

void gte_geometry_correction_record(uint32_t sxy2, int32_t x, int32_t y)
{
    if (s_gte_replay_sandbox || s_speculative_depth || !s_geom_enabled || !s_geom_cache)
        return;
    // The low half is X and the high half is Y, both signed. The word 0xFFF60064 is X 100, Y -10,
    // which selects row 1014, column 1124.
    const int32_t sx = (int16_t)(sxy2 & 0xFFFFu), sy = (int16_t)(sxy2 >> 16);
    /* The saturation values stand for many positions: never record them. */
    if (sx < -1023 || sx > 1022 || sy < -1023 || sy > 1022)
        return;
    GeomEntry &e = s_geom_cache[(size_t)(sy + 1024) * kGeomSide + (size_t)(sx + 1024)];
    // The first record of a generation replaces whatever the entry held. Repeating the same
    // position changes nothing; a different one marks the entry ambiguous until the next
    // generation.
    if (e.generation != s_geom_generation)
        e = GeomEntry{x, y, s_geom_generation, 0};
    else if (e.x != x || e.y != y)
        e.ambiguous = 1;
}

int gte_geometry_correction_lookup(uint32_t word, int32_t *x, int32_t *y)
{
    if (s_speculative_depth || !s_geom_enabled || !s_geom_cache)
        return 0;
    const int32_t sx = (int16_t)(word & 0xFFFFu), sy = (int16_t)(word >> 16);
    // The limits are one wider than when recording, so a saturated coordinate is counted as an
    // unrecorded miss. Words beyond the screen range are not counted as lookups at all.
    if (sx < -1024 || sx > 1023 || sy < -1024 || sy > 1023)
        return 0;
    s_geom_lookups += 1;
    const GeomEntry &e = s_geom_cache[(size_t)(sy + 1024) * kGeomSide + (size_t)(sx + 1024)];
    if (e.generation != s_geom_generation) {
        s_geom_miss_unrec += 1;
        return 0;
    }
    if (e.ambiguous) {
        s_geom_miss_ambig += 1;
        return 0;
    }
    // The outputs are written only on a hit, so after a return of 0 the caller's variables are
    // unchanged.
    if (x)
        *x = e.x;
    if (y)
        *y = e.y;
    s_geom_hits += 1;
    return 1;
}

/* ---- precision timeline --------------------------------------------------------- */

void gte_precision_timeline_invalidate(void)
{
    pgxp_invalidate_all();
    // Inside a speculative span the table is neither read nor written, so its invalidation can
    // wait for gte_precision_speculative_end.
    if (s_speculative_depth)
        s_speculative_timeline_invalidated = 1;
    else
        geom_generation_bump();
}

void gte_precision_speculative_begin(void)
{
    // Only the outermost begin clears the flag; a nested one must not lose an invalidation already
    // noted.
    if (s_speculative_depth == 0)
        s_speculative_timeline_invalidated = 0;
    s_speculative_depth += 1;
    pgxp_suppress_begin();
}

void gte_precision_speculative_end(void)
{
    // An end without a begin is ignored, which also keeps the pgxp suppression calls paired.
    if (s_speculative_depth == 0)
        return;
    pgxp_suppress_end();
    if (--s_speculative_depth == 0 && s_speculative_timeline_invalidated) {
        geom_generation_bump();
        s_speculative_timeline_invalidated = 0;
    }
}

void gte_precision_store_word(uint32_t address, uint32_t gte_reg)
{
    if (s_gte_replay_sandbox)
        return;
    // Registers 12 to 15 are the screen XY registers, SXY0 to SXYP; stores of other registers are
    // not passed on.
    if (gte_reg >= 12 && gte_reg <= 15)
        pgxp_store_gte_reg(address, gte_reg);
}

int gte_precision_load_word(uint32_t address, uint32_t word, int32_t *x, int32_t *y,
                            uint16_t *depth)
{
    if (s_speculative_depth)
        return 0;
    return pgxp_load_precise_word(address, word, x, y, depth);
}

void gte_precision_tracking_set(int on)
{
    pgxp_set_enabled(on);
}

void gte_precision_invalidate_word(void)
{
}

/* ---- replay sandbox ------------------------------------------------------------ */

int gte_replay_sandbox_is_open(void)
{
    return s_gte_replay_sandbox;
}

int gte_replay_side_effects_begin(void)
{
    // The sandbox does not nest. A return of 0 means it was already open, and that caller must not
    // call the end function, which would close it for the owner.
    if (s_gte_replay_sandbox)
        return 0;
    s_gte_replay_saved_caller_ra = s_gte_caller_ra;
    s_gte_replay_sandbox = 1;
    pgxp_suppress_begin();
    return 1;
}

void gte_replay_side_effects_end(void)
{
    if (!s_gte_replay_sandbox)
        return;
    pgxp_suppress_end();
    s_gte_replay_sandbox = 0;
    s_gte_caller_ra = s_gte_replay_saved_caller_ra;
}

/* ---- precise NCLIP ------------------------------------------------------------- */

void gte_nclip_note_winding(int32_t mac0, uint32_t sxy0, uint32_t sxy1, uint32_t sxy2)
{
    s_nclip_last_native = mac0;
    // Cleared before any early return, so an older precise sign cannot be paired with the new
    // native value.
    s_nclip_last_precise_valid = 0;
    if (!gpu_ws_precise_nclip_enabled() || s_speculative_depth || s_gte_replay_sandbox)
        return;
    const uint32_t words[3] = {sxy0, sxy1, sxy2};
    int64_t px[3], py[3];
    for (int i = 0; i < 3; i++) {
        int32_t xi = 0, yi = 0;
        // The precise sign needs all three vertices; one without a matching precise position makes
        // the whole triangle fall back to the native result.
        if (!pgxp_get_gte_sxy_checked(i, words[i], 1, &xi, &yi)) {
            s_nclip_fallbacks += 1;
            return;
        }
        px[i] = xi;
        py[i] = yi;
    }
    s_nclip_precise_hits += 1;
    /* Up to 2 x 2^32 per factor: the products need the full 64 bits, so
    ** work in 128 to keep the sign exact. */
    __int128 d = (__int128)(px[1] - px[0]) * (py[2] - py[0]) - (__int128)(py[1] - py[0]) * (px[2] - px[0]);
    // The sign of the cross product gives the winding: (0,0), (10,0), (0,10) yields 100 and sign
    // 1, and swapping the last two vertices yields -1. Zero means the points lie on one line.
    int sign = d < 0 ? -1 : (d > 0 ? 1 : 0);
    s_nclip_last_precise_sign = sign;
    s_nclip_last_precise_valid = 1;
    // A native zero counts as a disagreement when the precise area is nonzero, but a precise zero
    // is not counted.
    if ((sign < 0 && mac0 >= 0) || (sign > 0 && mac0 <= 0))
        s_nclip_disagreements += 1;
}

int gte_nclip_precise_bltz(int32_t value)
{
    // The precise sign answers only for the value the last NCLIP produced. Any other value is
    // tested by its own sign bit, as the plain branch would do.
    if (s_nclip_last_precise_valid && value == s_nclip_last_native)
        return s_nclip_last_precise_sign < 0;
    return (int)((uint32_t)value >> 31);
}

void gte_nclip_precise_stats(uint64_t *hits, uint64_t *fallbacks, uint64_t *disagreements)
{
    if (hits)
        *hits = s_nclip_precise_hits;
    if (fallbacks)
        *fallbacks = s_nclip_fallbacks;
    if (disagreements)
        *disagreements = s_nclip_disagreements;
}

/* ---- diagnostics and ordering-table hints ---------------------------------------- */

uint32_t gte_rtp_ring_total(void)
{
    return 0;
}

uint32_t gte_latch_total(void)
{
    return 0;
}

uint32_t gte_intpl_ring_total(void)
{
    return 0;
}

uint32_t gte_get_exec_count(void)
{
    return 0;
}

int gte_rtp_ring_dump_json(char *buffer, size_t size)
{
    return write_empty_json(buffer, size);
}

int gte_latch_dump_json(char *buffer, size_t size)
{
    return write_empty_json(buffer, size);
}

int gte_intpl_ring_dump_json(char *buffer, size_t size)
{
    return write_empty_json(buffer, size);
}

int gte_fstat_dump_json(char *buffer, size_t size)
{
    return write_empty_json(buffer, size);
}

static int ot_hint_address_ok(uint32_t address)
{
    // Accepts word-aligned addresses from 0x800F0000 to 0x800F7FFC. Zero fails the test, so a
    // stored 0 can mean that no hint has arrived.
    return (address & 3u) == 0 && address >= 0x800F0000u && address <= 0x800F7FFFu;
}

void psx_nd_note_wood_batch_ot(uint32_t address)
{
    if (ot_hint_address_ok(address))
        s_nd_wood_last = address;
}

void psx_nd_note_wood_batch_ot_tagged(uint32_t address, uint32_t tag)
{
    if (!ot_hint_address_ok(address))
        return;
    // The latest address is kept for every tag, including unknown ones, as the last resort of
    // psx_nd_wood_batch_ot.
    s_nd_wood_last = address;
    if (tag == 0x45444F43u) /* "CODE" */
        s_nd_wood_code = address;
    else if (tag == 0x574F4C47u) /* "GLOW" */
        s_nd_wood_glow = address;
    else if (tag == 0x5F584F42u) /* "BOX_" */
        s_nd_wood_box = address;
}

void psx_nd_note_sibling_ot_hint(uint32_t address)
{
    if (ot_hint_address_ok(address))
        s_nd_sibling = address;
}

uint32_t psx_nd_wood_batch_ot(void)
{
    // Tagged hints win over the untagged one in a fixed order, whichever arrived last. The result
    // is 0 when none was noted.
    if (s_nd_wood_code)
        return s_nd_wood_code;
    if (s_nd_wood_glow)
        return s_nd_wood_glow;
    if (s_nd_wood_box)
        return s_nd_wood_box;
    return s_nd_wood_last;
}

uint32_t psx_nd_sibling_ot_hint(void)
{
    return s_nd_sibling;
}

int gte_ws_test_dome_sites(uint32_t *sites, int capacity)
{
    int n = 0;
    for (; sites && n < capacity && n < s_ws_dome_call_sites_n; n++)
        sites[n] = s_ws_dome_call_sites[n];
    // Returns the configured count, not the number copied, so a null array or a small capacity
    // still reveals the full size.
    return s_ws_dome_call_sites_n;
}

void gte_extras_test_reset(void)
{
    s_ws_xnum = s_ws_xden = 1;
    s_ws_suppress = 0;
    s_ws_far_threshold = 900;
    s_ws_dome_on = 0;
    s_ws_dome_num = s_ws_dome_den = 1;
    s_ws_dome_call_sites_n = 0;
    s_gte_caller_ra = 0;
    s_ws_sz_min = 0x7FFFFFFF;
    s_ws_sz_max = s_ws_sz_n = s_ws_sz_far = 0;
    s_dome_probe_on = 0;
    s_dome_probe_thr = 4000;
    memset(s_dome_probe, 0, sizeof s_dome_probe);
    s_geom_enabled = 0;
    s_geom_lookups = s_geom_hits = s_geom_miss_unrec = s_geom_miss_ambig = 0;
    // Makes the recorded positions stale while keeping the allocated table for the next enable.
    geom_generation_bump();
    s_speculative_depth = s_speculative_timeline_invalidated = 0;
    s_gte_replay_sandbox = 0;
    s_gte_replay_saved_caller_ra = 0;
    s_nclip_last_native = 0;
    s_nclip_last_precise_valid = s_nclip_last_precise_sign = 0;
    s_nclip_precise_hits = s_nclip_fallbacks = s_nclip_disagreements = 0;
    s_nd_wood_code = s_nd_wood_glow = s_nd_wood_box = s_nd_wood_last = s_nd_sibling = 0;
}

} // extern "C"
