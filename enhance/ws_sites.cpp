/* ws_sites.cpp: the guest-code site tables the configuration names.
** Owns: the explicit cull site lists, keep sites, signed x-bound sites, the
** screen width and height immediates, backdrop sites and the two automatic
** switches, with their setters and lookups.
** Leaves to others: what happens at a site (ws_cull.cpp, ws_cone.cpp,
** the interpreter's dispatch/interp_ws_hooks.cpp); angle and cone sites
** (ws_cone.cpp).
**
** Every PC is stored and compared physical (& 0x1FFFFFFF), so the KUSEG,
** KSEG0 and KSEG1 views of one instruction are one site. Tables are written
** once at start-up and scanned linearly (at most 64 entries); only the
** interpreter asks, and an empty table answers before touching memory.
*/
#include "enhance/ws_interp_sites.h"
#include "enhance/ws_internal.h"
#include "enhance/ws_native_hooks.h"
#include "enhance/ws_setup.h"

#include <string.h>

namespace {

// Holds the configured guest-code sites in one static structure and answers whether an instruction
// address, an instruction word or an immediate matches an entry. Setters clamp the count, mask the
// addresses, store the entries and finish in ws_sites_rearm, which moves the generation on and
// works out again whether anything is configured at all. Lookups only read that structure, so a
// new table needs a setter that rearms, a lookup, and a term in the quiet test. Reset restores the
// defaults through the same rearm step.
constexpr uint32_t kPhysMask = 0x1FFFFFFFu;
constexpr int kSitesMax = 64;
constexpr int kImmsMax = 8;
constexpr int kBackdropMax = 16;

// Only the first n entries count; a shorter list leaves old addresses behind them, which no scan
// reaches.
struct PcList {
    uint32_t pc[kSitesMax];
    int n;
};

// The expected field is the full instruction word. A site matches only while that word is at the
// address, so different code loaded there is left alone.
struct KeepSite {
    uint32_t pc, expected;
    uint8_t result;
};

struct BoundSite {
    uint32_t pc, expected;
};

struct Sites {
    PcList bias, slti, range, slti_lower, negsub, vxrange, depth, plane_nx, xclip_load;
    KeepSite keep[kSitesMax];
    int keep_n;
    BoundSite bound[kSitesMax];
    int bound_n;
    uint32_t w_imms[kImmsMax];
    int w_n;
    uint32_t h_imms[kImmsMax];
    int h_n;
    uint32_t backdrop[kBackdropMax];
    int backdrop_n;
    int auto_cull, auto_backdrop;
};

// Value-initialising first leaves every list empty and both switches off; only the immediates
// start with entries.
constexpr Sites kDefaults = [] {
    Sites s{};
    s.w_imms[0] = 320;
    s.w_imms[1] = 321;
    s.w_n = 2;
    s.h_imms[0] = 224;
    s.h_imms[1] = 241;
    s.h_n = 2;
    return s;
}();

Sites s_sites = kDefaults;
// Starting at 1 agrees with kDefaults, because the default immediates do not count as configured
// sites.
int s_quiet = 1; /* no table holds an entry, no switch is on (kept by ws_sites_rearm) */

// A null list or negative count gives 0, and an excess is cut from the end: 70 entries with a
// maximum of 64 keep the first 64.
int clamp_count(const void *list, int count, int max)
{
    if (!list || count < 0)
        return 0;
    return count > max ? max : count;
}

// Replaces the whole list rather than adding to it, so a null or empty list clears it. An address
// such as 0x80012340 is stored as 0x00012340, the form in_list compares with.
void set_list(PcList &t, const uint32_t *pcs, int count)
{
    t.n = clamp_count(pcs, count, kSitesMax);
    for (int i = 0; i < t.n; i++)
        t.pc[i] = pcs[i] & kPhysMask;
    ws_sites_rearm();
}

int in_list(const PcList &t, uint32_t pc)
{
    if (t.n == 0)
        return 0;
    const uint32_t p = pc & kPhysMask;
    for (int i = 0; i < t.n; i++)
        if (t.pc[i] == p)
            return 1;
    return 0;
}

// Compares all 32 bits without masking or sign extension, so the caller must pass the immediate in
// the form the table was given.
int in_imms(const uint32_t *imms, int n, uint32_t imm)
{
    for (int i = 0; i < n; i++)
        if (imms[i] == imm)
            return 1;
    return 0;
}

} // namespace

