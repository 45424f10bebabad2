/* interp_overlay_hooks.cpp: the native overlay loader as the code guards and
** the interpreter see it. No overlay library is ever loaded in this build, so
** there is never native overlay code to run and nothing to invalidate.
*/
#include "dispatch/interp_overlay_hooks.h"

void overlay_loader_note_code_write(void)
{
}

void overlay_loader_active_write_check(uint32_t offset, uint32_t width_bytes)
{
}

void overlay_loader_resync_validation_after_restore(void)
{
}

int overlay_loader_is_candidate(uint32_t physical_address)
{
    return 0;
}

int overlay_loader_dispatch(CPUState *cpu, uint32_t pc)
{
    return 0;
}

int overlay_loader_call_native(CPUState *cpu, uint32_t target)
{
    return 0;
}
