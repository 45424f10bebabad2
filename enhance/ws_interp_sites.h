/* ws_interp_sites.h: what the interpreter's widescreen classifiers ask of the
** widescreen configuration: whether a window of guest code holds a
** screen-width cull, and whether a BLTZ in it belongs to one. */
#ifndef KORVANE_ENHANCE_WS_INTERP_SITES_H
#define KORVANE_ENHANCE_WS_INTERP_SITES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

int psx_ws_func_has_screen_cull(const uint32_t *words, uint32_t count);
int psx_ws_cull_bltz_at(const uint32_t *words, uint32_t count, int index);

#ifdef __cplusplus
}
#endif

#endif
