/* safe_point_hooks.cpp: safe-point hooks of savestates, self-check and
** rewind. Nothing queues a state request yet, so every hook returns at
** once. (The netplay hooks live with the netplay interface.) */
#include "state/safe_point_hooks.h"

void savestate_poll(CPUState *cpu, uint32_t resume_pc)
{
}

void psx_selfcheck_poll(CPUState *cpu, uint32_t resume_pc)
{
}

void psx_rewind_poll(CPUState *cpu, uint32_t resume_pc)
{
}
