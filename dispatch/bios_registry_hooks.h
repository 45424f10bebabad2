/* bios_registry_hooks.h: what the registry and the game-table lookups need
** of the code guards, the high-level BIOS tier and the VSync shortcut. */
#ifndef KORVANE_DISPATCH_BIOS_REGISTRY_HOOKS_H
#define KORVANE_DISPATCH_BIOS_REGISTRY_HOOKS_H

#include "dispatch/dispatch_tables.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Are all these code ranges intact? (pc is not used.) */
int dirty_ram_text_native_ok_ranges_from(const PsxGameCodeRange *ranges, uint32_t count, uint32_t pc);
/* Reset or set the high-level BIOS tier's configuration. */
void psx_bios_hle_configure(int call_hle, int boot_skip);
/* The effective boot plan from the requests and what the image offers. */
typedef struct PsxBiosHlePlan {
    int kernel_tier;            /* requested and the image has the DeliverEvent anchor */
    int boot_skip;              /* see psx_bios_hle_plan */
    int warn_no_anchor;         /* kernel tier requested without the anchor */
    int warn_no_shell;          /* boot skip wanted with a game but no shell entry */
} PsxBiosHlePlan;
PsxBiosHlePlan psx_bios_hle_plan(int kernel_tier_requested, int keep_intro, int boot_skip_requested,
                                 int has_deliver_event_anchor, int has_shell_entry, int has_entry_pc);
int psx_bios_hle_boot_skip_enabled(void);
/* The kernel-call tier in use, for the log. */
const char *psx_bios_hle_backend_name(void);
/* 1 while the shell boot skip runs and the game has not started (boot
** acceleration). */
int psx_bios_hle_boot_turbo_active(void);
/* Non-zero when the VSync-query shortcut performed the call at pc. */
int psx_vsync_query_hle_try(CPUState *cpu, uint32_t pc);

#ifdef __cplusplus
}
#endif

#endif
