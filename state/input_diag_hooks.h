/* input_diag_hooks.h: what the host input sampler, pad capture and
** admission step report to the self-check and to the Start-button
** diagnostics. The diagnostics are switched by environment variables read
** once (on exactly when the value is "1") and follow the Start button from
** host input to the controller port, one line per sample on standard error. */
#ifndef KORVANE_STATE_INPUT_DIAG_HOOKS_H
#define KORVANE_STATE_INPUT_DIAG_HOOKS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Stages a slot's pad sample for the self-check's input log (slots 0..7). */
void psx_selfcheck_note_pad(int slot, int32_t word, uint8_t left_x, uint8_t left_y, uint8_t right_x,
                            uint8_t right_y, int analog);

/* ---- switches ---------------------------------------------------------- */
int psx_start_bisect_enabled(void);                /* PSX_START_BISECT */
int psx_start_bisect_no_gc_update_in_admit(void);  /* ..._NO_GC_UPDATE_IN_ADMIT: no gamepad refresh there */
int psx_start_bisect_no_tiphold_capture(void);     /* ..._NO_TIPHOLD_CAPTURE */
int psx_start_bisect_no_catchup(void);             /* ..._NO_CATCHUP */
int psx_start_bisect_no_replay_produce(void);      /* ..._NO_REPLAY_PRODUCE */
int psx_start_bisect_spin_log(void);               /* PSX_START_BISECT_SPIN */
int psx_start_consumer_enabled(void);              /* PSX_START_CONSUMER */

/* ---- lines ------------------------------------------------------------- */
/* One "start-bisect" line while PSX_START_BISECT is on. sdl, cap, deb, sio:
** negative "na", else 1/0; latch, tip_hold, resim: 1/0. */
void psx_start_bisect_log(const char *path, uint32_t sim, int sdl, int cap, int deb, int sio, int latch,
                          int tip_hold, int resim);
/* The next offline frame number (1 first) while PSX_START_CONSUMER is on, else 0. */
uint32_t psx_start_consumer_offline_frame(void);
/* One "start-consumer" line for slots 0..2 when the slot's Start state or
** frame changed since its last line. */
void psx_start_consumer_note(int slot, uint32_t sim, uint32_t buttons);

/* Back to the start of a run: switches unread, counters and slot memory
** cleared (tests). */
void psx_start_diag_reset(void);

#ifdef __cplusplus
}
#endif

#endif
