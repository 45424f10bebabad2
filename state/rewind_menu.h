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

#ifdef __cplusplus
}
#endif

#endif
