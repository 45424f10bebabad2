/* datashard.h: data shards: one guest call's inputs and outputs, noted by
** the recorder hooks while the call runs and kept for a later replay. */
#ifndef KORVANE_CORE_DATASHARD_H
#define KORVANE_CORE_DATASHARD_H

#include "dispatch/guest_interface.h"

#include <stddef.h>

#define PSX_DS_POSITIONS 0x200400u    /* RAM bytes, then the scratchpad's */
#define PSX_DS_SCRATCH_BASE 0x200000u
#define PSX_DS_BYTE_BUDGET 0x400000u
#define PSX_DS_BUCKETS 64u
#define PSX_DS_LOADED_KEYS 256u
#define PSX_DS_RESULT_REGS 19u        /* R1-R15, R24, R25, HI, LO */
#define PSX_DS_FILE_MAGIC 0x31534450u /* "PDS1" */

#ifdef __cplusplus
extern "C" {
#endif

extern int g_ds_recording;

/* The shard folder "<cache root>/<game id>/datashards"; the game id is
** made one path component (core/game_id.h). Both must be present. */
void ds_init(const char *cache_root, const char *game_id);
/* The folder ds_init chose ("" when none). */
const char *ds_shard_folder(void);
void ds_set_enabled(int flag);
/* JSON members (no braces); returns the length written (core/json_report.h). */
int ds_stats_json(char *buffer, size_t size);

/* Recorder hooks: each returns at once unless a recording runs and is not
** poisoned. */
void ds_note_read(uint32_t address, uint32_t width_bytes);
void ds_note_write(uint32_t address, uint32_t width_bytes);
void ds_note_dma_write(void);
void ds_note_thread_switch(void);
void ds_note_mmio(void);

/* The call boundary: 1 when the call was satisfied from a shard (transfer
** PC = R31), else 0 (a recording may have been armed). */
int psx_datashard_enter(CPUState *cpu, uint32_t key);
void psx_datashard_ret(CPUState *cpu);

/* Shards kept in memory under key (tests and diagnostics). */
uint32_t ds_shard_count_for_key(uint32_t key);
/* Everything back to power-on: shards freed, recorder idle, statistics and
** folder cleared. The flag arrays stay allocated. */
void ds_reset(void);

#ifdef __cplusplus
}
#endif

#endif
