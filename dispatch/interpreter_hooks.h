/* interpreter_hooks.h: interpreter and dispatch-loop state the core reads. */
#ifndef KORVANE_DISPATCH_INTERPRETER_HOOKS_H
#define KORVANE_DISPATCH_INTERPRETER_HOOKS_H

#include "dispatch/guest_interface.h"

#ifdef __cplusplus
extern "C" {
#endif

extern int g_psx_call_bail;   /* a guest call bailed out of its frame */
extern int g_precise_mode;    /* precise interpreter slices are running */

/* Drop the interpreter's pending load slot (after a state load). */
void dirty_ram_ld_delay_discard(void);
/* Restart the interpreter's interrupt-poll pacing (after a state load). */
void dirty_ram_irq_ambient_resync_after_restore(void);

#ifdef __cplusplus
}
#endif

#endif
