// gl_test_window.cpp: see gl_test_window.h.
#include "gl_test_window.h"

#include "gl_driver_guard.h"
#include "x_display.h"

#include "renderers/gl_internal.h"

#include <SDL3/SDL.h>

SDL_Window *gl_test_window_open(void)
{
    // An empty display name ends the open here, before any SDL call is made.
    if (korvane_test_x_display().empty())
        return nullptr;
    korvane_gl_keep_drivers_loaded();
    // SDL's X11 driver opens the system D-Bus; SDL_Quit closes it again.
    SDL_SetHint(SDL_HINT_SHUTDOWN_DBUS_ON_QUIT, "1");
    if (!SDL_Init(SDL_INIT_VIDEO))
        return nullptr;
    // These must be set before the window is created, since SDL picks its pixel format from them.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    return SDL_CreateWindow("korvane renderer test", 320, 240,
                            SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
}

void gl_test_window_close(SDL_Window *window)
{
    // Null is accepted because window creation can fail after SDL_Init succeeded, and SDL still
    // has to be shut down.
    if (window)
        SDL_DestroyWindow(window);
    SDL_Quit();
}

void gl_test_finish(void)
{
    using namespace korvane_gl;
    // Without a context or a loaded glFinish this does nothing.
    if (s_ctx && p_glFinish)
        p_glFinish();
}
