/* freeze_dump_interrupt_hooks.h: interrupt-check counters the freeze dump reads. */
#ifndef KORVANE_CORE_FREEZE_DUMP_INTERRUPT_HOOKS_H
#define KORVANE_CORE_FREEZE_DUMP_INTERRUPT_HOOKS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Checks, dispatches since vblank, in-exception flag, cooldown left, exception
** entries, refused re-entries; each out-pointer may be null. */
void psx_get_freeze_diag(uint64_t *checks, int32_t *dispatches, uint32_t *in_exception, uint32_t *cooldown_cycles,
                         uint64_t *entries, uint64_t *refused_reentries);

#ifdef __cplusplus
}
#endif

#endif
