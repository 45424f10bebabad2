/* safe_point_hooks.cpp: safe-point hooks of savestates, netplay, self-check
** and rewind. Nothing queues a state request yet and netplay has no
** transport, so every hook returns at once. */
#include "state/safe_point_hooks.h"

void savestate_poll(CPUState *cpu, uint32_t resume_pc)
{
}

void psx_netplay_poll_snap(CPUState *cpu, uint32_t resume_pc)
{
}

void psx_selfcheck_poll(CPUState *cpu, uint32_t resume_pc)
{
}

void psx_rewind_poll(CPUState *cpu, uint32_t resume_pc)
{
}

int psx_netplay_rb_recover_null_pc(CPUState *cpu, uint32_t *pc_out)
{
    return 0;
}
