/* rewind_menu.h: the rewind strip and the savestate menu as the on-screen
** display composites them (images in the OSD format: 0xAARRGGBB, rows top to
** bottom without gaps, owned by their module until its next call). */
#ifndef KORVANE_STATE_REWIND_MENU_H
#define KORVANE_STATE_REWIND_MENU_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

int psx_rewind_needs_present(void);
int psx_rewind_overlay_image(const uint32_t **pixels, int *width, int *height);
float psx_rewind_slide(void);
int psx_savestate_menu_needs_present(void);
int psx_savestate_menu_overlay_image(const uint32_t **pixels, int *width, int *height);
/* Opens or closes the rewind overlay; 1 while it is open. */
void psx_rewind_toggle(void);
int psx_rewind_is_open(void);
/* Per-frame rewind bookkeeping and the overlay's slide animation. */
void psx_rewind_note_frame(void);
void psx_rewind_present_tick(uint64_t ticks_ms);
/* The menu's open state and slot (0..11). */
void psx_savestate_menu_set_state(int open, int slot);

#ifdef __cplusplus
}
#endif

#endif
