/* sw_present.h: the software present path: the CPU-built picture of the
** displayed VRAM area, 24-bit display staging, the optional frame blend and
** the SDL 2D renderer that shows it in the game window.
**
** Staging is sized for the widest picture any path can build: a native-wide
** frame at the 32:9 limit (SW_PRESENT_MAX_COLUMNS columns) by 576 rows, both
** times the scale. Every writer checks its picture fits before writing. */
#ifndef KORVANE_FRONTEND_SW_PRESENT_H
#define KORVANE_FRONTEND_SW_PRESENT_H

#include "gpu/gpu.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct SDL_Texture;

/* 640 columns widened from 4:3 to 32:9, rounded up to whole 16s. */
#define SW_PRESENT_MAX_COLUMNS 1712
#define SW_PRESENT_MAX_ROWS 576
#define SW_PRESENT_BLACK 0xFF000000u

extern uint32_t *sdl_pixel_buf;            /* staging pixels, 32-bit ARGB */
extern struct SDL_Texture *sdl_texture;    /* streaming texture of the software path */
extern int g_logical_w;                    /* logical width; the height is 480 x scale */
extern int s_d24_cutover_blank;            /* 24-bit pictures still to stage black */
extern float s_sw_hold_src[4], s_sw_hold_dst[4]; /* x, y, w, h of the last software present */
extern int s_sw_hold_valid;

/* The scale the software path works at: g_video_scale clamped to 1..4, or
** 1 under a netplay present lock. */
int sw_present_scale(void);
/* Staging capacity in pixels for a scale (columns x rows, both scaled). */
uint64_t sw_present_capacity_px(int scale);

/* Creates whatever of renderer, texture and staging buffer is missing on the
** game window; 0 on success, -1 on failure (also with no window). */
int ensure_sw_sdl_present(void);
/* The SDL render driver the software present asks for: SDL's software one,
** drawing into the window's own surface, or null (SDL's own choice) when
** the player names one in SDL_RENDER_DRIVER. Left to choose, SDL takes a GPU
** driver first, and without an OpenGL library that is its Vulkan driver,
** which a window resize takes down. */
const char *sw_present_render_driver(void);
/* The staging buffer for a scale (kept when it already has that scale) and
** the streaming texture on the current SDL renderer; 0 or -1, no message. */
int sw_present_alloc_staging(int scale);
int sw_present_create_texture(void);
/* Frees the renderer, texture and staging buffer (shutdown, tests). */
void sw_present_shutdown(void);
struct SDL_Renderer;
/* Draws the last software picture again at its kept place on renderer;
** 0 when there is no texture or kept picture. */
int sw_present_draw_held(struct SDL_Renderer *renderer);

/* Renders a 24-bit display into pixels (columns x output height). */
void depth24_stage_scanout(const GpuDisplayInfo *info, uint32_t *pixels, unsigned columns);

/* What the frame step hands the CPU image path about one frame. */
typedef struct SwFrame {
    GpuDisplayInfo info;
    int columns;   /* present column count (display width, or wide) */
    int rows;      /* rows of the frame (see the frame step's classification) */
    int wide;      /* native-wide frame */
    int is_43;     /* 4:3 frame */
    int pillarbox; /* widescreen engaged with native-wide on */
} SwFrame;

/* Builds the picture of frame in sdl_pixel_buf; writes its size. Returns 0
** when nothing could be built (no staging buffer). */
int sw_present_cpu_image(SwFrame *frame, int *width, int *height);

/* The frame blend (PSX_FRAME_BLEND) on a picture of width x height. */
void sw_present_frame_blend(uint32_t *pixels, int width, int height);

/* Destination rectangle in logical coordinates (x, y, w, h). */
void sw_present_dest_rect(int logical_w, int scale, int pillarbox, int rows, float out[4]);

/* Shows the staged picture of width x height through the SDL renderer, with
** the OSD and a pending screenshot; returns 1 when presented. */
int sw_present_sdl(int width, int height, int rows, int pillarbox, int depth24);

/* The whole software present of one frame (image, smoothing, blend, SDL or
** the OpenGL hand-off). Returns 1 when a picture was presented. */
int sw_present_frame(SwFrame *frame);

/* Start values of every path state (tests, a host that starts over). */
void sw_present_reset(void);

#ifdef __cplusplus
}
#endif

#endif
