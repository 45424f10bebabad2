/* gl_backend_ops.h: the GL_BACKEND slots that live outside gl_backend.cpp:
** drawing (gl_draw.cpp) and fills, copies and writes (gl_vram_ops.cpp). */
#ifndef KORVANE_RENDERERS_GL_BACKEND_OPS_H
#define KORVANE_RENDERERS_GL_BACKEND_OPS_H

#include <stdint.h>

namespace korvane_gl {

// GL_BACKEND in gl_backend.cpp lists these functions by position, so a signature changed here must
// still match its slot's type in GpuRenderBackend. They need external linkage because that table
// takes their addresses from another source file.
void glb_fill_rect(int x, int y, int w, int h, uint16_t color);
void glb_copy_rect(int sx, int sy, int dx, int dy, int w, int h);
void glb_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t color);
void glb_draw_gouraud_triangle(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2,
                               int y2, uint16_t c2);
void glb_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1,
                                int x2, int y2, int u2, int v2, uint16_t clut_x, uint16_t clut_y,
                                uint16_t texpage);
// Vertex colours are 32-bit here but 16-bit in glb_draw_gouraud_triangle; passing one for the
// other still compiles, through integer conversion.
void glb_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0, int x1,
                                       int y1, int u1, int v1, uint32_t c1, int x2, int y2,
                                       int u2, int v2, uint32_t c2, uint16_t clut_x,
                                       uint16_t clut_y, uint16_t texpage, int raw);
void glb_draw_flat_rect(int x, int y, int w, int h, uint16_t color);
void glb_draw_textured_rect(int x, int y, int w, int h, int u, int v, uint16_t clut_x,
                            uint16_t clut_y, uint16_t texpage);
// Takes two texture corners where glb_draw_textured_rect takes one, so the texture span may differ
// from w and h.
void glb_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1,
                                   uint16_t clut_x, uint16_t clut_y, uint16_t texpage);
void glb_draw_line(int x0, int y0, int x1, int y1, uint16_t color);
void glb_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1);
void glb_vram_write(int x, int y, uint16_t pixel);
// The reverse direction, glb_vram_transfer_out, sits in gl_backend.cpp because it has to pass the
// sync gate first.
void glb_vram_transfer_in(int x, int y, int w, int h, const uint16_t *pixels);

} // namespace korvane_gl

#endif
