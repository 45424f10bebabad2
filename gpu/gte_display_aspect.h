/* gte_display_aspect.h: the display aspect the GTE widens its projection for. */
#ifndef KORVANE_GPU_GTE_DISPLAY_ASPECT_H
#define KORVANE_GPU_GTE_DISPLAY_ASPECT_H

#ifdef __cplusplus
extern "C" {
#endif

/* Horizontal projection factor (den x 4):(num x 3), reduced; non-positive
** values reset it to 1:1; an aspect narrower than 4:3 or wider than 32:9 is
** refused (the factor stays). */
void gte_set_display_aspect(int num, int den);

#ifdef __cplusplus
}
#endif

#endif
