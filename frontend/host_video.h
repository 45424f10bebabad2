/* host_video.h: which presenter the host runs and the window it presents in.
** Start-up fills these once the window and the renderer context exist; the
** frame step, the pacing code and the on-screen display read them. */
#ifndef KORVANE_FRONTEND_HOST_VIDEO_H
#define KORVANE_FRONTEND_HOST_VIDEO_H

#ifdef __cplusplus
extern "C" {
#endif

struct SDL_Window;
struct SDL_Renderer;

extern int g_headless;  /* no window, audio device or renderer context */
extern int g_gl_active; /* the OpenGL renderer owns presentation */
extern int g_vk_active; /* the Vulkan renderer owns presentation */

/* The game window and the SDL renderer of the software present path; null
** until created (and always null headless). */
struct SDL_Window *host_video_window(void);
struct SDL_Renderer *host_video_sdl_renderer(void);
void host_video_set_window(struct SDL_Window *window, struct SDL_Renderer *renderer);

#ifdef __cplusplus
}
#endif

#endif
