/* savestate_services.h: what slot saves, loads and rewind take from the
** core, the CD-ROM drive, netplay and the frontend, as one table.
**
** The defaults are the real services. Tests install a table of their own (a
** fake resume-PC state, a recorded post-load order, a long-jumping resume, an
** injected clock); its null entries keep the real service.
*/
#ifndef KORVANE_STATE_SAVESTATE_SERVICES_H
#define KORVANE_STATE_SAVESTATE_SERVICES_H

#include <stdint.h>

#include "dispatch/guest_interface.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct SavestateServices {
    /* The resume point at a safe point (core). */
    uint32_t (*pump_site)(void);          /* psx_irq_resume_context_snapshot_site */
    uint32_t (*pump_pc)(void);            /* psx_irq_resume_context_snapshot_pc */
    int (*safe_at)(uint32_t pc);          /* psx_irq_resume_context_snapshot_safe_at */
    uint32_t (*compiled_resume_pc)(void); /* psx_compiled_irq_resume_pc */
    uint32_t (*last_check_pc)(void);      /* psx_last_irq_check_pc */
    uint32_t (*sticky_pc)(void);          /* psx_netplay_rb_sticky_bb_pc */
    int (*hle_scheduler_enabled)(void);   /* psx_hle_scheduler_enabled */
    /* After a committed load, in this order. */
    void (*cycles_resync)(CPUState *cpu); /* psx_cycles_resync_after_restore */
    void (*interrupts_resync)(void);      /* interrupts_resync_after_restore */
    int (*cdrom_accelerate)(void);        /* cdrom_accelerate_after_savestate */
    void (*frontend_loaded)(void);        /* psx_frontend_on_savestate_loaded */
    void (*notify)(int operation, int slot, int ok); /* psx_frontend_on_savestate_notify */
    void (*resume_at)(uint32_t pc);       /* psx_scheduler_resume_at: does not return in a run */
    /* Host and session. */
    int64_t (*mono_ms)(void);             /* psx_host_mono_ms */
    void (*osd_push)(const char *text, int duration_ms); /* host_osd_push */
    int (*netplay_active)(void);          /* psx_netplay_active */
    int (*netplay_is_host)(void);         /* psx_netplay_is_host */
} SavestateServices;

/* Null restores the real services. */
void savestate_set_services(const SavestateServices *table);
/* The table in force, every entry set. */
const SavestateServices *savestate_services(void);

#ifdef __cplusplus
}
#endif

#endif
