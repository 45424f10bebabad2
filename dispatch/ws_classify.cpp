/* ws_classify.cpp: the three classification caches of the interpreter's
** widescreen hooks and the backdrop-column classifier.
*/
#include "dispatch/ws_classify.h"

#include "dispatch/dirty_ram.h"
#include "enhance/ws_interp_sites.h"
#include "core/memory.h"

#include <stdlib.h>
#include <string.h>

namespace {

// Answers three questions about the instruction at a PC by scanning the RAM words around it. Each
// query builds a key from the PC, the code generation and the current instruction word, then
// checks one slot of that question's direct-mapped cache. On a mismatch it copies a window of RAM,
// runs the matching classifier over it and overwrites the slot, so negative answers are cached
// too. The backdrop classifier also works on a caller's window, touching neither cache nor RAM.
constexpr uint32_t kCacheEntries = 8192;
constexpr uint32_t kRamTop = 0x1FFFFCu;
constexpr int kMaxBackdropSites = 32;

// The word catches a change to the instruction itself even under an unchanged generation. A change
// to neighbouring words is noticed through the generation alone.
struct CacheKey {
    uint32_t pc, gen, word;
};

struct IntEntry {
    CacheKey key;
    int answer;
};

struct KindEntry {
    CacheKey key;
    uint8_t kind;
    int16_t magnitude;
};

/* Entries start with pc 0 and generation 0: never current (the generation
** starts at 1). */
IntEntry s_cull_cache[kCacheEntries];
IntEntry s_bltz_cache[kCacheEntries];
KindEntry s_backdrop_cache[kCacheEntries];
uint64_t s_scans;

inline uint32_t phys(uint32_t pc)
{
    // Drops the segment bits and the two low bits, so 0x8001A954 becomes 0x1A954 and the result is
    // never above kRamTop.
    return pc & 0x1FFFFCu;
}

inline CacheKey key_of(uint32_t pc)
{
    return CacheKey{pc, g_dirty_ram_code_gen, psx_read_word_raw(phys(pc))};
}

inline bool same(const CacheKey &a, const CacheKey &b)
{
    return a.pc == b.pc && a.gen == b.gen && a.word == b.word;
}

/* Copies the RAM words from max(p, 512) - 512 through min(p + after, top),
** straight from RAM in one copy: a scan is no guest read, so it goes
** neither through the bus nor into its read watch (the host is
** little-endian, as the bus's own loads assume). */
uint32_t copy_window(uint32_t p, uint32_t after, uint32_t *out, uint32_t *base)
{
    // Raising p to 512 first keeps the unsigned subtraction from wrapping. For p = 0x1000 and
    // after = 508, lo is 0xE00, hi is 0x11FC and n is 256, so out must have room for that many
    // words.
    uint32_t lo = (p < 512 ? 512 : p) - 512;
    uint32_t hi = p + after > kRamTop ? kRamTop : p + after;
    uint32_t n = (hi - lo) / 4 + 1;
    memcpy(out, memory_get_ram_ptr() + lo, (size_t)n * 4);
    *base = lo;
    s_scans++;
    return n;
}

struct BackdropSite {
    uint32_t address;
    uint8_t kind;
    int16_t magnitude;
};

inline uint32_t op_of(uint32_t w) { return w >> 26; }
inline uint32_t rs_of(uint32_t w) { return (w >> 21) & 31u; }
inline uint32_t rt_of(uint32_t w) { return (w >> 16) & 31u; }
inline uint32_t rd_of(uint32_t w) { return (w >> 11) & 31u; }
inline uint32_t fn_of(uint32_t w) { return w & 63u; }
inline bool special(uint32_t w, uint32_t fn) { return op_of(w) == 0 && fn_of(w) == fn; }

/* One attempt with h the register that will hold 0x66666667 and l the one
** loaded from the column count. */
bool backdrop_attempt(const uint32_t *w, uint32_t n, uint32_t j, uint32_t h, uint32_t l, uint32_t base,
                      BackdropSite *sites, int *count)
{
    // All three must appear within the 32 words before the multiply, but their order is not
    // checked, nor whether a register is overwritten in between.
    bool lui = false, ori = false, load = false;
    for (uint32_t i = j > 32 ? j - 32 : 0; i < j; i++) {
        uint32_t x = w[i], imm = x & 0xFFFFu;
        if (op_of(x) == 0x0F && rt_of(x) == h && imm == 0x6666)
            lui = true;
        else if (op_of(x) == 0x0D && rs_of(x) == h && rt_of(x) == h && imm == 0x6667)
            ori = true;
        else if ((op_of(x) == 0x21 || op_of(x) == 0x25) && rt_of(x) == l && imm == 374)
            load = true;
    }
    if (!lui || !ori || !load)
        return false;

    // 32 matches no five-bit register field, so no shift is accepted until an MFHI has named its
    // source.
    uint32_t hreg = 32, q = 32, sra = 0;
    bool found = false;
    uint32_t last = j + 16 < n - 1 ? j + 16 : n - 1;
    for (uint32_t k = j + 1; k <= last; k++) {
        uint32_t x = w[k];
        if (special(x, 0x10)) {
            hreg = rd_of(x);
        } else if ((op_of(x) >= 1 && op_of(x) <= 7) || special(x, 0x08) || special(x, 0x09)) {
            // A branch or jump before the shift breaks the straight-line sequence, so the attempt
            // fails.
            return false;
        } else if (special(x, 0x03) && rt_of(x) == hreg && ((x >> 6) & 31u) == 5) {
            // High word shifted right by 5 amounts to division by 80: 320 gives a high word of
            // 128, then 4.
            q = rd_of(x);
            sra = k;
            found = true;
            break;
        }
    }
    if (!found)
        return false;

    int addr_site = -1, off_site = -1;
    uint32_t copy = 32;
    int32_t m = 0;
    for (uint32_t k = sra + 1; k <= sra + 8 && k < n && (addr_site < 0 || off_site < 0); k++) {
        uint32_t x = w[k];
        bool addu = special(x, 0x21), orr = special(x, 0x25);
        if ((special(x, 0x23) || (addu && rs_of(x) != 0 && rt_of(x) != 0)) && (rs_of(x) == q || rt_of(x) == q)) {
            // Follows the quotient through a subtraction or a true two-register addition. An ADDU
            // with R0 is a plain move and is left to the next test.
            q = rd_of(x);
        } else if ((addu || orr) && addr_site < 0 &&
                   ((rs_of(x) == q && rt_of(x) == 0) || (rs_of(x) == 0 && rt_of(x) == q))) {
            addr_site = (int)k;
            copy = rd_of(x);
        } else if ((op_of(x) == 0x08 || op_of(x) == 0x09) && off_site < 0 &&
                   (rs_of(x) == q || (copy != 32 && rs_of(x) == copy))) {
            off_site = (int)k;
            m = (int16_t)(x & 0xFFFFu);
        }
    }
    // Both a move of the quotient and a non-zero immediate added to it or to its copy are
    // required.
    if (addr_site < 0 || off_site < 0 || m == 0)
        return false;
    const int16_t mag = (int16_t)(m < 0 ? -m : m);
    // The sign decides which site gets which kind: an immediate of -2 makes the move kind 2 and
    // the addition kind 1, both with magnitude 2.
    const BackdropSite found_sites[2] = {{base + 4u * (uint32_t)addr_site, (uint8_t)(m <= 0 ? 2 : 1), mag},
                                         {base + 4u * (uint32_t)off_site, (uint8_t)(m <= 0 ? 1 : 2), mag}};
    for (const BackdropSite &s : found_sites) {
        bool known = false;
        for (int i = 0; i < *count; i++)
            known = known || sites[i].address == s.address;
        // The first record for an address wins, and sites past the table's capacity are dropped.
        if (!known && *count < kMaxBackdropSites)
            sites[(*count)++] = s;
    }
    return true;
}

} // namespace

