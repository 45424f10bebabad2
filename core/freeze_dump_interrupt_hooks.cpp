/* freeze_dump_interrupt_hooks.cpp: interrupt-check counters for the freeze dump.
** The interrupt check keeps no counters yet, so every value is 0. */
#include "core/freeze_dump_interrupt_hooks.h"

void psx_get_freeze_diag(uint64_t *checks, int32_t *dispatches, uint32_t *in_exception, uint32_t *cooldown_cycles,
                         uint64_t *entries, uint64_t *refused_reentries)
{
    if (checks)
        *checks = 0;
    if (dispatches)
        *dispatches = 0;
    if (in_exception)
        *in_exception = 0;
    if (cooldown_cycles)
        *cooldown_cycles = 0;
    if (entries)
        *entries = 0;
    if (refused_reentries)
        *refused_reentries = 0;
}
