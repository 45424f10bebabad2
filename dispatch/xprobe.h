/* xprobe.h: the mixed-depth probe of the boundary between interpreted and
** translated code, as its callers note crossings. */
#ifndef KORVANE_DISPATCH_XPROBE_H
#define KORVANE_DISPATCH_XPROBE_H

#include "dispatch/guest_interface.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One crossing to target with return PC; site 0 before a call, 1 after. */
void dirty_ram_xprobe_call_note(CPUState *cpu, uint32_t target, uint32_t return_pc, uint32_t site);

#ifdef __cplusplus
}
#endif

#endif
