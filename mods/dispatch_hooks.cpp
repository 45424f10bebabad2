/* dispatch_hooks.cpp: what the dispatch path asks of the mod runtime. No mod
** plan is committed and no activation plugin is registered yet. */
#include "dispatch/dispatch_peer_hooks.h"

void mod_runtime_on_dispatch(uint32_t pc)
{
}

void psx_mod_function_entry(CPUState *cpu, uint32_t pc)
{
}
