/* render_backend.h: the renderer backend table and the `gr_*` front.
** The GPU core never draws itself: every drawing, VRAM and presentation
** operation goes through one `gr_` function that forwards to the current
** backend record. Coordinates are VRAM pixels; 15-bit colours are BGR555,
** 24-bit colours 0x00BBGGRR; texture pages are the 9-bit form
** x base | y base << 4 | blend mode << 5 | depth << 7.
*/
#ifndef KORVANE_GPU_RENDER_BACKEND_H
#define KORVANE_GPU_RENDER_BACKEND_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Slot order is fixed (name, then 38 operations). Slots marked optional may
** be null; their forwarders then do nothing and answer 0. */
typedef struct GpuRenderBackend {
    /* Printed with %s when gr_set_backend selects a hardware record, so such a record needs a real
       string here. */
    const char *name;                                           /* 0 */
    /* Reached through gr_init alone. Selecting a record does not call it, so a newly chosen
       backend has not been given the VRAM pointer until gr_init runs again. */
    void (*init)(uint16_t *vram);                               /* 1 */
    void (*set_scale)(int scale);                               /* 2 */
    /* The front keeps no copy of the scale; the answer is whatever the current record reports,
       which may change when the backend does. */
    int (*scale)(void);                                         /* 3 */
    void (*set_texture_filter)(int mode);                       /* 4 */
    int (*texture_filter)(void);                                /* 5 */
    /* This and the other state slots reach only the record that is current at the time of the
       call. Nothing is replayed after a switch, so callers must set the state again. */
    void (*set_semi_transparency)(int enabled, int mode);       /* 6 */
    void (*set_mask_bits)(int set_mask, int check_mask);        /* 7 */
    void (*set_texture_window)(uint32_t window);                /* 8 */
    void (*set_color_modulation)(int r, int g, int b, int raw); /* 9 */
    /* Positions carry 16 fraction bits: pixel 10.5 is 0x000A8000. The slot returns nothing, so a
       caller cannot tell from the call that a record without it ignored the positions. */
    void (*set_precise_triangle)(int on, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2,
                                 int32_t y2); /* 10, optional, 16.16 */
    /* Takes one float per vertex, in the same 0, 1, 2 order as the vertices of the draw call. */
    void (*set_perspective_triangle)(int on, float w0, float w1, float w2);      /* 11, optional */
    /* A 15-bit colour with red in the low five bits: pure red is 0x001F and pure blue 0x7C00. */
    void (*fill_rect)(int x, int y, int w, int h, uint16_t color);               /* 12 */
    void (*copy_rect)(int src_x, int src_y, int dst_x, int dst_y, int w, int h); /* 13 */
    /* The triangle slots take whole-pixel vertices only; sub-pixel positions and depths have no
       parameters here and travel through slots 10 and 11. */
    void (*draw_flat_triangle)(int x0, int y0, int x1, int y1, int x2, int y2,
                               uint16_t color); /* 14 */
    void (*draw_gouraud_triangle)(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2,
                                  int y2, uint16_t c2); /* 15 */
    /* texpage packs its fields as the header describes: x base 5, y base 1, blend mode 1 and depth
       1 give 5 + 16 + 32 + 128 = 181, or 0xB5. */
    void (*draw_textured_triangle)(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1,
                                   int x2, int y2, int u2, int v2, uint16_t clut_x, uint16_t clut_y,
                                   uint16_t texpage); /* 16 */
    /* Vertex colours are 24-bit here, unlike the 15-bit ones of slot 15: pure red is 0x000000FF,
       not 0x001F. The raw flag is passed with the call, where slot 16 has no such parameter. */
    void (*draw_shaded_textured_triangle)(int x0, int y0, int u0, int v0, uint32_t c0, int x1,
                                          int y1, int u1, int v1, uint32_t c1, int x2, int y2,
                                          int u2, int v2, uint32_t c2, uint16_t clut_x,
                                          uint16_t clut_y, uint16_t texpage, int raw); /* 17 */
    void (*draw_flat_rect)(int x, int y, int w, int h, uint16_t color);                /* 18 */
    void (*draw_textured_rect)(int x, int y, int w, int h, int u, int v, uint16_t clut_x,
                               uint16_t clut_y, uint16_t texpage); /* 19 */
    /* Takes two texture corners where slot 19 takes one, so the span of texels is given separately
       from w and h. */
    void (*draw_textured_rect_scaled)(int x, int y, int w, int h, int u0, int v0, int u1, int v1,
                                      uint16_t clut_x, uint16_t clut_y, uint16_t texpage); /* 20 */
    void (*draw_line)(int x0, int y0, int x1, int y1, uint16_t color);                     /* 21 */
    void (*draw_shaded_line)(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1);    /* 22 */
    /* The pitch is in bytes although out points to 32-bit pixels: a tightly packed row of 640
       pixels has a pitch of 2560. */
    int (*render_display)(uint32_t *out, int pitch_bytes, int vram_x, int vram_y, int w,
                          int h); /* 23 */
    int (*render_display_hires)(uint32_t *out, int pitch_bytes, int vram_x, int vram_y, int w,
                                int h);                                           /* 24 */
    void (*vram_write)(int x, int y, uint16_t pixel);                             /* 25 */
    uint16_t (*vram_read)(int x, int y);                                          /* 26 */
    /* No buffer length is passed, so the caller's array has to suit w and h; the same goes for
       slot 28, which fills it. */
    void (*vram_transfer_in)(int x, int y, int w, int h, const uint16_t *pixels); /* 27 */
    void (*vram_transfer_out)(int x, int y, int w, int h, uint16_t *pixels);      /* 28 */
    /* Because the right and bottom edges belong to the area, its width is right - left + 1: the
       full 1024 by 512 VRAM is 0, 0, 1023, 511. */
    void (*set_draw_area)(int left, int top, int right, int bottom);     /* 29, inclusive */
    void (*get_draw_area)(int *left, int *top, int *right, int *bottom); /* 30 */
    void (*set_draw_offset)(int x, int y);                               /* 31 */
    void (*wide_configure)(int width, int margin);                       /* 32, optional */
    /* The pointer is handed back to the caller unchanged; a record without this slot yields null. */
    void *(*wide_set_target)(int base_x);                                /* 33, optional */
    void (*wide_disable_target)(void);                                   /* 34, optional */
    void (*wide_clear)(int base_x, int y, int h, uint16_t color);        /* 35, optional */
    void (*wide_clear_margins)(int base_x, int y, int h, uint16_t color,
                               int flags); /* 36, optional */
    /* This slot alone decides gr_wide_supported: a record that fills the other wide slots but
       leaves this one null is reported as unable to present a wide display. */
    int (*render_wide_display)(uint32_t *out, int pitch_bytes, int base_x, int y,
                               int h); /* 37, optional */
    /* The capacity counts pixels, not bytes: room for 1024 pixels takes 4096 bytes. */
    int (*wide_dump_full)(uint32_t *out, int capacity_px, int *width, int *height,
                          int base_x); /* 38, optional */
} GpuRenderBackend;

