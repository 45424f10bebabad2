/* text_guard.h: may the translated game function at an address run? */
#ifndef KORVANE_DISPATCH_TEXT_GUARD_H
#define KORVANE_DISPATCH_TEXT_GUARD_H

#include "dispatch/guest_interface.h"

#ifdef __cplusplus
extern "C" {
#endif

/* psx_game_text_native_ok is declared by the guest interface; the full form
** gives the same answer. */
int psx_game_text_native_ok_full(uint32_t guest_pc);

#ifdef __cplusplus
}
#endif

#endif
