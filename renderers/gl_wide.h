/* gl_wide.h: the OpenGL renderer's native-wide surfaces as the other OpenGL
** files reach them: the wide backend slots, the wide repeat of a flush, the
** full-width flat rectangle and the surface lookups of the wide present.
** Include after gl_internal.h. */
#ifndef KORVANE_RENDERERS_GL_WIDE_H
#define KORVANE_RENDERERS_GL_WIDE_H

#include "renderers/gl_internal.h"

#include <stdint.h>

namespace korvane_gl {

extern int g_wide_off;       /* column of the surface where the 4:3 image starts */
extern GLuint g_wide_cur;    /* framebuffer receiving wide passes; 0 = none */
extern int g_wide_cur_base;  /* framebuffer x base of that surface */
extern int s_wide_suppress;  /* 1: flat-batch flushes skip their wide pass */
extern int s_ws_ablate;      /* 0 normal; 1 no wide drawing; 2 set up only; 3 unbound */
extern uint64_t s_bdg_prims, s_bdg_applied; /* since the last present */

/* Backend slots 32-38. */
void glb_wide_configure(int width, int offset);
void *glb_wide_set_target(int base);
void glb_wide_disable_target(void);
void glb_wide_clear(int base, int y, int h, uint16_t color);
void glb_wide_clear_margins(int base, int y, int h, uint16_t color, int flags);
int glb_render_wide_display(uint32_t *pixels, int stride_bytes, int base, int y, int h);
int glb_wide_dump_full(uint32_t *pixels, int max_pixels, int *width, int *height, int base);

enum { WIDE_PASS_FLAT = 0, WIDE_PASS_LINE = 1, WIDE_PASS_TEX = 2 };
typedef void (*GlWideDrawFn)(int n, int arg);

/* Repeats a flush just drawn into the scaled target into the current wide
** surface: the blending, stencil, program and vertex buffer of that draw are
** still in place; draw(n, arg) issues it again. verts/stride give the x of
** each vertex (float 0) for the centre test; gate is the textured batch's. */
void wide_pass(const float *verts, int n, int stride, int kind, int gate, GlWideDrawFn draw,
               int arg);
/* 1 when a flat rectangle spans the whole 4:3 centre of the current target. */
int wide_rect_spans_centre(int x, int w);
/* The full-width draw of such a rectangle into the current target. */
void wide_draw_full_rect(int y, int h, uint16_t color, int blend_mode);
/* Rebuilds the mask stencil of every surface from its alpha. */
void wide_rebuild_stencils(void);
/* Forgets every surface (a new context owns none) and the native-wide size. */
void wide_reset_state(void);
/* The colour texture and the framebuffer of the surface for base, 0 when
** none exists. */
GLuint wide_surface_texture(int base);
GLuint wide_surface_framebuffer(int base);
/* Fast mode: copies the 4:3 centre of the scaled target into the surface. */
void wide_blit_center(int base);

/* Who classes the primitive being drawn in phase mode (0 not backdrop, 1
** backdrop, 2 textured edge); null restores the widescreen tagger's answer.
** Tests stand in for the tagger here. */
void gl_wide_set_backdrop_classifier(int (*classify)(void));

} // namespace korvane_gl

#endif
