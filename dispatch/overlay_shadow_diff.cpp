/* overlay_shadow_diff.cpp: the native-versus-interpreter comparison.
** FIXME: the comparison itself is not built; no candidate is selected for it,
** so shadow diffing on leaves every candidate to the plain native path. */
#include "dispatch/overlay_dispatch_internal.h"

int overlay_shadow_running(void)
{
    return 0;
}

int overlay_shadow_candidate(void)
{
    return -1;
}

int cand_selected_for_diff(int ci)
{
    (void)ci;
    return 0;
}

void run_shadow_diff(CPUState *cpu, int ci, uint32_t address)
{
    (void)cpu;
    (void)ci;
    (void)address;
}
