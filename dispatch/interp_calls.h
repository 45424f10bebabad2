/* interp_calls.h: the call protocol of interpreted guest code. */
#ifndef KORVANE_DISPATCH_INTERP_CALLS_H
#define KORVANE_DISPATCH_INTERP_CALLS_H

#include "dispatch/guest_interface.h"

#ifdef __cplusplus
extern "C" {
#endif

extern int g_mixed_depth;    /* translated code entered from interpreted calls */
extern int g_nl_exit_code;   /* last non-local call: 11 bail, 12 transfer PC left, 13 clean */

/* Run the translated game function at target as a host call when its guest
** text is intact; 1 when translated code ran. */
int interp_enter_compiled(CPUState *cpu, uint32_t target);
/* The contract after a translated or native callee returned to an
** interpreted caller; 0 when control may continue at return_pc. */
int psx_call_contract(CPUState *cpu, uint32_t return_pc, uint32_t sp_before);
/* Interrupt pump at a return boundary; 0 when execution may continue at
** resume_pc (then cpu->pc = resume_pc). */
int dirty_ram_pump_boundary(CPUState *cpu, uint32_t resume_pc, uint32_t site);
/* Would settling a JAL to target do no more than go on interpreting at the
** callee (the call protocol's interpreted callee, or a precise slice's or a
** replay's hand-on), touching nothing? The facts that stand while the game's
** tables do: no game function there and not a probed site, outside the
** kernel area ... */
int interp_call_target_plain(uint32_t target);
/* ... and those read at the call: no native overlay loader, a dirty page, a
** word there that looks like an instruction. */
int interp_call_goes_in_place(uint32_t target);
/* Run an interpreted call's callee through a call dispatch until it
** returns; 0 continues at *next. */
int dispatch_nonlocal_call(CPUState *cpu, uint32_t target, uint32_t return_pc, uint32_t *next);

#ifdef __cplusplus
}
#endif

#endif
