/* dirty_ram.cpp: the guards on guest RAM code.
** Owns: the dirty-page map and its generation, the reference image of the
** game's text with its modified/diverged bitmaps and counters, the overlay
** page watch, and the store path's code-change tracking.
** Leaves to others: kernel-body blessing (kernel_bless.cpp), the execution
** path that consults these guards (dirty_ram_dispatch.cpp).
**
** Invariants:
**  (1) text_ref_hi - text_ref_lo <= 0x200000 - text_ref_lo: the reference
**      image never reaches past RAM, so every comparison stays inside both.
**  (2) A diverged page stays refused until dirty_ram_text_bless updates the
**      reference there (or a restore clears the bitmaps).
*/
#include "dispatch/dirty_ram.h"
#include "dispatch/code_guard_bus_hooks.h"
#include "core/env_switch.h"
#include "dispatch/interpreter.h"
#include "dispatch/interp_decoded.h"
#include "dispatch/kernel_bless.h"
#include "dispatch/interp_overlay_hooks.h"

#include <stdlib.h>
#include <string.h>

// Decides whether translated code may stand in for guest RAM, by tracking which 4 KiB pages were
// written or differ from a known-good copy of the game's text. Stores enter through
// dirty_ram_note_ram_store, which leaves marks in the page bitmaps; the query functions read those
// marks later and compare bytes only where a mark asks for it. The store duty table repeats per
// page which kinds of tracking apply, so whatever changes the text image, the watch or the
// executed-page records must change its bits too. After RAM is restored wholesale,
// overlay_watch_invalidate_after_ram_restore rebuilds what the missed stores would have marked.
uint32_t dirty_ram_bitmap[DIRTY_RAM_BITMAP_WORDS];
uint32_t g_dirty_ram_code_gen = 1;
uint32_t g_text_image_lo = 0x10000u;
uint32_t g_overlay_region_floor = 0x98000u;
uint32_t text_modified_bitmap[DIRTY_RAM_BITMAP_WORDS];
uint32_t text_diverged_bitmap[DIRTY_RAM_BITMAP_WORDS];
uint32_t overlay_watch_bitmap[DIRTY_RAM_BITMAP_WORDS];
uint32_t overlay_page_gen[DIRTY_RAM_PAGES];
uint32_t g_dirty_ram_dispatch_pc_bitmap[16384];
// Counts refusals from both dirty_ram_text_native_ok and dirty_ram_text_range_ok; a reset for boot
// leaves it standing, while registering or unregistering an image zeroes it.
uint64_t g_text_native_blocked;
uint32_t g_text_diverged_pages;
// Copies of s_text.lo and s_text.hi for use outside this file; both are 0 while no image is
// registered, which makes the range empty.
uint32_t g_dirty_ram_text_lo, g_dirty_ram_text_hi;
/* The low 64 KiB's pages always have their duty. */
uint8_t g_dirty_ram_store_duty[512] = {STORE_DUTY_LOW, STORE_DUTY_LOW, STORE_DUTY_LOW, STORE_DUTY_LOW,
                                       STORE_DUTY_LOW, STORE_DUTY_LOW, STORE_DUTY_LOW, STORE_DUTY_LOW,
                                       STORE_DUTY_LOW, STORE_DUTY_LOW, STORE_DUTY_LOW, STORE_DUTY_LOW,
                                       STORE_DUTY_LOW, STORE_DUTY_LOW, STORE_DUTY_LOW, STORE_DUTY_LOW};

static struct {
    int force_interp;   /* -1 until read from PSX_FORCE_INTERP */
    int shell_window;   /* -1 until read from PSX_SHELLWIN_INTERP */
} s_switch = {-1, -1};

static struct {
    uint8_t *ref;       /* null: no image registered */
    uint32_t lo, hi;    /* physical [lo, hi) */
    uint64_t exact_mismatches;
    DirtyRamTextMismatch last;
} s_text;

#define PAGE_OF(a) ((a) >> 12)

// Callers must pass a page below 512, since nothing here checks it. Page 152 (address 0x98000) is
// bit 24 of word 4.
static inline int page_bit(const uint32_t *bm, uint32_t page)
{
    return (bm[page >> 5] >> (page & 31u)) & 1u;
}

