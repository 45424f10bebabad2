/* sw_renderer.h: the software renderer's operations behind SW_BACKEND, also
** used by the hardware renderers to keep the CPU copy of VRAM in step. */
#ifndef KORVANE_GPU_SW_RENDERER_H
#define KORVANE_GPU_SW_RENDERER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void sw_renderer_init(uint16_t *vram);
void sw_renderer_set_scale(int scale);
int sw_renderer_scale(void);
void sw_fill_rect(int x, int y, int w, int h, uint16_t color);
void sw_copy_rect(int src_x, int src_y, int dst_x, int dst_y, int w, int h);
void sw_vram_write(int x, int y, uint16_t pixel);
uint16_t sw_vram_read(int x, int y);
void sw_vram_transfer_in(int x, int y, int w, int h, const uint16_t *pixels);
void sw_vram_transfer_out(int x, int y, int w, int h, uint16_t *pixels);
int sw_render_display(uint32_t *out, int pitch_bytes, int vram_x, int vram_y, int w, int h);
int sw_render_display_hires(uint32_t *out, int pitch_bytes, int vram_x, int vram_y, int w, int h);
/* Triangles drawn with perspective weights. */
uint64_t sw_perspective_triangle_count(void);
void sw_perspective_triangle_count_reset(void);
/* Test seam: every primitive is drawn pixel by pixel (on) or through the run
** routines its state allows (0, the default); both give the same pixels. */
void sw_test_general_paths(int on);

#ifdef __cplusplus
}
#endif

#endif
