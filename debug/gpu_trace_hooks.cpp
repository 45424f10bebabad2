/* gpu_trace_hooks.cpp: the guest registers the GPU's diagnostic records
** carry, from the context `main` registered with the debug server. */
#include "debug/gpu_trace_hooks.h"
#include "debug/hooks.h"

uint32_t debug_guest_ra(void)
{
    return debug_cpu_ptr ? debug_cpu_ptr->gpr[31] : 0;
}

uint32_t debug_guest_sp(void)
{
    return debug_cpu_ptr ? debug_cpu_ptr->gpr[29] : 0;
}

uint32_t debug_guest_reg(uint32_t index)
{
    return debug_cpu_ptr && index < 32 ? debug_cpu_ptr->gpr[index] : 0;
}
