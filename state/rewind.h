/* rewind.h: a rolling history of uncompressed machine snapshots, one every
** few frames, each with a 128 x 96 thumbnail, and the strip the player picks
** one from. Captures and loads happen in psx_rewind_poll at the core's safe
** point; the frame step counts frames, opens the strip and feeds it input.
** Off by default; never during netplay. Emulation thread only.
** The calls start-up, the frame step and the presenters make are in
** savestate_setup.h and rewind_menu.h; this header adds the rest.
*/
#ifndef KORVANE_STATE_REWIND_H
#define KORVANE_STATE_REWIND_H

#include <stdint.h>

#include "state/rewind_menu.h"
#include "state/safe_point_hooks.h" /* psx_rewind_poll */
#include "state/savestate_setup.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PSX_REWIND_STRIP_WIDTH 640
#define PSX_REWIND_STRIP_HEIGHT 176
#define PSX_REWIND_SLIDE_MS 180
#define PSX_REWIND_REPEAT_FIRST_MS 280
#define PSX_REWIND_REPEAT_NEXT_MS 70

/* 1 when enabled, configured and the ring exists. */
int psx_rewind_enabled(void);
/* The modal loop's input: the held state of each, once per iteration. The
** first reading after an opening prints "savestate: rewind strip open (N
** snapshots)"; only a press after that line acts. */
void psx_rewind_nav_held(int left, int right, int accept, int cancel, uint64_t now_ms);
/* Closes the strip: 1, or 0 when it was closed. */
int psx_rewind_cancel(void);
/* Queues a load of the selected snapshot and closes: 1, or 0 when closed or empty. */
int psx_rewind_accept(void);
/* Moves the selection by delta (clamped): the new selection; the record
** count when delta is 0; 0 when closed or empty. */
int psx_rewind_move(int delta);

/* Inspection: the records held (oldest first), the selection, the frame
** counter and whether a capture is due. */
uint32_t psx_rewind_record_count(void);
int psx_rewind_selection(void);
uint32_t psx_rewind_record_tick(uint32_t index);
uint32_t psx_rewind_frame(void);
int psx_rewind_capture_due(void);

#ifdef __cplusplus
}
#endif

#endif
