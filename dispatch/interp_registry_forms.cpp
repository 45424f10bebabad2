/* interp_registry_forms.cpp: least forms of the game-table lookups. No game
** tables and no BIOS backend exist in this build yet: there is no translated
** game code to run and no call dispatch to run a callee through. */
#include "dispatch/interp_registry_forms.h"

void psx_dispatch_call(CPUState *cpu, uint32_t pc, uint32_t return_pc)
{
}

int psx_game_address_in_text(uint32_t pc)
{
    return 0;
}

int psx_game_is_function_entry(uint32_t pc)
{
    return 0;
}

int psx_dispatch_game_compiled(CPUState *cpu, uint32_t pc)
{
    return 0;
}
