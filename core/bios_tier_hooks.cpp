/* bios_tier_hooks.cpp: the high-level BIOS tier's configuration and the
** VSync-query shortcut as BIOS activation and the game dispatcher see them.
** The boot plan is computed and the choice kept, but the tier's kernel calls
** and the shell skip are not built yet: the BIOS's own code runs, and the
** shortcut declines. */
#include "dispatch/bios_registry_hooks.h"

static struct {
    int call_hle, boot_skip;
} s_tier;

void psx_bios_hle_configure(int call_hle, int boot_skip)
{
    s_tier.call_hle = call_hle != 0;
    s_tier.boot_skip = boot_skip != 0;
}

PsxBiosHlePlan psx_bios_hle_plan(int kernel_tier_requested, int keep_intro, int boot_skip_requested,
                                 int has_deliver_event_anchor, int has_shell_entry, int has_entry_pc)
{
    PsxBiosHlePlan plan;
    const int skip_wanted = boot_skip_requested || (kernel_tier_requested && !keep_intro);
    plan.kernel_tier = kernel_tier_requested && has_deliver_event_anchor;
    plan.boot_skip = skip_wanted && has_entry_pc && has_shell_entry;
    plan.warn_no_anchor = kernel_tier_requested && !has_deliver_event_anchor;
    plan.warn_no_shell = skip_wanted && has_entry_pc && !has_shell_entry;
    return plan;
}

int psx_bios_hle_boot_skip_enabled(void)
{
    return s_tier.boot_skip;
}

/* The high-level tier's kernel calls are not built: the BIOS's own code
** always runs them. */
const char *psx_bios_hle_backend_name(void)
{
    return "LLE";
}

int psx_bios_hle_boot_turbo_active(void)
{
    return 0;
}

int psx_vsync_query_hle_try(CPUState *cpu, uint32_t pc)
{
    return 0;
}
