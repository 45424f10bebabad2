/* interp_lockstep_hooks.cpp: the lockstep comparison around translated calls
** made from the execution path and interpreted calls. No comparison session
** runs until lockstep recording arrives, so there is nothing to note. */
#include "dispatch/dispatch_peer_hooks.h"

void ls_func_enter(uint32_t pc, CPUState *cpu)
{
}

void ls_func_exit(uint32_t pc, CPUState *cpu, int result)
{
}
