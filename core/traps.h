/* traps.h: guest traps (BREAK, overflow, address errors), unknown dispatch
** targets and the bail ledger of wild jump targets. */
#ifndef KORVANE_CORE_TRAPS_H
#define KORVANE_CORE_TRAPS_H

#include "dispatch/guest_interface.h"

#define PSX_BAIL_LEDGER_SLOTS 1024u
#define PSX_CRASH_FILE "psx_crash.txt"

#ifdef __cplusplus
extern "C" {
#endif

/* Writes text and a newline to psx_crash.txt, then stops fatally. */
#ifdef __cplusplus
[[noreturn]]
#else
_Noreturn
#endif
void trap_crash(const char *text);

uint32_t traps_parity_rw(CPUState *cpu, uint32_t address);
void psx_ra_tripwire(CPUState *cpu, uint32_t previous_r31, uint32_t pc, uint32_t site);
uint64_t psx_unknown_sentinel_async_count(void);

/* Bail ledger. */
extern uint32_t s_bail_unique;
extern uint32_t g_bail_first_site_ra, g_bail_first_wild_pc, g_bail_first_site_sp, g_bail_first_guest_sp;
extern uint32_t g_bail_first_frame, g_bail_first_in_exc;
void psx_bail_record(uint32_t site_ra, uint32_t site_sp, uint32_t wild_pc, uint32_t guest_sp);
/* The entry with the highest count (first in slot order); returns 0 when the
** ledger is empty. */
int psx_bail_ledger_top(uint32_t *site_ra, uint32_t *wild_pc, uint32_t *site_sp, uint32_t *guest_sp,
                        uint64_t *count, uint32_t *unique);
void psx_bail_ledger_reset(void);
/* Forget the PSX_FAIL_FAST_UNKNOWN_DISPATCH reading (tests). */
void psx_traps_reset_switches(void);

#ifdef __cplusplus
}
#endif

#endif
