/* gte_extras.h: the GTE's widescreen squash, dome expansion, far-depth
** statistics and probe, the geometry-correction table, the precision
** timeline, the replay sandbox and the precise NCLIP winding. The hooks the
** command flow calls are in gpu/gte_internal.h; the GPU's lookups in
** gpu/precision_hooks.h.
*/
#ifndef KORVANE_GPU_GTE_EXTRAS_H
#define KORVANE_GPU_GTE_EXTRAS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Widescreen squash and dome expansion. */
void gte_set_display_aspect(int num, int den);
void gte_ws_get_ratio(int *num, int *den);
void gte_ws_configure_dome_sites(const uint32_t *sites, int count);
void gte_ws_set_dome_expand(int on, int num, int den);
void gte_ws_get_dome_ratio(int *num, int *den);
void gte_ws_set_far_threshold(uint32_t t);
uint32_t gte_ws_get_far_threshold(void);
void gte_ws_set_suppress(int on);
void gte_ws_get_sz_stats(uint32_t *min, uint32_t *max, uint32_t *count, uint32_t *far);
void gte_dome_probe(int on, uint32_t threshold);
int gte_dome_probe_dump(uint32_t *addresses, uint32_t *counts, uint32_t *largest, int capacity);

/* Geometry-correction table. */
void gte_geometry_correction_set(int on);
void gte_geometry_correction_stats(uint32_t *lookups, uint32_t *hits, uint32_t *miss_unrecorded,
                                   uint32_t *miss_ambiguous);
uint32_t gte_geometry_correction_hits(void);

/* Precision timeline and speculative spans. */
void gte_precision_speculative_begin(void);
void gte_precision_speculative_end(void);
void gte_precision_tracking_set(int on);
void gte_precision_invalidate_word(void);

/* Replay sandbox: 1 when this call opened it. */
int gte_replay_side_effects_begin(void);
void gte_replay_side_effects_end(void);

/* Precise NCLIP winding. */
int gte_nclip_precise_bltz(int32_t value);
void gte_nclip_precise_stats(uint64_t *hits, uint64_t *fallbacks, uint64_t *disagreements);

/* Diagnostic rings the debug server asks for; this GTE keeps none. */
uint32_t gte_rtp_ring_total(void);
uint32_t gte_latch_total(void);
uint32_t gte_intpl_ring_total(void);
uint32_t gte_get_exec_count(void);
int gte_rtp_ring_dump_json(char *buffer, size_t size);
int gte_latch_dump_json(char *buffer, size_t size);
int gte_intpl_ring_dump_json(char *buffer, size_t size);
int gte_fstat_dump_json(char *buffer, size_t size);

/* Ordering-table hints. */
void psx_nd_note_wood_batch_ot(uint32_t address);
void psx_nd_note_wood_batch_ot_tagged(uint32_t address, uint32_t tag);
void psx_nd_note_sibling_ot_hint(uint32_t address);
uint32_t psx_nd_wood_batch_ot(void);
uint32_t psx_nd_sibling_ot_hint(void);

/* Back to the start state (the table stays allocated). */
void gte_extras_test_reset(void);
/* The configured dome sites (at most capacity of them); returns their count. */
int gte_ws_test_dome_sites(uint32_t *sites, int capacity);

#ifdef __cplusplus
}
#endif

#endif