/* The record in use at start-up and after any failed selection. Its mandatory slots must all be
   filled, as the front calls them without a null check. */
extern const GpuRenderBackend SW_BACKEND; /* "software" */

/* Renderer ids of gr_set_backend and gr_backend. */
enum { GR_BACKEND_SOFTWARE = 0, GR_BACKEND_OPENGL = 1, GR_BACKEND_VULKAN = 2 };

/* Chooses the backend: 1 OpenGL, 2 Vulkan, anything else software. A
** hardware renderer that is unavailable falls back to software with a line on
** standard output. Does not initialise the backend (gpu_init does). */
void gr_set_backend(int id);
/* The effective id (0 software, 1 OpenGL, 2 Vulkan). */
int gr_backend(void);
/* Makes `backend` current with effective id `id`; for hosts and tests that
** bring their own record. A null record selects software. */
void gr_use_backend(const GpuRenderBackend *backend, int id);
/* 1 when the current backend can present a wide display. */
int gr_wide_supported(void);

/* Call it after the backend has been chosen, since it initialises only the record current at that
   moment. */
void gr_init(uint16_t *vram);
void gr_set_scale(int scale);
int gr_scale(void);
void gr_set_texture_filter(int mode);
int gr_texture_filter(void);
void gr_set_semi_transparency(int enabled, int mode);
void gr_set_mask_bits(int set_mask, int check_mask);
void gr_set_texture_window(uint32_t window);
void gr_set_color_modulation(int r, int g, int b, int raw);
/* Dropped without notice when the backend lacks the slot, so the integer vertices of the draw call
   must be usable by themselves. */
void gr_set_precise_triangle(int on, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2,
                             int32_t y2);
void gr_set_perspective_triangle(int on, float w0, float w1, float w2);
void gr_fill_rect(int x, int y, int w, int h, uint16_t color);
void gr_copy_rect(int src_x, int src_y, int dst_x, int dst_y, int w, int h);
void gr_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t color);
void gr_draw_gouraud_triangle(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2,
                              int y2, uint16_t c2);
void gr_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1,
                               int x2, int y2, int u2, int v2, uint16_t clut_x, uint16_t clut_y,
                               uint16_t texpage);
void gr_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1,
                                      int u1, int v1, uint32_t c1, int x2, int y2, int u2, int v2,
                                      uint32_t c2, uint16_t clut_x, uint16_t clut_y,
                                      uint16_t texpage, int raw);
void gr_draw_flat_rect(int x, int y, int w, int h, uint16_t color);
void gr_draw_textured_rect(int x, int y, int w, int h, int u, int v, uint16_t clut_x,
                           uint16_t clut_y, uint16_t texpage);
void gr_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1,
                                  uint16_t clut_x, uint16_t clut_y, uint16_t texpage);
void gr_draw_line(int x0, int y0, int x1, int y1, uint16_t color);
void gr_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1);
int gr_render_display(uint32_t *out, int pitch_bytes, int vram_x, int vram_y, int w, int h);
int gr_render_display_hires(uint32_t *out, int pitch_bytes, int vram_x, int vram_y, int w, int h);
void gr_vram_write(int x, int y, uint16_t pixel);
uint16_t gr_vram_read(int x, int y);
void gr_vram_transfer_in(int x, int y, int w, int h, const uint16_t *pixels);
void gr_vram_transfer_out(int x, int y, int w, int h, uint16_t *pixels);
void gr_set_draw_area(int left, int top, int right, int bottom);
void gr_get_draw_area(int *left, int *top, int *right, int *bottom);
void gr_set_draw_offset(int x, int y);
void gr_wide_configure(int width, int margin);
/* Null is also the answer when the backend has no wide targets, so check it before using the
   pointer. */
void *gr_wide_set_target(int base_x);
void gr_wide_disable_target(void);
void gr_wide_clear(int base_x, int y, int h, uint16_t color);
void gr_wide_clear_margins(int base_x, int y, int h, uint16_t color, int flags);
int gr_render_wide_display(uint32_t *out, int pitch_bytes, int base_x, int y, int h);
/* On a 0 from a backend without this slot, width and height have not been written; test the result
   before reading them. */
int gr_wide_dump_full(uint32_t *out, int capacity_px, int *width, int *height, int base_x);

#ifdef __cplusplus
}
#endif

#endif
