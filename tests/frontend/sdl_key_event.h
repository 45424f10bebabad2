// A keyboard event as SDL would queue it, for tests that push keys.
#ifndef KORVANE_TESTS_FRONTEND_SDL_KEY_EVENT_H
#define KORVANE_TESTS_FRONTEND_SDL_KEY_EVENT_H

#include <SDL3/SDL.h>

inline SDL_Event sdl_key_event(SDL_EventType type, SDL_Keycode key, SDL_Scancode scan,
                               SDL_Keymod mod = SDL_KMOD_NONE, bool repeat = false)
{
    SDL_Event e;
    SDL_zero(e);
    e.type = type;
    e.key.key = key;
    e.key.scancode = scan;
    e.key.mod = mod;
    e.key.repeat = repeat;
    e.key.down = type == SDL_EVENT_KEY_DOWN;
    return e;
}

#endif
