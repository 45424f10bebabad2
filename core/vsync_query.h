/* vsync_query.h: the VSync-query shortcut: the game's "current vblank
** count" routine answered in host code, with the event-horizon skip at
** configured call sites while the CD-ROM loads. */
#ifndef KORVANE_CORE_VSYNC_QUERY_H
#define KORVANE_CORE_VSYNC_QUERY_H

#include "dispatch/guest_interface.h"

#include <stddef.h>

#define PSX_VSYNC_QUERY_MAX_SITES 48u
#define PSX_VSYNC_GPUSTAT_ADDR 0x1F801814u
#define PSX_VSYNC_TIMER1_ADDR 0x1F801110u

#ifdef __cplusplus
extern "C" {
#endif

void psx_vsync_query_hle_configure(uint32_t func, uint32_t counter_addr, uint32_t gpustat_ptr_addr,
                                   uint32_t timer1_ptr_addr, uint32_t timer1_cache_addr);
void psx_vsync_query_hle_add_event_horizon_site(uint32_t return_address);
void psx_vsync_query_hle_add_extra_event_horizon_site(uint32_t return_address);
void psx_vsync_query_hle_set_enabled(int on);
void psx_vsync_query_hle_set_horizon_enabled(int on);
void psx_vsync_query_hle_set_extra_horizon_enabled(int on);
void psx_vsync_query_hle_set_horizon_any(int on);
/* Power-on state: nothing configured, no sites, switches at their start
** values, counters zero. */
void psx_vsync_query_hle_reset(void);

/* Non-zero when pc is the configured routine and the shortcut answered it. */
int psx_vsync_query_hle_try(CPUState *cpu, uint32_t pc);
/* The shortcut: 1 when it answered (transfer PC = R31), 0 when the compiled
** routine must run. */
int psx_vsync_query_hle_enter(CPUState *cpu, uint32_t func, uint32_t counter_addr, uint32_t gpustat_ptr_addr,
                              uint32_t timer1_ptr_addr, uint32_t timer1_cache_addr);
/* JSON members (no braces); returns the length written (core/json_report.h). */
int psx_vsync_query_hle_stats_json(char *buffer, size_t size);
void psx_vsync_query_hle_horizon_totals(uint64_t *hits, uint64_t *cycles);

#ifdef __cplusplus
}
#endif

#endif
