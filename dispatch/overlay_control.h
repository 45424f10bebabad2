/* overlay_control.h: steering and inspecting the native overlay loader:
** native execution, the native block list, interrupt-check suppression,
** rescans, the candidate-selection probe and the counters. Start-up and the
** block-list seed are in overlay_services.h. */
#ifndef KORVANE_DISPATCH_OVERLAY_CONTROL_H
#define KORVANE_DISPATCH_OVERLAY_CONTROL_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void overlay_loader_set_native_exec(int on);
int overlay_loader_get_native_exec(void);
void overlay_loader_native_block_clear(void);
/* Copies up to capacity addresses; returns the full count. */
int overlay_loader_native_block_list(uint32_t *out, int capacity);
uint64_t overlay_loader_native_block_hits(void);
void overlay_loader_set_irq_suppress(int on, uint32_t rate_limit);
void overlay_loader_get_irq_suppress(int *on, uint32_t *rate_limit, uint64_t *suppressed);
void overlay_loader_get_ci_skip_diag(uint64_t *unit, uint64_t *suppressed, uint64_t *nothing_pending,
                                     uint64_t *status, uint64_t *not_needed, uint64_t *entered);
int overlay_loader_call_unit_depth(void);
void overlay_loader_rescan(void);
void overlay_loader_clear_lazy_miss(void);
void overlay_loader_check_cache(uint32_t address, uint32_t length_bytes);
void overlay_loader_set_diff_mode(int on);
void overlay_loader_cps_probe_set(uint32_t address);
void overlay_loader_cps_probe_get(uint32_t *address, uint32_t *seen, uint32_t *entry, int *candidate,
                                  int *ranges, int *matched, int *outcome, int *in_range);
uint32_t overlay_loader_native_inprogress(void);
uint32_t overlay_loader_get_inprogress(void);
void overlay_loader_get_reload_debug(int *valid, uint32_t *selfmod, int *registered, int *libraries,
                                     uint32_t *last_crc, uint64_t *recomputes, uint64_t *misses,
                                     uint32_t *last_crc_again);
uint64_t overlay_loader_gen_fastpath(void);
int overlay_loader_range_link_count(void);
int overlay_loader_range_index_overflow(void);

/* JSON dumps into a caller buffer; each returns the length written. */
int overlay_loader_dump_native_ring(char *buf, size_t size);
int overlay_loader_dump_candidates(char *buf, size_t size);
int overlay_loader_dump_candidates_at(uint32_t address, char *buf, size_t size);
int overlay_loader_dump_lazy_at(uint32_t address, char *buf, size_t size);
/* The fingerprint log, oldest first, written whole through the atomic
** writer: records written, or -1 when the file cannot be created or written
** (nothing is left behind then). */
int overlay_loader_write_fp_file(const char *path);
/* Each out may be null; texts are cut to capacity - 1 and terminated. */
void overlay_loader_get_status(int *active, int *valid, int *regions_checked, char *root, size_t root_capacity,
                               char *game_id, size_t game_id_capacity, uint32_t *regions, int region_capacity,
                               int *regions_copied, uint32_t *last_crc, int *file_found);

#ifdef __cplusplus
}
#endif

#endif
