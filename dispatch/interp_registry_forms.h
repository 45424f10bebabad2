/* interp_registry_forms.h: the game-table lookups the interpreter's calls and
** the execution path use, until the BIOS backend registry provides them. */
#ifndef KORVANE_DISPATCH_INTERP_REGISTRY_FORMS_H
#define KORVANE_DISPATCH_INTERP_REGISTRY_FORMS_H

#include "dispatch/guest_interface.h"

#ifdef __cplusplus
extern "C" {
#endif

void psx_dispatch_call(CPUState *cpu, uint32_t pc, uint32_t return_pc);
int psx_game_address_in_text(uint32_t pc);
int psx_game_is_function_entry(uint32_t pc);
int psx_dispatch_game_compiled(CPUState *cpu, uint32_t pc);

#ifdef __cplusplus
}
#endif

#endif