static inline void set_page(uint32_t *bm, uint32_t page)
{
    bm[page >> 5] |= 1u << (page & 31u);
}

static inline void clear_page(uint32_t *bm, uint32_t page)
{
    bm[page >> 5] &= ~(1u << (page & 31u));
}

/* Pages covered by [a, a + n); 0 when none. A span whose end lies beyond RAM
** or wraps runs to the last page. */
static int page_span(uint32_t a, uint32_t n, uint32_t *first, uint32_t *last)
{
    // On 0 the outputs are left unset, so callers must test the result before using them.
    if (n == 0 || a > 0x1FFFFFu)
        return 0;
    // The end is inclusive, so a span that stops on a page boundary does not claim the next page:
    // 0x1FFF with n = 2 ends at 0x2000 and covers pages 1 and 2, with n = 1 only page 1. A wrapped
    // sum shows as end < a.
    uint32_t end = a + n - 1u;
    *first = PAGE_OF(a);
    *last = (end < a || end > 0x1FFFFFu) ? DIRTY_RAM_PAGES - 1u : PAGE_OF(end);
    return 1;
}

void dirty_ram_reset_switches(void)
{
    s_switch.force_interp = -1;
    s_switch.shell_window = -1;
}

// Answers from rules first and the stored bit last. Between the text start and the overlay floor,
// and in the low 64 KiB, the bitmap normally decides; at or above the floor, and between 64 KiB
// and the text start, RAM is dirty whatever the bitmap says. Addresses must be physical: one with
// segment bits, such as 0x80010000, lies above RAM here and gets 0.
int dirty_ram_is_dirty(uint32_t a)
{
    if (a > 0x1FFFFFu)
        return 0;
    if (s_switch.force_interp < 0)
        s_switch.force_interp = env_switch_on("PSX_FORCE_INTERP");
    if (s_switch.shell_window < 0)
        s_switch.shell_window = env_switch_on("PSX_SHELLWIN_INTERP");
    // The low 64 KiB is left out, so kernel code there still goes by the rules below even when
    // interpretation is forced.
    if (s_switch.force_interp && a > 0xFFFFu)
        return 1;
    if (s_switch.shell_window && a >= 0x30000u && a <= 0x5AFFFu)
        return 1;
    if (a >= g_overlay_region_floor)
        return 1;
    if (a > 0xFFFFu && a < g_text_image_lo)
        return 1;
    return page_bit(dirty_ram_bitmap, PAGE_OF(a));
}

void dirty_ram_whole_dirty_pages(uint32_t pages[DIRTY_RAM_BITMAP_WORDS])
{
    dirty_ram_is_dirty(0); /* the switches, read at first use */
    for (uint32_t page = 0; page < DIRTY_RAM_PAGES; page++) {
        // Both ends of the page are tested because the floor and the text start need not be page
        // aligned. With a floor of 0x98800, page 0x98 is dirty only in its upper half, so it is
        // not reported from the floor rule; page 0x99 is.
        const uint32_t lo = page << 12, hi = lo + 0xFFFu;
        const int whole = page_bit(dirty_ram_bitmap, page) || (s_switch.force_interp && lo > 0xFFFFu) ||
                          (s_switch.shell_window && lo >= 0x30000u && hi <= 0x5AFFFu) ||
                          lo >= g_overlay_region_floor || (lo > 0xFFFFu && hi < g_text_image_lo);
        if (whole)
            pages[page >> 5] |= 1u << (page & 31u);
        else
            pages[page >> 5] &= ~(1u << (page & 31u));
    }
}

void dirty_ram_mark_executable_range(uint32_t a, uint32_t n)
{
    uint32_t first, last;
    if (!page_span(a, n, &first, &last))
        return;
    // Gets the exact byte range, not the rounded pages that are marked below.
    psx_kernel_bless_note_overlap(a, n);
    for (uint32_t p = first; p <= last; p++)
        set_page(dirty_ram_bitmap, p);
    // Moves once per call, even when every page was already marked, so holders of an older
    // generation look again.
    g_dirty_ram_code_gen++;
}