// Whoever keeps an answer can store this number with it and ask again once the two differ. One
// setter call may raise it by more than 1: the explicit cull setter rearms three times.
uint32_t g_ws_interp_sites_gen = 1;

extern "C" {

/* ---- setters -------------------------------------------------------------- */

void gpu_ws_set_explicit_cull_sites(const uint32_t *bias, int bias_count, const uint32_t *slti, int slti_count,
                                    const uint32_t *range, int range_count)
{
    set_list(s_sites.bias, bias, bias_count);
    set_list(s_sites.slti, slti, slti_count);
    set_list(s_sites.range, range, range_count);
}

void gpu_ws_set_slti_lower_cull_sites(const uint32_t *pcs, int count) { set_list(s_sites.slti_lower, pcs, count); }
void gpu_ws_set_negsub_cull_sites(const uint32_t *pcs, int count) { set_list(s_sites.negsub, pcs, count); }
void gpu_ws_set_vxrange_cull_sites(const uint32_t *pcs, int count) { set_list(s_sites.vxrange, pcs, count); }
void gpu_ws_set_depth_cull_sites(const uint32_t *pcs, int count) { set_list(s_sites.depth, pcs, count); }
void gpu_ws_set_plane_nx_sites(const uint32_t *pcs, int count) { set_list(s_sites.plane_nx, pcs, count); }
void gpu_ws_set_xclip_load_sites(const uint32_t *pcs, int count) { set_list(s_sites.xclip_load, pcs, count); }

// The three arrays are read in parallel by index, so if one of them is null the table becomes
// empty instead of half filled.
void gpu_ws_set_cull_keep_sites(const uint32_t *pcs, const uint32_t *expected, const int32_t *results, int count)
{
    const int n = pcs && expected && results ? clamp_count(pcs, count, kSitesMax) : 0;
    for (int i = 0; i < n; i++)
        s_sites.keep[i] = KeepSite{pcs[i] & kPhysMask, expected[i], (uint8_t)(results[i] != 0)};
    s_sites.keep_n = n;
    ws_sites_rearm();
}

void gpu_ws_set_signed_x_bound_sites(const uint32_t *pcs, const uint32_t *expected, int count)
{
    const int n = pcs && expected ? clamp_count(pcs, count, kSitesMax) : 0;
    for (int i = 0; i < n; i++)
        s_sites.bound[i] = BoundSite{pcs[i] & kPhysMask, expected[i]};
    s_sites.bound_n = n;
    ws_sites_rearm();
}

// Unlike the site setters, a null or empty list here changes nothing. A given list replaces the
// defaults completely: a single width of 384 leaves w_n at 1, and 320 and 321 no longer match.
void gpu_ws_set_cull_imms(const uint32_t *widths, int width_count, const uint32_t *heights, int height_count)
{
    if (widths && width_count >= 1) {
        s_sites.w_n = width_count > kImmsMax ? kImmsMax : width_count;
        memcpy(s_sites.w_imms, widths, (size_t)s_sites.w_n * sizeof *widths);
    }
    if (heights && height_count >= 1) {
        s_sites.h_n = height_count > kImmsMax ? kImmsMax : height_count;
        memcpy(s_sites.h_imms, heights, (size_t)s_sites.h_n * sizeof *heights);
    }
    ws_sites_rearm();
}

void gpu_ws_set_auto_hooks(int auto_cull, int auto_backdrop)
{
    s_sites.auto_cull = auto_cull != 0;
    s_sites.auto_backdrop = auto_backdrop != 0;
    ws_sites_rearm();
}

// A longer list is cut to its first 16 entries; a null list or a negative count leaves the table
// empty.
void psx_ws_set_backdrop_sites(const uint32_t *pcs, int count)
{
    s_sites.backdrop_n = 0;
    const int n = clamp_count(pcs, count, kBackdropMax);
    for (int i = 0; i < n; i++)
        s_sites.backdrop[i] = pcs[i] & kPhysMask;
    s_sites.backdrop_n = n;
    ws_sites_rearm();
}

/* ---- lookups -------------------------------------------------------------- */

int psx_ws_is_cull_bias_site(uint32_t pc) { return in_list(s_sites.bias, pc); }
int psx_ws_is_cull_slti_site(uint32_t pc) { return in_list(s_sites.slti, pc); }
int psx_ws_is_cull_range_site(uint32_t pc) { return in_list(s_sites.range, pc); }
int psx_ws_is_cull_slti_lower_site(uint32_t pc) { return in_list(s_sites.slti_lower, pc); }
int psx_ws_is_cull_negsub_site(uint32_t pc) { return in_list(s_sites.negsub, pc); }
int psx_ws_is_cull_vxrange_site(uint32_t pc) { return in_list(s_sites.vxrange, pc); }
int psx_ws_is_cull_depth_site(uint32_t pc) { return in_list(s_sites.depth, pc); }
int psx_ws_is_cull_plane_nx_site(uint32_t pc) { return in_list(s_sites.plane_nx, pc); }
int psx_ws_is_cull_xclip_load_site(uint32_t pc) { return in_list(s_sites.xclip_load, pc); }

// Address and instruction word must both match. The scan goes on after a mismatch, so one address
// may be listed several times with different expected words.
int psx_ws_is_signed_x_bound_site(uint32_t pc, uint32_t insn)
{
    const uint32_t p = pc & kPhysMask;
    for (int i = 0; i < s_sites.bound_n; i++)
        if (s_sites.bound[i].pc == p && s_sites.bound[i].expected == insn)
            return 1;
    return 0;
}

int psx_ws_is_cull_w_imm(uint32_t imm)
{
    return in_imms(s_sites.w_imms, s_sites.w_n, imm);
}

int psx_ws_is_backdrop_site(uint32_t pc)
{
    const uint32_t p = pc & kPhysMask;
    for (int i = 0; i < s_sites.backdrop_n; i++)
        if (s_sites.backdrop[i] == p)
            return 1;
    return 0;
}

int psx_ws_auto_cull_on(void)
{
    return s_sites.auto_cull;
}

// Returns 1 when the address and instruction word match a keep site, and the first match wins. On
// 0, *out is not written, so the caller's own result has to stand.
int psx_ws_cull_keep_site(uint32_t pc, uint32_t insn, uint32_t result, uint32_t *out)
{
    const uint32_t p = pc & kPhysMask;
    for (int i = 0; i < s_sites.keep_n; i++) {
        const KeepSite &k = s_sites.keep[i];
        if (k.pc != p || k.expected != insn)
            continue;
        // Without a margin the guest's result passes through, though the site still counts as
        // matched. For a guest result of 0 and a configured 1, margin 0 gives 0 and margin 40
        // gives 1. A null out asks about membership only.
        if (out)
            *out = psx_ws_x_margin() < 1 ? result : k.result;
        return 1;
    }
    return 0;
}

} // extern "C"

