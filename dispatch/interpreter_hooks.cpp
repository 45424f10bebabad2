/* interpreter_hooks.cpp: interpreter state the core reads and resets: the
** call-bail flag, the precise-mode flag and the interrupt-pump bookkeeping.
** The pending delayed load itself lives with the instruction step
** (interpreter_slots.cpp).
*/
#include "dispatch/interpreter_hooks.h"
#include "dispatch/exception_dispatch_state.h"
#include "dispatch/interpreter.h"

int g_psx_call_bail;
int g_precise_mode;
uint64_t g_psx_bail_first;
uint64_t g_psx_bail_resolved;
uint64_t g_psx_bail_flattened;

uint32_t g_dirty_safe_resume_pc;
uint32_t g_cosim_dirty_pump_site;
uint64_t s_last_dirty_irq_pump_insns;
uint32_t s_interp_entry_poll;
uint64_t g_async_rfe_fire_count;
uint32_t g_async_rfe_resume_pc;

void dirty_ram_irq_ambient_resync_after_restore(void)
{
    s_interp_entry_poll = 0;
    s_last_dirty_irq_pump_insns = g_dirty_ram_insns_run;
}
