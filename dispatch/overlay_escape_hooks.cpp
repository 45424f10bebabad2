/* overlay_escape_hooks.cpp: what exception and scheduler escapes ask of the
** native overlay loader. No overlay library is loaded and no shadow comparison
** runs yet, so nothing needs cleaning and no switch is ever refused. */
#include "dispatch/exception_dispatch_state.h"

int g_call_unit_depth;

int overlay_loader_shadow_native_thread_switch_bail(void)
{
    return 0;
}

void overlay_loader_shadow_escape_fixup(uint64_t setjmp_epoch)
{
}

void overlay_loader_shadow_scheduler_escape_fixup(void)
{
}
