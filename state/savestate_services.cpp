/* savestate_services.cpp: the service table of slots and rewind, the real
** services by default. */
#include "state/savestate_services.h"

#include "core/cycles.h"
#include "core/interrupts.h"
#include "core/scheduler.h"
#include "devices/cdrom_section.h"
#include "frontend/host_osd.h"
#include "frontend/host_time.h"
#include "frontend/savestate_front.h"
#include "state/netplay_present_hooks.h"
#include "state/psx_netplay.h"

// Supplies the function table through which slots and rewind reach the core, drive, netplay and
// frontend. The initialiser is positional, so its order must match the struct's fields. The table
// in force starts as a copy, and installing another rewrites that same object, so pointers handed
// out earlier see the change.
static const SavestateServices k_real = {
    psx_irq_resume_context_snapshot_site,
    psx_irq_resume_context_snapshot_pc,
    psx_irq_resume_context_snapshot_safe_at,
    psx_compiled_irq_resume_pc,
    psx_last_irq_check_pc,
    psx_netplay_rb_sticky_bb_pc,
    psx_hle_scheduler_enabled,
    psx_cycles_resync_after_restore,
    interrupts_resync_after_restore,
    cdrom_accelerate_after_savestate,
    psx_frontend_on_savestate_loaded,
    psx_frontend_on_savestate_notify,
    psx_scheduler_resume_at,
    psx_host_mono_ms,
    host_osd_push,
    psx_netplay_active,
    psx_netplay_is_host,
};

static SavestateServices s_table = k_real;

// Gaps are filled from the real table, not the current one: installing a table with only mono_ms
// set puts every other entry back to real. A new field needs its own line below, or it keeps its
// previous value.
#define KEEP_REAL(field) s_table.field = table->field ? table->field : k_real.field

void savestate_set_services(const SavestateServices *table)
{
    if (!table) {
        s_table = k_real;
        return;
    }
    KEEP_REAL(pump_site);
    KEEP_REAL(pump_pc);
    KEEP_REAL(safe_at);
    KEEP_REAL(compiled_resume_pc);
    KEEP_REAL(last_check_pc);
    KEEP_REAL(sticky_pc);
    KEEP_REAL(hle_scheduler_enabled);
    KEEP_REAL(cycles_resync);
    KEEP_REAL(interrupts_resync);
    KEEP_REAL(cdrom_accelerate);
    KEEP_REAL(frontend_loaded);
    KEEP_REAL(notify);
    KEEP_REAL(resume_at);
    KEEP_REAL(mono_ms);
    KEEP_REAL(osd_push);
    KEEP_REAL(netplay_active);
    KEEP_REAL(netplay_is_host);
}

const SavestateServices *savestate_services(void)
{
    return &s_table;
}