void dirty_ram_clear_image_baseline(void)
{
    if (g_overlay_region_floor <= 0x10000u)
        return;
    // Limits the clearing to the game's text between 64 KiB and the end of RAM; the low pages keep
    // their bits. With text at 0x10000 and the floor at 0x98000, pages 16 to 151 are cleared. An
    // unaligned start is rounded down, so its whole page is cleared.
    uint32_t lo = g_text_image_lo > 0x10000u ? g_text_image_lo : 0x10000u;
    uint32_t hi = g_overlay_region_floor < 0x200000u ? g_overlay_region_floor : 0x200000u;
    for (uint32_t a = lo & ~0xFFFu; a < hi; a += 0x1000u)
        clear_page(dirty_ram_bitmap, PAGE_OF(a));
}

uint32_t dirty_ram_get_bitmap(void)
{
    return dirty_ram_bitmap[0];
}

uint32_t dirty_ram_get_bitmap_word(uint32_t i)
{
    return i < DIRTY_RAM_BITMAP_WORDS ? dirty_ram_bitmap[i] : 0;
}

uint32_t dirty_ram_get_bitmap_word_count(void)
{
    return DIRTY_RAM_BITMAP_WORDS;
}

// Restores a saved map. A count below 16 replaces only the leading words and leaves the rest: 4
// words cover pages 0 to 127. Extra words are ignored, and the generation moves even for a null
// pointer.
void dirty_ram_set_bitmap_words(const uint32_t *words, uint32_t count)
{
    if (words) {
        uint32_t n = count < DIRTY_RAM_BITMAP_WORDS ? count : DIRTY_RAM_BITMAP_WORDS;
        memcpy(dirty_ram_bitmap, words, n * sizeof(uint32_t));
    }
    g_dirty_ram_code_gen++;
}

// Clears the records of what ran and what was written, but keeps the registered text image. That
// is why the watch and executed-page duties go while STORE_DUTY_TEXT stays: stores must still be
// compared with the reference.
void dirty_ram_reset_for_boot(void)
{
    memset(overlay_page_gen, 0, sizeof overlay_page_gen);
    memset(dirty_ram_bitmap, 0, sizeof dirty_ram_bitmap);
    memset(text_modified_bitmap, 0, sizeof text_modified_bitmap);
    memset(text_diverged_bitmap, 0, sizeof text_diverged_bitmap);
    memset(overlay_watch_bitmap, 0, sizeof overlay_watch_bitmap);
    dirty_ram_store_duty_clear_all(STORE_DUTY_WATCH);
    g_text_diverged_pages = 0;
    dirty_ram_exec_pages_clear_all();
    memset(g_dirty_ram_exec_pc_bitmap, 0, sizeof g_dirty_ram_exec_pc_bitmap);
    // The decoder is told after the marks are gone, as the store path also does for a single page.
    interp_decoded_note_all_marks_wiped();
    memset(g_dirty_ram_dispatch_pc_bitmap, 0, sizeof g_dirty_ram_dispatch_pc_bitmap);
    g_dirty_ram_code_gen++;
}

void dirty_ram_store_duty_clear_all(uint8_t bit)
{
    for (uint32_t p = 0; p < DIRTY_RAM_PAGES; p++)
        g_dirty_ram_store_duty[p] &= (uint8_t)~bit;
}

// Wipes the page bitmap and its duty bit together; a duty left without its page bit would only
// send stores down the slow path, but a page bit without its duty could go unnoticed.
void dirty_ram_exec_pages_clear_all(void)
{
    memset(g_dirty_ram_exec_page_bitmap, 0, sizeof g_dirty_ram_exec_page_bitmap);
    dirty_ram_store_duty_clear_all(STORE_DUTY_EXEC);
}

// Reads the stored bit alone, without the switches, the floor or the text start, so it can answer
// 0 where dirty_ram_is_dirty answers 1.
int dirty_ram_page_is_dirty(uint32_t offset)
{
    if (offset > 0x1FFFFFu)
        return 0;
    return page_bit(dirty_ram_bitmap, PAGE_OF(offset));
}

