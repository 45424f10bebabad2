/* gpu_trace_hooks.cpp: the diagnostic hooks the GPU core calls. The event
** ring is not kept yet, so records are dropped; the guest registers come
** from the context `main` registered with the debug server. */
#include "debug/gpu_trace_hooks.h"
#include "debug/hooks.h"

void event_ring_record(int32_t kind, int32_t value)
{
}

uint32_t debug_guest_ra(void)
{
    return debug_cpu_ptr ? debug_cpu_ptr->gpr[31] : 0;
}

uint32_t debug_guest_sp(void)
{
    return debug_cpu_ptr ? debug_cpu_ptr->gpr[29] : 0;
}
