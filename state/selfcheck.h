/* selfcheck.h: the rollback determinism self-check as the host frame step
** and start-up drive it (PSX_RB_SELFCHECK). */
#ifndef KORVANE_STATE_SELFCHECK_H
#define KORVANE_STATE_SELFCHECK_H

#include "dispatch/guest_interface.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Arms the self-check when PSX_RB_SELFCHECK asks for it. */
void psx_selfcheck_init(CPUState *cpu, uint32_t bios_checksum, uint32_t entry_pc);
/* 1 with *word filled when the self-check supplies this frame's pad input. */
int psx_selfcheck_mash_override(int32_t *word);
/* Phase queries: replayed input (waiting to reload or replaying), frames
** re-simulated or locked to the log (recording onwards), a window open. */
int psx_selfcheck_replay_input(void);
int psx_selfcheck_resim_active(void);
int psx_selfcheck_input_locked(void);
int psx_selfcheck_defer_present(void);
/* Once per presented frame after input sampling; hold_off keeps a new
** window from opening. */
void psx_selfcheck_finish_frame(int hold_off);
/* Performs a load scheduled after the present (does not return then). */
void psx_selfcheck_flush_load(void);
/* Back to off with every window, snapshot and counter dropped (tests). */
void psx_selfcheck_reset(void);

#ifdef __cplusplus
}
#endif

#endif