// Needs d inside RAM and n from 1 to 4: neither is checked here, and n is the length compared
// against a four-byte array.
void dirty_ram_note_store_duties(uint32_t d, uint32_t n, uint32_t value)
{
    const uint32_t page = PAGE_OF(d); /* only the first byte's page, even across pages */
    if (d <= 0xFFFFu) {
        // Tested before the bit is set, so only the first store to a clean page moves the
        // generation; repeated stores to kernel data would otherwise make every holder of it
        // rebuild.
        if (!page_bit(dirty_ram_bitmap, page))
            g_dirty_ram_code_gen++;
        set_page(dirty_ram_bitmap, page);
        kbless_note_write(d);
    }
    if (s_text.ref && d >= s_text.lo && d + n <= s_text.hi) {
        // The value is laid out little-endian, as the guest stores it, so the low n bytes can be
        // compared with the reference. Storing the halfword 0x1234 compares 34 12.
        uint8_t bytes[4] = {(uint8_t)value, (uint8_t)(value >> 8), (uint8_t)(value >> 16), (uint8_t)(value >> 24)};
        // Only a store that differs from the reference marks the page, so rewriting the same code
        // costs nothing later. The mark is not taken back when the original byte returns; the
        // later comparison finds the page intact.
        if (memcmp(bytes, s_text.ref + (d - s_text.lo), n) != 0)
            set_page(text_modified_bitmap, page);
    }
    if (page_bit(g_dirty_ram_exec_page_bitmap, page)) {
        // These bitmaps hold one bit per 4-byte word, so a page's 1024 words take 32 bitmap words,
        // or 128 bytes, starting at page * 32.
        memset(&g_dirty_ram_exec_pc_bitmap[page * 32u], 0, 128);
        memset(&g_dirty_ram_dispatch_pc_bitmap[page * 32u], 0, 128);
        dirty_ram_exec_page_clear(page);
        interp_decoded_note_marks_wiped(page);
    }
    if (page_bit(overlay_watch_bitmap, page)) {
        // The generation moves before the loader is called, so a page sum taken from within those
        // calls already differs.
        overlay_page_gen[page]++;
        overlay_loader_note_code_write();
        overlay_loader_active_write_check(d, n);
    }
}

void dirty_ram_note_ram_store(uint32_t d, uint32_t n, uint32_t value)
{
    if (d > 0x1FFFFFu || n == 0 || n > 4)
        return;
    dirty_ram_note_ram_store_in_ram(d, n, value);
}

/* ---- Text image guard ---------------------------------------------------- */

uint32_t dirty_ram_register_text_image(uint32_t lo, uint8_t *image, uint32_t length)
{
    /* Nothing to register is not a success: callers print "armed" on non-zero. */
    if (length == 0 || lo > 0x1FFFFFu || !image)
        return 0;
    // Clamping the length against the room left, not adding first, keeps a huge length from
    // wrapping. From 0x10000 the room is 0x1F0000, so a longer image ends at 0x200000.
    uint32_t room = 0x200000u - lo;
    s_text.ref = image;
    s_text.lo = lo;
    s_text.hi = lo + (length < room ? length : room);
    g_dirty_ram_text_lo = s_text.lo;
    g_dirty_ram_text_hi = s_text.hi;
    dirty_ram_store_duty_clear_all(STORE_DUTY_TEXT);
    // The end is above the start because a zero length was turned away, so hi - 1 is the last byte
    // and an aligned end does not mark the following page.
    for (uint32_t p = PAGE_OF(s_text.lo); p <= PAGE_OF(s_text.hi - 1u); p++)
        g_dirty_ram_store_duty[p] |= STORE_DUTY_TEXT;
    g_text_native_blocked = 0;
    g_text_diverged_pages = 0;
    s_text.exact_mismatches = 0;
    memset(&s_text.last, 0, sizeof s_text.last);
    memset(text_modified_bitmap, 0, sizeof text_modified_bitmap);
    memset(text_diverged_bitmap, 0, sizeof text_diverged_bitmap);
    return s_text.hi;
}

void dirty_ram_unregister_text_image(void)
{
    memset(&s_text, 0, sizeof s_text);
    g_dirty_ram_text_lo = 0;
    g_dirty_ram_text_hi = 0;
    dirty_ram_store_duty_clear_all(STORE_DUTY_TEXT);
    g_text_native_blocked = 0;
    g_text_diverged_pages = 0;
    memset(text_modified_bitmap, 0, sizeof text_modified_bitmap);
    memset(text_diverged_bitmap, 0, sizeof text_diverged_bitmap);
}

int dirty_ram_text_image_registered(void)
{
    return s_text.ref != NULL;
}

