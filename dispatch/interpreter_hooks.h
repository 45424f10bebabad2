/* interpreter_hooks.h: interpreter and dispatch-loop state the core reads. */
#ifndef KORVANE_DISPATCH_INTERPRETER_HOOKS_H
#define KORVANE_DISPATCH_INTERPRETER_HOOKS_H

#include "dispatch/guest_interface.h"

#ifdef __cplusplus
extern "C" {
#endif

extern int g_psx_call_bail;   /* a guest call bailed out of its frame */
extern int g_precise_mode;    /* precise interpreter slices are running */
/* Call bails: started, resolved by finding their return after all, absorbed
** by the outermost dispatch loop. */
extern uint64_t g_psx_bail_first;
extern uint64_t g_psx_bail_resolved;
extern uint64_t g_psx_bail_flattened;

/* Interrupt-pump state of the interpreter, read by the interrupt check and
** the exception entry: the PC an interrupt taken now must resume at (0 when
** no interpreter pump runs), and the code of the pump site (1-4, 6: the
** execution-path loop, 5: an interpreted call's return boundary, 7: a
** precise slice). */
extern uint32_t g_dirty_safe_resume_pc;
extern uint32_t g_cosim_dirty_pump_site;
extern uint64_t s_last_dirty_irq_pump_insns; /* instruction count at the last pump */
extern uint32_t s_interp_entry_poll;         /* entry counter of the periodic entry poll */
extern uint64_t g_async_rfe_fire_count;      /* interrupt checks that returned asynchronously */
extern uint32_t g_async_rfe_resume_pc;       /* pending asynchronous return-from-exception PC */

/* Drop the interpreter's pending load slot (after a state load). */
void dirty_ram_ld_delay_discard(void);
/* Restart the interpreter's interrupt-poll pacing (after a state load). */
void dirty_ram_irq_ambient_resync_after_restore(void);

#ifdef __cplusplus
}
#endif

#endif
