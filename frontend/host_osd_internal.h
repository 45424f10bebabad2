/* host_osd_internal.h: what the SDL drawing of the OSD needs of its state. */
#ifndef KORVANE_FRONTEND_HOST_OSD_INTERNAL_H
#define KORVANE_FRONTEND_HOST_OSD_INTERNAL_H

/* 1 while the message, the status line or the volume bar is active. */
int host_osd_any_active(void);
void host_osd_clear_needs_clear(void);
/* Releases the cached SDL textures (reset, renderer teardown). */
void host_osd_release_textures(void);

#endif