// Judges the code at one entry address. Within the text an unmarked page passes without a
// comparison, a marked one is compared from the address on, and a mismatch refuses the whole page
// from then on, even if the bytes later return. Elsewhere in RAM only clean pages pass.
int dirty_ram_text_native_ok(uint32_t a)
{
    if (s_text.ref && a >= s_text.lo && a < s_text.hi) {
        uint32_t page = PAGE_OF(a);
        if (page_bit(text_diverged_bitmap, page)) {
            g_text_native_blocked++;
            return 0;
        }
        if (page_bit(text_modified_bitmap, page) || dirty_ram_is_dirty(a)) {
            // Compares at most 256 bytes, cut at the image's end: 0x40 bytes before it, only 0x40
            // are compared. The stretch may cross into the next page, but a mismatch is recorded
            // on the page of the entry address.
            uint32_t n = s_text.hi - a < 256u ? s_text.hi - a : 256u;
            if (memcmp(g_psx_ram + a, s_text.ref + (a - s_text.lo), n) != 0) {
                set_page(text_diverged_bitmap, page);
                g_text_diverged_pages++;
                g_text_native_blocked++;
                return 0;
            }
        }
        return 1;
    }
    // Addresses past RAM have no dirty state and so are not refused here.
    if (a > 0x1FFFFFu)
        return 1;
    return !dirty_ram_is_dirty(a);
}

/* A page beyond RAM counts as clean. */
static int page_needs_compare(uint32_t page)
{
    if (page >= DIRTY_RAM_PAGES)
        return 0;
    return page_bit(text_modified_bitmap, page) || dirty_ram_is_dirty(page << 12);
}

// Checks one whole code range, exactly and without the diverged bitmap, so a range whose bytes
// return to the reference passes again, unlike in dirty_ram_text_native_ok. With no image it
// answers 0 without counting a block.
int dirty_ram_text_range_ok(uint32_t start, uint32_t length)
{
    if (!s_text.ref)
        return 0;
    // Drops the segment bits, so 0x80012340 becomes 0x12340; the start recorded on a mismatch
    // keeps them, while the differing address is physical.
    uint32_t p = start & 0x1FFFFFFFu;
    // The length is compared with the room left because p + length could wrap for a large length
    // and seem to fit.
    if (length == 0 || p < s_text.lo || p >= s_text.hi || s_text.hi - p < length) {
        g_text_native_blocked++;
        return 0;
    }
    int compare = 0;
    for (uint32_t page = PAGE_OF(p); page <= PAGE_OF(p + length - 1u); page++) {
        if (page_needs_compare(page)) {
            compare = 1;
            break;
        }
    }
    if (!compare)
        return 1;
    const uint8_t *live = g_psx_ram + p;
    const uint8_t *ref = s_text.ref + (p - s_text.lo);
    if (memcmp(live, ref, length) == 0)
        return 1;
    uint32_t i = 0;
    // Needs no bound: the failed memcmp has shown that a difference lies within the length.
    while (live[i] == ref[i])
        i++;
    s_text.exact_mismatches++;
    s_text.last.range_start = start;
    s_text.last.range_length = length;
    s_text.last.first_diff_address = p + i;
    s_text.last.live_byte = live[i];
    s_text.last.ref_byte = ref[i];
    g_text_native_blocked++;
    return 0;
}

// Accepts new bytes as the text by writing them into the registered image itself, and answers 1
// only if that changed it. Bytes outside the image are ignored. The modified bits stay, so later
// checks compare RAM with the new reference.
int dirty_ram_text_bless(uint32_t a, const uint8_t *source, uint32_t n)
{
    if (!s_text.ref || !source || n == 0)
        return 0;
    // Worked in 64 bits so that a + n cannot wrap. With text from 0x10000, blessing 0x1000 bytes
    // at 0xF800 leaves 0x10000 to 0x10800, and the source is read from its offset 0x800.
    uint64_t lo = a > s_text.lo ? a : s_text.lo;
    uint64_t hi = (uint64_t)a + n < s_text.hi ? (uint64_t)a + n : s_text.hi;
    if (lo >= hi)
        return 0;
    const uint8_t *src = source + (lo - a);
    uint8_t *dst = s_text.ref + (lo - s_text.lo);
    uint32_t count = (uint32_t)(hi - lo);
    if (memcmp(dst, src, count) == 0)
        return 0;
    memcpy(dst, src, count);
    // Lifts the refusal on every page touched, even partly. g_text_diverged_pages is not lowered:
    // it counts pages as they were refused, not those refused now.
    for (uint32_t page = PAGE_OF((uint32_t)lo); page <= PAGE_OF((uint32_t)hi - 1u); page++)
        clear_page(text_diverged_bitmap, page);
    return 1;
}

