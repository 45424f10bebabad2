/* code_guard_bus_hooks.h: what the memory bus asks of the code-change
** tracking, the game-start detection and the native overlay runner. */
#ifndef KORVANE_DISPATCH_CODE_GUARD_BUS_HOOKS_H
#define KORVANE_DISPATCH_CODE_GUARD_BUS_HOOKS_H

#include "dispatch/dirty_ram.h"
#include "dispatch/interp_decoded.h"

#ifdef __cplusplus
extern "C" {
#endif

extern uint32_t g_dirty_ram_code_gen; /* generation of the code map; starts at 1 */

/* Fresh boot: forget every change and execution record of guest RAM. */
void dirty_ram_reset_for_boot(void);
/* Fresh boot: blessing undecided, no body flags, empty window. */
void psx_kernel_bless_reset_for_boot(void);
/* One store into low RAM may end a kernel body's blessing. */
void kbless_note_write(uint32_t address);
/* Code-change tracking of one RAM store of width_bytes at offset, before
** the bytes land: dirty page bit, kernel blessing, text-image comparison,
** executed-page records and the overlay watch. */
void dirty_ram_note_ram_store(uint32_t offset, uint32_t width_bytes, uint32_t value);
/* The registered reference text's physical [lo, hi); both 0 with none. */
extern uint32_t g_dirty_ram_text_lo, g_dirty_ram_text_hi;
/* The duties of a store into a page that has one: low 64 KiB, reference
** text, executed code or an overlay watch. */
void dirty_ram_note_store_duties(uint32_t offset, uint32_t width_bytes, uint32_t value);
/* dirty_ram_note_ram_store for an offset below 2 MiB and a width of 1 to 4:
** most stores land in data pages with no duty, and a few loads decide it.
** Answers 0 when the store met no duty and wrote no decoded word: then it
** changed neither the code map nor any page count or executed-PC bit. */
static inline __attribute__((always_inline)) int dirty_ram_note_ram_store_in_ram(uint32_t offset,
                                                                                 uint32_t width_bytes, uint32_t value)
{
    const uint32_t page = offset >> 12; /* only the first byte's page, even across pages */
    int noted = interp_decoded_note_store(offset);
    if (offset <= 0xFFFFu || ((g_dirty_ram_exec_page_bitmap[page >> 5] >> (page & 31u)) & 1u) ||
        ((overlay_watch_bitmap[page >> 5] >> (page & 31u)) & 1u) ||
        (offset >= g_dirty_ram_text_lo && offset + width_bytes <= g_dirty_ram_text_hi)) {
        dirty_ram_note_store_duties(offset, width_bytes, value);
        noted = 1;
    }
    return noted;
}
/* 1 when the dirty bitmap holds the 4 KiB page of offset. */
int dirty_ram_page_is_dirty(uint32_t offset);

/* Game-start detection. */
void fntrace_set_game_range(uint32_t entry, uint32_t range);
void fntrace_maybe_mark_game_started(CPUState *cpu, uint32_t pc);
int fntrace_is_game_started(void);

/* Installed by a running native overlay library: charges its pending cycles
** before a store becomes visible. */
extern void (*g_overlay_flush_pending_cycles)(void);

#ifdef __cplusplus
}
#endif

#endif
