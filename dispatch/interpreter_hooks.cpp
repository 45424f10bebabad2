/* interpreter_hooks.cpp: interpreter state seen by the core. The interpreter
** keeps no pending load or poll pacing yet, so both resets have nothing to do.
*/
#include "dispatch/interpreter_hooks.h"

int g_psx_call_bail;
int g_precise_mode;

void dirty_ram_ld_delay_discard(void)
{
}

void dirty_ram_irq_ambient_resync_after_restore(void)
{
}
