/* interp_overlay_hooks.cpp: the test seam of the native overlay loader: a
** test may stand one native function in at a physical address without
** building a library; the dispatch (overlay_dispatch.cpp) runs it first.
*/
#include "dispatch/interp_overlay_hooks.h"
#include "dispatch/overlay_cache.h"
#include "dispatch/overlay_dispatch_internal.h"

uint32_t g_overlay_last_crc;

static struct {
    uint32_t phys;
    int (*fn)(CPUState *cpu);
} s_stand_in;

void overlay_loader_stand_in(uint32_t physical_address, int (*fn)(CPUState *cpu))
{
    s_stand_in.phys = physical_address & 0x1FFFFFFFu;
    s_stand_in.fn = fn;
}

int overlay_stand_in_covers(uint32_t physical_address)
{
    return s_stand_in.fn && (physical_address & 0x1FFFFFFFu) == s_stand_in.phys;
}

int overlay_stand_in_runs(CPUState *cpu, uint32_t pc)
{
    return overlay_stand_in_covers(pc) && s_stand_in.fn(cpu);
}

int overlay_loader_is_candidate(uint32_t physical_address)
{
    if (overlay_stand_in_covers(physical_address))
        return 1;
    return overlay_loader_is_active() && overlay_exact_entry_test(physical_address);
}
