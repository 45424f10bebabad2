/* host_video.cpp: presenter flags and the window handles (see host_video.h). */
#include "frontend/host_video.h"

// Plain storage behind a setter and two getters: the setter replaces both pointers together, and
// no SDL call is made and no window destroyed here.
int g_headless = 0;
int g_gl_active = 0;
int g_vk_active = 0;

static struct {
    SDL_Window *window;
    SDL_Renderer *renderer;
} s_video;

SDL_Window *host_video_window(void)
{
    return s_video.window;
}

SDL_Renderer *host_video_sdl_renderer(void)
{
    return s_video.renderer;
}

void host_video_set_window(SDL_Window *window, SDL_Renderer *renderer)
{
    s_video.window = window;
    s_video.renderer = renderer;
}
