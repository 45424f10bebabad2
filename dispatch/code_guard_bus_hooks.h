/* code_guard_bus_hooks.h: what the memory bus asks of the code-change
** tracking, the game-start detection and the native overlay runner. */
#ifndef KORVANE_DISPATCH_CODE_GUARD_BUS_HOOKS_H
#define KORVANE_DISPATCH_CODE_GUARD_BUS_HOOKS_H

#include "dispatch/guest_interface.h"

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
