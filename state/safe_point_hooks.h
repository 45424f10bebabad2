/* safe_point_hooks.h: the savestate, netplay, self-check and rewind hooks the
** interrupt check runs at its safe points, and the rollback recovery hook the
** scheduler asks when guest code stops. */
#ifndef KORVANE_STATE_SAFE_POINT_HOOKS_H
#define KORVANE_STATE_SAFE_POINT_HOOKS_H

#include "dispatch/guest_interface.h"

#ifdef __cplusplus
extern "C" {
#endif

void savestate_poll(CPUState *cpu, uint32_t resume_pc);
void psx_netplay_poll_snap(CPUState *cpu, uint32_t resume_pc);
void psx_selfcheck_poll(CPUState *cpu, uint32_t resume_pc);
void psx_rewind_poll(CPUState *cpu, uint32_t resume_pc);
/* Returns 1 and a PC to continue from, or 0 (no netplay: always 0). */
int psx_netplay_rb_recover_null_pc(CPUState *cpu, uint32_t *pc_out);

#ifdef __cplusplus
}
#endif

#endif
