/* sw_wide.h: the software rasteriser's wide surfaces, off-screen pictures
** wider than a 4:3 framebuffer by a margin on each side. */
#ifndef KORVANE_GPU_SW_WIDE_H
#define KORVANE_GPU_SW_WIDE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void sw_wide_configure(int width, int margin);
void *sw_wide_set_target(int base);
void sw_wide_disable_target(void);
void sw_wide_clear(int base, int y, int h, uint16_t color);
void sw_wide_clear_margins(int base, int y, int h, uint16_t color, int flags);
int sw_render_wide_display(uint32_t *out, int pitch_bytes, int base, int y, int h);
int sw_wide_dump_full(uint32_t *out, int capacity_px, int *width, int *height, int base);
int sw_wide_width(void);
/* Frees every surface; each slot's base becomes -1 and none is current. */
void sw_wide_release_all(void);
/* One 16 x 16-texel tile into the current surface only. */
void sw_wide_emit_tile(int top, int x, int y, int u, int v, uint16_t clut_x, uint16_t clut_y,
                       uint16_t page, uint32_t color, int semi_on, int semi_mode, int raw);

#ifdef __cplusplus
}
#endif

#endif
