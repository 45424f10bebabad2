/* timed_loads.h: loads outside the inline RAM fast path, with their I/O wait
** states and the load-delay bookkeeping. */
#ifndef KORVANE_CORE_TIMED_LOADS_H
#define KORVANE_CORE_TIMED_LOADS_H

#include "dispatch/guest_interface.h"

#ifdef __cplusplus
extern "C" {
#endif

void psx_cyc_load_word_timing_only(CPUState *cpu, uint32_t address, uint32_t dest, uint32_t mask);

/* Extra cycles every timed RAM load pays (PSX_POLL_PROOF, read once):
** the settled value, -1 until the first read. */
extern int g_psx_poll_proof;
uint32_t psx_timed_loads_poll_proof_cycles(void);
/* Forget the cached environment switches (tests). */
void psx_timed_loads_reset_switches(void);

#ifdef __cplusplus
}
#endif

#endif
