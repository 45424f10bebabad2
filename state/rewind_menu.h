/* rewind_menu.h: the rewind strip and the savestate menu as the frame step
** and the on-screen display drive and composite them (images 0xAARRGGBB,
** rows top to bottom without gaps, owned by their module and valid until
** its next redraw). */
#ifndef KORVANE_STATE_REWIND_MENU_H
#define KORVANE_STATE_REWIND_MENU_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 1 while the strip is open, sliding, or still showing. */
int psx_rewind_needs_present(void);
/* The 640 x 176 strip while it shows (slide above 0.01), else 0, null, 0 x 0. */
int psx_rewind_overlay_image(const uint32_t **pixels, int *width, int *height);
/* How far the strip is slid in: 0 hidden .. 1 shown. */
float psx_rewind_slide(void);
/* 1 when the overlay opened or closed; otherwise an on-screen message says why not. */
int psx_rewind_toggle(void);
int psx_rewind_is_open(void);
/* Once per presented frame: counts frames and marks a capture due. */
void psx_rewind_note_frame(void);
/* Advances the slide animation to now_ms (host milliseconds). */
void psx_rewind_present_tick(uint64_t now_ms);

/* The menu's open flag and selected slot (clamped to 0..11); returns the
** open flag. A change marks the image for a redraw. */
int psx_savestate_menu_set_state(int open, int slot);
/* The slot files changed: the next image is drawn again. */
void psx_savestate_menu_note_slots_changed(void);
int psx_savestate_menu_needs_present(void);
/* The 640 x 480 menu while it is open, else 0, null, 0 x 0. */
int psx_savestate_menu_overlay_image(const uint32_t **pixels, int *width, int *height);

#ifdef __cplusplus
}
#endif

#endif
