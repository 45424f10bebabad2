/* psx_sdl_audio_internal.h: the stream's get-callback, for tests that hand
** it requests SDL would make. */
#ifndef KORVANE_FRONTEND_PSX_SDL_AUDIO_INTERNAL_H
#define KORVANE_FRONTEND_PSX_SDL_AUDIO_INTERNAL_H

#include <SDL3/SDL.h>

/* SDL's request for additional_bytes more bytes of the open device's stream:
** the stored callback fills them, rounded up to whole frames, into stream. */
void SDLCALL psx_sdl3_audio_feed(void *user, SDL_AudioStream *stream, int additional_bytes, int total_bytes);

#endif
