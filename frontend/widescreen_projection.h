/* widescreen_projection.h: the widescreen projection of the software and
** hardware presents, recomputed when the aspect or native-wide flag changes. */
#ifndef KORVANE_FRONTEND_WIDESCREEN_PROJECTION_H
#define KORVANE_FRONTEND_WIDESCREEN_PROJECTION_H

#ifdef __cplusplus
extern "C" {
#endif

/* The widescreen configuration call's result, 0 when nothing changed. */
int refresh_widescreen_projection(void);

#ifdef __cplusplus
}
#endif

#endif
