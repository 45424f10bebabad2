/* lockstep.h: lockstep record/replay and data-shard recording as the rest of
** the runtime sees them: the switches, the accessor hooks, and the notes the
** exception entry and interpreted calls make. */
#ifndef KORVANE_CORE_LOCKSTEP_H
#define KORVANE_CORE_LOCKSTEP_H

#include "dispatch/guest_interface.h"

/* g_ls_mode, g_ls_replay_active and g_ds_recording are declared by the
** guest interface; they stay 0 unless a comparison session is running. */

#ifdef __cplusplus
extern "C" {
#endif

#define PSX_LS_MODE_RECORD 1
#define PSX_LS_MODE_REPLAY 2

extern uint32_t g_ls_suppress_record; /* non-zero suppresses recording */

/* Record: value is the value read; replay: returns the logged value. */
uint32_t ls_read_hook(uint32_t address, uint32_t width_bytes, uint32_t value);
/* Record: logs the store; replay: checks it against the log. */
void ls_write_hook(uint32_t address, uint32_t width_bytes, uint32_t value);

void ds_note_read(uint32_t address, uint32_t width_bytes);
void ds_note_write(uint32_t address, uint32_t width_bytes);
void ds_note_dma_write(void);

#ifdef __cplusplus
}
#endif

#endif