/* ---- for the other widescreen files --------------------------------------- */

int ws_is_cull_h_imm(uint32_t imm)
{
    return in_imms(s_sites.h_imms, s_sites.h_n, imm);
}

int ws_auto_backdrop_on(void)
{
    return s_sites.auto_backdrop;
}

// Must run after every change to s_sites. Cone state is sampled here too, so a change to it
// reaches s_quiet only through another call.
void ws_sites_rearm(void)
{
    const Sites &s = s_sites;
    g_ws_interp_sites_gen++;
    // The immediates are left out on purpose: their tables are filled by default, and counting
    // them would keep the interpreter from ever being quiet. They still move the generation on
    // when set.
    s_quiet = !(s.bias.n || s.slti.n || s.range.n || s.slti_lower.n || s.negsub.n || s.vxrange.n || s.depth.n ||
                s.plane_nx.n || s.xclip_load.n || s.keep_n || s.bound_n || s.backdrop_n || s.auto_cull ||
                s.auto_backdrop || ws_cone_sites_configured());
}

int psx_ws_interp_sites_quiet(void)
{
    return s_quiet;
}

// Rearming, instead of setting s_quiet to 1, keeps the answer right if cone sites are still
// configured, and the generation moves forward rather than returning to its start.
void ws_sites_reset(void)
{
    s_sites = kDefaults;
    ws_sites_rearm();
}