extern "C" {

int psx_ws_backdrop_kind_at(const uint32_t *window, uint32_t n, uint32_t base, uint32_t p, int16_t *magnitude)
{
    BackdropSite sites[kMaxBackdropSites];
    int count = 0;
    for (uint32_t j = 0; window && j < n; j++) {
        uint32_t x = window[j];
        // A register multiplied by itself cannot be both constant and column count.
        if (!special(x, 0x18) || rs_of(x) == rt_of(x))
            continue;
        // MULT is commutative, so the swapped roles are tried when the first assignment fails.
        if (!backdrop_attempt(window, n, j, rs_of(x), rt_of(x), base, sites, &count))
            backdrop_attempt(window, n, j, rt_of(x), rs_of(x), base, sites, &count);
    }
    for (int i = 0; i < count; i++) {
        if (sites[i].address == p) {
            if (magnitude)
                *magnitude = sites[i].magnitude;
            return sites[i].kind;
        }
    }
    if (magnitude)
        *magnitude = 0;
    return 0;
}

int ws_cull_site(uint32_t pc)
{
    const CacheKey k = key_of(pc);
    // PCs 32 KB apart share a slot and evict each other; the full PC in the key tells them apart.
    IntEntry &e = s_cull_cache[(pc >> 2) % kCacheEntries];
    if (!same(e.key, k)) {
        uint32_t window[256], base;
        uint32_t n = copy_window(phys(pc), 508, window, &base);
        e = IntEntry{k, psx_ws_func_has_screen_cull(window, n) != 0};
    }
    return e.answer;
}

int ws_bltz_cull_site(uint32_t pc)
{
    const CacheKey k = key_of(pc);
    IntEntry &e = s_bltz_cache[(pc >> 2) % kCacheEntries];
    if (!same(e.key, k)) {
        uint32_t window[256], base;
        uint32_t n = copy_window(phys(pc), 508, window, &base);
        // Usually 128, but smaller near the start of RAM, where the window is cut short: physical
        // 0x100 gives 64.
        int index = (int)((phys(pc) - base) / 4);
        e = IntEntry{k, psx_ws_func_has_screen_cull(window, n) && psx_ws_cull_bltz_at(window, n, index)};
    }
    return e.answer;
}

int ws_backdrop_kind(uint32_t pc, int16_t *magnitude)
{
    const CacheKey k = key_of(pc);
    KindEntry &e = s_backdrop_cache[(pc >> 2) % kCacheEntries];
    if (!same(e.key, k)) {
        // One word larger than the cull windows, because 512 bytes after the PC are copied instead
        // of 508.
        uint32_t window[257], base;
        uint32_t n = copy_window(phys(pc), 512, window, &base);
        int16_t mag = 0;
        int kind = psx_ws_backdrop_kind_at(window, n, base, phys(pc), &mag);
        e = KindEntry{k, (uint8_t)kind, mag};
    }
    if (magnitude)
        *magnitude = e.magnitude;
    return e.kind;
}

uint64_t ws_classify_scans(void)
{
    // Counts the misses of all three caches together; direct calls to psx_ws_backdrop_kind_at add
    // nothing.
    return s_scans;
}

} // extern "C"
