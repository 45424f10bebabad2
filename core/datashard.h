/* datashard.h: data shards: one guest call's inputs and outputs, noted by
** the recorder hooks while the call runs and kept for a later replay. */
#ifndef KORVANE_CORE_DATASHARD_H
#define KORVANE_CORE_DATASHARD_H

#include "dispatch/guest_interface.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Recorder hooks: each returns at once unless a recording runs. */
void ds_note_read(uint32_t address, uint32_t width_bytes);
void ds_note_write(uint32_t address, uint32_t width_bytes);
void ds_note_dma_write(void);
void ds_note_thread_switch(void);
void ds_note_mmio(void);

#ifdef __cplusplus
}
#endif

#endif
