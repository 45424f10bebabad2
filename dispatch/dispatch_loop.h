/* dispatch_loop.h: the per-backend dispatch loop's shared state. */
#ifndef KORVANE_DISPATCH_DISPATCH_LOOP_H
#define KORVANE_DISPATCH_DISPATCH_LOOP_H

#include "dispatch/guest_interface.h"

#ifdef __cplusplus
extern "C" {
#endif

extern int g_psx_dispatch_depth;     /* active dispatch loops */
extern uint64_t g_dispatch_static_hits;
/* The high-level BIOS tier's hook; non-zero: it performed the function. */
extern int (*g_psx_bios_hle_hook)(CPUState *cpu, uint32_t physical_address);

#ifdef __cplusplus
}
#endif

#endif
