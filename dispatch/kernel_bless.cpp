/* kernel_bless.cpp: blessing of translated kernel functions.
** Owns: one state byte per kernel body of the active BIOS (0 unchecked,
** 1 blessed: RAM equals ROM, 2 mismatched), the blessing switch and window,
** and their counters.
** Leaves to others: the body table and the image facts (the active BIOS
** backend), the stores that invalidate (the RAM store path).
**
** A body is verified once, at the first dispatch that needs it, and keeps its
** verdict until a store into its bytes or a bulk change of RAM returns it to
** unchecked.
*/
#include "dispatch/kernel_bless.h"
#include "dispatch/bios_registry.h"
#include "core/memory.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define KBLESS_MAX_BODIES 4096u
#define ROM_BYTES 0x80000u

enum { BODY_UNCHECKED = 0, BODY_BLESSED = 1, BODY_MISMATCHED = 2 };

static uint8_t kbless_state[KBLESS_MAX_BODIES];

static struct {
    int enabled;       /* -1 until settled */
    uint32_t start;    /* RAM window [start, start + span) */
    uint32_t span;
    uint32_t rom_off;  /* ROM offset of the window's source bytes */
    uint64_t verifies, mismatches, native_hits, invalidations;
} s_kb = {-1, 0, 0, 0, 0, 0, 0, 0};

static void settle(void)
{
    if (s_kb.enabled >= 0)
        return;
    const char *v = getenv("PSX_KERNEL_BLESS");
    int on = !(v && v[0] == '0');
    if (psx_bios_kernel_body_count > KBLESS_MAX_BODIES)
        on = 0;
    s_kb.start = psx_bios_image.kbless_ram_lo;
    s_kb.span = psx_bios_image.kbless_ram_hi > psx_bios_image.kbless_ram_lo
                    ? psx_bios_image.kbless_ram_hi - psx_bios_image.kbless_ram_lo
                    : 0;
    s_kb.rom_off = psx_bios_image.kbless_rom_off;
    if (s_kb.span == 0)
        on = 0;
    if (on && (uint64_t)s_kb.rom_off + s_kb.span > ROM_BYTES) {
        fprintf(stderr, "FATAL: psx_bios_image kbless window [0x%X,+0x%X) exceeds the %u-byte ROM\n", s_kb.rom_off,
                s_kb.span, ROM_BYTES);
        exit(1);
    }
    s_kb.enabled = on;
}

static int bodies_usable(void)
{
    return s_kb.enabled > 0 && psx_bios_kernel_bodies && psx_bios_kernel_body_count >= 1 &&
           psx_bios_kernel_body_count <= KBLESS_MAX_BODIES;
}

static int32_t find_body(uint32_t entry)
{
    uint32_t lo = 0, hi = psx_bios_kernel_body_count;
    while (lo < hi) {
        uint32_t mid = lo + (hi - lo) / 2;
        uint32_t a = psx_bios_kernel_bodies[mid].entry;
        if (entry < a)
            hi = mid;
        else if (entry > a)
            lo = mid + 1;
        else
            return (int32_t)mid;
    }
    return -1;
}

/* RAM bytes [start, end) against the ROM bytes they were copied from. */
static int body_matches_rom(const PsxKernelBody *b)
{
    if (b->end <= b->start || b->end > PSX_RAM_SIZE || b->start < s_kb.start)
        return 0;
    const uint8_t *ram = memory_get_ram_ptr();
    uint32_t rom = 0x1FC00000u + s_kb.rom_off + (b->start - s_kb.start);
    if ((uint64_t)rom - 0x1FC00000u + (b->end - b->start) > ROM_BYTES)
        return 0;
    for (uint32_t a = b->start; a < b->end; a++, rom++)
        if (ram[a] != psx_read_byte_raw(rom))
            return 0;
    return 1;
}

int psx_kernel_bless_dispatchable(uint32_t a)
{
    settle();
    if (!s_kb.enabled || a < s_kb.start || a - s_kb.start >= s_kb.span || !bodies_usable())
        return 0;
    int32_t i = find_body(a);
    if (i < 0)
        return 0;
    switch (kbless_state[i]) {
    case BODY_BLESSED:
        s_kb.native_hits++;
        return 1;
    case BODY_MISMATCHED:
        return 0;
    default:
        s_kb.verifies++;
        if (body_matches_rom(&psx_bios_kernel_bodies[i])) {
            kbless_state[i] = BODY_BLESSED;
            s_kb.native_hits++;
            return 1;
        }
        kbless_state[i] = BODY_MISMATCHED;
        s_kb.mismatches++;
        return 0;
    }
}

static int in_window(uint32_t a)
{
    return a >= s_kb.start && a - s_kb.start < s_kb.span;
}

static void unbless_all(void)
{
    uint32_t n = psx_bios_kernel_body_count < KBLESS_MAX_BODIES ? psx_bios_kernel_body_count : KBLESS_MAX_BODIES;
    for (uint32_t i = 0; i < n; i++) {
        if (kbless_state[i] != BODY_UNCHECKED) {
            kbless_state[i] = BODY_UNCHECKED;
            s_kb.invalidations++;
        }
    }
}

void kbless_note_write(uint32_t a)
{
    if (s_kb.enabled <= 0 || !in_window(a) || !bodies_usable())
        return;
    for (uint32_t i = 0; i < psx_bios_kernel_body_count; i++) {
        const PsxKernelBody *b = &psx_bios_kernel_bodies[i];
        if (a >= b->start && a < b->end && kbless_state[i] != BODY_UNCHECKED) {
            kbless_state[i] = BODY_UNCHECKED;
            s_kb.invalidations++;
        }
    }
}

/* [a, a + n) overlaps the window (end saturating at 0xFFFFFFFF)? */
static int overlaps_window(uint32_t a, uint32_t n)
{
    uint64_t end = (uint64_t)a + n;
    if (end > 0xFFFFFFFFu)
        end = 0xFFFFFFFFu;
    return n != 0 && a < (uint64_t)s_kb.start + s_kb.span && end > s_kb.start;
}

void psx_kernel_bless_note_range(uint32_t a, uint32_t n)
{
    if (s_kb.enabled <= 0 || !bodies_usable() || !overlaps_window(a, n))
        return;
    unbless_all();
}

void psx_kernel_bless_note_overlap(uint32_t a, uint32_t n)
{
    psx_kernel_bless_note_range(a, n);
}

void psx_kernel_bless_stats(uint64_t out[6])
{
    uint32_t n = psx_bios_kernel_body_count < KBLESS_MAX_BODIES ? psx_bios_kernel_body_count : KBLESS_MAX_BODIES;
    uint64_t blessed = 0, mismatched = 0;
    for (uint32_t i = 0; i < n; i++) {
        blessed += kbless_state[i] == BODY_BLESSED;
        mismatched += kbless_state[i] == BODY_MISMATCHED;
    }
    out[0] = psx_bios_kernel_body_count;
    out[1] = blessed;
    out[2] = mismatched;
    out[3] = s_kb.native_hits;
    out[4] = s_kb.verifies;
    out[5] = s_kb.invalidations;
}

void psx_kernel_bless_resync_after_restore(void)
{
    memset(kbless_state, 0, sizeof kbless_state);
}

void psx_kernel_bless_reset_for_boot(void)
{
    memset(kbless_state, 0, sizeof kbless_state);
    s_kb.enabled = -1;
    s_kb.start = s_kb.span = s_kb.rom_off = 0;
    s_kb.verifies = s_kb.mismatches = s_kb.native_hits = s_kb.invalidations = 0;
}