void dirty_ram_text_exact_mismatch_stats(uint64_t *count, DirtyRamTextMismatch *last)
{
    if (count)
        *count = s_text.exact_mismatches;
    if (last)
        *last = s_text.last;
}

uint64_t dirty_ram_text_native_blocked(void)
{
    return g_text_native_blocked;
}

uint32_t dirty_ram_text_diverged_pages(void)
{
    return g_text_diverged_pages;
}

uint32_t dirty_ram_text_modified_bitmap_word(uint32_t i)
{
    return i < DIRTY_RAM_BITMAP_WORDS ? text_modified_bitmap[i] : 0;
}

uint32_t dirty_ram_text_diverged_bitmap_word(uint32_t i)
{
    return i < DIRTY_RAM_BITMAP_WORDS ? text_diverged_bitmap[i] : 0;
}

/* Restored RAM may hold game code the game had patched: every text page
** whose bytes differ from the reference counts as modified again, so the
** range check compares there instead of trusting the cleared bitmap. */
void dirty_ram_text_guard_resync_after_restore(void)
{
    g_text_diverged_pages = 0;
    memset(text_modified_bitmap, 0, sizeof text_modified_bitmap);
    memset(text_diverged_bitmap, 0, sizeof text_diverged_bitmap);
    if (!s_text.ref)
        return;
    for (uint32_t a = s_text.lo; a < s_text.hi;) {
        // The first and last steps may be shorter than a page: text starting at 0x10800 is
        // compared up to 0x11000 first, then page by page up to the image's end.
        uint32_t page_end = (a & ~0xFFFu) + 0x1000u;
        uint32_t end = page_end < s_text.hi ? page_end : s_text.hi;
        if (memcmp(g_psx_ram + a, s_text.ref + (a - s_text.lo), end - a) != 0)
            set_page(text_modified_bitmap, PAGE_OF(a));
        a = end;
    }
}

/* ---- Overlay page watch --------------------------------------------------- */

void overlay_watch_set_range(uint32_t a, uint32_t n)
{
    uint32_t first, last;
    if (page_span(a, n, &first, &last))
        for (uint32_t p = first; p <= last; p++) {
            set_page(overlay_watch_bitmap, p);
            g_dirty_ram_store_duty[p] |= STORE_DUTY_WATCH;
        }
}

// A page holds one watch bit, not a count, so clearing a range also ends the watch of any other
// range that shares its pages.
void overlay_watch_clear_range(uint32_t a, uint32_t n)
{
    uint32_t first, last;
    if (page_span(a, n, &first, &last))
        for (uint32_t p = first; p <= last; p++) {
            clear_page(overlay_watch_bitmap, p);
            g_dirty_ram_store_duty[p] &= (uint8_t)~STORE_DUTY_WATCH;
        }
}

// A caller keeps the sum and compares it later; a difference means some page of the span was
// written while watched, or RAM was restored. The sum wraps, so only equality has a meaning, not
// order.
uint32_t overlay_watch_pagegen_sum(uint32_t a, uint32_t n)
{
    uint32_t first, last, sum = 0;
    if (page_span(a, n, &first, &last))
        for (uint32_t p = first; p <= last; p++)
            sum += overlay_page_gen[p];
    return sum;
}

// Must run after the new RAM contents are in place, because the text resync compares them with the
// reference. Every page's generation moves, watched or not, so sums taken before the restore no
// longer match.
void overlay_watch_invalidate_after_ram_restore(void)
{
    for (uint32_t p = 0; p < DIRTY_RAM_PAGES; p++)
        overlay_page_gen[p]++;
    overlay_loader_note_code_write();
    dirty_ram_text_guard_resync_after_restore();
    psx_kernel_bless_resync_after_restore();
    overlay_loader_resync_validation_after_restore();
}
