/* host_osd.h: on-screen display: a timed message, a status line (both
** UTF-8) and the volume bar, rasterised with the built-in 8x8 font into
** 0xAARRGGBB images that the presenters composite. Also owns the host
** output volume. */
#ifndef KORVANE_FRONTEND_HOST_OSD_H
#define KORVANE_FRONTEND_HOST_OSD_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct SDL_Renderer;

#define HOST_OSD_TEXT_MAX 64 /* characters kept and drawn */

/* Shows text for duration_ms (<= 0: 2000 ms); null or empty is ignored. */
void host_osd_push(const char *text, int duration_ms);
/* Sets the persistent status line; null or empty clears it. */
void host_osd_set_status(const char *text);
void host_osd_show_volume(int percent, int duration_ms);

int host_volume_get(void);
void host_volume_set(int percent);
/* Adds step, clamps to 0..100, shows the bar for 2000 ms, returns the volume. */
int host_volume_adjust(int step);

/* 1 when anything on screen (OSD, rewind strip, savestate menu) needs a present. */
int host_osd_needs_present(void);
/* The current text image (message, else status line); 0 when none. */
int host_osd_image(const uint32_t **pixels, int *width, int *height);
/* The 32 x 240 volume image while the bar is shown; 0 otherwise. */
int host_osd_volume_image(const uint32_t **pixels, int *width, int *height);
/* A presenter showed the OSD; 1 while any element is still active. */
int host_osd_present_done(void);
/* Draws everything on an SDL renderer (the software present path). */
void host_osd_draw_sdl(struct SDL_Renderer *renderer);
/* Back to the start state; releases the SDL textures. */
void host_osd_reset(void);

#ifdef __cplusplus
}
#endif

#endif
