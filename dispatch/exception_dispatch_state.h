/* exception_dispatch_state.h: dispatch-loop, interpreter and native-overlay
** state that exception entry, the scheduler and the traps save, clear or
** read. */
#ifndef KORVANE_DISPATCH_EXCEPTION_DISPATCH_STATE_H
#define KORVANE_DISPATCH_EXCEPTION_DISPATCH_STATE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

extern int g_psx_dispatch_depth;          /* active dispatch loops */
extern uint32_t g_dirty_safe_resume_pc;   /* interpreter's resume PC while it pumps interrupts */
extern uint32_t g_cosim_dirty_pump_site;  /* code of the interpreter's last interrupt pump */
extern int g_dirty_interp_active;         /* the interpreter runs */
extern uint32_t g_async_rfe_resume_pc;    /* pending asynchronous return-from-exception PC */
extern int g_call_unit_depth;             /* native overlay calls nested as a unit */

int overlay_loader_shadow_native_thread_switch_bail(void);
void overlay_loader_shadow_escape_fixup(uint64_t setjmp_epoch);
void overlay_loader_shadow_scheduler_escape_fixup(void);

#ifdef __cplusplus
}
#endif

#endif
