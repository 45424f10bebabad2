/* text_guard.h: may the translated game function at an address run? */
#ifndef KORVANE_DISPATCH_TEXT_GUARD_H
#define KORVANE_DISPATCH_TEXT_GUARD_H

#include "dispatch/dispatch_tables.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Are all these code ranges intact? (pc is not used.) 0 without a
** registered text image. */
int dirty_ram_text_native_ok_ranges_from(const PsxGameCodeRange *ranges, uint32_t count, uint32_t pc);
int dirty_ram_text_native_ok_ranges(const PsxGameCodeRange *ranges, uint32_t count);
/* psx_game_text_native_ok is declared by the guest interface: 0 when pc has
** no row or the row no ranges, else the range check. The full form gives
** the same answer. */
int psx_game_text_native_ok_full(uint32_t guest_pc);
/* 1 when pc is a function entry of the game's text whose translation the
** guard refuses (its bytes changed): such code is interpreted in place, as
** a dirty page's is. */
int psx_game_text_refused(uint32_t guest_pc);

#ifdef __cplusplus
}
#endif

#endif
