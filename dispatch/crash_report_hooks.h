/* crash_report_hooks.h: dispatch-loop, interpreter, overlay-loader and
** autocompile state that the run report and the freeze dump read.
** Every function here may be called from a crash-signal handler: none may
** allocate, lock or use stdio. */
#ifndef KORVANE_DISPATCH_CRASH_REPORT_HOOKS_H
#define KORVANE_DISPATCH_CRASH_REPORT_HOOKS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

extern int g_psx_dispatch_depth;           /* active dispatch loops */
extern uint64_t g_psx_bail_first, g_psx_bail_resolved, g_psx_bail_flattened, g_psx_bail_anomaly;
extern uint64_t g_dirty_ram_blocks_run, g_dirty_ram_insns_run, g_dirty_pump_count, g_dirty_pump_max_gap_insns;

/* The interpreter's last unsupported instruction. */
typedef struct PsxInterpUnsupported {
    uint64_t midblock_count;
    uint32_t pc, insn;
    uint32_t block_entry, entry_ra, entry_sp;
    uint32_t insns_into_block;
    const char *reason; /* null when none was recorded */
} PsxInterpUnsupported;
void dirty_ram_get_unsupported(PsxInterpUnsupported *out);

/* Function at which the dispatcher's recursion limit last tripped, 0 = never. */
uint32_t dirty_ram_recursion_func(void);

/* The newest interpreted-block record; returns the number of records made. */
typedef struct PsxDirtyBlockRecord {
    uint64_t seq;
    uint32_t target, ra, a0, a1, a2, a3, t0, t1, t2, sp, frame;
} PsxDirtyBlockRecord;
uint64_t dirty_ram_last_block(PsxDirtyBlockRecord *out);

/* Recent-function ring (64 entries): copies up to cap newest addresses,
** oldest first; returns how many were copied; *total_out = ever recorded. */
uint32_t psx_recent_fn_get(uint32_t *out, uint32_t cap, uint64_t *total_out);

/* JSON producers: write into buf (capacity size) and return the length,
** 0 or less when nothing was written. */
int dirty_ram_re954_json(char *buf, size_t size);
int dirty_ram_xprobe_json(char *buf, size_t size);

/* The overlay loader as the run report shows it. */
typedef struct PsxOverlayLoaderReport {
    uint32_t inprogress;
    int load_freeze;
    int active;
    uint32_t valid_count, registered, regions_checked, last_crc;
    int last_file_found;
    uint64_t loads, invalidations, revalidations, stale_blocked, disp_native, disp_interp;
} PsxOverlayLoaderReport;
void overlay_loader_crash_report_fill(PsxOverlayLoaderReport *out);

/* Degraded reason of the overlay autocompile front, null when none. */
const char *autocompile_degraded_reason(void);

#ifdef __cplusplus
}
#endif

#endif
